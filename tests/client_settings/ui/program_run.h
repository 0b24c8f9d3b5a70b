#pragma once
// The real XVUI from a copy of the build's program folder, with a recording stand-in for the
// protection switcher, its prompts answered from a file and its traces on.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "XVData.h"
#include "desktop.h"
#include "event_wait.h"
#include "shipped_files.h"
#include "temp_folder.h"
#include "window/main_layout.h"
#include "x_server.h"

// How long a wait for a run's start, its window or its end may take before it fails: long enough
// for the program under a sanitizer on a loaded machine; a wait that is met returns at once.
inline constexpr int kProgramWaitMs = 60000;

class XvuiProgram {
public:
    // Copies the program folder below `base` as the build ships it: the shipped settings, and
    // none of the passwords, data or settings the user or a program stored in build/bin.
    explicit XvuiProgram(const TempFolder& base, const QString& session)
        : m_folder(base.Path() + "bin/"), m_session(session) {
        QDir().mkpath(m_folder + "Except");
        shipped::CopyAll(m_folder);
        const QString switcher = m_folder + "XVSwitch";
        QFile f(switcher);
        f.open(QIODevice::WriteOnly);
        f.write(
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname \"$0\")"
            "/switch.args\"\n");
        f.close();
        QFile::setPermissions(switcher, QFile::permissions(switcher) | QFileDevice::ExeOwner);
    }
    ~XvuiProgram() {
        for (auto& p : m_runs) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        }
    }

    const QString& Folder() const { return m_folder; }
    // Runs started from now on show their windows on this X display instead of offscreen.
    void UseDisplay(const QString& display) { m_display = display; }
    // Runs started from now on show their prompts as real windows (offscreen: they stay open,
    // since nobody answers them) instead of answering them from a file.
    void AnswerWithWindows() { m_windowPrompts = true; }
    // Runs started from now on can write no file past this size, as on a disk that is full.
    void LimitFileSize(rlim_t bytes) { m_fileSizeLimit = bytes; }
    // Runs started from now on hold SIGTERM and SIGINT pending until the program takes them up
    // itself: a stop sent at once after the start then reaches it in its first moments.
    void HoldStopSignals() { m_holdStopSignals = true; }
    // The next start asks no password: the one-shot permission (item 36 of "XV.env") is set.
    bool SkipThePasswordOnce() const {
        if (!OpenXVData(m_folder + "XV.env", OPEN_CREATE)) return false;
        const std::int32_t set = 1;
        SetXVData(36, 0, 4, &set);
        return CloseXVData() != 0;
    }
    QByteArray Read(const QString& name) const { return TempFolder::ReadFile(m_folder + name); }
    void Write(const QString& name, const QByteArray& content) const {
        QFile f(m_folder + name);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(content);
    }

    // Starts a copy with these answers (and command-line arguments); the run's index.
    int Start(const QStringList& answers, const QStringList& arguments = {}) {
        const int index = int(m_runs.size());
        const QString file = m_folder + QStringLiteral("answers-%1").arg(index);
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(answers.join(u'\n').toUtf8() + '\n');
        f.close();
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!m_windowPrompts) env.insert("PCVESTRA_ANSWERS", file);
        env.insert("PCVESTRA_SESSION_DIR", m_session);
        env.insert("PCVESTRA_TRACE", "1");
        if (m_display.isEmpty()) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
        } else {
            env.insert("DISPLAY", m_display);
            env.remove("QT_QPA_PLATFORM");
            env.remove("WAYLAND_DISPLAY");
        }
        p->setProcessEnvironment(env);
        if (m_fileSizeLimit != RLIM_INFINITY || m_holdStopSignals) {
            const rlim_t limit = m_fileSizeLimit;
            const bool hold = m_holdStopSignals;
            p->setChildProcessModifier([limit, hold] {
                if (hold) {
                    sigset_t stop;
                    sigemptyset(&stop);
                    sigaddset(&stop, SIGTERM);
                    sigaddset(&stop, SIGINT);
                    ::sigprocmask(SIG_BLOCK, &stop, nullptr);
                }
                if (limit == RLIM_INFINITY) return;
                ::signal(SIGXFSZ, SIG_IGN);
                rlimit r{};
                ::getrlimit(RLIMIT_FSIZE, &r);
                r.rlim_cur = limit;
                ::setrlimit(RLIMIT_FSIZE, &r);
            });
        }
        p->start(m_folder + "XVUI", arguments);
        m_runs.push_back(std::move(p));
        return index;
    }
    QProcess& Run(int index) { return *m_runs[std::size_t(index)]; }

    // Everything the run wrote to stderr so far.
    QByteArray Err(int index) {
        m_err.resize(m_runs.size());
        m_err[std::size_t(index)] += Run(index).readAllStandardError();
        return m_err[std::size_t(index)];
    }
    bool WaitBuilt(int index) {
        return WaitUntil([&] { return Err(index).contains("settings window built"); },
                         kProgramWaitMs);
    }
    void Terminate(int index) {
        // A run not started yet has no process: kill(0) would stop the test's own group.
        if (Run(index).waitForStarted(kProgramWaitMs)) {
            ::kill(pid_t(Run(index).processId()), SIGTERM);
        }
    }
    // True once the run ended by itself with exit code 0.
    bool WaitEnded(int index, int ms = kProgramWaitMs) {
        const bool ended =
            WaitUntil([&] { return Run(index).state() == QProcess::NotRunning; }, ms);
        Err(index);
        return ended && Run(index).exitStatus() == QProcess::NormalExit &&
               Run(index).exitCode() == 0;
    }
    QList<QByteArray> Prompts(int index) {
        QList<QByteArray> out;
        for (const QByteArray& line : Err(index).split('\n')) {
            if (line.startsWith("prompt: ")) out << line.mid(8);
        }
        return out;
    }

    // The texts of the message boxes the run showed ("prompt text: " lines; breaks as blanks).
    QStringList Said(int index) {
        QStringList out;
        for (const QByteArray& line : Err(index).split('\n')) {
            if (line.startsWith("prompt text: ")) out << QString::fromUtf8(line.mid(13));
        }
        return out;
    }

