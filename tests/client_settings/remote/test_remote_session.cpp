// A server-mode run's connection: what reaches the relay's registration, and what the client's
// answers do, through the real IPC component.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include "../../corvane/ipc_test_util.h"
#include "corvane_folder.h"
#include "event_wait.h"
#include "ipc_client.h"
#include "local_app.h"
#include "qt_print.h"
#include "registration.h"
#include "remote/remote_files.h"
#include "remote/remote_session.h"
#include "scoped_env.h"
#include "sender.h"
#include "stderr_capture.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

class RecordingHost : public xvui::RemoteHost {
public:
    void RecordForPages(const xvui::RecordHead& head, const char* data) override {
        records.emplace_back(head.code, QByteArray(data, int(head.length)));
    }
    void CatalogArrived() override { ++catalogs; }
    void ClientSilent() override { ++silent; }

    std::vector<std::pair<int, QByteArray>> records;
    int catalogs = 0;
    int silent = 0;
};

class RemoteSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "client_settings_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv);  // lives for the whole test program
        }
        ASSERT_EQ(corvane::Registration::Create("**Corvane**vmqsvr", &relay, &relayName), S_OK);
    }
    void TearDown() override {
        if (g_pCorvane) DisconnectIPC();
    }

    std::unique_ptr<xvui::RemoteSession> Session(const QString& client) {
        return std::make_unique<xvui::RemoteSession>(client, server.Path(), "SRV1", &host);
    }
    static QByteArray Packet(const QString& client, const QByteArray& payload) {
        return *xvui::BuildEnvelopePacket(client, payload);
    }
    // The payload as the client's agent sends it: a header addressed to "xvui_s".
    static Variant FromClient(const QByteArray& payload) {
        return Variant::FromBytes(QByteArray(230, 'h') + payload);
    }

    SocketFolder ipcFolder;
    ScopedEnv ipcDir{"CORVANE_DIR", (ipcFolder.Path() + "corvane").toUtf8().constData()};
    TempFolder server;
    LocalApp relay;
    std::unique_ptr<corvane::Registration> relayName;
    RecordingHost host;
};

TEST_F(RemoteSessionTest, TheOpeningRegistersAndSendsBothRequestsToTheRelay) {
    auto session = Session("pc01");
    ASSERT_TRUE(session->Open());
    EXPECT_TRUE(session->WatchdogArmed());
    ASSERT_TRUE(WaitUntil([&] { return relay.received.size() >= 2; }));
    EXPECT_EQ(relay.received[0],
              Variant::FromBytes(Packet("pc01", xvui::TagBytes(u"_REQUEST_EXCEPTLIST_INI_SVR_"))));
    EXPECT_EQ(relay.received[1],
              Variant::FromBytes(Packet("pc01", xvui::TagBytes(u"_REQUEST_XVDLG_INI_FILE_SVR_"))));

    // The client's answers reach the session through its registration.
    SendIPC("xvui_s", FromClient(xvui::TagBytes(xvui::kCatalogReplyTag) + "[CAT]"), 1);
    ASSERT_TRUE(WaitUntil([&] { return host.catalogs == 1; }));
    EXPECT_FALSE(session->WatchdogArmed());
    EXPECT_EQ(server.Read("XVDlg.ini"), "[CAT]");
}

TEST_F(RemoteSessionTest, AClientNameTooLongSendsNoPacketAndTheWatchdogEndsTheWait) {
    auto session = Session(QString(31, u'x'));
    session->watchdog = 100ms;
    ASSERT_TRUE(session->Open());
    ASSERT_TRUE(WaitUntil([&] { return host.silent == 1; }, 60000));
    EXPECT_TRUE(relay.received.empty());
}

TEST_F(RemoteSessionTest, AHostileClientNameSendsPacketsButNoTextCommand) {
    server.Write("Except/ExcptLst.ini", "list");
    auto session = Session("pc01,VXCLIENT)remote=evil");
    EXPECT_EQ(session->PushExceptionList(0ms), 1);
    ASSERT_TRUE(WaitUntil([&] { return !relay.received.empty(); }));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    ASSERT_EQ(relay.received.size(), 1u);
    EXPECT_TRUE(relay.received[0].IsBytes());

    // A fair name gets the folder command first.
    relay.received.clear();
    server.Write("Except/ExcptLst.ini", "list");
    auto fair = Session("PC01");
    EXPECT_EQ(fair->PushExceptionList(0ms), 1);
    ASSERT_TRUE(WaitUntil([&] { return relay.received.size() >= 2; }));
    EXPECT_EQ(relay.received[0],
              Variant::FromText("SVR_REQEXECUTE_BYSYSTEM(SRV1,VXServer,PC01,VXCLIENT)"
                                "remote=cmd.exe /c md C:\\Windows\\XV\\Except\\"));
    EXPECT_EQ(relay.received[1],
              Variant::FromBytes(Packet("PC01", xvui::TagBytes(xvui::kExceptPushTag) + "list")));
}

