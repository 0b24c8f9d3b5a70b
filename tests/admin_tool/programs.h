#pragma once
// The real VMQServer and VXTools started from a temporary copy of the program folder, and
// client agents that register with the relay over TCP.

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <memory>

#include "shipped_files.h"
#include "tcp_client.h"
#include "temp_folder.h"

// How long a wait for a real program (its start, its answer, its end) may take before it fails:
// long enough under a sanitizer on a loaded machine; a wait that is met returns at once.
inline constexpr int kToolWaitMs = 60000;

class Programs {
public:
    Programs() {
        shipped::Copy({"VMQServer", "VXTools", "VMQServer.ini", "ServerLogOption.ini"},
                      folder.Path());
        folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\n");
    }
    ~Programs() {
        for (QProcess* p : {&relay, &tool, &second}) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }
    // Starts the relay (from "/", not its folder) and returns the port it reports, or 0.
    int StartRelay() {
        relay.setWorkingDirectory(QDir::rootPath());
        relay.setReadChannel(QProcess::StandardError);
        relay.start(folder.Path() + "VMQServer", {});
        if (!relay.waitForStarted(kToolWaitMs)) return 0;
        const QRegularExpression listening("listening on port (\\d+)");
        const QDeadlineTimer deadline(kToolWaitMs);  // a sanitizer build starts slowly
        while (!deadline.hasExpired()) {
            relay.waitForReadyRead(100);
            relaySaid += relay.readAllStandardError();
            auto m = listening.match(QString::fromUtf8(relaySaid));
            if (m.hasMatch()) return m.captured(1).toInt();
        }
        return 0;
    }
    // Starts VXTools (from "/") into process with arguments, its prompts answered by the lines
    // of answers (PCVESTRA_ANSWERS).
    bool StartTool(QProcess* process, const QStringList& arguments, const QByteArray& answers) {
        const QString file =
            folder.Write(QStringLiteral("answers-%1").arg(++m_answerFiles), answers);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PCVESTRA_ANSWERS", file);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QDir::rootPath());
        process->start(folder.Path() + "VXTools", arguments);
        return process->waitForStarted(kToolWaitMs);
    }

    // Starts VXTools (from "/") into process with arguments, its windows on display and its
    // prompts shown there as windows, for the test to answer as a user does.
    bool StartToolOnDisplay(QProcess* process, const QStringList& arguments,
                            const QString& display) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("PCVESTRA_ANSWERS");
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", display);
        process->setProcessEnvironment(env);
        process->setWorkingDirectory(QDir::rootPath());
        process->start(folder.Path() + "VXTools", arguments);
        return process->waitForStarted(kToolWaitMs);
    }

    TempFolder folder;
    QProcess relay;
    QByteArray relaySaid;
    QProcess tool;
    QProcess second;

private:
    int m_answerFiles = 0;
};

// An agent connected (from local, a 127.x address) and registered under name.
inline std::unique_ptr<TcpClient> Agent(int port, const QString& name, const char* local) {
    auto agent = std::make_unique<TcpClient>();
    EXPECT_TRUE(agent->Connect(port, local));
    EXPECT_TRUE(agent->SendText("CNT_REGCLIENT(" + name + ",VXCLIENT,?,vmqsvr)" + name));
    auto answer = agent->ReadFrame();
    EXPECT_TRUE(answer && answer->Text() == "client connect success");
    return agent;
}

// The next text an agent receives, or "<none>".
inline QString NextText(TcpClient* agent, int timeoutMs = kToolWaitMs) {
    const auto frame = agent->ReadFrame(timeoutMs);
    return frame ? frame->Text() : QStringLiteral("<none>");
}
