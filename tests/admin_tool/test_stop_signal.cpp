// A stop signal at each modal moment of the real VXTools: its windows on a private X server, its
// prompts answered by typing into them as a user does, the relay's registration a stand-in that
// hears what the date/time dialog sends. Whatever is up, one SIGTERM ends the program by itself,
// as its close box would.
#include <signal.h>

#include <QFile>
#include <functional>

#include "XVPW.h"
#include "admin_fixture.h"
#include "programs.h"
#include "x_server.h"

namespace {

const QString kPrompt = "PC-Vestra 비밀번호";  // the password prompts and their messages
const QString kLauncher = "PC-Vestra 관리 도구 모음";
const QString kDateTime = "클라이언트 시간 변경";
const QString kBox = "VXTools";  // a message box that names no caption shows the program's name

bool Launcher(WindowWalk& w) {
    return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kLauncher);
}

// "실행" (the default button) with the one tool listed.
bool DateTimeFromLauncher(WindowWalk& w) {
    return Launcher(w) && w.Answer("") && w.Reach(kDateTime);
}

bool DateTimeByItself(WindowWalk& w) {
    return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kDateTime);
}

// Dates the dialog sent to every client through the relay's stand-in.
int DatesSent(const LocalApp& relay) {
    int sent = 0;
    for (const Variant& v : relay.received) {
        sent += v.IsText() && v.Text().startsWith(QStringLiteral("VXT_SET_DATETIME("));
    }
    return sent;
}

// An hour of 99 and Enter in the date/time dialog reached last: its range message comes up.
bool RangeMessage(WindowWalk& w, const LocalApp& relay) {
    const QString dialog = w.Last();
    const QRect size = w.X().Geometry(dialog);
    // The hour field's middle: the dialog is 215 x 210 dialog units, the field at (124, 167),
    // 19 x 12 of them.
    const QPoint hour(size.width() * 1335 / 2150, size.height() * 173 / 210);
    // The dialog fills its fields with the local time once, just after it opens: an hour typed
    // before that is overwritten, and Enter then sends that time to the clients instead of
    // showing the message. Enter leads to one of the two; after a send the hour is typed again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int sent = DatesSent(relay);
        if (!w.X().Click(dialog, hour) || !w.X().WaitFocus(dialog) || !w.X().Type("", {"ctrl+a"}) ||
            !w.X().Type("99", {"Return"})) {
            return false;
        }
        bool shown = false;
        if (!WaitUntil([&] { return (shown = w.Reach(kBox, 0)) || DatesSent(relay) > sent; },
                       kXWaitMs)) {
            return false;
        }
        if (shown) return true;
    }
    return false;
}

// The administrator's password file the program starts with.
enum class Stored { kNone, kPassword, kDamaged };

struct Moment {
    const char* name;
    Stored stored;  // kPassword: "s3cret"; kNone: the first start, which chooses one
    QStringList arguments;
    // relay: the stand-in of the relay's registration, which hears what the dialog sends
    std::function<bool(WindowWalk&, const LocalApp& relay)> reach;
    bool dateTimeUp;  // the date/time dialog is open, registered to hear the agents' answers
};

const Moment kMoments[] = {
    {"choosing the first password",
     Stored::kNone,
     {},
     [](WindowWalk& w, const LocalApp&) { return w.Reach(kPrompt); },
     false},
    {"confirming it",
     Stored::kNone,
     {},
     [](WindowWalk& w, const LocalApp&) {
         return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kPrompt);
     },
     false},
    {"the message that the two differ",
     Stored::kNone,
     {},
     [](WindowWalk& w, const LocalApp&) {
         return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kPrompt) && w.Answer("other") &&
                w.Reach(kPrompt);
     },
     false},
    {"the message that the stored password is damaged",
     Stored::kDamaged,
     {},
     [](WindowWalk& w, const LocalApp&) { return w.Reach(kPrompt); },
     false},
    {"the password prompt",
     Stored::kPassword,
     {},
     [](WindowWalk& w, const LocalApp&) { return w.Reach(kPrompt); },
     false},
    {"the wrong password's message",
     Stored::kPassword,
     {},
     [](WindowWalk& w, const LocalApp&) {
         return w.Reach(kPrompt) && w.Answer("wrong") && w.Reach(kPrompt);
     },
     false},
    {"the launcher",
     Stored::kPassword,
     {},
     [](WindowWalk& w, const LocalApp&) { return Launcher(w); },
     false},
    {"the date/time dialog over the launcher",
     Stored::kPassword,
     {},
     [](WindowWalk& w, const LocalApp&) { return DateTimeFromLauncher(w); },
     true},
    {"a range message over the launcher's date/time dialog",
     Stored::kPassword,
     {},
     [](WindowWalk& w, const LocalApp& relay) {
         return DateTimeFromLauncher(w) && RangeMessage(w, relay);
     },
     true},
    {"the date/time dialog of /change_time",
     Stored::kPassword,
     {"/change_time"},
     [](WindowWalk& w, const LocalApp&) { return DateTimeByItself(w); },
     true},
    {"a range message over the date/time dialog of /change_time",
     Stored::kPassword,
     {"/change_time"},
     [](WindowWalk& w, const LocalApp& relay) {
         return DateTimeByItself(w) && RangeMessage(w, relay);
     },
     true},
};

class StopSignalTest : public AdminToolTest {};

// One SIGTERM at each moment: every window goes, the program ends by itself with exit code 0,
// the date/time dialog's registration ends with it, and the password file stays as it was (none
// is stored by a first start that was stopped).
TEST_F(StopSignalTest, OneStopEndsTheProgramAtEachModalMoment) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    const LocalApp* relay = StandIn();
    for (const Moment& m : kMoments) {
        Programs programs;
        const QString passwordFile = programs.folder.Path() + "XVAdmin.pw";
        QByteArray stored;
        if (m.stored != Stored::kNone) {
            stored = m.stored == Stored::kPassword ? xvpw::MakeAdminRecord(u"s3cret")
                                                   : QByteArray("pbkdf2-sha256:damaged\n");
            programs.folder.Write("XVAdmin.pw", stored);
            QFile::setPermissions(passwordFile, QFile::ReadOwner | QFile::WriteOwner);
        }
        QProcess& tool = programs.tool;
        ASSERT_TRUE(programs.StartToolOnDisplay(&tool, m.arguments, x.Display())) << m.name;
        WindowWalk walk(x, tool.processId());
        ASSERT_TRUE(m.reach(walk, *relay))
            << m.name << ": no window " << walk.Missed().toStdString() << "\n"
            << tool.readAllStandardError().toStdString();
        EXPECT_EQ(IsRegistered("VXT_Date"), m.dateTimeUp) << m.name;

        ::kill(pid_t(tool.processId()), SIGTERM);
        const bool ended = tool.waitForFinished(kXWaitMs);
        const QByteArray err = tool.readAllStandardError();
        EXPECT_TRUE(ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0)
            << m.name << ": " << (ended ? "ended otherwise" : "runs on") << "\n"
            << err.toStdString();
        EXPECT_FALSE(err.contains("second stop signal")) << m.name;
        EXPECT_FALSE(IsRegistered("VXT_Date")) << m.name;
        if (m.stored != Stored::kNone) {
            EXPECT_EQ(programs.folder.Read("XVAdmin.pw"), stored) << m.name;
        } else {
            EXPECT_FALSE(QFile::exists(passwordFile)) << m.name;
        }
    }
}

}  // namespace
