#pragma once
// A private X server (Xvfb) for end-to-end tests that press a real program's buttons, and
// xdotool to find its windows and click in them as a user's mouse would. Every wait is bounded.

#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <chrono>
#include <thread>

// How long a wait for a window, its end or its focus may take before it fails: long enough for a
// program under a sanitizer on a loaded machine; a wait that is met returns at once.
inline constexpr int kXWaitMs = 60000;
// How long one xdotool run may take.
inline constexpr int kXdotoolMs = 30000;

class XServer {
public:
    XServer() {
        // -displayfd picks a free display number and writes it once the server accepts clients.
        // -noreset: by default the server resets when its last client leaves and drops every
        // connection still being set up then; on a busy machine it may see a program's end only
        // once the next program has connected, which would then fail to start.
        m_server.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-screen", "0",
                                "1280x1024x24"});
        if (!m_server.waitForStarted(30000)) {
            m_error = "Xvfb did not start (scripts/install-deps.sh installs it)";
            return;
        }
        QByteArray number;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kXWaitMs);
        while (!number.contains('\n') && std::chrono::steady_clock::now() < until) {
            if (!m_server.waitForReadyRead(100) && m_server.state() == QProcess::NotRunning) break;
            number += m_server.readAllStandardOutput();
        }
        if (!number.contains('\n')) {
            m_error = "Xvfb gave no display: " + QString::fromUtf8(m_server.readAllStandardError());
            return;
        }
        m_display = ":" + QString::fromLatin1(number.trimmed());
    }
    ~XServer() {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(5000)) {
                m_server.kill();
                m_server.waitForFinished(5000);
            }
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // ":N", empty when the server did not start (Error() tells why).
    const QString& Display() const { return m_display; }
    const QString& Error() const { return m_error; }

    // The visible window of process pid titled exactly `title`, waiting for it to be mapped;
    // empty when none came within ms.
    QString WaitWindow(qint64 pid, const QString& title, int ms = kXWaitMs) {
        bool ok = false;
        const QByteArray out =
            Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(pid),
                     "--name", "^" + EscapeForRegex(title) + "$"},
                    ms, &ok);
        return ok ? QString::fromLatin1(out.split('\n').first().trimmed()) : QString();
    }
    // True once no visible window of pid is titled `title` (within ms).
    bool WaitGone(qint64 pid, const QString& title, int ms = kXWaitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            bool found = false;
            bool ran = false;
            Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                     "^" + EscapeForRegex(title) + "$"},
                    kXdotoolMs, &found, &ran);
            // Only a search that ran to its end and found nothing says so: one cut off on a busy
            // machine says nothing.
            if (ran && !found) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    // The window's size (its position is of no use to a click relative to it).
    QRect Geometry(const QString& window) {
        bool ok = false;
        const QByteArray out = Xdotool({"getwindowgeometry", "--shell", window}, kXdotoolMs, &ok);
        int w = -1, h = -1;
        for (const QByteArray& line : out.split('\n')) {
            if (line.startsWith("WIDTH=")) w = line.mid(6).toInt();
            if (line.startsWith("HEIGHT=")) h = line.mid(7).toInt();
        }
        return ok && w > 0 && h > 0 ? QRect(0, 0, w, h) : QRect();
    }
    // A left click at `at`, relative to the window's top-left corner.
    bool Click(const QString& window, QPoint at) {
        bool ok = false;
        Xdotool({"mousemove", "--window", window, QString::number(at.x()), QString::number(at.y()),
                 "click", "1"},
                kXdotoolMs, &ok);
        return ok;
    }

    // Every visible window of pid titled exactly `title`, at this moment. Each title is read as
    // a window list shows it (a window without a title of its own shows the program's name,
    // which only _NET_WM_NAME holds, and `search --name` does not see).
    QStringList Windows(qint64 pid, const QString& title) {
        bool found = false;
        const QByteArray out = Xdotool(
            {"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name", ""},
            kXdotoolMs, &found);
        QStringList ids;
        for (const QByteArray& line : out.split('\n')) {
            const QString id = QString::fromLatin1(line.trimmed());
            if (id.isEmpty()) continue;
            bool named = false;
            QByteArray name = Xdotool({"getwindowname", id}, kXdotoolMs, &named);
            if (name.endsWith('\n')) name.chop(1);
            if (named && QString::fromUtf8(name) == title) ids << id;
        }
        return ids;
    }
    // A visible window of pid titled `title` that is none of `seen` (a prompt asked again has a
    // window of its own); empty when none came within ms.
    QString WaitNewWindow(qint64 pid, const QString& title, const QStringList& seen = {},
                          int ms = kXWaitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            for (const QString& id : Windows(pid, title)) {
                if (!seen.contains(id)) return id;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return {};
    }
    // True once the window has the keyboard focus (within ms).
    bool WaitFocus(const QString& window, int ms = kXWaitMs) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            bool ok = false;
            const QByteArray focused = Xdotool({"getwindowfocus"}, kXdotoolMs, &ok).trimmed();
            if (ok && focused == window.toLatin1()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < until);
        return false;
    }
    // Types text, then presses keys (xdotool's names: "Return", "ctrl+a"), into the window with
    // the keyboard focus, as a user's keyboard would.
    bool Type(const QString& text, const QStringList& keys = {}) {
        bool ok = true;
        if (!text.isEmpty()) Xdotool({"type", "--delay", "20", text}, kXdotoolMs, &ok);
        if (ok && !keys.isEmpty()) Xdotool(QStringList{"key"} + keys, kXdotoolMs, &ok);
        return ok;
    }

private:
    // ok: it ended with exit code 0; ran (when asked): it ran to its end, whatever its code.
    QByteArray Xdotool(const QStringList& args, int ms, bool* ok, bool* ran = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(5000);
            *ok = false;
            if (ran) *ran = false;
            return {};
        }
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (ran) *ran = p.exitStatus() == QProcess::NormalExit;
        return p.readAllStandardOutput();
    }
    // xdotool matches titles with POSIX extended expressions.
    static QString EscapeForRegex(const QString& text) {
        QString out;
        for (QChar c : text) {
            if (QStringLiteral(".[]{}()\\*+?^$|").contains(c)) out += u'\\';
            out += c;
        }
        return out;
    }

    QProcess m_server;
    QString m_display;
    QString m_error;
};

// One process's windows reached one after another on an XServer, each remembered, so that a
// prompt asked again is told from the one it follows.
class WindowWalk {
public:
    WindowWalk(XServer& x, qint64 pid) : m_x(x), m_pid(pid) {}

    // A window of the process titled `title`, none reached before, is up. False, with what was
    // awaited in Missed(), when none came.
    bool Reach(const QString& title, int ms = kXWaitMs) {
        const QString id = m_x.WaitNewWindow(m_pid, title, m_seen, ms);
        if (id.isEmpty()) {
            m_missed = title;
            return false;
        }
        m_seen << id;
        return true;
    }
    // Types text and presses Enter in the window reached last, once it has the focus.
    bool Answer(const QString& text) {
        if (!m_x.WaitFocus(Last())) {
            m_missed = "the focus in " + Last();
            return false;
        }
        return m_x.Type(text, {"Return"});
    }
    // The window reached last.
    QString Last() const { return m_seen.isEmpty() ? QString() : m_seen.last(); }
    const QString& Missed() const { return m_missed; }
    XServer& X() { return m_x; }

private:
    XServer& m_x;
    qint64 m_pid;
    QStringList m_seen;
    QString m_missed;
};
