// A server-mode save hands the password to the product's server program: only to the window
// of that title whose program runs from the server folder, and says when it cannot.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>

#include "answers.h"
#include "event_wait.h"
#include "prompts.h"
#include "qt_print.h"
#include "remote/remote_editing.h"
#include "ui_fixture.h"

namespace {

using PasswordToServerTest = XvuiUiTest;

// The password as the server program receives it: UTF-16 with its terminator.
QByteArray Digest(const QString& password) {
    // QString::size() counts UTF-16 units, so the byte count is twice that: "pw 2" gives 8 bytes,
    // and the terminator below makes it 10.
    QByteArray data(reinterpret_cast<const char*>(password.utf16()), password.size() * 2);
    data.append(2, '\0');
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

TEST_F(PasswordToServerTest, OnlyTheServerFoldersProgramGetsItAndEveryFailureIsTold) {
    const QString serverFolder = folder.Path() + "server/";
    const QString otherFolder = folder.Path() + "other/";
    QDir().mkpath(serverFolder);
    QDir().mkpath(otherFolder);
    // Both folders get the same executable under the same file name, so only the folder it runs
    // from can tell the two apart.
    ASSERT_TRUE(QFile::copy(DESKTOP_PEER, serverFolder + "VXServer30"));
    ASSERT_TRUE(QFile::copy(DESKTOP_PEER, otherFolder + "VXServer30"));
    const struct {
        const char* what;
        QString program;  // empty: no window of that title
        QString title;
        QStringList told;
        bool handed;
    } cases[] = {
        {"no server window", {}, {}, {"Can't find server."}, false},
        {"the title from another folder's program", otherFolder + "VXServer30",
         "_PCVESTRA*SERVER30_", {"Can't find server."}, false},
        {"a window that does not answer", serverFolder + "VXServer30", "!_PCVESTRA*SERVER30_",
         {"Password modify failed."}, false},
        {"the server program", serverFolder + "VXServer30", "_PCVESTRA*SERVER30_", {}, true},
    };
    for (const auto& c : cases) {
        QProcess server;
        if (!c.program.isEmpty()) {
            server.start(c.program, {"windows", c.title});
            // The hand-over must not start before the peer has said it is ready; taking that line
            // here also keeps it out of the output collected below.
            ASSERT_TRUE(server.waitForReadyRead(10000)) << c.what;
            ASSERT_TRUE(server.readLine().startsWith("ready")) << c.what;
        }
        prompt::AnsweredPrompts prompts({"OK"});
        prompt::ScopedPrompts scope(prompts);
        xvui::HandPasswordToServer(serverFolder, "pw 2");
        QStringList told;
        for (const auto& asked : prompts.AskedSoFar()) told << asked.key;
        EXPECT_EQ(told, c.told) << c.what;
        if (!c.program.isEmpty()) {
            QByteArray out;
            // The 10 is the byte count for "pw 2": four UTF-16 units and the terminator, two bytes
            // each, the same bytes Digest hashes.
            const QByteArray expected = "copy _PCVESTRA*SERVER30_ 10 " + Digest("pw 2");
            // The result is ignored because the check below judges both outcomes. A case that
            // expects no hand-over waits out its 300 ms, the other returns as soon as the text is
            // there.
            WaitUntil(
                [&] {
                    server.waitForReadyRead(10);
                    // Output can arrive in pieces, so it is gathered and searched as a whole.
                    out += server.readAll();
                    return out.contains(expected);
                },
                c.handed ? 10000 : 300);
            EXPECT_EQ(out.contains(expected), c.handed) << c.what << ": " << out.toStdString();
            // The peer has to be gone before the next case, which would otherwise run with this
            // one's window still up.
            server.kill();
            server.waitForFinished(5000);
        }
    }
}

}  // namespace
