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

class XServer {
public:
    XServer() {
        // -displayfd picks a free display number and writes it once the server accepts clients.
        m_server.start("Xvfb",
                       {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"});
        if (!m_server.waitForStarted(10000)) {
            m_error = "Xvfb did not start (scripts/install-deps.sh installs it)";
            return;
        }
        QByteArray number;
        for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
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
    QString WaitWindow(qint64 pid, const QString& title, int ms = 20000) {
        bool ok = false;
        const QByteArray out =
            Xdotool({"search", "--sync", "--all", "--onlyvisible", "--pid", QString::number(pid),
                     "--name", "^" + EscapeForRegex(title) + "$"},
                    ms, &ok);
        return ok ? QString::fromLatin1(out.split('\n').first().trimmed()) : QString();
    }
    // True once no visible window of pid is titled `title` (within ms).
    bool WaitGone(qint64 pid, const QString& title, int ms = 20000) {
        for (int waited = 0; waited < ms; waited += 50) {
            bool found = false;
            Xdotool({"search", "--all", "--onlyvisible", "--pid", QString::number(pid), "--name",
                     "^" + EscapeForRegex(title) + "$"},
                    5000, &found);
            if (!found) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    // The window's size (its position is of no use to a click relative to it).
    QRect Geometry(const QString& window) {
        bool ok = false;
        const QByteArray out = Xdotool({"getwindowgeometry", "--shell", window}, 5000, &ok);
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
                5000, &ok);
        return ok;
    }

private:
    QByteArray Xdotool(const QStringList& args, int ms, bool* ok) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", m_display);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        if (!p.waitForFinished(ms)) {
            p.kill();
            p.waitForFinished(5000);
            *ok = false;
            return {};
        }
        *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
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
