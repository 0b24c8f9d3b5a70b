// Reading the function catalogue into its fixed tables.
#include <gtest/gtest.h>

#include <QFile>

#include "catalog_fixture.h"
#include "ini_profile.h"
#include "temp_folder.h"

namespace {

// Builds one category section; LEVEL=MENU is what makes the reader take it for a tab. The section
// name and the tab's caption are separate: Category("One", "First") shows up as "First". The
// default CLASS of 1 gives image set 0, hence the ":0" in most summaries.
QByteArray Category(const char* section, const char* name, const char* cls = "1") {
    // The chain has to start with a QByteArray, since two plain C strings cannot be added. The
    // closing newline lets sections be joined and keys be appended to the last one.
    return QByteArray("[") + section + "]\nLEVEL=MENU\nNAME=" + name + "\nCLASS=" + cls + "\n";
}

// Builds a function section with the four keys that the reader requires: NAME, FUNC, ID and DESC.
// Cases that leave one of them out write their section by hand. The ID is an int, so that values
// outside the accepted range, such as 65536 or -4, can be written too.
QByteArray Function(const QByteArray& section, const QByteArray& name, int id,
                    const QByteArray& func = "CreatePage") {
    return "[" + section + "]\nNAME=" + name + "\nFUNC=" + func + "\nID=" + QByteArray::number(id) +
           "\nDESC=d\n";
}

// A row gives the catalogue text and two views of the result. In summary a tab reads caption:image
// set(ID name section,...), so CLASS 5 with function 10 becomes "Second:4(10 X x.dll)", tabs are
// parted by " | ", and the page slots follow in file order. In calls, load0=x.dll/CreatePage/10
// asks for slot 0 with section, factory name and ID. failing lists the sections whose page the
// host is to refuse; its default lets the other rows omit it.
struct CatalogCase {
    const char* what;
    QByteArray ini;
    QString summary;
    QStringList calls;  // what the host was asked, in order
    QSet<QString> failing = {};
};

TEST(CatalogTest, SectionKindsAndOrderFollowTheFile) {
    const CatalogCase cases[] = {
        {"a category with FUNCTION_NOT_USE 1 is no tab; 'menu' in lower case is a function",
         "[Off]\nLEVEL=MENU\nNAME=Off\nFUNCTION_NOT_USE=1\n" + Category("C", "Tab") +
             "[low.dll]\nLEVEL=menu\nNAME=Low\nFUNC=F\nID=7\nDESC=x\n",
         "Tab:0(7 Low low.dll) pages[low.dll]",
         {"tab0=Tab", "load0=low.dll/F/7"}},
        {"a category that carries FUNC, ID and DESC stays a category; its plug-in is not loaded",
         "[Both.dll]\nLEVEL=MENU\nNAME=Both\nFUNC=F\nID=3\nDESC=x\nCLASS=2\n",
         "Both:1() pages[]",
         {"tab0=Both"}},
        {"a function without DESC, ID, FUNC or NAME is left out without a word",
         Category("C", "Tab") + "[a.dll]\nNAME=A\nFUNC=F\nID=1\n" +
             "[b.dll]\nNAME=B\nFUNC=F\nDESC=d\n" + "[c.dll]\nNAME=C\nID=1\nDESC=d\n" +
             "[d.dll]\nFUNC=F\nID=1\nDESC=d\n" +
             "[e.dll]\nNAME=E\nFUNC=F\nID=1\nDESC=d\nFUNCTION_NOT_USE=1\n",
         "Tab:0() pages[]",
         {"tab0=Tab"}},
        {"functions belong to the category that came last before them, in file order",
         Category("One", "First") + Category("Two", "Second", "5") + Function("x.dll", "X", 10) +
             Function("y.dll", "Y", 11) + Function("z.dll", "Z", 12),
         "First:0() | Second:4(10 X x.dll,11 Y y.dll,12 Z z.dll) pages[x.dll,y.dll,z.dll]",
         {"tab0=First", "tab1=Second", "load0=x.dll/CreatePage/10", "load1=y.dll/CreatePage/11",
          "load2=z.dll/CreatePage/12"}},
        {"a page that cannot be made is reported once; the next function takes its slot and column",
         Category("C", "Tab") + Function("gone.dll", "Gone", 1) + Function("here.dll", "Here", 2),
         "Tab:0(2 Here here.dll) pages[here.dll]",
         {"tab0=Tab", "load0=gone.dll/CreatePage/1", "fail=gone.dll",
          "load0=here.dll/CreatePage/2"},
         {"gone.dll"}},
        {"a category with an empty NAME still makes a tab",
         "[C]\nLEVEL=MENU\nNAME=\n" + Function("p.dll", "P", 4),
         ":0(4 P p.dll) pages[p.dll]",
         {"tab0=", "load0=p.dll/CreatePage/4"}},
        {"CLASS outside 1 to 5, or missing, gives the first image set",
         Category("A", "a", "0") + Category("B", "b", "6") + Category("C", "c", "x") +
             "[D]\nLEVEL=MENU\nNAME=d\n" + Category("E", "e", "3"),
         "a:0() | b:0() | c:0() | d:0() | e:2() pages[]",
         {"tab0=a", "tab1=b", "tab2=c", "tab3=d", "tab4=e"}},
        {"keys and section names match without regard to case, values are trimmed",
         "[C]\nlevel=MENU\nname = Tab \n[P.dll]\nName=P\nfunc=F\nid= 9\ndesc=d\n",
         "Tab:0(9 P P.dll) pages[P.dll]",
         {"tab0=Tab", "load0=P.dll/F/9"}},
    };
    // Each row gets a fresh folder, tables and host, because tab and slot numbers count on from
    // what the tables already hold.
    for (const CatalogCase& c : cases) {
        TempFolder folder;
        const QString path = folder.Write("XVDlg.ini", c.ini);
        xvui::CatalogTables tables;
        RecordingHost host;
        host.failing = c.failing;
        // The result is 1 for each row, also where a page failed or no function was taken, so it
        // does not tell whether pages were made.
        EXPECT_EQ(xvui::ReadCatalog(path, tables, host), 1);
        EXPECT_EQ(Summary(tables), c.summary) << c.what;
        // The whole call list is compared, as order matters here: a tab is asked for before its
        // pages, and after fail=gone.dll the next request is load0 again, not load1.
        EXPECT_EQ(host.calls, c.calls) << c.what;
    }
}

// Probes each limit of the tables from both sides where it can: six categories, eight functions in
// a category, 39 units for a name, IDs from 1 to 65535 and 127 bytes for a factory name. What
// exceeds a limit is dropped without a report, except a display name, which is shortened, and a
// factory name, which counts as a page that failed.
TEST(CatalogTest, SectionsBeyondTheTablesAreLeftOut) {
    // Every category is followed by one function of its own. The seventh function, f6.dll with ID
    // 106, must vanish with its category and not slip into the sixth, which still has room.
    QByteArray sevenCategories;
    for (int i = 0; i < 7; ++i) {
        // The temporaries behind constData() live until the end of the full expression, so the
        // pointers stay valid during the call.
        sevenCategories += Category(QByteArray("Cat" + QByteArray::number(i)).constData(),
                                    QByteArray("T" + QByteArray::number(i)).constData());
        sevenCategories += Function("f" + QByteArray::number(i) + ".dll", "F", 100 + i);
    }
    // The functions are n0 to n8 with IDs 1 to 9; n8 is the one that finds its category full.
    QByteArray nineFunctions = Category("C", "Tab");
    for (int i = 0; i < 9; ++i) nineFunctions += Function("n" + QByteArray::number(i), "N", 1 + i);
    // One unit more than a section name may have. The case pairs it with a name of 39 units, which
    // is still taken. As the overlong category comes first, "Tab" in the first place shows that
    // the dropped one used up no tab.
    const QByteArray longName(40, 'L');

    // Loads are only counted, since the summary already shows which pages were made. For the cut
    // name, 38 syllables plus a surrogate pair plus x make 41 units; a cut at 39 would split the
    // pair, so 38 remain, while 45 plain letters are cut to exactly 39.
    const struct {
        const char* what;
        QByteArray ini;
        QString summary;
        int loads;
        QStringList failures;
    } cases[] = {
        {"a seventh category and its functions",
         sevenCategories,
         "T0:0(100 F f0.dll) | T1:0(101 F f1.dll) | T2:0(102 F f2.dll) | T3:0(103 F f3.dll) | "
         "T4:0(104 F f4.dll) | T5:0(105 F f5.dll) pages[f0.dll,f1.dll,f2.dll,f3.dll,f4.dll,f5.dll]",
         6,
         {}},
        {"a ninth function of one category",
         nineFunctions,
         "Tab:0(1 N n0,2 N n1,3 N n2,4 N n3,5 N n4,6 N n5,7 N n6,8 N n7) "
         "pages[n0,n1,n2,n3,n4,n5,n6,n7]",
         8,
         {}},
        {"a function before the first category",
         Function("early.dll", "E", 1) + Category("C", "Tab"),
         "Tab:0() pages[]",
         0,
         {}},
        {"a section name past 39 units, of either kind",
         Category(longName.constData(), "Long") + Category("C", "Tab") +
             Function(longName, "F", 1) + Function(QByteArray(39, 'k'), "K", 2),
         "Tab:0(2 K " + QString(39, u'k') + ") pages[" + QString(39, u'k') + "]",
         1,
         {}},
        {"an ID outside 1 to 65535",
         Category("C", "Tab") + Function("a", "A", 0) + Function("b", "B", 65536) +
             Function("c", "C", -4) + "[d]\nNAME=D\nFUNC=F\nID=abc\nDESC=d\n" +
             Function("e", "E", 65535),
         "Tab:0(65535 E e) pages[e]",
         1,
         {}},
        {"a function name past 39 units is cut, never inside a surrogate pair",
         Category("C", "Tab") + Function("u.dll", QString(38, u'가').toUtf8() + "𝄞x", 5) +
             Function("v.dll", QByteArray(45, 'v'), 6),
         "Tab:0(5 " + QString(38, u'가') + " u.dll,6 " + QString(39, u'v') +
             " v.dll) pages[u.dll,v.dll]",
         2,
         {}},
        {"a factory name past 127 bytes names no export",
         Category("C", "Tab") + Function("big.dll", "B", 1, QByteArray(128, 'f')) +
             Function("fit.dll", "F", 2, QByteArray(127, 'f')),
         "Tab:0(2 F fit.dll) pages[fit.dll]",
         1,
         {"big.dll"}},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const QString path = folder.Write("XVDlg.ini", c.ini);
        xvui::CatalogTables tables;
        RecordingHost host;
        xvui::ReadCatalog(path, tables, host);
        EXPECT_EQ(Summary(tables), c.summary) << c.what;
        // A factory name that is too long is reported without the host being asked to load: that
        // case expects one load, for fit.dll, and still a failure for big.dll.
        EXPECT_EQ(host.calls.filter(QStringLiteral("load")).size(), c.loads) << c.what;
        QStringList failures;
        for (const QString& call : host.calls) {
            // Drops the five characters of "fail=" and keeps the section name.
            if (call.startsWith(u"fail=")) failures << call.mid(5);
        }
        EXPECT_EQ(failures, c.failures) << c.what;
    }
}

// A catalogue (in server mode the edited client's) may name any number of plug-ins that do not
// load: the first three are told by name as they fail, the rest in one count once the reading
// is done, and every failed name goes to stderr.
TEST(CatalogTest, PagesThatCannotBeMadeAreToldThreeByNameAndTheRestByCount) {
    // 2300 names of 10 units fill most of the section list.
    for (const int failed : {1, 3, 4, 300, 2300}) {
        QByteArray ini = Category("C", "Tab");
        QStringList names;
        for (int i = 0; i < failed; ++i) {
            // Padding to five digits gives each name the same 10 units: g, five digits and .dll.
            // With a terminator each, 2300 of them take 25300 units, which leaves room in the
            // section list for the category and here.dll.
            names << QStringLiteral("g%1.dll").arg(i, 5, 10, QLatin1Char('0'));
            // The IDs run from 1 to 9 and repeat, so 10 belongs to Here alone.
            ini += Function(names.back().toUtf8(), "G", 1 + i % 9);
        }
        // The one good function stands behind all the failures. Finding it in the tab shows that
        // failed pages use up none of the category's eight places, however many were tried.
        ini += Function("here.dll", "Here", 10);
        TempFolder folder;
        xvui::CatalogTables tables;
        RecordingHost host;
        host.failing = QSet<QString>(names.begin(), names.end());
        // Googletest allows one stderr capture at a time, so each round must fetch its text before
        // the next round starts capturing.
        testing::internal::CaptureStderr();
        xvui::ReadCatalog(folder.Write("XVDlg.ini", ini), tables, host);
        const QString said = QString::fromStdString(testing::internal::GetCapturedStderr());

        EXPECT_EQ(Summary(tables), "Tab:0(10 Here here.dll) pages[here.dll]") << failed;
        QStringList told;
        for (const QString& call : host.calls) {
            // Load requests come once for each function and would bury the rest; without them only
            // the tab, the named failures and the count remain.
            if (!call.startsWith(u"load")) told << call;
        }
        QStringList expected = {"tab0=Tab"};
        // With 4 failures the list is three names and then more=1; with 3 there is no count at
        // all, and with 2300 the count is 2297.
        for (int i = 0; i < std::min(failed, 3); ++i) expected << "fail=" + names[i];
        if (failed > 3) expected << QStringLiteral("more=%1").arg(failed - 3);
        EXPECT_EQ(told, expected) << failed;
        if (failed > 3) {
            // The unfiltered list is used here on purpose: only there can the count be seen to
            // come after the load of here.dll, the last section in the file.
            EXPECT_EQ(host.calls.last(), told.last()) << "after the reading";
        }
        // Keeps the lines about page modules and ignores anything else written to stderr.
        const QStringList lines = said.split(u'\n').filter(QStringLiteral(": page module "));
        QStringList named;
        // Cuts off what stands before the first ": ", so the comparison does not depend on that
        // prefix.
        for (const QString& line : lines) named << line.section(QStringLiteral(": "), 1);
        QStringList all;
        for (const QString& name : names) all << "page module " + name + " could not be loaded";
        // Unlike the host, stderr gets every name, in file order and without the limit of three.
        EXPECT_EQ(named, all) << failed;
    }
}

// The window's close began while a failure was told: the reading goes no further, neither to
// the next page nor to the count of the rest.
TEST(CatalogTest, AReadingThatTheHostStopsMakesAndTellsNothingMore) {
    QByteArray ini = Category("C", "Tab");
    for (int i = 0; i < 5; ++i) ini += Function("g" + QByteArray::number(i) + ".dll", "G", 1 + i);
    ini += Function("here.dll", "Here", 10);
    TempFolder folder;
    const QString path = folder.Write("XVDlg.ini", ini);
    // A stop after 1 falls between two named failures. A stop after 3 falls where names give way
    // to counting, so g3.dll and g4.dll must then be neither tried nor counted.
    for (const int stop : {1, 3}) {
        xvui::CatalogTables tables;
        RecordingHost host;
        host.failing = {"g0.dll", "g1.dll", "g2.dll", "g3.dll", "g4.dll"};
        host.stopAfterTold = stop;
        xvui::ReadCatalog(path, tables, host);
        QStringList expected = {"tab0=Tab"};
        for (int i = 0; i < stop; ++i) {
            // The slot number stays 0 throughout, because a page that failed does not take its
            // slot.
            expected << QStringLiteral("load0=g%1.dll/CreatePage/%2").arg(i).arg(1 + i)
                     << QStringLiteral("fail=g%1.dll").arg(i);
        }
        EXPECT_EQ(host.calls, expected) << stop;
        // The tab made before the stop stays in the tables, without functions.
        EXPECT_EQ(Summary(tables), "Tab:0() pages[]") << stop;
    }
}

TEST(CatalogTest, AFullPageTableTakesNoMorePages) {
    // Six categories of eight functions never fill the slots, so start from a full table.
    TempFolder folder;
    xvui::CatalogTables full;
    // Only the count is raised and the slots themselves are left as constructed, so the reader has
    // to go by pageCount.
    full.pageCount = xvui::kMaxPages;
    RecordingHost host;
    xvui::ReadCatalog(folder.Write("XVDlg.ini", Category("C", "T") + Function("x", "X", 1)), full,
                      host);
    // Neither a load nor a failure is expected: room is checked before the host is asked, and a
    // full table is passed over silently.
    EXPECT_EQ(host.calls, QStringList{"tab0=T"});
    EXPECT_EQ(full.pageCount, xvui::kMaxPages);
    EXPECT_EQ(full.categories[0].functionCount, 0);
}

TEST(CatalogTest, TheSectionListEndsAtItsBufferAndAtAnEmptyName) {
    // 649 names of 39 units take 25960 units with their terminators, the category 2 more; a
    // further name fits while it leaves one unit for the list's final terminator.
    QByteArray fill;
    // Zero padding makes the names distinct and as long as a section name may be. The sections
    // hold no keys, so they take up list space without becoming tabs or functions.
    for (int i = 0; i < 649; ++i)
        fill += "[" + QByteArray::number(i).rightJustified(39, '0') + "]\n";
    // 25960 and 2 units are used already. A name of 36 with its terminator ends at 25999 and
    // leaves the one unit needed; a name of 37 ends at 26000 and leaves none, so that function is
    // not seen.
    for (const int length : {36, 37}) {
        TempFolder folder;
        const QByteArray name(length, 'f');
        xvui::CatalogTables tables;
        RecordingHost host;
        xvui::ReadCatalog(
            folder.Write("XVDlg.ini", fill + Category("C", "Tab") + Function(name, "F", 1)), tables,
            host);
        // The category lies before the edge and is read in both rounds; only the function behind
        // it is lost.
        EXPECT_EQ(tables.categoryCount, 1) << length;
        EXPECT_EQ(tables.pageCount, length == 36 ? 1 : 0) << length;
    }

    TempFolder folder;
    xvui::CatalogTables tables;
    RecordingHost host;
    // The empty section name ends the list, so b is never reached although its section is
    // complete.
    xvui::ReadCatalog(folder.Write("XVDlg.ini", Category("C", "Tab") + Function("a", "A", 1) +
                                                    "[]\nX=1\n" + Function("b", "B", 2)),
                      tables, host);
    EXPECT_EQ(Summary(tables), "Tab:0(1 A a) pages[a]");
}

}  // namespace

