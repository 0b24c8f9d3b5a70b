// Registrations in this process, reached through real Unix sockets.
#include <sys/stat.h>

#include <QThread>

#include "record_reader.h"
#include "registration_fixture.h"

using ipc_test::Inbox;
using ipc_test::RawConnect;
using ipc_test::RawRecord;
using ipc_test::ReadBytes;
using ipc_test::SendAll;
using ipc_test::Utf16Le;
using ipc_test::WaitUntil;

namespace {

using RegistrationTest = CorvaneTest;

TEST_F(RegistrationTest, ValuesFromSeveralSendersReachTheWindowInOrderOnItsThread) {
    // Declared before own, so the registration is destroyed first and does not outlive the window
    // it delivers to. The other tests keep the same order.
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    struct stat st {};
    ASSERT_EQ(::lstat(PathOf("vmqsvr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));

    QByteArray packet(230, '\0');
    for (int i = 0; i < packet.size(); ++i) packet[i] = char(255 - i);
    // 200000 characters make a payload of 400000 bytes in UTF-16.
    const QString longText(200000, u'\uAC00');  // arrives in many pieces
    auto first = Find("vmqsvr");
    auto second = Find("vmqsvr");
    ASSERT_TRUE(first && second);
    const std::vector<std::pair<ICorvane*, Variant>> sends = {
        {first.get(), Variant::FromText(QString::fromUtf8("héllo 𝄞"))},
        {second.get(), Variant::FromBytes(packet)},
        {first.get(), Variant::FromBytes(QByteArray("", 0))},
        {second.get(), Variant::FromText(QString())},
        {first.get(), Variant::FromText(longText)},
    };
    // The sends run one after another, alternating between two connections, so the list gives the
    // order in which the window must see the values.
    for (const auto& [to, value] : sends) EXPECT_EQ(to->Deliver(value), S_OK);

    // S_OK from Deliver does not mean the window has already handled the value, so the test waits
    // for the count before comparing. The exact count is checked afterwards to catch duplicates.
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= sends.size(); }));
    ASSERT_EQ(window.values.size(), sends.size());
    for (std::size_t i = 0; i < sends.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(window.values[i], sends[i].second);
        EXPECT_EQ(window.threads[i], QThread::currentThread());
    }
    EXPECT_EQ(int(g_uCorvaneMessage), int(CorvaneMessageType()));
}

TEST_F(RegistrationTest, AfterUnregisterNothingMoreArrives) {
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    auto early = Find("vmqsvr");  // connected while the registration was live
    ASSERT_TRUE(early);
    ASSERT_EQ(own->Unregister(), S_OK);

    EXPECT_NE(::access(PathOf("vmqsvr").c_str(), F_OK), 0);
    EXPECT_FALSE(Find("vmqsvr"));
    // A connection made before Unregister must fail as well; removing the socket file alone would
    // only keep new senders out.
    EXPECT_TRUE(FAILED(early->Deliver(Variant::FromText("late"))));
    EXPECT_TRUE(FAILED(own->Deliver(Variant::FromText("late"))));
    // Gives an event still queued for the window its chance to arrive, so that the empty inbox
    // below proves something.
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.values.empty());
}

TEST_F(RegistrationTest, AValueForAWindowThatIsGoneIsNotDelivered) {
    auto window = std::make_unique<Inbox>();
    auto own = Registered("vmqsvr", window.get());
    // Only the window goes; the registration and its socket stay. Senders can still connect, and
    // must learn from the answer that the value reached nobody.
    window.reset();

    // A raw connection shows the answer byte itself, which Deliver turns into a result code.
    ipc_test::UniqueFd c = RawConnect(PathOf("vmqsvr"));
    ASSERT_TRUE(c.Valid());
    ASSERT_TRUE(SendAll(c.Get(), RawRecord(1, Utf16Le("hi"))));
    const QByteArray answer = ReadBytes(c.Get(), 1);
    ASSERT_EQ(answer.size(), 1);
    EXPECT_NE(answer[0], 0);
    EXPECT_TRUE(FAILED(own->Deliver(Variant::FromText("hi"))));
}

// After an unknown kind or an excessive length the start of the next record cannot be relied on,
// so the connection is answered and closed. An odd text has a usable length: its 3 bytes are
// consumed, the next header follows in place, and only that one record is refused.
TEST_F(RegistrationTest, ABadRecordIsAnsweredNonZero) {
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    struct Case {
        const char* what;
        QByteArray record;
        bool staysOpen;  // framing intact: the next record is still read
    };
    const Case cases[] = {
        {"unknown kind", RawRecord(9, "abcd"), false},
        {"longer than the bound", RawRecord(2, "abcd", corvane::kMaxRecordLength + 1), false},
        {"text of an odd byte count", RawRecord(1, "abc"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ipc_test::UniqueFd fd = RawConnect(PathOf("vmqsvr"));
        ASSERT_TRUE(fd.Valid());
        ASSERT_TRUE(SendAll(fd.Get(), c.record));
        const QByteArray answer = ReadBytes(fd.Get(), 1);
        ASSERT_EQ(answer.size(), 1);
        EXPECT_NE(answer[0], 0);
        if (c.staysOpen) {
            ASSERT_TRUE(SendAll(fd.Get(), RawRecord(2, "next")));
            EXPECT_EQ(ReadBytes(fd.Get(), 1), QByteArray(1, '\0'));
        } else {
            EXPECT_TRUE(ipc_test::WaitClosed(fd.Get()));
        }
    }
    // One value from three connections: the record sent after the odd text. None of the bad
    // records reached the window.
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= 1; }));
    EXPECT_EQ(window.values, std::vector<Variant>{Variant::FromBytes("next")});
}

