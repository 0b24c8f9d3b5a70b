// The settings window over a catalogue: tabs, function buttons, switches and pages.
#include "caption_prompts.h"
#include "stderr_capture.h"
#include "window_fixture.h"

namespace {

// Two categories: the first with four test pages, the second with the two sample pages.
QByteArray FourAndTwo() {
    QByteArray ini = TestCategory("CAT_A", "First");
    // The index runs from 0 to 3, so XVRec0.dll gets page id 100 and XVRec3.dll gets 103. The
    // tests find the pages again by these ids through PageOf.
    for (int i = 0; i < 4; ++i) {
        ini += TestSection("XVRec" + QByteArray::number(i) + ".dll", "Rec" + QByteArray::number(i),
                           100 + i);
    }
    ini += TestCategory("CAT_B", "Second");
    ini += TestSection("XVSampleLock.dll", "Lock", 3000, "CreateSampleLockPage");
    ini += TestSection("XVSampleNote.dll", "Note", 3100, "CreateSampleNotePage");
    return ini;
}
// Names the four test modules only. The two sample modules stand in the catalogue but not here,
// and the tests still expect their pages, 3000 and 3100.
const QStringList kRecPages = {"XVRec0.dll", "XVRec1.dll", "XVRec2.dll", "XVRec3.dll"};

using WindowTest = XvuiWindowTest;

TEST_F(WindowTest, BuiltWindowShowsTheCatalogueAndTheFirstFunctionsPage) {
    Install(FourAndTwo(), kRecPages);
    CXVUIDlg& w = Open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.minimumSize(), QSize(1000, 760));
    EXPECT_EQ(w.windowTitle(), QString::fromUtf8("PC-Vestra 보호 환경 설정"));
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(Button(QByteArray("category" + QByteArray::number(i)).constData())->isVisible(),
                  i < 2)
            << i;
    }
    EXPECT_EQ(Button("category0")->text(), "First");
    EXPECT_EQ(Button("category0")->GetCheck(), 1);
    EXPECT_EQ(Button("category1")->GetCheck(), 0);
    // A function button shows while its index is below the category's four functions. A switch
    // shows only beside the selected function, so at the start switch0 is the one visible.
    for (int k = 0; k < 8; ++k) {
        const QByteArray name = "function" + QByteArray::number(k);
        EXPECT_EQ(Button(name.constData())->isVisible(), k < 4) << k;
        EXPECT_EQ(Button(name.constData())->GetCheck(), k == 0 ? 1 : 0) << k;
        EXPECT_EQ(Button(QByteArray("switch" + QByteArray::number(k)).constData())->isVisible(),
                  k == 0)
            << k;
    }
    EXPECT_EQ(Button("function2")->text(), "Rec2");
    // Each page's slot keeps its function's name and section, in file order.
    QStringList records;
    for (const PageRecord& slot : w.Pages()) {
        // Slots run on across the categories, so Lock, the first function of the second one, is in
        // slot 4. The first slot without a page ends the list, and a gap would cut the records
        // short.
        if (!slot.page) break;
        records << slot.name + u' ' + slot.section;
    }
    EXPECT_EQ(records,
              (QStringList{"Rec0 XVRec0.dll", "Rec1 XVRec1.dll", "Rec2 XVRec2.dll",
                           "Rec3 XVRec3.dll", "Lock XVSampleLock.dll", "Note XVSampleNote.dll"}));
    // Only the selected function's page shows; the first page had its first size.
    ASSERT_NE(PageOf(100), nullptr);
    EXPECT_TRUE(PageOf(100)->isVisible());
    // The second category's pages exist before its tab is ever clicked. PageOf must find them
    // here, because its result is used without a null check.
    for (int id : {101, 102, 103, 3000, 3100}) EXPECT_FALSE(PageOf(id)->isVisible()) << id;
    EXPECT_TRUE(Messages(PageOf(100)).contains("resize 200 200"));
    EXPECT_EQ(PageOf(100)->parentWidget(), Child("pageArea"));
    // Pages take the page area's size.
    EXPECT_TRUE(WaitUntil([&] { return PageOf(100)->size() == Child("pageArea")->size(); }));
    // The margins are 140 left, 150 above, 10 right and 50 below. A window of 1000 by 760 would
    // give a page area of 850 by 560.
    EXPECT_EQ(Child("pageArea")->geometry(), QRect(140, 150, w.width() - 150, w.height() - 200));

    Button("category1")->click();
    EXPECT_EQ(w.CurrentCategory(), 1);
    EXPECT_EQ(Button("category1")->GetCheck(), 1);
    EXPECT_EQ(Button("category0")->GetCheck(), 0);
    // The categories share one row of function buttons: function0 changes its text from Rec0 to
    // Lock, and function2 hides because this category has only two functions.
    EXPECT_EQ(Button("function0")->text(), "Lock");
    EXPECT_FALSE(Button("function2")->isVisible());
    EXPECT_TRUE(PageOf(3000)->isVisible());
    EXPECT_FALSE(PageOf(100)->isVisible());
    Button("function1")->click();
    EXPECT_EQ(w.CurrentFunction(), 1);
    EXPECT_TRUE(PageOf(3100)->isVisible());
    EXPECT_FALSE(PageOf(3000)->isVisible());
    EXPECT_TRUE(Button("switch1")->isVisible());
    EXPECT_FALSE(Button("switch0")->isVisible());
}