namespace {

TEST(CatalogTest, TheWorkingCopyStartsAsTheCatalogueAndHoldsTheSwitches) {
    TempFolder folder;
    // The text of a function ends in a newline, so DISABLE=1 falls into [a.dll], while b.dll has
    // no such key. The last section has only a NAME and therefore does not become a function.
    const QString catalog = folder.Write(
        "XVDlg.ini", Category("C", "Tab") + Function("a.dll", "A", 1) + "DISABLE=1\n" +
                         Function("b.dll", "B", 2) + "[XVSCEdit.dll]\nNAME=Schedule\n");
    const QString copy = xvui::WorkingCopyPath(catalog);
    EXPECT_EQ(copy, folder.Path() + "XVDlg.ini.temp");
    // The old copy contradicts the catalogue about a.dll and has a section of its own. Made
    // read-only as well, it shows that a refresh replaces the content whole, without merging, and
    // does so despite the permissions.
    folder.Write("XVDlg.ini.temp", "[a.dll]\nDISABLE=0\n[stale]\nX=1\n");
    QFile::setPermissions(copy, QFileDevice::ReadOwner);
    ASSERT_TRUE(xvui::RefreshWorkingCopy(catalog));
    EXPECT_EQ(TempFolder::ReadFile(copy), TempFolder::ReadFile(catalog));
    EXPECT_TRUE(xvui::ScheduleEditorNamed(catalog));

    xvui::CatalogTables tables;
    RecordingHost host;
    xvui::ReadCatalog(catalog, tables, host);
    // Stored values, missing ones, and places outside the tables.
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 0), 1);
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 1), 0);
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 2), 0);
    // -1, 6 and 8 lie just outside the six categories and eight functions; such places read as 0,
    // like a missing key.
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, -1, 0), 0);
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 6, 0), 0);
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 8), 0);

    // A switch writes the copy only; the next refresh brings the catalogue's value back.
    EXPECT_TRUE(xvui::WriteDisableValue(copy, "b.dll", 1));
    // An empty section name is refused, since there would be no function to switch.
    EXPECT_FALSE(xvui::WriteDisableValue(copy, QString(), 1));
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 1), 1);
    // The default "none" tells a missing key from a stored 0, so this shows that the catalogue was
    // not touched.
    EXPECT_EQ(platform::ini::ReadString(catalog, "b.dll", "DISABLE", "none"), "none");
    ASSERT_TRUE(xvui::RefreshWorkingCopy(catalog));
    EXPECT_EQ(xvui::ReadDisableValue(tables, copy, 0, 1), 0);

    // No catalogue: no categories, and the working copy stays as it was.
    EXPECT_TRUE(QFile::remove(catalog));
    EXPECT_FALSE(xvui::RefreshWorkingCopy(catalog));
    EXPECT_TRUE(QFile::exists(copy));
    xvui::CatalogTables none;
    xvui::ReadCatalog(catalog, none, host);
    EXPECT_EQ(none.categoryCount, 0);
    EXPECT_FALSE(xvui::ScheduleEditorNamed(catalog));
}

}  // namespace

