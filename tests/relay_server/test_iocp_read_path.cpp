// The read path against real TCP clients on loopback.
#include <sys/socket.h>

#include "server_fixture.h"

namespace {

// A client that is gone counts as 0, so the function can be polled in WaitFor while connections
// come and go. The reference keeps the record from being reused while its counter is read.
uint32_t Received(CIOCPServer& s, const QString& key, bool bytes = false) {
    ClientRef c = s.FindClient(key);
    if (!c) return 0;
    return bytes ? c->bytesReceived.load() : c->messagesReceived.load();
}

TEST_F(ServerTest, TextsReachTheQueueInOrderAndAreCounted) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();

    // Two frames in one write, then a frame one byte per write.
    ASSERT_TRUE(client->Send(MakeTextFrame("one(a,b,c,d)") + MakeTextFrame("two(a,b,c,d)x")));
    const QByteArray third = MakeTextFrame("three(a,b,c,d)");
    // One byte per write lets the frame arrive in many small pieces, with even the length field
    // split.
    for (char byte : third) ASSERT_TRUE(client->Send(QByteArray(1, byte)));

    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 3; }));
    EXPECT_EQ(collector.Texts(), QStringList({"one(a,b,c,d)", "two(a,b,c,d)x", "three(a,b,c,d)"}));
    EXPECT_EQ(collector.Items()[0].targetApp, "d") << "f4 names the application";
    EXPECT_EQ(Received(*server, key), 3u);
    // The texts have 12, 13 and 14 characters, each with a ten-byte marker: 34 + 36 + 38 = 108.
    // The three length fields, 12 bytes more, are not counted.
    EXPECT_EQ(Received(*server, key, true), uint32_t(10 + 24 + 10 + 26 + 10 + 28));
}

TEST_F(ServerTest, AFloodFromOneClientArrivesInOrderWhileOthersAreServed) {
    StartServer();
    auto flood = Connect();
    auto other = Connect();
    // Far more than one receive area per turn, in one write: the reader gives its worker
    // back in between and must still hand the frames on in order.
    constexpr int kFrames = 10000;
    QByteArray burst;
    for (int i = 0; i < kFrames; ++i) burst += MakeTextFrame(QString("f%1(a,b,c,flood)").arg(i));
    // Guards the premise of the test: if the receive area grew, the burst might fit into a few
    // reads and the order across turns would no longer be tried.
    ASSERT_GT(burst.size(), 40 * kReceiveAreaBytes);
    // The send runs on its own thread because it may block once the socket buffers are full, and
    // the other client has to be tried meanwhile. The thread is declared after burst, so it is
    // joined before burst goes.
    std::jthread writer([&] { EXPECT_TRUE(flood->Send(burst)); });
    EXPECT_TRUE(other->SendText("PINGPONG(pc,agent,?,vmqsvr)"));
    auto answer = other->ReadFrame();
    EXPECT_TRUE(answer && answer->Text() == "PINGPONG(?,?,?,vmqcnt)2222");
    writer.join();
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == kFrames; }));
    // One snapshot is enough, since all frames are in by now.
    const QStringList texts = collector.Texts();
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(texts[i], QString("f%1(a,b,c,flood)").arg(i));
    }
}

TEST_F(ServerTest, BytePacketsGoToTheirTargetAppAndShortOnesAreDropped) {
    StartServer();
    auto client = Connect();
    // The size is given because the data begins with a NUL, where a plain C string would end: two
    // bytes, seven letters and one more byte make 10.
    const QByteArray packet = Packet("xvui_s", QByteArray("\x00\x01payload\xff", 10));
    // One byte short of the header, so there is no complete target name to deliver by.
    const QByteArray shortBody(kEnvelopeHeaderBytes - 1, 'x');
    ASSERT_TRUE(client->Send(
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(shortBody.data()), int(shortBody.size())) +
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(packet.data()), int(packet.size()))));
    // The short packet was sent first, so once the good one is there, the short one has been dealt
    // with and a single entry proves it was dropped.
    ASSERT_TRUE(WaitFor([&] { return collector.Packets().size() == 1; }));
    EXPECT_EQ(collector.Packets()[0].targetApp, "xvui_s");
    EXPECT_EQ(collector.Packets()[0].message.Bytes(), packet);
    EXPECT_TRUE(WaitFor([&] { return Received(*server, client->PeerKey()) == 2; }))
        << "the short packet is counted although it is dropped";
}

