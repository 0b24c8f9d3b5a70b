// The IPC client over the component, with real registrations and outside applications.
#include <sys/socket.h>
#include <sys/un.h>

#include <mutex>

#include "../corvane/registration_fixture.h"
#include "ipc_client.h"

using ipc_test::Inbox;
using ipc_test::RawRegistration;
using ipc_test::WaitUntil;

namespace {

// Guards g_texts in CaptureDebugText and Unfound. SetUp clears the list without it, before the
// sink that fills the list is installed.
std::mutex g_textsMutex;
std::vector<QString> g_texts;

void CaptureDebugText(const QString& text) {
    std::lock_guard lock(g_textsMutex);
    g_texts.push_back(text);
}

class IpcClient : public CorvaneTest {
protected:
    void SetUp() override {
        CorvaneTest::SetUp();
        g_texts.clear();
        SetIpcDebugSink(&CaptureDebugText);
    }
    void TearDown() override {
        g_pCorvane.reset();
        SetIpcDebugSink(nullptr);
        CorvaneTest::TearDown();
    }
    // Counts the captured texts that match this message exactly. The list is not emptied during a
    // test, so the number is a running total and repeated checks compare it with an earlier value.
    static int Unfound() {
        std::lock_guard lock(g_textsMutex);
        return int(std::count(g_texts.begin(), g_texts.end(),
                              u"Unable to get the interface pointer from ROT"));
    }
};

// Turns the exception that ConnectIPC raises on a refusal into its code; S_OK means nothing was
// raised.
HRESULT ConnectError(const QString& name, QObject* window) {
    try {
        ConnectIPC(name, window);
    } catch (const CorvaneError& e) {
        return e.Error();
    }
    return S_OK;
}

TEST_F(IpcClient, ConnectIPCReceivesUntilDisconnectIPC) {
    Inbox window;
    EXPECT_EQ(ConnectIPC("vmqsvr", &window), S_OK);
    EXPECT_TRUE(g_pCorvane);
    QByteArray packet(230, 'p');
    EXPECT_EQ(SendIPCText("vmqsvr", "hello", 1), 0);
    EXPECT_EQ(SendIPC("vmqsvr", Variant::FromBytes(packet), 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= 2; }));
    EXPECT_EQ(window.values,
              (std::vector<Variant>{Variant::FromText("hello"), Variant::FromBytes(packet)}));

