/*
 * Checks how a text of the form command(f1,f2,f3,f4)body becomes a message object. The fourth
 * field decides first: if it equals the router's queue name, the command selects the handler type,
 * and an unknown command yields null. Any other target yields a forwarding object that carries the
 * whole text. Each test builds a router over its own temporary folder, so the settings file has to
 * be written before the router is made. The relay allow list is tested apart, as a plain function.
 */
#include <gtest/gtest.h>

#include "mail_handlers.h"
#include "mail_router.h"
#include "temp_folder.h"

namespace {

enum class Kind { kNone, kFw, kReg, kReconn, kPing };

// Null and an object of some other type both give kNone, so a row that expects kNone does not tell
// the two apart.
Kind KindOf(const CMail* m) {
    if (m == nullptr) return Kind::kNone;
    if (dynamic_cast<const CFwMail*>(m)) return Kind::kFw;
    if (dynamic_cast<const CRegMail*>(m)) return Kind::kReg;
    if (dynamic_cast<const CReconnMail*>(m)) return Kind::kReconn;
    if (dynamic_cast<const CPingPongMail*>(m)) return Kind::kPing;
    return Kind::kNone;
}

struct RouterFixture {
    explicit RouterFixture(const QByteArray& ini = {}) {
        // With no text given, no file is written and the router runs on its default queue name.
        if (!ini.isEmpty()) folder.Write("VMQServer.ini", ini);
        router = std::make_unique<CMailRouter>(folder.Path());
        router->RegisterHandlers(&context);
    }
    TempFolder folder;
    RelayContext context;
    // Declared last and so destroyed first, while the context handed to RegisterHandlers still
    // exists.
    std::unique_ptr<CMailRouter> router;
};

TEST(MailRouterTest, RoutesTextsToTheirHandlers) {
    RouterFixture f;
    // Rows that expect kNone leave the rest empty, as there is no object to compare. In
    // "CNT_ERROR(a,b)c,d,vmqsvr)tail" the commas end "a", "b)c" and "d"; the first ")" after the
    // third comma ends "vmqsvr", and "tail" is the body.
    struct Case {
        const char* text;
        Kind kind;
        const char* command = "";
        const char* f1 = "";
        const char* f2 = "";
        const char* f3 = "";
        const char* f4 = "";
        const char* body = "";  // for CFwMail the whole text
    } cases[] = {
        {"PINGPONG(?,?,?,vmqsvr)", Kind::kPing, "PINGPONG", "?", "?", "?", "vmqsvr", ""},
        {"PingPong(?,?,?,VmqSvr)", Kind::kPing, "PingPong", "?", "?", "?", "VmqSvr", ""},
        {"CNT_REGCLIENT2(pc,a,?,vmqsvr)ABCD", Kind::kReg, "CNT_REGCLIENT2", "pc", "a", "?",
         "vmqsvr", "ABCD"},
        {"CNT_REGCLIENT(pc,a,?,vmqsvr)ABCD", Kind::kReg, "CNT_REGCLIENT", "pc", "a", "?", "vmqsvr",
         "ABCD"},
        {"CNT_REGCLIENT3(pc,a,?,vmqsvr)ABCD", Kind::kNone},
        {"UNKNOWN(pc,a,?,vmqsvr)x", Kind::kNone},
        {"MSG(pc,app,*,other)hello", Kind::kFw, "MSG", "pc", "app", "*", "other",
         "MSG(pc,app,*,other)hello"},
        // A ")" before the third comma belongs to the field list.
        {"CNT_ERROR(a,b)c,d,vmqsvr)tail", Kind::kReconn, "CNT_ERROR", "a", "b)c", "d", "vmqsvr",
         "tail"},
        {"PINGPONG(a,b,c,d,vmqsvr)x", Kind::kNone},  // five fields
        {"PINGPONG(a,b,vmqsvr)x", Kind::kNone},      // three fields
        {"PINGPONG(?,?,?,vmqsvr", Kind::kPing, "PINGPONG", "?", "?", "?", "vmqsvr", ""},
        {"CNT_REGCLIENT(pc,a,?,vmqsvr)(x),y", Kind::kReg, "CNT_REGCLIENT", "pc", "a", "?", "vmqsvr",
         "(x),y"},
        {"PINGPONG(?,?,?, vmqsvr)", Kind::kFw, "PINGPONG", "?", "?", "?", " vmqsvr",
         "PINGPONG(?,?,?, vmqsvr)"},
        {"(?,?,?,vmqsvr)", Kind::kNone},
        {"(?,?,?,app)x", Kind::kFw, "", "?", "?", "?", "app", "(?,?,?,app)x"},
        {"X(,,,)", Kind::kFw, "X", "", "", "", "", "X(,,,)"},
        {"no parenthesis", Kind::kNone},
        // Only ASCII letters fold: "ſ" is not "s", so this is a text for another application.
        {"PINGPONG(?,?,?,vmqſvr)", Kind::kFw, "PINGPONG", "?", "?", "?", "vmqſvr",
         "PINGPONG(?,?,?,vmqſvr)"},
        {"pıngpong(?,?,?,vmqsvr)", Kind::kNone},  // dotless i is no "i"
    };
    for (const Case& c : cases) {
        std::unique_ptr<CMail> m = f.router->Parse(QString::fromUtf8(c.text));
        ASSERT_EQ(KindOf(m.get()), c.kind) << c.text;
        if (!m) continue;
        EXPECT_EQ(m->m_strCommand, c.command) << c.text;
        EXPECT_EQ(m->m_strSourceMachine, c.f1) << c.text;
        EXPECT_EQ(m->m_strSourceApp, c.f2) << c.text;
        EXPECT_EQ(m->m_strTargetMachine, c.f3) << c.text;
        EXPECT_EQ(m->m_strTargetApp, c.f4) << c.text;
        EXPECT_EQ(m->m_strBody, c.body) << c.text;
    }
}

TEST(MailRouterTest, TheQueueNameComesFromTheSettings) {
    RouterFixture f("[SETUP]\nVMQNAME=relay2\n");
    EXPECT_EQ(f.router->QueueName(), "relay2");
    EXPECT_EQ(KindOf(f.router->Parse("PINGPONG(?,?,?,relay2)").get()), Kind::kPing);
    // The configured name replaces the default instead of adding to it, so the old name is now
    // just another application, even for a known command.
    auto forwarded = f.router->Parse("PINGPONG(?,?,?,vmqsvr)");
    ASSERT_EQ(KindOf(forwarded.get()), Kind::kFw);
    EXPECT_EQ(forwarded->m_strTargetApp, "vmqsvr");
}

TEST(MailRouterTest, EachMessageGetsItsOwnHandler) {
    RouterFixture f;
    auto a = f.router->Parse("PINGPONG(one,?,?,vmqsvr)");
    auto b = f.router->Parse("PINGPONG(two,?,?,vmqsvr)");
    ASSERT_TRUE(a && b);
    // Both objects are alive here, so different addresses do mean different objects. The fields
    // are read after the second parse to show that it did not overwrite the first result.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->m_strSourceMachine, "one");
    EXPECT_EQ(b->m_strSourceMachine, "two");
}

TEST(MailRouterTest, RelayAllowListsAddressesAsText) {
    struct Case {
        const char* allow;
        const char* peer;
        bool allowed;
    } cases[] = {
        {"", "127.0.0.1", false},
        {"127.0.0.1", "127.0.0.1", true},
        {"10.0.0.1;127.0.0.1", "127.0.0.1", true},
        {"10.0.0.1; 127.0.0.1", "127.0.0.1", false},  // no trimming
        {"127.0.0.11", "127.0.0.1", false},
        {"127.0.0.1;", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsRelayObserverAllowed(c.allow, c.peer), c.allowed) << c.allow << " / " << c.peer;
    }
}

}  // namespace