TEST_F(WindowTest, SwitchesWriteTheWorkingCopyAndTellTheirPage) {
    Install(FourAndTwo(), kRecPages);
    Open();
    CXVDialog* page = PageOf(103);
    // Selecting the category told every function's page its state.
    EXPECT_EQ(Messages(page).filter("enable"), QStringList{"enable 1"});
    Button("function3")->click();
    Button("switch3")->click();
    // DISABLE runs opposite to what the page hears: the value 1 goes with a checked switch and
    // "enable 0", the value 0 with an unchecked switch and "enable 1".
    EXPECT_EQ(Disable("XVRec3.dll"), "1");
    EXPECT_EQ(Button("switch3")->GetCheck(), 1);
    EXPECT_EQ(Messages(page).filter("enable").last(), "enable 0");
    Button("switch3")->click();
    EXPECT_EQ(Disable("XVRec3.dll"), "0");
    EXPECT_EQ(Button("switch3")->GetCheck(), 0);
    EXPECT_EQ(Messages(page).filter("enable").last(), "enable 1");
    // The catalogue itself changes only when saved.
    EXPECT_EQ(platform::ini::ReadString(folder.Path() + "XVDlg.ini", "XVRec3.dll", "DISABLE", ""),
              "0");
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(WindowTest, TheFirstTwoSwitchesOfTheFirstCategoryAskFirst) {
    Install(FourAndTwo(), kRecPages);
    Open();
    CXVDialog* page = PageOf(100);
    // The page already has messages from the build, so a refused change is recognised by the count
    // staying the same, not by an empty list.
    const qsizetype before = Messages(page).size();
    Answer({"No"});
    Button("switch0")->click();
    EXPECT_EQ(Disable("XVRec0.dll"), "0");
    EXPECT_EQ(Button("switch0")->GetCheck(), 0);
    EXPECT_EQ(Messages(page).size(), before);
    ASSERT_EQ(Said().size(), 1);
    EXPECT_EQ(Said()[0], QString::fromUtf8("이 기능을 바꾸면 컴퓨터의 보호 방식이 달라집니다.\n"
                                           "계속하겠습니까?"));

    Answer({"Yes"});
    Button("switch0")->click();
    EXPECT_EQ(Disable("XVRec0.dll"), "1");
    EXPECT_EQ(Messages(page).last(), "enable 0");

    // In the second category the same switch changes without a question.
    Answer({});
    Button("category1")->click();
    Button("switch0")->click();
    EXPECT_EQ(Disable("XVSampleLock.dll"), "1");
    // Empty although switch0 asked twice above, so Answer also starts a new record of the
    // questions.
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(WindowTest, APageThatCannotBeMadeIsNamedOnceAndTheNextTakesItsPlace) {
    // Four of the five sections fail, each in its own way: no such file, a path out of the folder,
    // a creating function that gives no page, and a name without the plug-in ending. Only the last
    // section yields a page.
    const QByteArray ini = TestCategory("C", "Tab") + TestSection("XVGone.dll", "Gone", 1) +
                           TestSection("../XVRec0.dll", "Up", 2) +
                           TestSection("XVRec1.dll", "Null", 3, "CreateNoPage") +
                           // A catalogue may come from a client: only files named as page
                           // plug-ins are, never the program's own libraries beside them.
                           TestSection("XVRec3.so", "Lib", 5) +
                           TestSection("XVRec2.dll", "Here", 4);
    // XVRec1.dll and XVRec3.so are installed, so their failures come from CreateNoPage and from
    // the file name, not from a missing file.
    Install(ini, {"XVRec0.dll", "XVRec1.dll", "XVRec2.dll", "XVRec3.so"});
    // Must stand before Open, since the modules are loaded and the failures written to stderr
    // while the window is built.
    StderrCapture err;
    Open();
    const QStringList asked = Asked();
    ASSERT_EQ(asked.size(), 4) << asked.join(" | ").toStdString();
    EXPECT_TRUE(asked[0].contains("XVGone.dll"));
    EXPECT_TRUE(asked[1].contains("../XVRec0.dll"));
    EXPECT_TRUE(asked[2].contains("XVRec1.dll"));
    // Past three, the rest are counted in one message.
    EXPECT_EQ(asked[3], "message 1112");
    // Four failures less the three named ones leave one, the number in this text.
    EXPECT_EQ(Said()[3], QString::fromUtf8("그 밖에도 설정 페이지 모듈 1개를 불러올 수 없습니다."));
    // Unlike the messages, stderr names the fourth module too, and a count of exactly 1 rules out
    // a second attempt that reports again.
    for (const char* name : {"XVGone.dll", "../XVRec0.dll", "XVRec1.dll", "XVRec3.so"}) {
        EXPECT_EQ(err.Text().count(QByteArray("page module ") + name + " could not be loaded"), 1)
            << name;
    }
    // Failed sections take no slot: Here is fifth in the file but lands in slot 0 and on
    // function0.
    EXPECT_EQ(window->Catalog().pageCount, 1);
    EXPECT_EQ(window->Pages()[0].section, "XVRec2.dll");
    EXPECT_EQ(window->Pages()[0].name, "Here");
    EXPECT_EQ(Button("function0")->text(), "Here");
    EXPECT_FALSE(Button("function1")->isVisible());
}

TEST_F(WindowTest, AMissingCatalogueIsNamedWithWhereItWasLookedFor) {
    Install();
    QFile::remove(folder.Path() + "XVDlg.ini");
    // These prompts stand in for the fixture's while scoped lives, because this test needs the
    // caption and full text of the message. They are set before Open, which is when the message
    // appears.
    CaptionPrompts prompts({"OK"});
    prompt::ScopedPrompts scoped(prompts);
    CXVUIDlg& w = Open();
    EXPECT_TRUE(w.isVisible());
    // Each entry is the message number, a colon and the caption. The comparison is exact, so the
    // space at the caption's end counts.
    EXPECT_EQ(prompts.captions,
              QStringList{"1111: " + QString::fromUtf8("PC-Vestra7보호환경설정 ")});
    ASSERT_EQ(prompts.texts.size(), 1);
    EXPECT_TRUE(prompts.texts[0].contains(folder.Path() + "XVDlg.ini"));
    EXPECT_TRUE(
        prompts.texts[0].startsWith(QString::fromUtf8("기능 목록 파일이 없거나 비어 있습니다.")))
        << prompts.texts[0].toStdString();
}

// Every tab's label shows whole with the fonts the labels are drawn in, a two-line one too.
TEST_F(WindowTest, CategoryLabelsFitTheirTabs) {
    Install(TestCategory("C0", "기본 보호") + TestCategory("C1", "알림") +
            TestCategory("C2", "확장설정2") + TestCategory("C3", "아주 긴 이름의 보호 분류"));
    Open();
    for (int i = 0; i < 4; ++i) {
        const CGradButtonEx* tab =
            Button(QByteArray("category" + QByteArray::number(i)).constData());
        ASSERT_TRUE(tab->isVisible()) << i;
        const QRect area = tab->TextRect();
        // The rectangle has the tab's text width but no height, so the label wraps at that width
        // and the result grows to the height all its lines need.
        const QRect needed = QFontMetrics(tab->font())
                                 .boundingRect(QRect(0, 0, area.width(), 0),
                                               Qt::AlignCenter | Qt::TextWordWrap, tab->text());
        // Keeps the two checks below meaningful: a text area larger than its button would let a
        // label pass and still be cut off.
        EXPECT_TRUE(tab->rect().contains(area)) << i;
        EXPECT_LE(needed.height(), area.height()) << tab->text().toStdString();
        // Wrapping breaks between words only, so a single word wider than the tab shows up here
        // and not in the height.
        EXPECT_LE(needed.width(), area.width()) << tab->text().toStdString();
    }
}

TEST_F(WindowTest, NoPageAtAllStillGivesAWindow) {
    Install(TestCategory("C", "Empty"));
    CXVUIDlg& w = Open();
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Pages()[0].page, nullptr);
    EXPECT_FALSE(Button("function0")->isVisible());
}

}  // namespace

