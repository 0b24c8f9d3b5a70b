// A stop signal to the real VMQServer. At each modal moment (its window shown on a private X
// server, its menus and dialogs worked with the mouse and keyboard as a user does): whatever is
// up, one SIGTERM ends the relay as its window's close does. While its start waits: the start
// ends there, with nothing taken.
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <optional>

#include "instance_lock.h"
#include "registration.h"
#include "relay_process.h"
#include "send_dlg.h"
#include "x_server.h"

namespace {

const QString kFrame = "VMQ_IOCP_SERVER";
const QString kMenu = "VMQServer";  // a menu names no title: it shows the program's name

// The File menu, opened by a click on its title at the left of the menu bar.
bool FileMenu(WindowWalk& w) {
    return w.Reach(kFrame) && w.X().Click(w.Last(), {18, 10}) && w.Reach(kMenu);
}

// File, Send...: the dialog, with PC01's name and a text typed in, sent once with its Send
// button (the agent reads it all) and left open with the text still in it.
bool SendDialog(WindowWalk& w, TcpClient& agent) {
    if (!FileMenu(w) || !w.X().Type("s") || !w.Reach("Send") || !w.X().WaitFocus(w.Last())) {
        return false;
    }
    // The address, Sendto, Data, then the Send button.
    if (!w.X().Type("", {"Tab"}) || !w.X().Type("PC01", {"Tab"}) ||
        !w.X().Type("typed", {"Tab", "space"})) {
        return false;
    }
    for (int i = 0; i < CSendDlg::kRepeat; ++i) {
        const auto frame = agent.ReadFrame(10000);
        if (!frame || frame->Text() != "typed") return false;
    }
    return true;
}

// Help, About IOCP_Server...: from the File menu three menus to the right.
bool AboutBox(WindowWalk& w, TcpClient&) {
    return FileMenu(w) && w.X().Type("", {"Right", "Right", "Right", "a"}) &&
           w.Reach("About IOCP_Server");
}

struct Moment {
    const char* name;
    std::function<bool(WindowWalk&, TcpClient&)> reach;
};

const Moment kMoments[] = {
    {"the send dialog", SendDialog},
    {"the about box", AboutBox},
};

// Sends SIGTERM to the relay and waits for its end: empty when it ended by itself with status 0,
// as a stop ends it; else how it ended (or that it runs on) and what it said.
QString StopAndTellTheEnd(Relay& relay) {
    ::kill(pid_t(relay.process.processId()), SIGTERM);
    const bool ended = relay.process.waitForFinished(60000);
    relay.said += relay.process.readAllStandardError();
    if (ended && relay.process.exitStatus() == QProcess::NormalExit &&
        relay.process.exitCode() == 0) {
        return {};
    }
    return (ended ? QStringLiteral("ended otherwise\n") : QStringLiteral("runs on\n")) +
           QString::fromUtf8(relay.said);
}

class StopSignalTest : public RelayUiTest {
protected:
    static bool QueueNameTaken() {
        std::unique_ptr<ICorvane> found;
        return corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + "vmqsvr", &found) ==
               S_OK;
    }
};

