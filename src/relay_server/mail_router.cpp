/*
 * Turns a text such as CMD(a,b,c,d)body into a handler ready to run, or null. RegisterHandlers
 * first fills a table that maps command words to prototype handlers. Parse then cuts the text at
 * its brackets, compares the fourth field with the queue name, and clones either the default
 * handler or the prototype of the matching slot. Only the clone is filled, so the shared
 * prototypes stay unchanged between messages.
 */
#include "mail_router.h"

#include <algorithm>

#include "ascii_case.h"
#include "mail_handlers.h"
#include "parse_it.h"
#include "relay_settings.h"

CMailRouter::CMailRouter() : CMailRouter(RelayProgramFolder()) {}

CMailRouter::CMailRouter(const QString& programFolder)
    : m_queueName(ReadRouterQueueName(programFolder)) {}

CMailRouter::~CMailRouter() = default;

void CMailRouter::RegisterHandlers(const RelayContext* context) {
    m_pDefault = std::make_unique<CFwMail>();
    m_pDefault->SetContext(context);
    // AddSlot takes each handler into the handler list the first time it sees it.
    CMail* reg = new CRegMail;
    CMail* reconn = new CReconnMail;
    CMail* ping = new CPingPongMail;
    for (CMail* h : {reg, reconn, ping}) h->SetContext(context);
    AddSlot(reg, "CNT_REGCLIENT");
    AddSlot(reg, "CNT_REGCLIENT2");
    AddSlot(reconn, "CNT_ERROR");
    AddSlot(ping, "PINGPONG");
}

void CMailRouter::AddSlot(CMail* handler, const char* command) {
    auto slot = std::make_unique<CMailSlot>();
    slot->handler = handler;
    slot->command = QString::fromUtf8(command);
    m_slots.push_back(std::move(slot));
    // One handler may serve several commands, as reg does for two. A second unique_ptr to the same
    // pointer would delete it twice.
    const bool known = std::any_of(m_handlers.begin(), m_handlers.end(),
                                   [&](const auto& h) { return h.get() == handler; });
    if (!known) m_handlers.emplace_back(handler);
}

std::unique_ptr<CMail> CMailRouter::Parse(const QString& text) const {
    const qsizetype open = text.indexOf(u'(');
    if (open < 0) return nullptr;
    const QString command = text.left(open);

    // The field list ends at the first ")" that follows at least three commas, or at the end.
    qsizetype i = open + 1;
    int commas = 0;
    qsizetype close = -1;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        // In CMD(a(1),b,c,d)x the first ")" comes at zero commas and is passed over; the one after
        // d comes at three and ends the list, leaving the body x.
        if (c == u')' && commas >= 3) {
            close = i;
            break;
        }
        if (c == u',') ++commas;
    }
    const QStringView fieldList =
        QStringView(text).mid(open + 1, (close < 0 ? text.size() : close) - (open + 1));
    const QString body = close < 0 ? QString() : text.mid(close + 1);

    QString targetApp;
    {
        CParseIt parser;
        parser.Parse(fieldList, u",");
        // With any other count targetApp stays empty, and an empty name does not match a queue
        // name that is set.
        if (parser.GetCount() == 4) parser.GetCString(4, targetApp);
    }

    if (!EqualsIgnoringAsciiCase(targetApp, m_queueName)) {
        if (!m_pDefault) return nullptr;
        std::unique_ptr<CMail> mail = m_pDefault->Clone();
        // The forwarding handler gets the whole text, while the relay's own handlers below get
        // only the body.
        if (!mail->Init(command, fieldList, text)) return nullptr;
        return mail;
    }
    for (const auto& slot : m_slots) {
        if (EqualsIgnoringAsciiCase(slot->command, command)) {
            std::unique_ptr<CMail> mail = slot->handler->Clone();
            if (!mail->Init(command, fieldList, body)) return nullptr;
            return mail;
        }
    }
    return nullptr;
}
