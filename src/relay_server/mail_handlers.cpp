/*
 * Carries out parsed texts: forwards them, names connections and answers keep-alives, reaching the
 * server and the queue through the shared context. Registration and forwarding depend on each
 * other: the first stores the connection's name and switches relay mode on, the second finds its
 * receivers by that name. A client's text runs under that client's receive lock, so a reply
 * through Send2 takes the send lock second, as the server's lock order demands.
 */
#include "mail_handlers.h"

#include "ascii_case.h"
#include "debug_log.h"
#include "delivery_queue.h"
#include "iocp_server.h"
#include "relay_settings.h"
#include "trace.h"

namespace {

constexpr const char16_t* kRelayName = u"#relay";

template <class T>
std::unique_ptr<CMail> CloneOf(const T& prototype) {
    auto copy = std::make_unique<T>();
    copy->SetContext(prototype.Context());
    return copy;
}

CDebugLog* Log() {
    return CDebugLog::GetInstance();
}

}  // namespace

// Splitting an empty list gives one empty entry, so without the first check an empty address would
// match an empty setting. Entries are not trimmed: a blank after a semicolon keeps that entry from
// matching.
bool IsRelayObserverAllowed(const QString& relayAllow, const QString& peerAddress) {
    if (peerAddress.isEmpty()) return false;
    const QStringList entries = relayAllow.split(u';');
    return entries.contains(peerAddress, Qt::CaseSensitive);
}

std::unique_ptr<CMail> CFwMail::Clone() const {
    return CloneOf(*this);
}
std::unique_ptr<CMail> CRegMail::Clone() const {
    return CloneOf(*this);
}
std::unique_ptr<CMail> CReconnMail::Clone() const {
    return CloneOf(*this);
}
std::unique_ptr<CMail> CPingPongMail::Clone() const {
    return CloneOf(*this);
}

// The client pointer alone picks the direction. In a client's text f3 is not used for routing, so
// "*" there reaches no other client.
void CFwMail::Run(ClientContext* client) {
    if (m_context == nullptr) return;
    if (client != nullptr) {
        // A client's text for an application on the server PC.
        if (m_context->queue == nullptr) return;
        auto item = std::make_unique<QueueItem>();
        if (item->SetText(m_strTargetApp, m_strBody) != 0) {
            // A longer name could reach another registration if cut: the message is dropped.
            Log()->Write(
                u"[CFwMail]\t##Target App Name Too Long##\t[Client(%s)`s App(%s) ==> "
                u"Server`s App(%s)]\t[%s]",
                m_strSourceMachine, m_strSourceApp, m_strTargetApp, m_strBody);
            return;
        }
        if (!m_context->queue->Push(std::move(item))) {
            Log()->Write(
                u"[CFwMail]\t##Push VMQ Msg Failed##\t[Client(%s)`s App(%s) ==> "
                u"Server`s App(%s)]\t[%s]",
                m_strSourceMachine, m_strSourceApp, m_strTargetApp, m_strBody);
            platform::Trace(QString::fromUtf16(u"Queue에다 집어넣는 도중에 오류발생"));
        }
        Log()->Write(u"[CFwMail]\t[Client(%s)`s App(%s) => Server`s App(%s)]\t[%s]",
                     m_strSourceMachine, m_strSourceApp, m_strTargetApp, m_strBody);
        return;
    }

    // A local application's text for clients.
    CIOCPServer* server = m_context->server;
    if (server == nullptr) return;
    if (server->m_bRelayMode.load() == 1 && server->ClientCount() > 0) {
        server->ForEachClient([&](ClientContext* c) {
            if (!c->NameEquals(kRelayName, Qt::CaseInsensitive)) return;
            platform::Trace("#relay");
            server->Send2(c, m_strBody);
            Log()->Write(u"[CFwMail#relay]\t[Server`s App(%s) => Client(%s)`s App(%s)]\t[%s]",
                         m_strSourceApp, m_strTargetMachine, m_strTargetApp, m_strBody);
        });
    }
    if (m_strTargetMachine == u"*") {
        // The callback runs on several threads at once: it only reads this handler's fields, and
        // its reference captures stay valid because the call returns after the last callback.
        server->ForEachClientInParallel([&](ClientContext* c) {
            server->Send2(c, m_strBody);
            Log()->Write(u"[CFwMail]\t[Server`s App(%s) => Client(%s)`s App(%s)]\t[%s]",
                         m_strSourceApp, m_strTargetMachine, m_strTargetApp, m_strBody);
        });
        return;
    }
    platform::Trace(m_strTargetMachine);
    // Send1 reports no result: for an unknown name it drops the text with a trace, and the log
    // line below is written all the same.
    server->Send1(m_strTargetMachine, m_strBody);
    Log()->Write(u"[CFwMail]\t[Server`s App(%s) => Client(%s)`s App(%s)]\t[%s]", m_strSourceApp,
                 m_strTargetMachine, m_strTargetApp, m_strBody);
}

void CRegMail::Run(ClientContext* client) {
    if (client == nullptr) {
        Log()->Write(u"[CRegMail]\tInvalid Parameter.");
        platform::Trace(QString::fromUtf16(u"CRegMail에 잘못된 파라미터 전달됨."));
        return;
    }
    m_pClient = client;
    const bool observer = EqualsIgnoringAsciiCase(m_strBody, kRelayName);
    if (observer) {
        // Only listed addresses may watch every message of the local applications.
        if (m_context == nullptr) return;
        // Only the part of the key before its first underscore is compared: "a" for a key "a_b".
        const QString peer = client->Key().section(u'_', 0, 0);
        // Must come before the name is stored: CFwMail picks observers by name alone, so a refused
        // connection that kept the name would still get the copies. It gets no answer either.
        if (!IsRelayObserverAllowed(ReadRelayAllow(m_context->programFolder), peer)) return;
    }
    client->SetRegisteredName(m_strBody);
    if (m_context == nullptr || m_context->server == nullptr) return;
    // No handler here sets this back; once the observers are gone, the forwarding loop just finds
    // no match.
    if (observer) m_context->server->m_bRelayMode = 1;
    Log()->Write(u"[CRegMail]\t[Client(%s)`s App(%s) => Server`s App(%s)]\t[%s]",
                 m_strSourceMachine, m_strSourceApp, m_strTargetApp, m_strBody);
    m_context->server->Send2(client, QStringLiteral("client connect success"));
}

void CReconnMail::Run(ClientContext* client) {
    if (client != nullptr) Log()->Write(u"[CReconnMail]\tRun");
}

void CPingPongMail::Run(ClientContext* client) {
    if (client == nullptr) {
        Log()->Write(u"[CPingPongMail]\tInvaild parmeter");
        return;
    }
    m_pClient = client;
    if (m_context == nullptr || m_context->server == nullptr) return;
    const QString answer = QString::fromUtf16(kAnswer);
    Log()->Write(u"[CPingPongMail]\t[Client(%s)`s App(%s) => Server`s App(%s)]\t[%s]",
                 m_strSourceMachine, m_strSourceApp, m_strTargetApp, m_strBody);
    platform::Trace(answer);
    m_context->server->Send2(client, answer);
    // Source and target change places here, since the relay is now the sender.
    Log()->Write(u"[CPingPongMail]\t[Server`s App(%s) => Client(%s)`s App(%s)]\t[%s]",
                 m_strTargetApp, m_strSourceMachine, m_strSourceApp, answer);
}
