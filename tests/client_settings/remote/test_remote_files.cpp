// The settings files exchanged with the edited client and the agent's text command.
#include <gtest/gtest.h>

#include <QFile>

#include "qt_print.h"
#include "remote/remote_files.h"
#include "temp_folder.h"

namespace {

using xvui::ReplyOutcome;

// A tag is sent as UTF-16 with the low byte first, followed by a two-byte zero: "AB" gives 2 * 2 +
// 2 = 6 bytes, and a tag of 58 bytes has 28 characters.
TEST(RemoteTagTest, TagsCarryTheirTerminatorAndAreMatchedOnlyWhole) {
    EXPECT_EQ(xvui::TagBytes(xvui::kCatalogReplyTag).size(), 58);
    EXPECT_EQ(xvui::TagBytes(xvui::kDataFilePushTag).size(), 82);
    // The length is given because the literal holds zeros, at which a plain C string would end.
    EXPECT_EQ(xvui::TagBytes(u"AB"), QByteArray("A\0B\0\0\0", 6));

    const QByteArray tag = xvui::TagBytes(xvui::kCatalogReplyTag);
    const struct {
        const char* what;
        QByteArray payload;
        bool matches;
    } cases[] = {
        {"exactly the tag", tag, true},
        {"tag and content", tag + "x", true},
        {"one byte short", tag.chopped(1), false},
        {"no terminator", tag.chopped(2) + "x\0", false},
        {"the other tag", xvui::TagBytes(xvui::kExceptReplyTag), false},
        {"empty", QByteArray(), false},
    };
    for (const auto& c : cases) {
        // Whatever follows the tag does not matter for the match, but a payload that ends inside
        // the tag, even by one byte, does not count.
        EXPECT_EQ(xvui::StartsWithTag(c.payload, xvui::kCatalogReplyTag), c.matches) << c.what;
    }
}

TEST(RemoteReplyTest, RepliesWriteTheServerFoldersFiles) {
    TempFolder server;
    const QByteArray catalog = xvui::TagBytes(xvui::kCatalogReplyTag);
    const QByteArray except = xvui::TagBytes(xvui::kExceptReplyTag);

    // Each writer is given the other's tag. NotMine means that the payload belongs to someone
    // else, and nothing is written for it.
    EXPECT_EQ(xvui::WriteCatalogReply(server.Path(), except + "x"), ReplyOutcome::NotMine);
    EXPECT_EQ(xvui::WriteExceptionListReply(server.Path(), catalog + "x"), ReplyOutcome::NotMine);
    EXPECT_FALSE(QFile::exists(server.Path() + "XVDlg.ini.temp"));

    server.Write("XVDlg.ini", "old");
    // The content goes to XVDlg.ini and its .temp twin alike, byte for byte: the zero in the
    // middle of the seven bytes neither ends nor changes it.
    EXPECT_EQ(xvui::WriteCatalogReply(server.Path(), catalog + QByteArray("[A]\r\n\0z", 7)),
              ReplyOutcome::Written);
    EXPECT_EQ(server.Read("XVDlg.ini.temp"), QByteArray("[A]\r\n\0z", 7));
    EXPECT_EQ(server.Read("XVDlg.ini"), QByteArray("[A]\r\n\0z", 7));

    // A reply of the tag alone leaves both files empty.
    EXPECT_EQ(xvui::WriteCatalogReply(server.Path(), catalog), ReplyOutcome::Written);
    EXPECT_TRUE(QFile::exists(server.Path() + "XVDlg.ini"));
    EXPECT_EQ(server.Read("XVDlg.ini.temp"), "");
    EXPECT_EQ(server.Read("XVDlg.ini"), "");

    // The test does not create the Except folder, so writing the reply has to make it.
    EXPECT_EQ(xvui::WriteExceptionListReply(server.Path(), except + "list"), ReplyOutcome::Written);
    EXPECT_EQ(server.Read("Except/ExcptLst.ini"), "list");
}

TEST(RemoteReplyTest, AReplyWhoseFileCannotBeWrittenIsDropped) {
    TempFolder server;
    // The catalogue's folder is not created on demand, so a missing one makes the write fail. The
    // tag did match, which is why the outcome is Dropped and not NotMine.
    const QString missing = server.Path() + "no/such/";
    EXPECT_EQ(xvui::WriteCatalogReply(missing, xvui::TagBytes(xvui::kCatalogReplyTag) + "x"),
              ReplyOutcome::Dropped);
    // A plain file called Except stands where the folder is needed, so the folder can be neither
    // made nor used.
    server.Write("Except", "a file where the folder should be");
    EXPECT_EQ(xvui::WriteExceptionListReply(server.Path(), xvui::TagBytes(xvui::kExceptReplyTag)),
              ReplyOutcome::Dropped);
}

TEST(RemotePushTest, PushesCarryTheirFilesAndDeleteOnlyWhatWasPushed) {
    TempFolder server;
    // Nothing there: no push.
    EXPECT_FALSE(xvui::TakeCatalogPush(server.Path()).has_value());
    EXPECT_FALSE(xvui::TakeExceptionListPush(server.Path()).has_value());
    EXPECT_FALSE(xvui::ReadDataFilePush(server.Path()).has_value());

    // Empty catalogue and exception list: not pushed, not deleted.
    server.Write("XVDlg.ini.temp", "");
    server.Write("Except/ExcptLst.ini", "");
    // An empty file is treated as nothing to push, and it stays on disk because only a file that
    // was really pushed is deleted.
    EXPECT_FALSE(xvui::TakeCatalogPush(server.Path()).has_value());
    EXPECT_FALSE(xvui::TakeExceptionListPush(server.Path()).has_value());
    EXPECT_TRUE(QFile::exists(server.Path() + "XVDlg.ini.temp"));
    EXPECT_TRUE(QFile::exists(server.Path() + "Except/ExcptLst.ini"));

    server.Write("XVDlg.ini.temp", "catalog");
    server.Write("Except/ExcptLst.ini", "except");
    server.Write("XV.dat", QByteArray("XVD\0data", 8));
    // The pushed catalogue comes from XVDlg.ini.temp; this test never writes an XVDlg.ini.
    EXPECT_EQ(xvui::TakeCatalogPush(server.Path()),
              xvui::TagBytes(xvui::kCatalogPushTag) + "catalog");
    EXPECT_EQ(xvui::TakeExceptionListPush(server.Path()),
              xvui::TagBytes(xvui::kExceptPushTag) + "except");
    EXPECT_EQ(xvui::ReadDataFilePush(server.Path()),
              xvui::TagBytes(xvui::kDataFilePushTag) + QByteArray("XVD\0data", 8));
    // The two Take functions delete their file once its content is in the push, while
    // ReadDataFilePush leaves XV.dat in place and can be called again.
    EXPECT_FALSE(QFile::exists(server.Path() + "XVDlg.ini.temp"));
    EXPECT_FALSE(QFile::exists(server.Path() + "Except/ExcptLst.ini"));
    EXPECT_TRUE(QFile::exists(server.Path() + "XV.dat"));

    // An empty data file still goes: the tag alone.
    server.Write("XV.dat", "");
    // Here the data file differs from the other two: it goes unpushed when it is absent, not when
    // it is empty.
    EXPECT_EQ(xvui::ReadDataFilePush(server.Path()), xvui::TagBytes(xvui::kDataFilePushTag));
}

TEST(ExecuteBySystemTest, TheFolderCommandNamesTheWindowsFolderOfTheServer) {
    // The folder constant is UTF-16 and already carries the Windows path, which the body places
    // behind the md command.
    const QString body = xvui::ExceptFolderCommandBody(QString::fromUtf16(xvui::kSystemFolder));
    EXPECT_EQ(body, "remote=cmd.exe /c md C:\\Windows\\XV\\Except\\");
    // The server and client names fill the first and third places in the brackets, and the body
    // follows the closing bracket with nothing between.
    EXPECT_EQ(xvui::ExecuteBySystemText("SRV1", "PC01", body),
              "SVR_REQEXECUTE_BYSYSTEM(SRV1,VXServer,PC01,VXCLIENT)"
              "remote=cmd.exe /c md C:\\Windows\\XV\\Except\\");
}

TEST(ExecuteBySystemTest, ANameThatCouldRewriteTheCommandOrATextThatWouldBeCutSendsNothing) {
    const QString body = "remote=cmd.exe /c md C:\\Windows\\XV\\Except\\";
    // The length of the text without the client name, here 48 + 42 = 90. The whole may have 259
    // characters, so a name of 169 is sent and one of 170 is not.
    const int fixed =
        int(QString("SVR_REQEXECUTE_BYSYSTEM(SRV1,VXServer,,VXCLIENT)").size() + body.size());
    // Commas and brackets separate the parts of the command: the fourth name would close the list
    // early and put its own "remote=" before the real one. Control characters, 0x7f among them,
    // are refused too, while letters outside ASCII pass.
    const struct {
        QString name;
        bool sent;
    } cases[] = {
        {"pc01", true},
        {"pc-01_A.b", true},
        {QString::fromUtf8("클라이언트"), true},
        {"pc01,VXCLIENT)remote=evil", false},
        {"pc(01", false},
        {"pc)01", false},
        {"pc\n01", false},
        {"pc\t01", false},
        {QString("pc") + QChar(0x7f), false},
        {QString(259 - fixed, u'x'), true},
        {QString(260 - fixed, u'x'), false},
    };
    for (const auto& c : cases) {
        const auto text = xvui::ExecuteBySystemText("SRV1", c.name, body);
        EXPECT_EQ(text.has_value(), c.sent) << c.name.toStdString();
        // A refused name yields no text at all, never a shortened one.
        if (text) {
            EXPECT_LE(text->size(), 259);
        }
    }
}

}  // namespace
