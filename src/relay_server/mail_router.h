#pragma once
// Splits a text message, decides whether it is for the relay itself (f4 equals the queue name,
// in any case) or to be forwarded, and hands back a handler filled with it.
//
// Threads: constructed and RegisterHandlers'd before the workers start; Parse is then safe on
// any thread (workers for client texts, the UI thread for local applications), since it only
// reads the tables and fills a fresh handler.

#include <QString>
#include <memory>
#include <vector>

#include "mail.h"

class CMailRouter {
public:
    CMailRouter();  // queue name from the relay's own folder
    explicit CMailRouter(const QString& programFolder);
    ~CMailRouter();
    CMailRouter(const CMailRouter&) = delete;
    CMailRouter& operator=(const CMailRouter&) = delete;

    // Creates the four handlers and the command table; once, before any Parse.
    void RegisterHandlers(const RelayContext* context);
    void AddSlot(CMail* handler, const char* command);

    // The filled handler for one message, or null when the text is not a message or is
    // addressed to the relay with a command word that has no slot.
    std::unique_ptr<CMail> Parse(const QString& text) const;

    const QString& QueueName() const { return m_queueName; }

private:
    std::unique_ptr<CMail> m_pDefault;  // CFwMail
    QString m_queueName;
    std::vector<std::unique_ptr<CMailSlot>> m_slots;
    std::vector<std::unique_ptr<CMail>> m_handlers;  // each distinct handler once
};
