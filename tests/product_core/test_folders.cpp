/*
 * Checks how XVGCode.ini next to the program decides server or client mode and the product,
 * server, image and data paths. The first test calls ReadProductFolders directly over a table of
 * ini texts; the others start a real copy of the peer in its own folder and compare what it
 * prints. Expected folders end in a slash, and the data file stays in the program folder in both
 * modes.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "XVGCode.h"
#include "product_fixture.h"
#include "scoped_env.h"

using xvgcode::ReadProductFolders;

TEST(Folders, ModeAndFoldersComeFromXVGCodeIni) {
    TempFolder dir;
    const QString root = dir.Path() + "drives";
    // Windows drive paths are mapped below this root, so C:\VXS\Server becomes root +
    // "/c/VXS/Server/".
    ScopedEnv drives("PCVESTRA_DRIVE_ROOT", root.toUtf8().constData());
    const QString program = dir.Path() + "bin/";
    QDir().mkpath(program);
    // The folders are created with capitals because the ini texts below name them in lower case
    // too: "c:\vxs\server\" and "images" must resolve to the spelling on disk.
    QDir().mkpath(root + "/c/VXS/Server");
    QDir().mkpath(program + "Images");
    // Only SERVER=1 turns server mode on. With SERVER=2 the VXSERVER folder is still read into
    // server, but product stays the program folder; with SERVER=1 product follows VXSERVER, or the
    // program folder when none is given. An empty VXIMAGE falls back to the program folder.
    const struct {
        const char* ini;  // null: no file
        bool server;
        QString product, vxServer, image;
    } cases[] = {
        {nullptr, false, program, program, program},
        {"[FOLDERS]\nSERVER=0\n", false, program, program, program},
        {"[folders]\nserver=1\n", true, program, program, program},
        {"[FOLDERS]\nSERVER=2\nVXSERVER=C:\\VXS\\Server\n", false, program, root + "/c/VXS/Server/",
         program},
        {"[FOLDERS]\nSERVER = 1\nVXSERVER = c:\\vxs\\server\\\nVXIMAGE=images\n", true,
         root + "/c/VXS/Server/", root + "/c/VXS/Server/", program + "Images/"},
        {"[FOLDERS]\nSERVER=1\nVXSERVER=/srv/vx\nVXIMAGE=\n", true, "/srv/vx/", "/srv/vx/",
         program},
    };
    for (const auto& c : cases) {
        // Without this the ini of the previous case would remain, and a case with a null ini would
        // read it.
        QFile::remove(program + "XVGCode.ini");
        if (c.ini) dir.Write("bin/XVGCode.ini", c.ini);
        const xvgcode::ProductFolders f = ReadProductFolders(program);
        // Streaming a null char pointer into a failure message is not valid, so the case without a
        // file gets a name.
        const char* name = c.ini ? c.ini : "(none)";
        EXPECT_EQ(f.serverMode, c.server) << name;
        EXPECT_EQ(f.product, c.product) << name;
        EXPECT_EQ(f.server, c.vxServer) << name;
        EXPECT_EQ(f.image, c.image) << name;
        EXPECT_EQ(f.dataFile, program + "XV.dat") << name;  // in either mode
    }
    // Found as Windows would find it.
    QFile::remove(program + "XVGCode.ini");
    dir.Write("bin/xvgcode.INI", "[FOLDERS]\nSERVER=1\n");
    EXPECT_TRUE(ReadProductFolders(program).serverMode);
}

TEST(Folders, TheProgramReadsItsOwnFolderNotTheEnvironment) {
    ProgramFolder folder;
    // A relative VXSERVER is taken from the program folder, so "srv" becomes folder.Path() +
    // "srv/".
    folder.Dir().Write("XVGCode.ini", "[FOLDERS]\nSERVER=1\nVXSERVER=srv\n");
    QDir().mkpath(folder.Path() + "srv");
    QProcessEnvironment env;
    env.insert("SERVER", "0");  // the mode is never taken from the environment
    const PeerRun run = folder.Run({"folders"}, {}, env);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString srv = folder.Path() + "srv/";
    // The default data file stays the one of client mode: the program folder's.
    EXPECT_EQ(run.out, "mode 1\nvx " + srv + "\nserver " + srv + "\nimage " + folder.Path() +
                           "\ndata " + folder.Path() + "XV.dat\n");
}

TEST(Folders, APathTooLongForTheCallersBufferIsNeverCut) {
    ProgramFolder folder;
    // A cut path would name another folder: the buffer forms give the empty text instead.
    const QString longServer = folder.Path() + QString(300 - folder.Path().size(), u's') + '/';
    // The server path is filled up to 300 characters plus a slash, 301 in all, and does not fit
    // the buffer. The image name is filled to 250, and the slash added on reading makes 251, which
    // fits. The temporary path itself must be shorter than 250 for these counts to work.
    folder.Dir().Write("XVGCode.ini",
                       ("[FOLDERS]\nSERVER=1\nVXSERVER=" + longServer +
                        "\nVXIMAGE=" + QString(250 - folder.Path().size(), u'i') + "\n")
                           .toUtf8());
    const QString image = folder.Path() + QString(250 - folder.Path().size(), u'i') + '/';
    ASSERT_EQ(image.size(), 251);
    const PeerRun run = folder.Run({"folder-buffers"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString data = folder.Path() + "XV.dat";
    // Each line holds a name, the returned length and the text, so a refused path shows as 0
    // followed by nothing.
    EXPECT_EQ(run.out.toStdString(), ("vx 0 \nserver 0 \nimage 251 " + image + "\ndata " +
                                      QString::number(data.size()) + " " + data + "\n")
                                         .toStdString());
    // The whole path is still there for callers that take it as a text.
    EXPECT_EQ(folder.Run({"folders"}).out.split('\n').value(1).toStdString(),
              ("vx " + longServer).toStdString());
}
