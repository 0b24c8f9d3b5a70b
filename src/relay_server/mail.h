#pragma once
// A text message as the relay reads it: COMMAND "(" f1 "," f2 "," f3 "," f4 ")" body. CMail is
// the base of the relay's handlers; each message gets its own handler object, so that Parse and
// Run of one message never share fields with another thread's message.

#include <QString>
#include <memory>

struct ClientContext;
class CIOCPServer;
class DeliveryQueue;

// What the handlers reach: the server (client map, sends, relay mode), the delivery queue for
// applications on the server PC, and the program folder with the settings.
struct RelayContext {
    CIOCPServer* server = nullptr;
    DeliveryQueue* queue = nullptr;
    QString programFolder;
};

class CMail {
public:
    virtual ~CMail() = default;

    // Takes the command word and the body; nonzero when the field list holds exactly four fields.
    int Init(const QString& command, QStringView fieldList, const QString& body);

    // With the client whose connection delivered the text (a worker, its receive lock held), or
    // with null for texts from local applications and the console (UI thread).
    virtual void Run(ClientContext* client) { (void)client; }

    // A fresh handler of the same kind, sharing the context, with empty fields.
    virtual std::unique_ptr<CMail> Clone() const = 0;

    void SetContext(const RelayContext* context) { m_context = context; }
    const RelayContext* Context() const { return m_context; }

    QString m_strSourceMachine;  // f1
    QString m_strSourceApp;      // f2
    QString m_strTargetMachine;  // f3
    QString m_strTargetApp;      // f4
    QString m_strCommand;
    QString m_strBody;

protected:
    const RelayContext* m_context = nullptr;
};

// Binds a command word to the prototype of its handler.
struct CMailSlot {
    CMail* handler = nullptr;  // not owned
    QString command;
};
