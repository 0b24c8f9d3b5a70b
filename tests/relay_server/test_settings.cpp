/*
 * Checks how the two INI files turn into typed settings: defaults, cut lengths, number parsing and
 * the rules for the allowed network and the bypass list. Most tests write a file into a fresh
 * temporary folder and pass that folder to the readers, so no test sees another's values. One set
 * of expected defaults serves for missing files, empty values and the shipped files alike. The
 * last two tests go below the readers, to the raw string lookup with its buffer limits and to the
 * program's own folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <cstdlib>
#include <cstring>

#include "ini_file.h"
#include "module_dir.h"
#include "paths.h"
#include "relay_settings.h"
#include "shipped_files.h"
#include "temp_folder.h"

namespace {

// Every key of both files, written with an empty value.
const char kEmptyServerIni[] =
    "[INSTANCE]\nMUTIPLEINSTANCE=\nINSTANCENAME=\nWINDOWTITLE=\n"
    "[SETUP]\nPORT=\nVMQNAME=\nVISIBLE=\nTASKBAR=\nWRITECURRENTCLIENTCOUNT=\nRELAYALLOW=\n"
    "RERUN=\nTHREAD=\n"
    "[BLOCK]\nBLOCK=\nALLOW=\n0=\n"
    "[BYPASS]\nSHOWBYPASSEDTEXTLOG=\nCOUNT=\n0=\n";
const char kEmptyLogIni[] = "[SETUP]\nUSEDEBUG=\nDEBUGPATH=\nSHOWSENTTEXTLOG=\n";

// Uses EXPECT throughout, so that one run reports every default that differs. A default changed in
// the readers must be changed here and in the shipped files as well. The network numbers are left
// out, since block is 0.
void ExpectDefaults(const QString& folder) {
    const InstanceSettings inst = ReadInstanceSettings(folder);
    EXPECT_EQ(inst.multipleInstance, 1);
    EXPECT_EQ(inst.instanceName, "VMQServer");
    EXPECT_EQ(inst.windowTitle, "VMQ_IOCP_SERVER");

    const FrameSettings frame = ReadFrameSettings(folder);
    EXPECT_EQ(frame.port, 63001);
    EXPECT_EQ(frame.queueName, "vmqsvr");
    EXPECT_EQ(frame.visible, 0);
    EXPECT_EQ(frame.taskbar, 1);
    EXPECT_EQ(frame.writeCurrentClientCount, 0);
    EXPECT_EQ(ReadRouterQueueName(folder), "vmqsvr");
    EXPECT_EQ(ReadRelayAllow(folder), "");
    EXPECT_EQ(ReadRerun(folder), 0);

    const ServerSettings server = ReadServerSettings(folder);
    EXPECT_EQ(server.thread, 3);
    EXPECT_EQ(server.block, 0);
    EXPECT_EQ(server.bypass, QStringList{});
    EXPECT_EQ(server.showBypassedTextLog, 0);
    EXPECT_EQ(server.showSentTextLog, 0);

    const LogSettings log = ReadLogSettings(folder);
    EXPECT_EQ(log.useDebug, 0);
    EXPECT_EQ(log.debugPath, "C:\\VXS\\VmqLog");
}

}  // namespace

TEST(Settings, MissingFilesAndEmptyValuesGiveDefaults) {
    {
        SCOPED_TRACE("no files");
        TempFolder dir;
        ExpectDefaults(dir.Path());
    }
    {
        SCOPED_TRACE("every key empty");
        TempFolder dir;
        dir.Write("VMQServer.ini", kEmptyServerIni);
        dir.Write("ServerLogOption.ini", kEmptyLogIni);
        ExpectDefaults(dir.Path());
    }
}

TEST(Settings, ShippedFilesHoldTheDefaults) {
    // The build's defaults, not the program folder's copies, which the user may have edited.
    const QByteArray server = shipped::Read(kServerIni), log = shipped::Read(kLogOptionIni);
    // Empty contents would give the same defaults as a missing file, and the test would then pass
    // without having checked the shipped values.
    ASSERT_FALSE(server.isEmpty() || log.isEmpty()) << "the build has its default INI files";
    TempFolder dir;
    dir.Write(kServerIni, server);
    dir.Write(kLogOptionIni, log);
    ExpectDefaults(dir.Path());
}

TEST(Settings, ValuesAreReadWithinTheirWidths) {
    TempFolder dir;
    const QByteArray title50(50, 'T');
    dir.Write("vmqserver.INI",  // found without regard to case
              "[INSTANCE]\nMUTIPLEINSTANCE=0\nINSTANCENAME=Relay2\nWINDOWTITLE=" + title50 +
                  "\n[SETUP]\nPORT=1234567890123\nVMQNAME=abcdefghijklmnopqrst\nVISIBLE=123456789\n"
                  "TASKBAR=0\nWRITECURRENTCLIENTCOUNT=1x\nRELAYALLOW=10.0.0.1;10.0.0.2\n"
                  "RERUN= 60000ms\nTHREAD=5\n");
    dir.Write("SERVERLOGOPTION.ini",
              "[setup]\nUSEDEBUG=2\nDEBUGPATH=D:\\Logs\\\nSHOWSENTTEXTLOG=1\n");

    const InstanceSettings inst = ReadInstanceSettings(dir.Path());
    EXPECT_EQ(inst.multipleInstance, 0);
    EXPECT_EQ(inst.instanceName, "Relay2");
    // Values are cut to a fixed width: 39 of the 50 letters remain.
    EXPECT_EQ(inst.windowTitle, QString(39, 'T'));

    const FrameSettings frame = ReadFrameSettings(dir.Path());
    // The digits are cut before the conversion: the first nine of 1234567890123 remain, which also
    // keeps the number within an int. VISIBLE below is cut to five digits in the same way.
    EXPECT_EQ(frame.port, 123456789);
    EXPECT_EQ(frame.queueName, "abcdefghijklmno");
    // The same key is read with two widths. The frame keeps 15 of the 20 letters and the router
    // all 20, so a name longer than 15 characters differs between them.
    EXPECT_EQ(ReadRouterQueueName(dir.Path()), "abcdefghijklmnopqrst");
    EXPECT_EQ(frame.visible, 12345);
    EXPECT_EQ(frame.taskbar, 0);
    EXPECT_EQ(frame.writeCurrentClientCount, 1);
    EXPECT_EQ(ReadRelayAllow(dir.Path()), "10.0.0.1;10.0.0.2");
    // Leading blanks are skipped and the number ends at the first character that is no digit, so "
    // 60000ms" gives 60000, just as "1x" gave 1 above.
    EXPECT_EQ(ReadRerun(dir.Path()), 60000);

    const ServerSettings server = ReadServerSettings(dir.Path());
    EXPECT_EQ(server.thread, 5);
    // This key stands under "[setup]" in the file, so section names match in any case too.
    EXPECT_EQ(server.showSentTextLog, 1);

    const LogSettings log = ReadLogSettings(dir.Path());
    EXPECT_EQ(log.useDebug, 2);
    EXPECT_EQ(log.debugPath, "D:\\Logs\\");
}

TEST(Settings, ThreadBelowZeroCountsAsDefault) {
    const struct {
        const char* value;
        // Only a negative number falls back to 3. "x" reads as 0, and 0 is a valid setting, so it
        // stays 0.
        int expected;
    } cases[] = {{"-1", 3}, {"0", 0}, {"x", 0}, {"12", 12}};
    for (const auto& c : cases) {
        TempFolder dir;
        dir.Write("VMQServer.ini", QByteArray("[SETUP]\nTHREAD=") + c.value + "\n");
        EXPECT_EQ(ReadServerSettings(dir.Path()).thread, c.expected) << c.value;
    }
}

// The network is the text between the first and the second ";", and without that second ";"
// blocking is turned off. Missing parts repeat the last one given: "10.20" becomes 10, 20, 20.
// Text without a number reads as 0, so "a;b;c;1.2.3;" takes "b" and gives 0, 0, 0.
TEST(Settings, AllowedNetwork) {
    const struct {
        const char* block;
        const char* allowLines;  // ALLOW and the key it names
        int expectedBlock;
        int net1, net2, net3;
    } cases[] = {
        {"1", "ALLOW=NET\nNET=x;192.168.10;", 1, 192, 168, 10},
        {"1", "ALLOW=NET\nNET=x;192.168.10", 0, 0, 0, 0},
        {"1", "ALLOW=NET\nNET=", 0, 0, 0, 0},
        {"1", "ALLOW=NET", 0, 0, 0, 0},
        {"1", "ALLOW=NET\nNET=192.168.10", 0, 0, 0, 0},
        {"1", "ALLOW=NET\nNET=x;", 0, 0, 0, 0},
        {"1", "ALLOW=NET\nNET=x;10;", 1, 10, 10, 10},
        {"1", "ALLOW=NET\nNET=x;10.20;", 1, 10, 20, 20},
        {"1", "ALLOW=NET\nNET=office;172.16.5;rest;", 1, 172, 16, 5},
        {"1", "ALLOW=NET\nNET=a;b;c;1.2.3;", 1, 0, 0, 0},  // only the text after the first ";"
        {"1", "ALLOW=NET\nNET=x; 7.-8.9z;", 1, 7, -8, 9},
        {"1", "0=x;1.2.3;", 1, 1, 2, 3},          // ALLOW missing names the key "0"
        {"1", "ALLOW=\n0=x;4.5.6;", 1, 4, 5, 6},  // and so does an empty ALLOW
        {"2", "ALLOW=NET\nNET=x;192.168.10;", 0, 0, 0, 0},
        {"0", "ALLOW=NET\nNET=x;192.168.10;", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        dir.Write("VMQServer.ini",
                  QByteArray("[BLOCK]\nBLOCK=") + c.block + "\n" + c.allowLines + "\n");
        const ServerSettings s = ReadServerSettings(dir.Path());
        SCOPED_TRACE(std::string("BLOCK=") + c.block + " " + c.allowLines);
        EXPECT_EQ(s.block, c.expectedBlock);
        // The network is compared only when blocking is on; in the other rows the zeros are mere
        // filler. BLOCK must be exactly 1, as 2 counts as off.
        if (c.expectedBlock == 1) {
            EXPECT_EQ(s.net1, c.net1);
            EXPECT_EQ(s.net2, c.net2);
            EXPECT_EQ(s.net3, c.net3);
        }
    }
}

// COUNT limits the key numbers, not the number of entries: with COUNT=3 the keys 0 to 2 are read,
// and the empty one is dropped, which leaves two. "01" is not the key 1. The row with two billion
// also requires that a huge COUNT neither fails nor takes noticeably long.
TEST(Settings, BypassEntries) {
    const struct {
        const char* lines;
        QStringList expected;
    } cases[] = {
        {"COUNT=3\n0=abc\n1=\n2=\xED\x95\x9C\xEA\xB8\x80", {"abc", QString::fromUtf8("한글")}},
        {"COUNT=2\n1=second\n0=first\n2=beyond", {"first", "second"}},  // in key order
        {"COUNT=0\n0=abc", {}},
        {"COUNT=-1\n0=abc", {}},
        {"COUNT=\n0=abc", {}},
        {"COUNT=2000000000\n01=padded\n1=one\n5=five", {"one", "five"}},
    };
    for (const auto& c : cases) {
        TempFolder dir;
        dir.Write("VMQServer.ini",
                  QByteArray("[BYPASS]\nSHOWBYPASSEDTEXTLOG=1\n") + c.lines + "\n");
        const ServerSettings s = ReadServerSettings(dir.Path());
        EXPECT_EQ(s.bypass, c.expected) << c.lines;
        EXPECT_EQ(s.showBypassedTextLog, 1);
    }
}

TEST(Settings, IniFileGivesDefaultForEmptyAndCutsOnCharacterBoundary) {
    TempFolder dir;
    const QString file =
        dir.Write("a.ini", "[S]\nempty=\nko=\xED\x95\x9C\xEA\xB8\x80\n");  // two 3-byte chars
    const CIniFile ini(file.toUtf8().constData());
    char buf[8];
    ini.GetString("S", "empty", "dflt", buf, sizeof buf);
    EXPECT_STREQ(buf, "dflt");
    // The default is cut to the buffer as well: seven characters and the terminating zero fill the
    // 8 bytes.
    ini.GetString("S", "missing", "0123456789", buf, sizeof buf);
    EXPECT_STREQ(buf, "0123456");
    std::memset(buf, '#', sizeof buf);
    // A size of 6 leaves room for 5 bytes and the zero. The second character would need bytes 4 to
    // 6, so it is dropped whole instead of being split.
    ini.GetString("S", "ko", "", buf, 6);
    EXPECT_STREQ(buf, "\xED\x95\x9C");
    // The first byte past the size passed in must still hold the fill, although the array itself
    // is larger.
    EXPECT_EQ(buf[6], '#');
}

TEST(Settings, ProgramFolderIsThisProgramsFolder) {
    const QString folder = platform::paths::ExecutableFolder();
    char a[kMaxPathChars];
    GetModuleDirA(a);
    EXPECT_EQ(QString::fromUtf8(a), folder);
    char16_t w[kMaxPathChars];
    GetModuleDirW(w);
    EXPECT_EQ(QString::fromUtf16(w), folder);
    EXPECT_EQ(RelayProgramFolder(), folder);
    // The name is appended without a separator, so this holds only if the folder ends with one.
    EXPECT_TRUE(QFile::exists(folder + "relay_server_tests"));
}
