// A stop signal at each modal moment of the real VMQServer: its window shown on a private X
// server, its menus and dialogs worked with the mouse and keyboard as a user does. Whatever is
// up, one SIGTERM ends the relay as its window's close does.
#include <signal.h>

#include <functional>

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

        ::kill(pid_t(relay.process.processId()), SIGTERM);
        const bool ended = relay.process.waitForFinished(30000);
        relay.said += relay.process.readAllStandardError();
        EXPECT_TRUE(ended && relay.process.exitStatus() == QProcess::NormalExit &&
                    relay.process.exitCode() == 0)
            << m.name << ": " << (ended ? "ended otherwise" : "runs on") << "\n"
            << relay.said.toStdString();
        EXPECT_FALSE(agent->ReadFrame(5000).has_value()) << m.name;
        EXPECT_TRUE(agent->WaitClosed()) << m.name;
        EXPECT_FALSE(relay.said.contains("second stop signal")) << m.name;
        EXPECT_FALSE(QueueNameTaken()) << m.name;
    }
}

}  // namespace
