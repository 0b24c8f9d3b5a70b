// The relay's own commands and forwarding, end to end with real agents on loopback.
#include <QDir>

#include "debug_log.h"
#include "server_fixture.h"

namespace {

// Gives tests both origins of a text: agents connected over TCP, and applications on the server
// PC, whose texts go straight into the router.
class HandlerTest : public ServerTest {
protected:
    // A connected agent that registered under name and got its answer.
    std::unique_ptr<TcpClient> Agent(const QString& name, const char* local = nullptr) {
        // Waiting for the answer means the name is in place when the agent is returned, so a test
        // can address it at once. The checks are EXPECT because ASSERT cannot be used in a
        // function that returns a value.
        auto agent = Connect(local);
        EXPECT_TRUE(agent->SendText("CNT_REGCLIENT(" + name + ",agent,?,vmqsvr)" + name));
        auto answer = agent->ReadFrame();
        EXPECT_TRUE(answer && answer->Text() == "client connect success") << name.toStdString();
        return agent;
    }

    // A text from an application on the server PC, as the frame hands it to the router.
    void FromLocalApp(const QString& text) {
        // Parse may return nothing, and then nothing runs. The null argument stands for a text
        // that came from no client connection.
        if (std::unique_ptr<CMail> mail = server->router.Parse(text)) mail->Run(nullptr);
    }
};

TEST_F(HandlerTest, RegistrationNamesTheClientAndIsAnsweredEachTime) {
    StartServer();
    auto agent = Connect();
    // The name registered is the text behind the parenthesis, ABCD, and not the pc in the first
    // field.
    ASSERT_TRUE(agent->SendText("CNT_REGCLIENT(pc,agent,?,vmqsvr)ABCD"));
    auto answer = agent->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->marker, "vmqst");
    EXPECT_EQ(answer->Text(), "client connect success");
    {
        ClientRef found = server->FindClient("abcd");
        ASSERT_TRUE(found) << "abcd";
        EXPECT_EQ(found->RegisteredName(), "ABCD");
    }

    // Command and target are accepted in either case, and the variant ending in 2 registers as
    // well. A second registration replaces the name, so ABCD is no longer found afterwards.
    ASSERT_TRUE(agent->SendText("cnt_regclient2(pc,agent,?,VMQSVR)WXYZ"));
    answer = agent->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "client connect success");
    EXPECT_FALSE(server->FindClient("ABCD"));
    EXPECT_TRUE(server->FindClient("WXYZ"));
}

TEST_F(HandlerTest, NamesMatchIgnoringTheCaseOfAsciiLettersOnly) {
    StartServer();
    // Full Unicode case folding maps the long s to s and the Kelvin sign to k. With it, the two
    // null cases below would wrongly reach S1 and k2.
    auto s1 = Agent("S1");
    auto kelvin = Agent("k2");
    const struct {
        const char* target;
        TcpClient* reached;
    } cases[] = {
        {"s1", s1.get()},     {"S1", s1.get()},     {"ſ1", nullptr},  // long s
        {"K2", kelvin.get()}, {"\u212a2", nullptr},                   // Kelvin sign
    };
    for (const auto& c : cases) {
        const QString target = QString::fromUtf8(c.target);
        EXPECT_EQ(bool(server->FindClient(target)), c.reached != nullptr) << c.target;
        FromLocalApp("MSG(SRV,app," + target + ",VXServer)to " + target);
        for (TcpClient* agent : {s1.get(), kelvin.get()}) {
            // An agent that was not meant has to stay silent, and for the two null cases that
            // means both of them.
            if (agent != c.reached) {
                EXPECT_TRUE(agent->Quiet(30)) << c.target;
                continue;
            }
            auto f = agent->ReadFrame();
            ASSERT_TRUE(f) << c.target;
            // The match ignores case, yet the text is passed on with the target spelled as the
            // application wrote it.
            EXPECT_EQ(f->Text(), "MSG(SRV,app," + target + ",VXServer)to " + target);
        }
    }
}

