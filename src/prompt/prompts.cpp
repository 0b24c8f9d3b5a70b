/*
 * Decides who answers a prompt and passes it on. Callers ask Current(), whose forwarding object
 * fills in a missing message caption and then calls Chosen() for each prompt anew, so a change of
 * prompts takes effect even for callers that kept the reference. The choice rests on plain
 * pointers in this namespace, used without a lock because the UI thread alone may touch them.
 */
#include "prompts.h"

#include <memory>

#include "answers.h"
#include "trace.h"

namespace prompt {
namespace {

// No window can be shown (no program prompts set): everything is cancelled.
class NoPrompts : public Prompts {
public:
    int Message(const MessageRequest& r) override {
        Refuse("message", KeyOf(r));
        return kIdCancel;
    }
    std::optional<QString> Password(const TextRequest& r) override {
        return Refuse("password", KeyOf(r));
    }
    std::optional<QString> Text(const TextRequest& r) override { return Refuse("text", KeyOf(r)); }
    std::optional<QString> OpenFile(const FileRequest& r) override {
        return Refuse("open", KeyOf(r));
    }
    std::optional<QString> SaveFile(const FileRequest& r) override {
        return Refuse("save", KeyOf(r));
    }

private:
    // The shared way out for every kind of prompt: it leaves a trace with the key and returns
    // nullopt, which Message replaces with kIdCancel.
    static std::optional<QString> Refuse(const char* kind, const QString& key) {
        platform::Trace(QStringLiteral("prompt %1 %2: nothing to show it, cancelled")
                            .arg(QLatin1String(kind), key));
        return std::nullopt;
    }
};

// Neither pointer owns its object: whoever sets one must keep the prompts alive for as long as it
// is set.
Prompts* g_scoped = nullptr;
Prompts* g_program = nullptr;
QString g_title;

// Null when the variable is unset or empty. The variable is read at the first call, so setting it
// later changes nothing. A named file that cannot be read still gives an object, with no answers,
// so prompts are cancelled rather than shown as windows.
Prompts* FileAnswers() {
    // Read once: the answers are one sequence for the whole run.
    static const std::unique_ptr<AnsweredPrompts> answers =
        []() -> std::unique_ptr<AnsweredPrompts> {
        const QString file = qEnvironmentVariable("PCVESTRA_ANSWERS");
        if (file.isEmpty()) return nullptr;
        return std::make_unique<AnsweredPrompts>(AnsweredPrompts::ReadAnswerFile(file), true);
    }();
    return answers.get();
}

QString FirstLine(const QString& text) {
    return text.section(u'\n', 0, 0).trimmed();
}

// The order is the rule: a scope hides the answer file, so FileAnswers is not called and none of
// its lines are used up while a scope is in force.
Prompts& Chosen() {
    if (g_scoped) return *g_scoped;
    if (Prompts* answers = FileAnswers()) return *answers;
    if (g_program) return *g_program;
    static NoPrompts none;
    return none;
}

// Hands every prompt to the chosen prompts, a message box without a caption captioned with the
// application title.
class TitledPrompts : public ForwardingPrompts {
public:
    int Message(const MessageRequest& r) override {
        if (!r.caption.isEmpty() || g_title.isEmpty()) return Chosen().Message(r);
        MessageRequest titled = r;
        // The key is fixed before the caption is filled in. A box with the text "Saved.\nRestart?"
        // and no caption has the key "Saved."; computed after the next line, it would be the
        // application title for every such box.
        titled.key = KeyOf(r);
        titled.caption = g_title;
        return Chosen().Message(titled);
    }

protected:
    // The other four kinds of prompt come through here with their requests unchanged.
    Prompts& Next() override { return Chosen(); }
};

}  // namespace

Prompts& Current() {
    static TitledPrompts titled;
    return titled;
}

void SetApplicationTitle(const QString& title) {
    g_title = title;
}

// For 1 and 120 the text reads "1에서 120 사이의 정수를 입력하십시오."
MessageRequest RangeMessage(long long low, long long high, const QString& key) {
    return {.text = QStringLiteral("%1에서 %2 사이의 정수를 입력하십시오.").arg(low).arg(high),
            .type = kMbOk | kMbIconExclamation,
            .key = key};
}

MessageRequest UnsignedNumberMessage(const QString& key) {
    return {.text = QStringLiteral("양의 정수를 입력하십시오."),
            .type = kMbOk | kMbIconExclamation,
            .key = key};
}

void SetProgramPrompts(Prompts* prompts) {
    g_program = prompts;
}

// Each scope remembers the one before it and its destructor puts that one back, so scopes must end
// in the reverse order of their start. With A outside and B inside, the end of B restores A and
// the end of A restores null.
ScopedPrompts::ScopedPrompts(Prompts& prompts) : m_previous(g_scoped) {
    g_scoped = &prompts;
}

ScopedPrompts::~ScopedPrompts() {
    g_scoped = m_previous;
}

// An explicit key wins, then the caption, then the first line of the text, trimmed.
QString KeyOf(const MessageRequest& r) {
    if (!r.key.isEmpty()) return r.key;
    return r.caption.isEmpty() ? FirstLine(r.text) : r.caption;
}

QString KeyOf(const TextRequest& r) {
    if (!r.key.isEmpty()) return r.key;
    return r.title.isEmpty() ? FirstLine(r.label) : r.title;
}

// A file request has no text to fall back on: with neither key nor title the result is empty.
QString KeyOf(const FileRequest& r) {
    return r.key.isEmpty() ? r.title : r.key;
}

}  // namespace prompt
