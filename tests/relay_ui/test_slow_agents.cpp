// The real VMQServer and an agent that stops reading: it is cut off, announced to the server
// applications and logged, while the others are served.
#include <QDir>
#include <QFile>
#include <atomic>
#include <thread>

#include "registration.h"
#include "relay_process.h"

namespace {

class SlowAgentTest : public RelayUiTest {};

bool Holds(const LocalApp& app, const QString& text) {
    for (const Variant& v : app.received) {
        if (v.IsText() && v.Text() == text) return true;
    }
    return false;
}

// Every line the relay's debug logs hold.
QString LogText(const QString& folder) {
    QString all;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({"*.log"}, QDir::Files)) {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::ReadOnly)) all += QString::fromUtf8(f.readAll());
    }
    return all;
}

TEST_F(SlowAgentTest, ANonReadingAgentIsRemovedAnnouncedAndLoggedWhileOthersAreServed) {
    Relay relay("[SETUP]\nPORT=0\n");
    relay.folder.Write("ServerLogOption.ini", "[SETUP]\nUSEDEBUG=1\nDEBUGPATH=C:\\VmqLog\n");
    const int relayPort = relay.Start();
    ASSERT_GT(relayPort, 0) << relay.said.toStdString();
    LocalApp vxserver, reflector;
    ASSERT_EQ(ConnectIPC("VXServer", &vxserver), S_OK);
    std::unique_ptr<corvane::Registration> reflectorName;
    ASSERT_EQ(corvane::Registration::Create("**Corvane**Reflector", &reflector, &reflectorName),
              S_OK);

    auto slow = Registered(relayPort, "SLOW");
    auto pc01 = Registered(relayPort, "PC01");
    const QString slowKey = slow->PeerKey();

    // Texts to every agent, 2 MiB each, far past what may wait for one agent. PC01 reads them
    // all; the sender waits for it now and then, so that only SLOW falls behind.
    const QString big = "BIG(SRV,app,*,x)" + QString(1 << 20, QChar(u'b'));
    const QString end = "END(SRV,app,*,x)";
    constexpr int kTexts = 45;
    std::atomic<int> whole{0};
    std::jthread reader([&] {
        for (;;) {
            auto f = pc01->ReadFrame(60000);
            if (!f || f->Text() == end) return;
            whole += f->Text() == big;
        }
    });
    for (int i = 0; i < kTexts; ++i) {
        SendIPCText("vmqsvr", big, 1);
        ASSERT_TRUE(WaitUntil([&] { return whole.load() >= i - 3; }, 60000)) << i;
    }
    SendIPCText("vmqsvr", end, 1);
    reader.join();
    EXPECT_EQ(whole.load(), kTexts) << "PC01 gets every text whole";

    // SLOW's disconnect goes to both server applications and to the log.
    const QString notice = "VMQ_STATUSMSG(?,vmqsvr,?,*)CLOSE,SLOW";
    EXPECT_TRUE(
        WaitUntil([&] { return Holds(vxserver, notice) && Holds(reflector, notice); }, 30000));
    EXPECT_TRUE(slow->WaitClosed(30000));
    // The relay logs the last of these after it told the applications: wait for the log.
    const QStringList lines = {
        "<Client " + slowKey + " Connect>", "<Client SLOW Removed>\t[" + slowKey + ": ",
        "<Client SLOW Disconnect>\t[" + notice + "]", "NC_CLIENT_DISCONNECT 127.0.0.1"};
    QString logs;
    const auto logged = [&] {
        logs = LogText(folder.Path() + "drives/c/VmqLog");
        for (const QString& line : lines) {
            if (!logs.contains(line)) return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitUntil(logged)) << logs.left(2000).toStdString();
    for (const QString& line : lines) EXPECT_TRUE(logs.contains(line)) << line.toStdString();
    EXPECT_FALSE(logs.contains("<Client PC01 Removed>"));

    ASSERT_TRUE(pc01->SendText("PINGPONG(PC01,agent,?,vmqsvr)"));
    auto f = pc01->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
}

}  // namespace
