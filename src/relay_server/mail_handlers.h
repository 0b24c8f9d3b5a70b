#pragma once
// The relay's four handlers: forwarding, registration, keep-alive and error reports.

#include "mail.h"

// Forwards every message not addressed to the relay: from a client to the application named
// in f4 (through the delivery queue), from a local application to the client named in f3,
// to every client for "*", and in relay mode a copy to every "#relay" observer.
class CFwMail : public CMail {
public:
    void Run(ClientContext* client) override;
    std::unique_ptr<CMail> Clone() const override;
};

// "CNT_REGCLIENT" and "CNT_REGCLIENT2": names the connection, answers "client connect success".
class CRegMail : public CMail {
public:
    void Run(ClientContext* client) override;
    std::unique_ptr<CMail> Clone() const override;
    ClientContext* m_pClient = nullptr;
};

// "CNT_ERROR": logged only.
class CReconnMail : public CMail {
public:
    void Run(ClientContext* client) override;
    std::unique_ptr<CMail> Clone() const override;
    ClientContext* m_pClient = nullptr;
};

// "PINGPONG": the keep-alive answer.
class CPingPongMail : public CMail {
public:
    static constexpr const char16_t* kAnswer = u"PINGPONG(?,?,?,vmqcnt)2222";
    void Run(ClientContext* client) override;
    std::unique_ptr<CMail> Clone() const override;
    ClientContext* m_pClient = nullptr;
};

// Whether a peer address is listed in RELAYALLOW (entries separated by ";", compared as text).
bool IsRelayObserverAllowed(const QString& relayAllow, const QString& peerAddress);