namespace {

// Peak resident memory of this process in KiB, from /proc/self/status.
long PeakKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    // Both failures, a file that does not open and a missing line, give -1.
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A line such as "VmHWM:    5120 kB" loses its first six characters, is trimmed and split
        // at the blank, which leaves 5120.
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// Sets the peak back to what is resident now, so that a later peak is this test's own.
bool ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to clear_refs is how Linux is asked to reset the peak resident size of a process.
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

TEST(CatalogTest, AHugeCatalogueIsReadOnlyUpToItsBound) {
    // A category and its function, 64 MiB of one line that is nothing (a sparse stretch of NUL
    // bytes), then a category that a real catalogue could not hold.
    TempFolder folder;
    const QString path = folder.Write("XVDlg.ini", Category("C", "Tab") + Function("a", "A", 1));
    {
        QFile file(path);
        // ReadWrite keeps the two sections already in the file; WriteOnly alone would empty it.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.seek(64 << 20));
        // The leading newline ends the long line of NUL bytes, so that [Late] starts a line of its
        // own and would be found if the reading got that far.
        file.write("\n" + Category("Late", "Late"));
    }
    ASSERT_TRUE(ResetPeak());
    // Taken after the reset; otherwise an earlier, higher peak could hide the growth caused by the
    // reading.
    const long before = PeakKiB();
    xvui::CatalogTables tables;
    RecordingHost host;
    testing::internal::CaptureStderr();
    xvui::ReadCatalog(path, tables, host);
    const std::string said = testing::internal::GetCapturedStderr();
    const long grown = PeakKiB() - before;

    EXPECT_EQ(Summary(tables), "Tab:0(1 A a) pages[a]");
    EXPECT_NE(said.find(path.toStdString()), std::string::npos) << said;
    // 16 MiB is a quarter of the file, so holding all of it in memory would fail here.
    EXPECT_LT(grown, 16 * 1024) << "KiB";
}

}  // namespace

namespace {

TEST(CatalogTest, SwitchesAreNotWrittenIntoAWorkingCopyPastTheBound) {
    // Rewriting it would hold the whole file in memory several times over.
    TempFolder folder;
    // The dashes alone are as long as the bound, so the lines around them push the file past it.
    // The section and its key exist at the very start, which leaves the size as the reason for the
    // refusal.
    const QByteArray big =
        "[a.dll]\nDISABLE=0\n; " + QByteArray(int(xvui::kMaxCatalogBytes), '-') + "\n";
    const QString copy = folder.Write("XVDlg.ini.temp", big);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(xvui::WriteDisableValue(copy, "a.dll", 1));
    const std::string said = testing::internal::GetCapturedStderr();
    // A refused write must leave the file as it was, byte for byte, and not cut it at the bound.
    EXPECT_EQ(folder.Read("XVDlg.ini.temp"), big);
    EXPECT_NE(said.find(copy.toStdString()), std::string::npos) << said;
}

}  // namespace