TEST_F(HandlerTest, KeepAliveIsAnsweredToTheSenderAlone) {
    StartServer();
    auto a = Agent("A");
    auto b = Agent("B");
    // The third field and the text behind the parenthesis have no influence on the answer.
    ASSERT_TRUE(a->SendText("PINGPONG(A,agent,whatever,vmqsvr)anything"));
    auto answer = a->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
    EXPECT_TRUE(b->Quiet(100));
    EXPECT_TRUE(collector.Items().empty()) << "the relay's own commands are not forwarded";
}

TEST_F(HandlerTest, AnErrorReportIsLoggedAndNotAnswered) {
    // The options have to be on disk before InitFrom reads them from this folder.
    folder.Write("ServerLogOption.ini", "[SETUP]\nUSEDEBUG=1\nSHOWSENTTEXTLOG=1\nDEBUGPATH=" +
                                            folder.Path().toUtf8() + "log\n");
    CDebugLog* log = CDebugLog::GetInstance();
    log->InitFrom(folder.Path());
    StartServer();
    auto agent = Agent("A");
    ASSERT_TRUE(agent->SendText("CNT_ERROR(A,agent,?,vmqsvr)lost"));
    // An agent's frames are handled in order: once the keep-alive behind the report is
    // answered, the report was handled, and it got no answer of its own.
    ASSERT_TRUE(agent->SendText("PINGPONG(A,agent,?,vmqsvr)"));
    auto next = agent->ReadFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Text(), "PINGPONG(?,?,?,vmqcnt)2222");
    // Read while the log still points at this folder, because the next line directs it elsewhere.
    // The log is a single instance shared by the tests.
    const QByteArray lines = TempFolder::ReadFile(log->FilePath());
    log->InitFrom(folder.Path() + "nothing/");  // logging off again for the tests that follow
    EXPECT_TRUE(lines.contains("\t[CReconnMail]\tRun\r\n")) << lines.toStdString();
    EXPECT_TRUE(
        lines.contains("[CRegMail]\t[Client(A)`s App(agent) => Server`s App(vmqsvr)]\t[A]"));
    // The marker and the text are logged back to back, hence "vmqst" running into "client".
    EXPECT_TRUE(lines.contains("\tSent2_vmqstclient connect success\r\n")) << "SHOWSENTTEXTLOG";
}

TEST_F(HandlerTest, OnlyListedAddressesMayRegisterAsTheObserver) {
    StartServer("[SETUP]\nRELAYALLOW=10.1.1.1;127.0.0.1\n");
    // Another loopback address, which is not on the list. Registering under an ordinary name works
    // from there; the list matters for the observer's name.
    auto stranger = Agent("pc02", "127.0.0.2");
    ASSERT_TRUE(stranger->SendText("CNT_REGCLIENT(pc02,agent,?,vmqsvr)#relay"));
    // Handled in order: the keep-alive's answer comes first when the refusal sent nothing.
    ASSERT_TRUE(stranger->SendText("PINGPONG(pc02,agent,?,vmqsvr)"));
    auto next = stranger->ReadFrame();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Text(), "PINGPONG(?,?,?,vmqcnt)2222")
        << "a refused registration is not answered";
    {
        // The refused attempt left the earlier name in place, so the agent can still be reached as
        // pc02.
        ClientRef found = server->FindClient("pc02");
        ASSERT_TRUE(found) << "pc02";
        EXPECT_EQ(found->RegisteredName(), "pc02");
    }
    EXPECT_EQ(server->m_bRelayMode.load(), 0);

    auto observer = Connect("127.0.0.1");
    // The observer's name is recognised in any case, here with a capital R, and accepting it
    // switches relay mode on.
    ASSERT_TRUE(observer->SendText("CNT_REGCLIENT(obs,agent,?,vmqsvr)#Relay"));
    auto answer = observer->ReadFrame();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Text(), "client connect success");
    EXPECT_EQ(server->m_bRelayMode.load(), 1);
}

TEST_F(HandlerTest, TextsFromAgentsAreQueuedForTheApplicationInF4) {
    StartServer();
    auto agent = Agent("pc01");
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(agent->SendText(QString("DATA(pc01,agent,?,XVServer)%1").arg(i)));
    }
    ASSERT_TRUE(WaitFor([&] { return collector.Items().size() == 20; }));
    for (int i = 0; i < 20; ++i) {
        // The fourth field picks the application, while the text is queued whole with its header.
        EXPECT_EQ(collector.Items()[i].targetApp, "XVServer");
        EXPECT_EQ(collector.Texts()[i], QString("DATA(pc01,agent,?,XVServer)%1").arg(i));
    }
    EXPECT_TRUE(agent->Quiet(50)) << "nothing goes back to the agent";
}