TEST_F(RegistrationTest, AStalledSenderDoesNotHoldTheOthers) {
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    ipc_test::UniqueFd stalledInHeader = RawConnect(PathOf("vmqsvr"));
    ipc_test::UniqueFd stalledInPayload = RawConnect(PathOf("vmqsvr"));
    // 19 bytes in all: a header of 5 and 7 characters of 2 bytes. The first 3 bytes stop inside
    // the header; the first 8 stop 3 bytes into the payload, in the middle of a character.
    const QByteArray pending = RawRecord(1, Utf16Le("pending"));
    ASSERT_TRUE(SendAll(stalledInHeader.Get(), pending.left(3)));
    ASSERT_TRUE(SendAll(stalledInPayload.Get(), pending.left(8)));

    auto sender = Find("vmqsvr");
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->Deliver(Variant::FromText("through")), S_OK);

    // The remaining 11 bytes complete the record, showing that its partial state survived while
    // another sender was served. The connection stalled in its header never finishes and adds no
    // value.
    ASSERT_TRUE(SendAll(stalledInPayload.Get(), pending.mid(8)));
    EXPECT_EQ(ReadBytes(stalledInPayload.Get(), 1), QByteArray(1, '\0'));
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= 2; }));
    // Order follows the completion of records, not their start: "pending" was begun first but
    // completed last.
    EXPECT_EQ(window.values,
              (std::vector<Variant>{Variant::FromText("through"), Variant::FromText("pending")}));
}

TEST_F(RegistrationTest, ASenderMaySendManyRecordsBeforeReadingTheAnswers) {
    Inbox window;
    auto own = Registered("vmqsvr", &window);
    constexpr int kCount = 20000;  // more answers than fit the socket unread
    QByteArray stream;
    for (int i = 0; i < kCount; ++i) stream += RawRecord(1, Utf16Le(QString::number(i)));
    ipc_test::UniqueFd fd = RawConnect(PathOf("vmqsvr"));
    ASSERT_TRUE(fd.Valid());
    // Writing has a thread of its own so that this one can read answers meanwhile. With both on
    // one thread, full buffers in both directions could leave each side waiting for the other.
    std::thread writer([&] { SendAll(fd.Get(), stream); });
    const QByteArray answers = ReadBytes(fd.Get(), kCount, 20000);
    writer.join();
    EXPECT_EQ(answers, QByteArray(kCount, '\0'));
    ASSERT_TRUE(WaitUntil([&] { return window.values.size() >= std::size_t(kCount); }));
    // Samples the start, middle and end. Text i at position i shows that order was kept, since a
    // lost or repeated record would shift those after it.
    for (int i : {0, 1, kCount / 2, kCount - 1}) {
        EXPECT_EQ(window.values[std::size_t(i)], Variant::FromText(QString::number(i)));
    }
}

TEST_F(RegistrationTest, RegisterRefusesWhatCannotBeServedSafely) {
    Inbox window;
    struct Case {
        const char* what;
        QString name;
        QObject* window;
        HRESULT hr;
    };
    // Each case has a single thing wrong, so the code returned can be tied to it: the null window
    // comes with a valid name, and the bad names with a valid window. The 120 letters alone exceed
    // the 108 bytes Linux allows for a socket path.
    const Case cases[] = {
        {"slash", "a/b", &window, E_INVALIDARG},
        {"NUL", QString("a") + QChar(0), &window, E_INVALIDARG},
        {"too long for a socket address", QString(120, u'n'), &window, E_INVALIDARG},
        {"no window", "vmqsvr", nullptr, E_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(corvane::CreateCorvane()->Register(c.name, c.window), c.hr);
    }
    // Opens the folder to other users. The name and window are valid here, so the refusal comes
    // from the folder's mode, which Register must therefore check even when the folder already
    // exists.
    ASSERT_EQ(::chmod(folder.Path().toUtf8().constData(), 0755), 0);
    EXPECT_EQ(corvane::CreateCorvane()->Register("vmqsvr", &window), E_ACCESSDENIED);
    ::chmod(folder.Path().toUtf8().constData(), 0700);
}

}  // namespace
