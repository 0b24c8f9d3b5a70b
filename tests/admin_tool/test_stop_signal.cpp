// A stop signal at each modal moment of the real VXTools: its windows on a private X server, its
// prompts answered by typing into them as a user does. Whatever is up, one SIGTERM ends the
// program by itself, as its close box would.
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

// An hour of 99 and Enter in the date/time dialog reached last: its range message comes up.
bool RangeMessage(WindowWalk& w) {
    const QString dialog = w.Last();
    const QRect size = w.X().Geometry(dialog);
    // The hour field's middle: the dialog is 215 x 210 dialog units, the field at (124, 167),
    // 19 x 12 of them.
    const QPoint hour(size.width() * 1335 / 2150, size.height() * 173 / 210);
    // The dialog fills its fields with the local time once, just after it opens: an hour typed
    // before that is overwritten, and Enter then finds nothing wrong. So it is typed again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!w.X().Click(dialog, hour) || !w.X().WaitFocus(dialog) || !w.X().Type("", {"ctrl+a"}) ||
            !w.X().Type("99", {"Return"})) {
            return false;
        }
        if (w.Reach(kBox, 3000)) return true;
    }
    return false;
}

// The administrator's password file the program starts with.
enum class Stored { kNone, kPassword, kDamaged };

struct Moment {
    const char* name;
    Stored stored;  // kPassword: "s3cret"; kNone: the first start, which chooses one
    QStringList arguments;
    std::function<bool(WindowWalk&)> reach;
    bool dateTimeUp;  // the date/time dialog is open, registered to hear the agents' answers
};

const Moment kMoments[] = {
    {"choosing the first password",
     Stored::kNone,
     {},
     [](WindowWalk& w) { return w.Reach(kPrompt); },
     false},
    {"confirming it",
     Stored::kNone,
     {},
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kPrompt); },
     false},
    {"the message that the two differ",
     Stored::kNone,
     {},
     [](WindowWalk& w) {
         return w.Reach(kPrompt) && w.Answer("s3cret") && w.Reach(kPrompt) && w.Answer("other") &&
                w.Reach(kPrompt);
     },
     false},
    {"the message that the stored password is damaged",
     Stored::kDamaged,
     {},
     [](WindowWalk& w) { return w.Reach(kPrompt); },
     false},
    {"the password prompt",
     Stored::kPassword,
     {},
     [](WindowWalk& w) { return w.Reach(kPrompt); },
     false},
    {"the wrong password's message",
     Stored::kPassword,
     {},
     [](WindowWalk& w) { return w.Reach(kPrompt) && w.Answer("wrong") && w.Reach(kPrompt); },
     false},
    {"the launcher", Stored::kPassword, {}, Launcher, false},
    {"the date/time dialog over the launcher", Stored::kPassword, {}, DateTimeFromLauncher, true},
    {"a range message over the launcher's date/time dialog",
     Stored::kPassword,
     {},
     [](WindowWalk& w) { return DateTimeFromLauncher(w) && RangeMessage(w); },
     true},
    {"the date/time dialog of /change_time",
     Stored::kPassword,
     {"/change_time"},
     DateTimeByItself,
     true},
    {"a range message over the date/time dialog of /change_time",
     Stored::kPassword,
     {"/change_time"},
     [](WindowWalk& w) { return DateTimeByItself(w) && RangeMessage(w); },
     true},
};

class StopSignalTest : public AdminToolTest {};

// One SIGTERM at each moment: every window goes, the program ends by itself with exit code 0,
// the date/time dialog's registration ends with it, and the password file stays as it was (none
// is stored by a first start that was stopped).
TEST_F(StopSignalTest, OneStopEndsTheProgramAtEachModalMoment) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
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
        ASSERT_TRUE(m.reach(walk)) << m.name << ": no window " << walk.Missed().toStdString();
        EXPECT_EQ(IsRegistered("VXT_Date"), m.dateTimeUp) << m.name;

        ::kill(pid_t(tool.processId()), SIGTERM);
        const bool ended = tool.waitForFinished(30000);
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