namespace {

TEST_F(WindowTest, TheScheduleEditorGetsAButtonAfterTheLastFunctionOfItsCategory) {
    const QByteArray ini = TestCategory("C0", "First") + TestSection("XVRec0.dll", "Rec0", 1) +
                           "[C1]\nLEVEL=MENU\nNAME=확장설정2\n" +
                           TestSection("XVRec1.dll", "Rec1", 2) +
                           TestSection("XVRec2.dll", "Rec2", 3) + "[XVSCEdit.dll]\nNAME=스케줄\n";
    // The round with the editor comes first, so the second must clear away its script and its
    // editor.args. Otherwise the button would still show.
    for (const bool editor : {true, false}) {
        Install(ini, {"XVRec0.dll", "XVRec1.dll", "XVRec2.dll"});
        QFile::remove(folder.Path() + "XVSCEdit");
        QFile::remove(folder.Path() + "editor.args");
        if (editor) {
            const QString path = folder.Write(
                "XVSCEdit",
                "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/editor.args\"\n");
            // The script can be started only with the execute permission, which is added to those
            // the file already has.
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        }
        Open();
        Button("category1")->click();
        EXPECT_EQ(Button("function2")->isVisible(), editor);
        if (!editor) {
            window.reset();
            continue;
        }
        // The label is the program's own text, not the NAME given in the XVSCEdit.dll section.
        EXPECT_EQ(Button("function2")->text(), QString::fromUtf8("보호 설정 스케줄"));
        Button("function1")->click();
        Button("function2")->click();
        // Function 1 was selected just before, so 0 shows that the editor's button moves the
        // selection back to the first function instead of taking index 2 itself.
        EXPECT_EQ(window->CurrentFunction(), 0);
        EXPECT_TRUE(PageOf(2)->isVisible());
        // The editor runs as a separate process, so its file appears some time after the click.
        EXPECT_TRUE(WaitUntil([&] { return !folder.Read("editor.args").isEmpty(); }));
        EXPECT_EQ(folder.Read("editor.args"), "/client\n");
        // The first category shows no such button.
        Button("category0")->click();
        EXPECT_FALSE(Button("function1")->isVisible());
        window.reset();
    }
}

}  // namespace