private:
    QString m_folder;
    QString m_session;
    QString m_display;
    bool m_windowPrompts = false;
    rlim_t m_fileSizeLimit = RLIM_INFINITY;
    bool m_holdStopSignals = false;
    std::vector<std::unique_ptr<QProcess>> m_runs;
    std::vector<QByteArray> m_err;
};

// Every file below folder, by its path there, with its bytes.
inline QMap<QString, QByteArray> FilesBelow(const QString& folder) {
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), TempFolder::ReadFile(path));
    }
    return files;
}

// A category of `count` functions whose plug-ins are not in the program folder
// ("XVNone000.dll", ...); their names go to *names.
inline QByteArray UnloadableCategory(int count, QStringList* names) {
    QByteArray ini = "[Broken]\r\nLEVEL=MENU\r\nNAME=Broken\r\nCLASS=1\r\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "XVNone" + QByteArray::number(i).rightJustified(3, '0') + ".dll";
        *names << QString::fromLatin1(name);
        ini += "[" + name +
               "]\r\nNAME=None\r\nFUNC=CreateNone\r\nID=" + QByteArray::number(500 + i) +
               "\r\nDESC=d\r\n";
    }
    return ini;
}

// The messages a run shows for those plug-ins: the first three by name, the rest in one count.
inline QList<QByteArray> UnloadablePrompts(const QStringList& names) {
    QList<QByteArray> prompts;
    for (qsizetype i = 0; i < std::min<qsizetype>(names.size(), 3); ++i) {
        prompts << "message " + QString::fromUtf8("설정 페이지 모듈 %1 을(를) 불러올 수 없습니다.")
                                    .arg(names[i])
                                    .toUtf8();
    }
    if (names.size() > 3) prompts << "message 1112";
    return prompts;
}
// What a run that met those plug-ins said: `asked` prompts (the password, if any, and the
// messages) all before its window was built, the count's text when there were more than three,
// and every name once on stderr.
inline void ExpectUnloadableTold(XvuiProgram& program, int run, const QStringList& names,
                                 qsizetype asked) {
    const QByteArray err = program.Err(run);
    EXPECT_EQ(err.left(err.indexOf("settings window built")).count("prompt: "), asked);
    const QStringList said = program.Said(run);
    const qsizetype shown = std::min<qsizetype>(names.size(), 3) + (names.size() > 3 ? 1 : 0);
    ASSERT_EQ(said.size(), shown + 1);  // and the close question
    if (names.size() > 3) {
        EXPECT_EQ(said[3],
                  QString::fromUtf8("그 밖에도 설정 페이지 모듈 %1개를 불러올 수 없습니다.")
                      .arg(names.size() - 3));
    }
    for (const QString& name : names) {
        EXPECT_EQ(err.count(("page module " + name + " could not be loaded\n").toUtf8()), 1)
            << name.toStdString();
    }
}