// One SIGTERM at each moment: the dialog is cancelled (nothing more reaches the agent), the
// relay stops as its close stops it (the agent's connection closed, the queue name given up) and
// ends by itself with exit code 0.
TEST_F(StopSignalTest, OneStopEndsTheRelayAtEachModalMoment) {
    XServer x;
    ASSERT_FALSE(x.Display().isEmpty()) << x.Error().toStdString();
    for (const Moment& m : kMoments) {
        Relay relay("[SETUP]\nPORT=0\nVISIBLE=1\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("WAYLAND_DISPLAY");
        env.insert("DISPLAY", x.Display());
        relay.process.setProcessEnvironment(env);
        const int port = relay.Start();
        ASSERT_GT(port, 0) << m.name << "\n" << relay.said.toStdString();
        auto agent = Registered(port, "PC01");
        WindowWalk walk(x, relay.process.processId());
        ASSERT_TRUE(m.reach(walk, *agent))
            << m.name << ": not reached " << walk.Missed().toStdString();
        EXPECT_TRUE(QueueNameTaken()) << m.name;

        const QString stopped = StopAndTellTheEnd(relay);
        EXPECT_TRUE(stopped.isEmpty()) << m.name << ": " << stopped.toStdString();
        EXPECT_FALSE(agent->ReadFrame(5000).has_value()) << m.name;
        EXPECT_TRUE(agent->WaitClosed()) << m.name;
        EXPECT_FALSE(relay.said.contains("second stop signal")) << m.name;
        EXPECT_FALSE(QueueNameTaken()) << m.name;
    }
}

// What holds a starting relay up, kept for one case.
struct Holders {
    std::unique_ptr<PortHolder> port;
    platform::InstanceLock lock;
    std::unique_ptr<Relay> older;
};

// The held-up relay's settings, and its trace line that says its start waits.
struct Waiting {
    QByteArray ini;
    QByteArray line;
};

const QByteArray kTakeOver = "[SETUP]\nPORT=0\n[INSTANCE]\nMUTIPLEINSTANCE=0\n";
const QByteArray kFirstRound =
    "the running relay holds the instance lock: asking it to close (round 1 of 5)\n";

struct Stall {
    const char* name;
    std::function<std::optional<Waiting>(Holders&)> hold;  // nullopt when it cannot be set up
};

const Stall kStalls[] = {
    {"the port held by another program",
     [](Holders& h) -> std::optional<Waiting> {
         h.port = std::make_unique<PortHolder>();
         const int port = h.port->port;
         if (port == 0) return std::nullopt;
         return Waiting{QString("[SETUP]\nPORT=%1\n").arg(port).toUtf8(),
                        QString("cannot listen on port %1 yet: bind: Address already in use; "
                                "retrying for up to 10000 ms\n")
                            .arg(port)
                            .toUtf8()};
     }},
    // (Its window is not found: each round waits out the time between the requests.)
    {"an older copy that holds the instance lock without a window",
     [](Holders& h) -> std::optional<Waiting> {
         if (!h.lock.TryAcquire("VMQServer")) return std::nullopt;
         return Waiting{kTakeOver, kFirstRound};
     }},
    // (It answers nothing: each round's search for its window waits for it.)
    {"an older relay that stands still",
     [](Holders& h) -> std::optional<Waiting> {
         h.older = std::make_unique<Relay>(kTakeOver);
         if (h.older->Start() == 0 || ::kill(pid_t(h.older->process.processId()), SIGSTOP) != 0) {
             return std::nullopt;
         }
         return Waiting{kTakeOver, kFirstRound};
     }},
};

// One SIGTERM while the start waits for what holds it up (kept for the whole case, so that only
// the signal can end the wait before its own end): the relay ends as a stop after its start ends
// it, with exit code 0, without listening and without taking the queue name from its holder.
TEST_F(StopSignalTest, AStopWhileTheStartWaitsEndsItWithNothingTaken) {
    for (const Stall& s : kStalls) {
        Holders holders;
        const std::optional<Waiting> waiting = s.hold(holders);
        ASSERT_TRUE(waiting) << s.name << ": not set up";
        // A relay that took the name would replace this socket.
        LocalApp holder;
        std::unique_ptr<corvane::Registration> name;
        ASSERT_EQ(corvane::Registration::Create("**Corvane**vmqsvr", &holder, &name), S_OK);
        struct stat before {};
        ASSERT_EQ(::stat(name->SocketFile().c_str(), &before), 0);

        Relay relay(waiting->ini);
        {
            ScopedEnv traces("PCVESTRA_TRACE", "1");  // to see it begin its wait
            relay.Launch();
        }
        if (!relay.Says(waiting->line, 30000)) {
            ADD_FAILURE() << s.name << ": no wait seen\n" << relay.said.toStdString();
            continue;
        }
        const QString stopped = StopAndTellTheEnd(relay);
        EXPECT_TRUE(stopped.isEmpty()) << s.name << ": " << stopped.toStdString();
        EXPECT_FALSE(relay.said.contains("VMQServer: listening on port"))
            << s.name << "\n"
            << relay.said.toStdString();
        EXPECT_FALSE(relay.said.contains("ending without taking the queue name"))
            << s.name << "\n"
            << relay.said.toStdString();
        struct stat after {};
        EXPECT_TRUE(::stat(name->SocketFile().c_str(), &after) == 0 &&
                    after.st_dev == before.st_dev && after.st_ino == before.st_ino)
            << s.name << ": the queue name was taken";
    }
}

}  // namespace
