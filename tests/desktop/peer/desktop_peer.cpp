// A second program for the desktop layer's tests.
//
//   desktop_peer windows <title>... publishes one shown window per title and prints
//                                   "ready <pid>"; "!title" has no handlers, "~title" refuses
//                                   to close, "^title" ends the program when it closes. Standard input takes "find <text>" (prints
//                                   "found <pid>" or "notfound"); the program ends when it
//                                   closes.
//   desktop_peer lock <name> [spawn] takes the instance lock, prints "locked" or "refused",
//                                   with spawn starts "desktop_peer sleep" and prints
//                                   "child <pid>"; then waits for standard input to close.
//   desktop_peer args <file> <arg>...  writes its arguments to file, each ended by a NUL.
//   desktop_peer sleep              sleeps for a minute.
//
// Handled messages print "msg <title> <name> <wParam> <lParam>" and answer: "Diff" wParam -
// lParam, "IsVisible" 1 or 0, "Block" reads a line from standard input first (the UI thread
// stands still meanwhile; prints "blocked" before), "CallBack" finds the window "Home" and
// returns what that answers to "Diff" with the same numbers, or -1. Copied data prints
// "copy <title> <number> <SHA-256 hex> <sender exe>" and answers its size.
#include <unistd.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QFile>
#include <QSocketNotifier>
#include <QWidget>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "desktop.h"
#include "instance_lock.h"
#include "process_start.h"

namespace dt = platform::desktop;

namespace {

void Say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Reads one line of standard input, blocking; false at its end.
bool ReadLine(QByteArray* line) {
    static QByteArray pending;
    for (;;) {
        const qsizetype nl = pending.indexOf('\n');
        if (nl >= 0) {
            *line = pending.left(nl);
            pending.remove(0, nl + 1);
            return true;
        }
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return false;
        pending.append(buf, n);
    }
}

class PeerWindow : public QWidget {
public:
    PeerWindow(const QString& title, bool stubborn, bool last)
        : m_stubborn(stubborn), m_last(last) {
        setWindowTitle(title);
    }

protected:
    void closeEvent(QCloseEvent* e) override {
        Say(QStringLiteral("closed ") + windowTitle());
        if (m_stubborn) e->ignore();
        if (m_last) QApplication::quit();
    }

private:
    bool m_stubborn;
    bool m_last;
};

intptr_t OnMessage(QWidget* w, const QString& name, intptr_t wParam, intptr_t lParam) {
    Say(QStringLiteral("msg %1 %2 %3 %4").arg(w->windowTitle(), name).arg(wParam).arg(lParam));
    if (name == u"Diff") return wParam - lParam;
    if (name == u"IsVisible") return w->isVisible() ? 1 : 0;
    if (name == u"Block") {
        Say(QStringLiteral("blocked"));
        QByteArray line;
        ReadLine(&line);
        return 0;
    }
    if (name == u"CallBack") {
        const auto home = dt::FindWindow(QStringLiteral("Home"));
        if (!home) return -1;
        return dt::SendMessage(*home, QStringLiteral("Diff"), wParam, lParam).value_or(-1);
    }
    return 0;
}

int Windows(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);  // closing windows is what the tests do
    std::vector<std::unique_ptr<PeerWindow>> windows;
    for (int i = 2; i < argc; ++i) {
        QString title = QString::fromUtf8(argv[i]);
        const bool bare = title.startsWith(u'!');
        const bool stubborn = title.startsWith(u'~');
        const bool last = title.startsWith(u'^');
        if (bare || stubborn || last) title.remove(0, 1);
        auto w = std::make_unique<PeerWindow>(title, stubborn, last);
        QWidget* raw = w.get();
        if (!bare) {
            dt::SetMessageHandler(raw, [raw](const QString& name, intptr_t wp, intptr_t lp) {
                return OnMessage(raw, name, wp, lp);
            });
            dt::SetCopyDataHandler(raw, [raw](uint64_t number, const QByteArray& data,
                                              const QString& exe) {
                // A digest, not the bytes: a long line would fill the pipe while the test waits.
                Say(QStringLiteral("copy %1 %2 %3 %4")
                        .arg(raw->windowTitle())
                        .arg(number)
                        .arg(
                            QString::fromLatin1(
                                QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()),
                            exe));
                return intptr_t(data.size());
            });
        }
        w->show();
        dt::Publish(raw);
        windows.push_back(std::move(w));
    }
    Say(QStringLiteral("ready %1").arg(::getpid()));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        QByteArray line;
        if (!ReadLine(&line)) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        if (line.startsWith("find ")) {
            const auto found = dt::FindWindow(QString::fromUtf8(line.mid(5)));
            Say(found ? QStringLiteral("found %1").arg(found->pid) : QStringLiteral("notfound"));
        }
    });
    return QApplication::exec();
}

int Lock(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::InstanceLock lock;
    Say(lock.TryAcquire(QString::fromUtf8(argv[2])) ? QStringLiteral("locked")
                                                    : QStringLiteral("refused"));
    if (argc > 3) {
        Say(QStringLiteral("child %1")
                .arg(platform::StartProcess(QStringLiteral("desktop_peer"),
                                            {QStringLiteral("sleep")})));
    }
    QByteArray line;
    while (ReadLine(&line)) {
    }
    return 0;
}

int Args(int argc, char** argv) {
    const QString file = QString::fromUtf8(argv[2]);
    QByteArray all;
    for (int i = 3; i < argc; ++i) all.append(argv[i], qsizetype(std::strlen(argv[i]) + 1));
    // Written aside and renamed, so that the reader never sees half of it.
    QFile out(file + QStringLiteral(".part"));
    if (!out.open(QIODevice::WriteOnly) || out.write(all) != all.size()) return 1;
    out.close();
    return QFile::rename(file + QStringLiteral(".part"), file) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const QByteArray mode = argc > 1 ? argv[1] : "";
    if (mode == "windows") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return Windows(argc, argv);
    }
    if (mode == "lock" && argc > 2) return Lock(argc, argv);
    if (mode == "args" && argc > 2) return Args(argc, argv);
    if (mode == "sleep") {
        std::this_thread::sleep_for(std::chrono::minutes(1));
        return 0;
    }
    return 2;
}