    DisconnectIPC();
    EXPECT_FALSE(g_pCorvane);
    // A send to a name nobody holds still returns 0; the captured debug text shows that the
    // message went nowhere.
    EXPECT_EQ(SendIPCText("vmqsvr", "late", 1), 0);
    EXPECT_EQ(Unfound(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.values.size(), 2u);
}

TEST_F(IpcClient, DisconnectIPCWhenNotConnectedRaisesEPointer) {
    HRESULT hr = S_OK;
    try {
        DisconnectIPC();
    } catch (const CorvaneError& e) {
        hr = e.Error();
    }
    EXPECT_EQ(hr, E_POINTER);
}

TEST_F(IpcClient, ASecondConnectIPCEndsTheFirstRegistration) {
    Inbox first, second;
    ConnectIPC("first", &first);
    ConnectIPC("second", &second);
    SendIPCText("first", "to first", 1);
    SendIPCText("second", "to second", 1);
    // Only the second window can be waited for. The message to "first" was sent earlier and counts
    // as unfound, since connecting as "second" gave that name up.
    ASSERT_TRUE(WaitUntil([&] { return !second.values.empty(); }));
    EXPECT_EQ(Unfound(), 1);
    EXPECT_TRUE(first.values.empty());
}

TEST_F(IpcClient, ConnectIPCRaisesARefusedRegistration) {
    Inbox window;
    EXPECT_EQ(ConnectError("a/b", &window), E_INVALIDARG);
    EXPECT_EQ(ConnectError("vmqsvr", nullptr), E_POINTER);
    // A folder open to the group is refused with E_ACCESSDENIED, even with a proper name and
    // window. The mode goes back to 0700 afterwards.
    ASSERT_EQ(::chmod(folder.Path().toUtf8().constData(), 0770), 0);
    EXPECT_EQ(ConnectError("vmqsvr", &window), E_ACCESSDENIED);
    ::chmod(folder.Path().toUtf8().constData(), 0700);
}

TEST_F(IpcClient, SendIPCFindsOnlyTheNameSpelledExactly) {
    Inbox upper, longer;
    auto a = Registered("VmqSvr", &upper);
    auto b = Registered("vmqsvr2", &longer);
    struct Case {
        QString target;
        Inbox* receiver;
    };
    // The names without a receiver differ from a registered one in letter case or by one extra
    // character: "vmqsvr" must reach neither "VmqSvr" nor "vmqsvr2".
    const Case cases[] = {
        {"vmqsvr", nullptr}, {"VMQSVR", nullptr},  {"vmqsvr22", nullptr},
        {"VmqSvr", &upper},  {"vmqsvr2", &longer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.toStdString());
        const int unfoundBefore = Unfound();
        const std::size_t before = upper.values.size() + longer.values.size();
        EXPECT_EQ(SendIPCText(c.target, c.target, 1), 0);
        if (c.receiver) {
            ASSERT_TRUE(WaitUntil([&] { return !c.receiver->values.empty(); }));
            EXPECT_EQ(c.receiver->values.back(), Variant::FromText(c.target));
        } else {
            EXPECT_EQ(Unfound(), unfoundBefore + 1);
        }
        // Runs pending events before adding up both inboxes, so a delivery to the wrong window
        // would break the total: one more with a receiver, none without.
        QCoreApplication::processEvents();
        EXPECT_EQ(upper.values.size() + longer.values.size(), before + (c.receiver ? 1 : 0));
    }
}

TEST_F(IpcClient, SendIPCWithoutARegistrationDropsTheMessageQuietly) {
    // A socket file whose owner is gone: bound, then closed.
    {
        // Closing a bound Unix socket does not remove its file, so the name "stale" stays in the
        // folder with nobody listening.
        ipc_test::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, PathOf("stale").c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    }
    const long long notices = corvane::FailureNoticeCount();
    int expectedUnfound = 0;
    // No file, a file nobody listens on, a path leading out of the folder and an empty name all
    // end alike: result 0, one more unfound text and, as checked after the loop, no failure
    // notice.
    for (const char* target : {"nobody", "stale", "../stale", ""}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(SendIPCText(target, "lost", 1), 0);
        EXPECT_EQ(Unfound(), ++expectedUnfound);
    }
    EXPECT_EQ(corvane::FailureNoticeCount(), notices);
}

TEST_F(IpcClient, AnOutsideApplicationGetsTheRecordAndARefusalIsToldOnce) {
    struct Case {
        const char* what;
        Variant message;
        int answer;  // -1: close without answering
        int notices;
    };
    // The length is given because the first byte is zero; without it the array would end there and
    // be empty.
    const QByteArray packet("\x00\x01\xFE\xFF", 4);
    const Case cases[] = {
        {"text answered 0", Variant::FromText(QString::fromUtf8("CLOSE,한")), 0, 0},
        {"bytes answered 0", Variant::FromBytes(packet), 0, 0},
        {"answered 7", Variant::FromText("refused"), 7, 1},
        {"closed unanswered", Variant::FromBytes(packet), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawRegistration app(PathOf("VXServer"));
        ASSERT_TRUE(app.Ok());
        std::optional<ipc_test::RawRecordRead> got;
        // The application answers on its own thread because this one is busy in SendIPC. The
        // record is read only after join, so it needs no lock. With answer -1 the descriptor just
        // closes when the thread's function ends.
        std::thread server([&] {
            ipc_test::UniqueFd fd = app.Accept();
            got = ipc_test::ReadRawRecord(fd.Get());
            if (c.answer >= 0) ipc_test::SendAll(fd.Get(), QByteArray(1, char(c.answer)));
        });
        const long long before = corvane::FailureNoticeCount();
        // The result is 0 even for the answer 7 and for a close without an answer; those two cases
        // show only in the notice count, which rises by one.
        EXPECT_EQ(SendIPC("VXServer", c.message, 1), 0);
        server.join();
        EXPECT_EQ(corvane::FailureNoticeCount() - before, c.notices);
        ASSERT_TRUE(got);
        if (c.message.IsText()) {
            EXPECT_EQ(got->kind, 1);
            EXPECT_EQ(got->payload, ipc_test::Utf16Le(c.message.Text()));
        } else {
            EXPECT_EQ(got->kind, 2);
            EXPECT_EQ(got->payload, c.message.Bytes());
        }
    }
    EXPECT_EQ(Unfound(), 0);
}

TEST_F(IpcClient, ADeliveryToAWindowThatIsGoneIsToldOnce) {
    auto window = std::make_unique<Inbox>();
    ConnectIPC("vmqsvr", window.get());
    // The window goes while g_pCorvane stays connected, so the name is still registered but has no
    // reader.
    window.reset();
    const long long before = corvane::FailureNoticeCount();
    EXPECT_EQ(SendIPCText("vmqsvr", "nobody reads", 1), 0);
    EXPECT_EQ(corvane::FailureNoticeCount() - before, 1);
}

TEST(BinaryFormVariant, CopiesBytesInAndOut) {
    QByteArray bytes(230, '\0');
    // Byte i holds the value i, so the last one is 229, which also shows that values above 127
    // come back unsigned.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i);

    Variant v;
    ASSERT_EQ(SetBinaryFormVariant(&v, reinterpret_cast<const uint8_t*>(bytes.constData()), 230),
              1);
    bytes[0] = 'x';  // the variant holds its own copy
    EXPECT_EQ(v.Type(), VT_ARRAY | VT_UI1);
    std::unique_ptr<uint8_t[]> block;
    int size = -1;
    ASSERT_EQ(GetBinaryFormVariant(&v, &block, &size), 1);
    ASSERT_EQ(size, 230);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[229], 229);

    Variant empty;
    EXPECT_EQ(SetBinaryFormVariant(&empty, nullptr, 0), 1);
    EXPECT_EQ(empty.Type(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(GetBinaryFormVariant(&empty, &block, &size), 1);
    EXPECT_EQ(size, 0);

    Variant text = Variant::FromText("abc");
    block.reset();
    // The -1 and the emptied block show that a refused read writes to neither output.
    size = -1;
    EXPECT_EQ(GetBinaryFormVariant(&text, &block, &size), 0);
    EXPECT_EQ(size, -1);
    EXPECT_FALSE(block);

    Variant bad;
    // A negative size is refused, yet the variant still takes the byte array type, so the type
    // alone does not tell that it can be read.
    EXPECT_EQ(SetBinaryFormVariant(&bad, reinterpret_cast<const uint8_t*>("x"), -1), 0);
    EXPECT_EQ(bad.Type(), VT_ARRAY | VT_UI1);
    EXPECT_EQ(GetBinaryFormVariant(&bad, &block, &size), 0);
}

}  // namespace
