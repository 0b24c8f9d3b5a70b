// The client name from the command line and the order of the start checks.
#include <gtest/gtest.h>

#include <QFile>

#include "qt_print.h"
#include "start_checks.h"
#include "temp_folder.h"

namespace {

// Checks how the client name is taken from the command line and in which order the start checks
// run. The name option is found in either case, turns each * into a blank, gives upper case, and
// is also written to VXUIPCNAME.ini; without it the given host name is used and no file appears.
// The start checks are passed in as callbacks, so the test replaces each with one that records its
// call and gives a prepared answer. The recorded calls then show both the order and where the
// start stopped.
TEST(CommandLineTest, NameOptionGivesTheClientAndWritesItForTheServerPrograms) {
    const struct {
        QString line;
        // With /NAME given twice the last one wins, and /name without its colon does not count as
        // the option. In the long row 259 characters of the line are kept; "/XVUI /NAME:" takes 12
        // of them, which leaves 247 for the name.
        QString name;
        QByteArray file;  // null: not written
    } cases[] = {
        {"/opt/vx/XVUI /name:pc*room*1 /os:nt", "PC ROOM 1", "PC ROOM 1\r\n"},
        {"/opt/vx/XVUI /os:98 /NAME:Lab-3", "LAB-3", "LAB-3\r\n"},
        {"/opt/vx/XVUI /NAME:", "", "\r\n"},
        {"/opt/vx/XVUI /NAME:a /NAME:b", "A", "A\r\n"},
        {QString::fromUtf8("/opt/vx/XVUI /NAME:실습실*2"), QString::fromUtf8("실습실 2"),
         QString::fromUtf8("실습실 2\r\n").toUtf8()},
        // The whole line is cut to its buffer before the name is taken.
        {"/XVUI /NAME:" + QString(300, u'n'), QString(259 - 12, u'N'),
         QByteArray(259 - 12, 'N') + "\r\n"},
        {"/opt/vx/XVUI /os:nt", "HOST-7", {}},
        {"/opt/vx/XVUI /name", "HOST-7", {}},
    };
    for (const auto& c : cases) {
        // A new folder for each row, so a file found there was written by this call.
        TempFolder server;
        EXPECT_EQ(xvui::ParseCommandLine(c.line, server.Path(), "HOST-7"), c.name)
            << c.line.toStdString();
        const QString written = server.Path() + "VXUIPCNAME.ini";
        EXPECT_EQ(QFile::exists(written), !c.file.isNull()) << c.line.toStdString();
        if (!c.file.isNull()) {
            EXPECT_EQ(TempFolder::ReadFile(written), c.file);
        }
    }
}

TEST(CommandLineTest, AnOlderFileIsReplacedAndAnUnwritableFolderIsPassedOver) {
    TempFolder server;
    // Longer than the new content, so a write that did not cut the old file would leave its tail
    // behind.
    server.Write("VXUIPCNAME.ini", "OLD NAME THAT WAS LONGER\r\n");
    EXPECT_EQ(xvui::ParseCommandLine("XVUI /NAME:x", server.Path(), "H"), "X");
    EXPECT_EQ(server.Read("VXUIPCNAME.ini"), "X\r\n");
    // The folder does not exist, so nothing can be written, yet the name is still returned.
    EXPECT_EQ(xvui::ParseCommandLine("XVUI /NAME:y", server.Path() + "missing/", "H"), "Y");
}

TEST(CommandLineTest, TheOwnNameIsTheHostUpToItsFirstDotInUpperCase) {
    // The host name differs between machines, so its form is checked and not its value.
    const QString name = xvui::OwnComputerName();
    EXPECT_LE(name.size(), 15);
    EXPECT_FALSE(name.contains(u'.'));
    EXPECT_EQ(name, name.toUpper());
}

TEST(StartChecksTest, ChecksRunInOrderAndStopWhereTheStartEnds) {
    const struct {
        bool running;
        int skipFlag;
        int server;
        int password;
        bool runs;
        QString calls;
    } cases[] = {
        // A running instance: nothing else is touched.
        {true, 1, 0, 1, false, "running"},
        // The one-shot permission skips the password, in client mode.
        {false, 1, 0, 0, true, "running parse flag"},
        // Server mode asks no password, and still consumed the permission.
        {false, 0, 1, 0, true, "running parse flag server"},
        {false, 0, 0, 1, true, "running parse flag server password"},
        {false, 0, 0, 0, false, "running parse flag server password"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop, so each row starts with an empty record; the callbacks hold
        // references to it and run within the same pass.
        QStringList calls;
        xvui::StartChecks checks;
        checks.isAlreadyRunning = [&] {
            calls << "running";
            return c.running;
        };
        checks.parseCommandLine = [&] { calls << "parse"; };
        // Comes before the server check, so a start in server mode uses up the permission too.
        checks.consumeSkipPasswordFlag = [&] {
            calls << "flag";
            return c.skipFlag;
        };
        checks.checkRunInServer = [&] {
            calls << "server";
            return c.server;
        };
        checks.askStartPassword = [&] {
            calls << "password";
            return c.password;
        };
        EXPECT_EQ(xvui::PassStartChecks(checks), c.runs) << c.calls.toStdString();
        // Comparing the whole sequence also catches a check that ran after the decision: with the
        // skip flag at 1, neither "server" nor "password" may follow "flag".
        EXPECT_EQ(calls.join(u' '), c.calls);
    }
}

}  // namespace
