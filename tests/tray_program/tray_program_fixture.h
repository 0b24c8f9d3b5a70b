#pragma once
// The launcher with a program folder full of recording stand-ins: each started program appends
// a line (pid, name, working folder, inherited descriptors, arguments) to one record file.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <ostream>
#include <vector>

#include "desktop.h"
#include "event_wait.h"
#include "scoped_env.h"
#include "temp_folder.h"

// QStringLists print as their texts in failures.
inline void PrintTo(const QStringList& list, std::ostream* os) {
    *os << '[' << list.join(QStringLiteral("; ")).toStdString() << ']';
}

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "tray_program_tests";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);  // lives for the whole test program
    app->setQuitOnLastWindowClosed(false);
}

// A window of this test that keeps the registered messages it receives.
class Receiver : public QWidget {
public:
    explicit Receiver(const QString& title) {
        setWindowTitle(title);
        platform::desktop::Publish(this);
        platform::desktop::SetMessageHandler(
            this, [this](const QString& m, intptr_t w, intptr_t l) {
                received << QStringLiteral("%1 %2 %3").arg(m).arg(w).arg(l);
                return intptr_t(0);
            });
    }
    QStringList received;
};

struct Started {
    long long pid = 0;
    long long startTicks = 0;  // start time in clock ticks since boot
    QString name;
    QString cwd;
    int descriptors = -1;
    QStringList arguments;
    // "name arg1 arg2": the form the tables below compare.
    QString Line() const { return (QStringList{name} + arguments).join(u' '); }
};

// How long a wait for the real launcher (its start, its window, its answer, its end) may take
// before it fails: long enough under a sanitizer on a loaded machine; a wait that is met returns
// at once.
inline constexpr int kRunWaitMs = 60000;

// The stand-ins of the server programs, as the launcher starts them.
inline const QStringList kServerStandIns = {"XVAMDM", "VXPower",    "PlanServer",
                                            "VXNS60", "VXWSServer", "VXUpServer"};

class TrayProgramTest : public ::testing::Test {
protected:
    TrayProgramTest() {
        EnsureApplication();
        QDir().mkpath(program);
        QDir().mkpath(work);
    }

    // Copies the recorder under `name` into `folder` (the program folder unless told).
    void PlaceStandIn(const QString& name, QString into = {}) const {
        if (into.isEmpty()) into = program;
        QDir().mkpath(into);
        const QString to = into + name;
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(RECORDER, to)) << to.toStdString();
        QFile::setPermissions(to, QFile::permissions(to) | QFile::ExeOwner | QFile::WriteOwner);
    }

    // Every start recorded so far, in the order the processes were made (by pid).
    std::vector<Started> Records() const {
        std::vector<Started> out;
        for (const QByteArray& raw : TempFolder::ReadFile(recordFile).split('\n')) {
            if (raw.isEmpty()) continue;
            const QStringList f = QString::fromUtf8(raw).split(u'\t');
            if (f.size() < 5) continue;
            out.push_back(
                {f[0].toLongLong(), f[1].toLongLong(), f[2], f[3], f[4].toInt(), f.mid(5)});
        }
        // In the order they were started: programs started in one go share a clock tick, and
        // their pids then tell their order.
        std::sort(out.begin(), out.end(), [](const Started& a, const Started& b) {
            return std::pair(a.startTicks, a.pid) < std::pair(b.startTicks, b.pid);
        });
        return out;
    }
    QStringList Lines() const {
        QStringList lines;
        for (const Started& s : Records()) lines << s.Line();
        return lines;
    }
    bool WaitForRecords(std::size_t n, int ms = kRunWaitMs) const {
        return WaitUntil([&] { return Records().size() >= n; }, ms);
    }

    // Stores the update status word in the session's block, as an outside updater does.
    void WriteUpdateStatus(uint32_t status) const {
        QProcess p;
        p.start(UPDATE_WRITER, {session, "write", QString::number(status)});
        ASSERT_TRUE(p.waitForFinished(kRunWaitMs));
        ASSERT_EQ(p.exitCode(), 0);
    }

    TempFolder folder;
    // A program folder with blanks in its path.
    const QString program = folder.Path() + "Program Files/PC Vestra/";
    const QString work = folder.Path() + "work/";
    SocketFolder sockets;  // holds the session and IPC folders
    const QString session = sockets.Path() + "session";
    const QString recordFile = folder.Path() + "record";
    ScopedEnv sessionEnv{"PCVESTRA_SESSION_DIR", session.toUtf8().constData()};
    ScopedEnv ipcEnv{"CORVANE_DIR", (sockets.Path() + "ipc").toUtf8().constData()};
    ScopedEnv recordEnv{"TRAY_RECORD", recordFile.toUtf8().constData()};
};
