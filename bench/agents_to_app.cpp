// Messages per second from agents to one application on the server PC: the real VMQServer,
// started from a temporary copy of the program folder, N agents on loopback sending texts
// addressed to an application that this program registers with the IPC component. The clock
// runs from the first text sent to the last one received by the application.
//
//   bench_agents_to_app [agents] [messages per agent]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "corvane_message.h"
#include "frame_reader.h"
#include "ipc_client.h"

namespace {

// Stands in for the application that the agents address. Qt runs event() for a posted event in the
// thread the object lives in, here the main thread, which also reads the counter, so a plain long
// is enough.
class App : public QObject {
public:
    bool event(QEvent* e) override {
        // Anything but an IPC message goes to QObject and is not counted, so received compares
        // directly with the number of texts sent.
        if (e->type() != CorvaneMessageType()) return QObject::event(e);
        ++received;
        return true;
    }
    long received = 0;
};

// Connects with a blocking socket and returns the descriptor, which the caller must close, or -1
// when the connection fails.
int ConnectAgent(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A send may take only part of the bytes, so the loop resumes at the first unsent one until all
// are handed over or a send fails.
bool SendAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.constData() + done, size_t(bytes.size() - done), 0);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication qapp(argc, argv);
    const int agents = argc > 1 ? std::atoi(argv[1]) : 20;
    const int perAgent = argc > 2 ? std::atoi(argv[2]) : 2000;

    QTemporaryDir dir;
    const QString folder = dir.path() + "/";
    for (const char* name : {"VMQServer", "VMQServer.ini", "ServerLogOption.ini"}) {
        QFile::copy(QString(VX_BIN_DIR) + "/" + name, folder + name);
    }
    QFile ini(folder + "VMQServer.ini");
    ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
    ini.write("[SETUP]\nPORT=0\n");
    ini.close();
    // Set before ConnectIPC and before the relay starts, so that this process and its child, which
    // inherits the environment, use the same folders.
    qputenv("CORVANE_DIR", (folder + "corvane").toUtf8());
    qputenv("PCVESTRA_DRIVE_ROOT", (folder + "drives").toUtf8());

    App app;
    ConnectIPC("BenchApp", &app);

    QProcess relay;
    relay.setReadChannel(QProcess::StandardError);
    relay.start(folder + "VMQServer", {});
    int port = 0;
    QByteArray said;
    // Up to 100 waits of 100 ms give the relay about ten seconds to report its port.
    for (int i = 0; i < 100 && port == 0; ++i) {
        relay.waitForReadyRead(100);
        said += relay.readAllStandardError();
        const int at = said.indexOf("listening on port ");
        // The line must be complete before its number is read: "listening on port 40" could be the
        // first half of 40123.
        if (at >= 0 && said.indexOf('\n', at) > 0) port = said.mid(at + 18).trimmed().toInt();
    }
    if (port == 0) {
        std::fprintf(stderr, "the relay did not start: %s\n", said.constData());
        return 1;
    }

    std::vector<int> fds;
    for (int i = 0; i < agents; ++i) fds.push_back(ConnectAgent(port));
    const long total = long(agents) * perAgent;

    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> senders;
    for (int a = 0; a < agents; ++a) {
        senders.emplace_back([&, a] {
            QByteArray batch;
            for (int i = 0; i < perAgent; ++i) {
                batch += MakeTextFrame(QString("DATA(pc%1,agent,?,BenchApp)%2").arg(a).arg(i));
                // Frames are sent in batches of just over 16 KiB. The last message sends whatever
                // remains, or the end of the run would stay in the batch.
                if (batch.size() > 16384 || i + 1 == perAgent) {
                    SendAll(fds[size_t(a)], batch);
                    batch.clear();
                }
            }
        });
    }
    // The main thread has to process events itself, since received grows only while event() runs.
    // After 120 seconds the run ends with what has arrived.
    while (app.received < total && clock.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    // The senders use fds and perAgent by reference, so they must finish before the sockets are
    // closed.
    for (auto& t : senders) t.join();

    std::printf("agents %d, messages %ld, received %ld, %.2f s, %.0f messages/s\n", agents, total,
                app.received, seconds, double(app.received) / seconds);
    for (int fd : fds) ::close(fd);
    relay.terminate();
    relay.waitForFinished(5000);
    return app.received == total ? 0 : 2;
}
