// The password dialog beside a Korean yes/no message box, and the file dialog that saves a
// settings package, rendered offscreen. With VX_SCREENSHOT set to a path, the picture is saved
// there (the README's pictures).
#include <QAbstractItemView>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "app_start.h"
#include "prompt_ui_fixture.h"
#include "side_by_side.h"
#include "temp_folder.h"

namespace {

// Pixels of region unlike the colour at its top-left corner: the text drawn there.
int Ink(const QImage& image, const QRect& region) {
    // The corner pixel stands for the background, so the region has to lie inside the image and
    // its corner must be free of text. The tests check the label against the window's rectangle
    // first.
    const QRgb background = image.pixel(region.topLeft());
    int n = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence the <= in both
    // loops.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            n += image.pixel(x, y) != background;
        }
    }
    return n;
}

// Both tests write to the same path, so the later one replaces the picture of the earlier; run one
// test alone to keep its picture.
void SaveIfAsked(const QImage& image) {
    const QString target = qEnvironmentVariable("VX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(image.save(target));
    }
}

// With Qt's Korean texts, as every program loads them.
class KoreanPromptsTest : public WidgetPromptsTest {
protected:
    // The fixture's members are built before SetUp, so the application object already exists when
    // the translators are installed. A failed assertion here skips the test body.
    void SetUp() override { ASSERT_TRUE(platform::InstallQtTranslations()); }
};

using PromptPictureTest = KoreanPromptsTest;

TEST_F(PromptPictureTest, ThePasswordDialogAndAMessageBoxRender) {
    QImage password;
    // Queued before the prompt is opened, since that call returns only after the window has
    // closed. The picture is taken in here, while the window is up, and leaves through the
    // captured variable.
    WhenModal([&](QWidget* w) {
        auto* field = w->findChild<QLineEdit*>("password");
        ASSERT_NE(field, nullptr);
        field->insert("secret");
        auto* buttons = w->findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        for (auto role : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
            ASSERT_NE(buttons->button(role), nullptr);
            EXPECT_TRUE(buttons->button(role)->isEnabled());
        }
        EXPECT_EQ(w->windowTitle(), QString::fromUtf8("PC-Vestra 비밀번호"));
        // RGB32 has no transparency, so Ink compares plain colours.
        password = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The typed text shows as dots, never as itself.
        EXPECT_NE(field->displayText(), field->text());
        auto* label = w->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(w->rect().contains(label->geometry()));
        // geometry() is relative to the label's parent, which matches the picture's coordinates
        // when the label sits directly in the window.
        EXPECT_GT(Ink(password, label->geometry()), 20);
        // Cancels although text was typed, so the prompt has to return no value rather than
        // "secret".
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_EQ(m_prompts.Password({.title = QString::fromUtf8("PC-Vestra 비밀번호"),
                                  .label = QString::fromUtf8("비밀번호를 입력하세요."),
                                  .maxLength = 20}),
              std::nullopt);
    // A failed assertion in the action leaves only the action, so this check stops the test when
    // no picture was taken.
    ASSERT_FALSE(password.isNull());

    QImage message;
    WhenModal([&](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        ASSERT_NE(box, nullptr);
        ASSERT_EQ(box->buttons().size(), 2);
        for (auto b : {QMessageBox::Yes, QMessageBox::No}) {
            ASSERT_NE(box->button(b), nullptr);
            EXPECT_TRUE(box->button(b)->isVisible() && box->button(b)->isEnabled());
        }
        EXPECT_FALSE(box->iconPixmap().isNull());
        message = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // The name Qt itself gives the label that holds a message box's text.
        auto* text = box->findChild<QLabel*>("qt_msgbox_label");
        ASSERT_NE(text, nullptr);
        EXPECT_TRUE(box->rect().contains(text->geometry()));
        // A higher bound than for the password label, as this text runs over several sentences.
        EXPECT_GT(Ink(message, text->geometry()), 200);
        // An explicit No, so the expected kIdNo differs from what a dismissed box would give.
        box->button(QMessageBox::No)->click();
    });
    EXPECT_EQ(m_prompts.Message({.text = QString::fromUtf8(
                                     "설정 마법사를 시작하면 환경 설정 창은 열린 채로 남습니다. "
                                     "이후 이 창을 닫을 때는 아무것도 묻지 않으며, 변경 내용을 "
                                     "저장하지 않고 적용하지도 않습니다.\n계속하시겠습니까?"),
                                 .type = prompt::kMbYesNo | prompt::kMbIconExclamation}),
              prompt::kIdNo);
    ASSERT_FALSE(message.isNull());

    const QImage picture = SideBySide(password, message);
    SaveIfAsked(picture);
}

using PromptFilePictureTest = KoreanPromptsTest;

TEST_F(PromptFilePictureTest, TheSaveDialogShowsOnlyPackagesUnderItsFilter) {
    TempFolder folder;
    // One file matches the first filter and notes.txt does not; the list must come down to this
    // one row.
    folder.Write(QString::fromUtf8("기본 설정.xvs"), "PK");
    folder.Write("notes.txt", "x");
    QImage image;
    WhenModal([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        // Object names of Qt's own file dialog, so the lookups below rely on that dialog being
        // used and not a native one.
        auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(types, nullptr);
        // One entry for each of the two pairs in the filter string, the first one chosen.
        ASSERT_EQ(types->count(), 2);
        EXPECT_EQ(types->currentText(), QString::fromUtf8("PC-Vestra 설정 패키지 (*.xvs)"));
        auto* list = dialog->findChild<QAbstractItemView*>("listView");
        ASSERT_NE(list, nullptr);
        // The folder is read in the background: wait for its one package (on a busy machine too).
        const QDeadlineTimer deadline(60000);
        // Counts afresh at each call, while the loop below handles events so that the folder's
        // contents can arrive. The 60 seconds only bound a failure.
        auto rows = [&] { return list->model()->rowCount(list->rootIndex()); };
        while (rows() != 1 && !deadline.hasExpired()) QCoreApplication::processEvents();
        ASSERT_EQ(rows(), 1);
        EXPECT_EQ(list->model()->index(0, 0, list->rootIndex()).data().toString(),
                  QString::fromUtf8("기본 설정.xvs"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        // Save can be pressed without typing, since the prompt was given an initial name.
        EXPECT_TRUE(buttons->button(QDialogButtonBox::Save)->isEnabled());
        // The columns as wide as their contents, for the picture.
        dialog->resize(720, 420);
        // Only the detail view has columns, so its absence is no failure.
        if (auto* details = dialog->findChild<QTreeView*>("treeView")) {
            details->header()->resizeSections(QHeaderView::ResizeToContents);
        }
        // Lets the new size and column widths take effect before the grab.
        QCoreApplication::processEvents();
        image = dialog->grab().toImage();
        dialog->reject();
    });
    // As the settings program asks for a package to save.
    EXPECT_EQ(m_prompts.SaveFile({.filter = QString::fromUtf8("PC-Vestra 설정 패키지 (*.xvs)|*.xvs|"
                                                              "모든 파일 (*.*)|*.*||"),
                                  .defaultExtension = "xvs",
                                  .initialName = folder.Path() + "XV"}),
              std::nullopt);
    // Stops here if the action gave up before its grab, so no empty picture is saved.
    ASSERT_FALSE(image.isNull());
    SaveIfAsked(image);
}

}  // namespace