TEST_F(ServerTest, FramesOfOtherKindsAreConsumedAndDropped) {
    StartServer();
    auto client = Connect();
    // Three frames that carry nothing usable, each complete at N + 4 bytes, then a valid text in
    // the same write. The text is found only if each of the three was consumed to its exact end.
    ASSERT_TRUE(client->Send(RawFrame(12, "VMQST", "hi") + RawFrame(6, "vmqst", "").left(10) +
                             RawFrame(8, "vmqst", "").left(12) + MakeTextFrame("after(a,b,c,d)")));
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; }));
    EXPECT_EQ(collector.Texts()[0], "after(a,b,c,d)");
    // Dropped frames count as received too: three of them and the text.
    EXPECT_EQ(Received(*server, client->PeerKey()), 4u);
}

TEST_F(ServerTest, LengthsOutOfRangeEndTheConnectionAlone) {
    StartServer();
    auto healthy = Connect();
    const int32_t lengths[] = {0, -5, int32_t(0x80000000u), kMaxFrameLength + 1};
    for (int32_t n : lengths) {
        auto bad = Connect();
        // Taken while the connection is up, because the events are looked up by it after the
        // server has closed it.
        const QString key = bad->PeerKey();
        ASSERT_TRUE(bad->Send(RawFrame(n, "vmqst", Utf16("tail"))));
        EXPECT_TRUE(bad->WaitClosed()) << n;
        EXPECT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; })) << n;
    }
    ASSERT_TRUE(healthy->SendText("still(healthy,b,c,d)"));
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; }));
    EXPECT_EQ(collector.Texts()[0], "still(healthy,b,c,d)");
    // One removal for each of the four lengths, and none for the healthy client.
    EXPECT_EQ(CountEvents(NC_CLIENT_DISCONNECT), 4);
}

TEST_F(ServerTest, AConnectionResynchronisesOnAChunkThatStartsAFrame) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();
    // Yields 0 when the client is gone, so a lost connection makes the wait below time out instead
    // of reading a missing record.
    auto buffered = [&] {
        ClientRef c = server->FindClient(key);
        return c ? c->receiveBuffer.GetLength() : 0u;
    };
    ASSERT_TRUE(client->Send("not a frame at all"));
    // This wait is needed. TCP could otherwise join the garbage and the next frame into one chunk,
    // which would not begin with a frame and would be dropped whole.
    ASSERT_TRUE(WaitFor([&] { return buffered() == 18; }));
    ASSERT_TRUE(client->Send(MakeTextFrame("back(a,b,c,d)")));
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; }));
    EXPECT_EQ(collector.Texts()[0], "back(a,b,c,d)");
}

TEST_F(ServerTest, EchoModeReturnsTheTextAndAnEmptyTextForBytes) {
    StartServer();
    // ToggleEcho returns the new state: true here, false when it is switched off below.
    EXPECT_TRUE(server->ToggleEcho());
    auto client = Connect();
    ASSERT_TRUE(client->SendText("hello(a,b,c,d)"));
    auto f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->marker, "vmqst");
    EXPECT_EQ(f->Text(), "hello(a,b,c,d)");
    EXPECT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; })) << "and routed as well";

    const QByteArray packet = Packet("app", "x");
    ASSERT_TRUE(client->Send(
        MakeBinaryFrame(reinterpret_cast<const uint8_t*>(packet.data()), int(packet.size()))));
    // Bytes are not echoed as they came. The reply is a text frame with an empty body, though the
    // packet held data.
    f = client->ReadFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->marker, "vmqst");
    EXPECT_TRUE(f->body.isEmpty());

    EXPECT_FALSE(server->ToggleEcho());
    ASSERT_TRUE(client->SendText("quiet"));
    // Silence shows that echo is off again, and that a text without the header fields brings no
    // answer either.
    EXPECT_TRUE(client->Quiet(200));
}