TEST_F(HandlerTest, ATargetNameLongerThan29IsDroppedNotCut) {
    StartServer();
    auto agent = Agent("pc01");
    // One character over the limit; the second text uses exactly 29 and must pass. Had the long
    // name been cut to 29, both texts would have been queued for the same application.
    const QString longName(30, QChar(u'a'));
    ASSERT_TRUE(agent->SendText("DATA(pc01,agent,?," + longName + ")x"));
    ASSERT_TRUE(agent->SendText("DATA(pc01,agent,?," + longName.left(29) + ")y"));
    // Texts of one agent arrive in order: once ")y" is there, ")x" was handled before it.
    ASSERT_TRUE(WaitFor([&] {
        const QStringList texts = collector.Texts();
        return !texts.isEmpty() && texts.back().endsWith(")y");
    }));
    ASSERT_EQ(collector.Items().size(), 1u) << "the text for the long name was dropped";
    EXPECT_EQ(collector.Items()[0].targetApp, longName.left(29));
}

TEST_F(HandlerTest, LocalApplicationsReachOneClientEveryClientAndTheObserver) {
    StartServer("[SETUP]\nRELAYALLOW=127.0.0.1\n");
    auto a = Agent("A");
    auto b = Agent("B");
    auto observer = Agent("#relay");
    // The star addresses every registered client, and the observer is one of them. It therefore
    // gets this text twice, the others once.
    const QString toAll = "NOTICE(server,XVServer,*,agentapp)hello";
    const QString toB = "NOTICE(server,XVServer,b,agentapp)just b";
    const QString toNobody = "NOTICE(server,XVServer,nobody,agentapp)lost";

    FromLocalApp(toAll);
    for (auto* c : {a.get(), b.get()}) {
        auto f = c->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Text(), toAll);
        EXPECT_TRUE(c->Quiet(50)) << "once";
    }
    for (int copy = 0; copy < 2; ++copy) {  // its observer copy and the broadcast
        auto f = observer->ReadFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->Text(), toAll);
    }

    // The target is a lower-case b and still finds B. A gets nothing, and the observer gets its
    // copy.
    FromLocalApp(toB);
    auto f = b->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), toB);
    EXPECT_TRUE(a->Quiet(50));
    f = observer->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), toB);

    // The copy for the observer does not depend on the target being found, so even a text that
    // reaches nobody is seen there.
    FromLocalApp(toNobody);
    f = observer->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), toNobody);
    // A's 50 ms have already passed when B is checked, so one more is enough for B.
    EXPECT_TRUE(a->Quiet(50) && b->Quiet(1));

    // The observer gone, relay mode stays on but there is nobody to copy to.
    observer->Reset();
    // Waits until the server has dropped the observer and A and B remain; otherwise the next text
    // could still be copied to a connection on its way out.
    ASSERT_TRUE(WaitFor([&] { return server->ClientCount() == 2; }));
    EXPECT_EQ(server->m_bRelayMode.load(), 1);
    FromLocalApp(toB);
    f = b->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Text(), toB);
}

TEST_F(HandlerTest, RelayCommandsFromLocalApplicationsSendNothing) {
    StartServer();
    auto a = Agent("A");
    // These commands work on the client that sent them, and here there is none. A is named as the
    // target but must not be answered, renamed to X or otherwise touched.
    FromLocalApp("PINGPONG(server,app,A,vmqsvr)");
    FromLocalApp("CNT_REGCLIENT(server,app,A,vmqsvr)X");
    FromLocalApp("CNT_ERROR(server,app,A,vmqsvr)");
    EXPECT_TRUE(a->Quiet(100));
    {
        ClientRef found = server->FindClient("A");
        ASSERT_TRUE(found) << "A";
        // The name A still leads to the same connection.
        EXPECT_EQ(a->PeerKey(), found->Key());
    }
}

}  // namespace