// The settings window's title, by which the desktop layer finds it.
inline const QString kXvuiTitle = QString::fromUtf8("PC-Vestra 보호 환경 설정");

// Clicks the close box of the settings window of process pid on the X server.
inline bool ClickCloseBox(XServer& x, qint64 pid) {
    const QString window = x.WaitWindow(pid, kXvuiTitle);
    const QRect size = x.Geometry(window);
    return size.isValid() &&
           x.Click(window, xvui::LayoutFor(size.width(), size.height()).close.center());
}

// The ways of a user's close: the close box (clicked on the X server), the desktop layer's close
// request (a log-out that asks the window first, another program).
enum class UserClose { kCloseBox, kCloseRequest };
constexpr UserClose kUserCloses[] = {UserClose::kCloseBox, UserClose::kCloseRequest};
inline const char* NameOf(UserClose close) {
    return close == UserClose::kCloseBox ? "the close box" : "the close request";
}

// After a stop signal sent while a close is under way: true once the run has taken it up (its
// trace says so), or once it asked its close question again (questions() counts the times asked),
// so that the caller can tell which.
inline bool WaitStopTakenUp(XvuiProgram& program, int run, const std::function<int()>& questions) {
    return WaitUntil(
        [&] {
            return program.Err(run).contains("stop signal: the close under way goes on") ||
                   questions() > 1;
        },
        kProgramWaitMs);
}

// The run's window is built on the X server and asks its close question through windows
// (AnswerWithWindows). The question is asked by the user's close, not by a stop signal: a stop
// signal then asks nothing more and the run stays in that question; a second one ends the run at
// once, by the signal, with nothing of the close done.
inline void ExpectAStopLeavesTheQuestionAndASecondEndsTheRun(XvuiProgram& program, int run,
                                                             XServer& x, UserClose close) {
    if (close == UserClose::kCloseBox) {
        ASSERT_TRUE(ClickCloseBox(x, program.Run(run).processId()));
    } else {
        const auto window = platform::desktop::FindWindow(kXvuiTitle);
        ASSERT_TRUE(window);
        ASSERT_TRUE(platform::desktop::CloseWindow(*window, /*wait=*/false));
    }
    const auto questions = [&] { return program.Err(run).count("prompt shown: message 24326"); };
    ASSERT_TRUE(WaitUntil([&] { return questions() == 1; }, kProgramWaitMs))
        << program.Err(run).toStdString();

    program.Terminate(run);
    ASSERT_TRUE(WaitStopTakenUp(program, run, questions)) << program.Err(run).toStdString();
    EXPECT_EQ(questions(), 1);
    EXPECT_EQ(program.Run(run).state(), QProcess::Running);

    program.Terminate(run);
    ASSERT_TRUE(WaitUntil([&] { return program.Run(run).state() == QProcess::NotRunning; },
                          kProgramWaitMs));
    program.Err(run);
    EXPECT_EQ(program.Run(run).exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(program.Run(run).exitCode(), SIGTERM);
    EXPECT_TRUE(program.Err(run).contains("second stop signal")) << program.Err(run).toStdString();
    EXPECT_EQ(questions(), 1);
}

// A box of the window's build is up: one stop signal ends the run by itself, the build stopped
// at that box (no other shown, no window built) and the data file as it was, nothing half-made.
inline void ExpectAStopAtTheBuildsBoxEndsTheRun(XvuiProgram& program, int run,
                                                const QByteArray& data) {
    program.Terminate(run);
    ASSERT_TRUE(program.WaitEnded(run)) << program.Err(run).toStdString();
    EXPECT_EQ(program.Err(run).count("prompt shown: "), 1) << program.Err(run).toStdString();
    EXPECT_FALSE(program.Err(run).contains("settings window built"));
    EXPECT_EQ(program.Read("XV.dat"), data);
    EXPECT_FALSE(QFile::exists(program.Folder() + "XV.dat.temp"));
}