TEST_F(ServerTest, APeerThatClosesItsSideGetsTheGoodbyeAndIsRemovedOnce) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();
    // Closes the sending direction alone, so the client can still read what the server says on its
    // way out.
    client->ShutdownWrite();
    auto f = client->ReadFrame();
    ASSERT_TRUE(f) << "the goodbye is written before the reset";
    // The goodbye ends in 0000, where the answer to a keep-alive ends in 2222.
    EXPECT_EQ(f->Text(), "PINGPONG(?,?,?,vmqcnt)0000");
    EXPECT_TRUE(client->WaitClosed());
    ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
    EXPECT_TRUE(WaitClientCount(0));
}

TEST_F(ServerTest, APeerResetRemovesTheClient) {
    StartServer();
    auto client = Connect();
    const QString key = client->PeerKey();
    client->Reset();
    // The reset has to be reported once, just like an orderly close.
    ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
    EXPECT_TRUE(WaitGone(key));
}

TEST_F(ServerTest, WithNoWorkersConnectionsAreReportedButNeverRead) {
    StartServer("[SETUP]\nTHREAD=0\n");
    // With THREAD=0 no worker is started, so nobody takes the bytes out of the socket. The send
    // still succeeds because the kernel buffers them.
    EXPECT_EQ(server->m_nLiveWorkers.load(), 0);
    auto client = Connect();
    ASSERT_TRUE(client->SendText("unread"));
    EXPECT_TRUE(client->Quiet(200));
    EXPECT_TRUE(collector.Texts().empty());
}

TEST_F(ServerTest, AReusedRecordStartsClean) {
    StartServer();
    ClientContext* firstRecord = nullptr;  // records live as long as the server
    {
        auto first = Connect();
        const QString key = first->PeerKey();
        ClientRef c = server->FindClient(key);
        ASSERT_TRUE(c);
        // Kept as a bare pointer so that the record can be compared later without holding a
        // reference to it.
        firstRecord = c.get();
        c->SetRegisteredName(u"PC01");
        // The test's own reference has to go, or the count would not fall to 0 and the record
        // would not be reused.
        c = ClientRef();
        // Behind a whole frame come five bytes of another: a length of 0x20, which is 32, and the
        // first letter of its marker. They leave the record with a half-filled buffer, which is
        // what must not be inherited.
        ASSERT_TRUE(first->Send(MakeTextFrame("a(x,x,x,x)") + QByteArray("\x20\x00\x00\x00v", 5)));
        ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 1; }));
        first->Reset();
        ASSERT_TRUE(WaitFor([&] { return CountEvents(NC_CLIENT_DISCONNECT, key) == 1; }));
    }
    // Reused only once nothing holds it any more.
    ASSERT_TRUE(WaitFor([&] { return firstRecord->refs.load() == 0; }));
    auto second = Connect();
    ClientRef c = server->FindClient(second->PeerKey());
    ASSERT_TRUE(c);
    ASSERT_EQ(c.get(), firstRecord) << "the released record serves the next connection";
    EXPECT_EQ(c->messagesReceived.load(), 0u);
    EXPECT_EQ(c->receiveBuffer.GetLength(), 0u);
    EXPECT_TRUE(c->RegisteredName().isEmpty());
    // The name set on the first connection must not lead to the second one.
    EXPECT_FALSE(server->FindClient("PC01"));
    c = ClientRef();
    ASSERT_TRUE(second->SendText("fresh(x,x,x,x)"));
    // Had the five old bytes survived, this frame would have been taken for the rest of the
    // 32-byte block and its text would not have arrived.
    ASSERT_TRUE(WaitFor([&] { return collector.Texts().size() == 2; }));
}

}  // namespace