TEST_F(RemoteSessionTest, AnswersAreSortedByWhatTheyHold) {
    auto session = Session("pc01");
    session->watchdog = 60000ms;
    ASSERT_TRUE(session->Open());

    // A text leaves the watchdog armed; a packet too short to hold a header disarms it.
    session->Receive(Variant::FromText("HELLO"));
    EXPECT_TRUE(session->WatchdogArmed());
    session->Receive(Variant::FromBytes(QByteArray(10, 'x')));
    EXPECT_FALSE(session->WatchdogArmed());

    session->Receive(FromClient(xvui::TagBytes(xvui::kExceptReplyTag) + "except"));
    EXPECT_EQ(server.Read("Except/ExcptLst.ini"), "except");
    EXPECT_EQ(host.catalogs, 0);

    // A second catalogue reply is written, but the window is built only once.
    session->Receive(FromClient(xvui::TagBytes(xvui::kCatalogReplyTag)));
    EXPECT_EQ(host.catalogs, 1);
    EXPECT_TRUE(QFile::exists(server.Path() + "XVDlg.ini"));
    session->Receive(FromClient(xvui::TagBytes(xvui::kCatalogReplyTag) + "again"));
    EXPECT_EQ(host.catalogs, 1);
    EXPECT_EQ(server.Read("XVDlg.ini.temp"), "again");
    EXPECT_EQ(server.Read("XVDlg.ini"), "again");

    session->Receive(FromClient(MakePeerRecord(7, "seven") + MakePeerRecord(2025, "6") +
                                MakePeerRecord(8, "eight")));
    const std::vector<std::pair<int, QByteArray>> expected = {{7, "seven"}, {8, "eight"}};
    EXPECT_EQ(host.records, expected);
    EXPECT_TRUE(relay.received.size() <= 2u);  // the two requests, nothing in answer
}

TEST_F(RemoteSessionTest, PagesDataLeavesAsOnePacketPerHandOver) {
    auto session = Session("pc01");
    EXPECT_EQ(session->HandOver("one"), 1);
    EXPECT_EQ(session->HandOver("two"), 1);
    ASSERT_TRUE(WaitUntil([&] { return relay.received.size() >= 2; }, 60000));
    EXPECT_EQ(relay.received[0], Variant::FromBytes(Packet("pc01", "one")));
    EXPECT_EQ(relay.received[1], Variant::FromBytes(Packet("pc01", "two")));
}

}  // namespace

namespace {

// Many small packets are queued far faster than a round trip each can deliver them: what was
// still queued when the session went is dropped, and what was delivered is the queue's head.
TEST_F(RemoteSessionTest, NothingIsDeliveredOnceTheSessionIsGone) {
    constexpr int kQueued = 3000;
    auto session = Session("pc01");
    for (int i = 0; i < kQueued; ++i) session->SendToClient(QByteArray::number(i));
    session.reset();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const std::size_t delivered = relay.received.size();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 300);
    EXPECT_EQ(relay.received.size(), delivered);
    EXPECT_LT(delivered, std::size_t(kQueued));
    for (std::size_t i = 0; i < delivered; ++i) {
        ASSERT_EQ(relay.received[i], Variant::FromBytes(Packet("pc01", QByteArray::number(int(i)))))
            << i;
    }
}

}  // namespace

namespace {

TEST_F(RemoteSessionTest, TheCloseEndsInBoundWithARelayThatNeverAnswersAndSaysWhatWasDropped) {
    // The relay takes the requests and never answers them.
    relayName.reset();
    std::string folder, path;
    ASSERT_EQ(corvane::OpenFolder(/*create=*/true, &folder), S_OK);
    ASSERT_EQ(corvane::SocketPath(folder, "**Corvane**vmqsvr", &path), S_OK);
    ipc_test::SlowApplication silent(path, /*answerAfterMs=*/600000);
    ASSERT_TRUE(silent.Ok());
    const std::chrono::milliseconds before = corvane::DeliveryTimeLimit();
    corvane::SetDeliveryTimeLimit(10s);  // only cutting the send off ends the close in time
    auto session = Session("pc01");
    ASSERT_TRUE(session->Open());
    ASSERT_TRUE(WaitUntil([&] { return silent.records.load() == 1; }));
    StderrCapture err;
    const auto start = std::chrono::steady_clock::now();
    session.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    corvane::SetDeliveryTimeLimit(before);
    EXPECT_LT(took, 2500ms);
    // The exception-list request in flight, the catalogue request still queued.
    EXPECT_TRUE(err.Text().contains("2 message(s) not sent at close")) << err.Text().data();
}

}  // namespace
