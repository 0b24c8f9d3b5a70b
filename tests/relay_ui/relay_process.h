#pragma once
// The real VMQServer started from a temporary copy of the program folder, the local
// application and agents that talk to it, and another program that holds a port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "local_app.h"
#include "relay_ui_fixture.h"
#include "shipped_files.h"

// One copy of the program folder and the process started from it.
class Relay {
public:
    // The copy lies in subfolder (relative, ending in '/') of a temporary folder.
    explicit Relay(const QByteArray& ini, const QString& subfolder = {})
        : dir(folder.Path() + subfolder) {
        EXPECT_TRUE(QDir().mkpath(dir));
        shipped::Copy({"VMQServer", "VMQServer.ini", "ServerLogOption.ini"}, dir);
        folder.Write(subfolder + "VMQServer.ini", ini);
    }
    ~Relay() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // Starts it (run from workingFolder, not its folder) and returns the port it reports, or 0.
    int Start(const QStringList& arguments = {}) {
        process.setWorkingDirectory(workingFolder);
        process.setReadChannel(QProcess::StandardError);
        process.start(dir + "VMQServer", arguments);
        if (!process.waitForStarted(30000)) return 0;
        const QRegularExpression listening("listening on port (\\d+)");
        // Generous: a sanitizer build starts slowly, and other lines may come first.
        const QDeadlineTimer deadline(30000);
        while (!deadline.hasExpired()) {
            process.waitForReadyRead(100);
            said += process.readAllStandardError();
            auto m = listening.match(QString::fromUtf8(said));
            if (m.hasMatch()) return m.captured(1).toInt();
        }
        return 0;
    }
    // Starts it without waiting for the ready line.
    void Launch() {
        process.setWorkingDirectory(workingFolder);
        process.setReadChannel(QProcess::StandardError);
        process.start(dir + "VMQServer");
    }
    // True once stderr holds text, waiting at most ms.
    bool Says(const QByteArray& text, int ms) {
        const QDeadlineTimer deadline(ms);
        while (!said.contains(text) && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            said += process.readAllStandardError();
        }
        return said.contains(text);
    }
    TempFolder folder;
    QString dir;  // the program folder, with a trailing '/'
    QString workingFolder = QDir::rootPath();
    QProcess process;
    QByteArray said;
};

// An agent connected and registered under name.
inline std::unique_ptr<TcpClient> Registered(int port, const QString& name,
                                             const char* local = nullptr) {
    auto agent = std::make_unique<TcpClient>();
    EXPECT_TRUE(agent->Connect(port, local));
    EXPECT_TRUE(agent->SendText("CNT_REGCLIENT(" + name + ",agent,?,vmqsvr)" + name));
    auto answer = agent->ReadFrame();
    EXPECT_TRUE(answer && answer->Text() == "client connect success");
    return agent;
}

// A TCP port on every interface that another program listens on, until released.
struct PortHolder {
    PortHolder() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        socklen_t len = sizeof a;
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(fd, 1) == 0 && ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
            port = ntohs(a.sin_port);
        }
    }
    ~PortHolder() { Release(); }
    void Release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int fd = -1;
    int port = 0;  // 0 when it could not be had
};

// Sends text to the queue name "vmqsvr" until something reaches agent, for at most ms: the name
// may still be on its way to the relay that serves agent. The frame is left for the caller.
inline bool ReachesThroughTheQueueName(TcpClient& agent, const QString& text, int ms = 60000) {
    const QDeadlineTimer deadline(ms);
    do {
        SendIPCText("vmqsvr", text, 1);
        if (!agent.Quiet(100)) return true;
    } while (!deadline.hasExpired());
    return false;
}
