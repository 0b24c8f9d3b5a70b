#pragma once
// Every modal prompt of the programs (message box, password, text input, file dialog) goes
// through this one interface, so that tests answer it in-process and end-to-end runs answer it
// from the file named by PCVESTRA_ANSWERS. An answer is only what the user would have typed or
// pressed: whatever checks the answer (a password, say) still does so.
//
// The prompts are modal and belong to the UI thread: every function here is for the UI thread
// only.

#include <QString>
#include <optional>

namespace prompt {

// Buttons as the Windows message box reports them.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdAbort = 3;
inline constexpr int kIdRetry = 4;
inline constexpr int kIdIgnore = 5;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Message-box types: the low four bits choose the buttons, the next four the icon, the next
// four the default button.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbAbortRetryIgnore = 0x2;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbRetryCancel = 0x5;
inline constexpr unsigned kMbIconStop = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconExclamation = 0x30;
inline constexpr unsigned kMbIconInformation = 0x40;

// `key` names the prompt on the line an answered prompt writes to stderr: a text id, or a
// short name of the prompt. Empty: the caption or title, else the first line of the text.
struct MessageRequest {
    QString text{};
    QString caption{};  // empty: the application title, else the program's name
    unsigned type = kMbOk;
    QString key{};
};

struct TextRequest {
    QString title{};
    QString label{};
    QString initial{};  // not used for passwords
    int maxLength = 0;  // UTF-16 units the field takes; 0: no limit
    QString key{};
};

struct FileRequest {
    QString title{};
    // Filter in the framework's form: "Packages (*.xvs)|*.xvs|All files (*.*)|*.*||".
    QString filter{};
    QString defaultExtension{};  // without the dot; added to a name typed without one
    QString initialName{};       // a file name or a full path
    QString key{};
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // The button pressed (kIdOk ... kIdNo).
    virtual int Message(const MessageRequest& request) = 0;
    // The text entered; nullopt when cancelled.
    virtual std::optional<QString> Password(const TextRequest& request) = 0;
    virtual std::optional<QString> Text(const TextRequest& request) = 0;
    // The chosen path; nullopt when cancelled. A save dialog has asked before replacing.
    virtual std::optional<QString> OpenFile(const FileRequest& request) = 0;
    virtual std::optional<QString> SaveFile(const FileRequest& request) = 0;
};

// Prompts that hand every prompt on to Next(); a subclass overrides what it changes.
class ForwardingPrompts : public Prompts {
public:
    int Message(const MessageRequest& r) override { return Next().Message(r); }
    std::optional<QString> Password(const TextRequest& r) override { return Next().Password(r); }
    std::optional<QString> Text(const TextRequest& r) override { return Next().Text(r); }
    std::optional<QString> OpenFile(const FileRequest& r) override { return Next().OpenFile(r); }
    std::optional<QString> SaveFile(const FileRequest& r) override { return Next().SaveFile(r); }

protected:
    virtual Prompts& Next() = 0;
};

// The prompts in force: a ScopedPrompts of a test when one lives; else, when PCVESTRA_ANSWERS
// names a file, that file's answers; else the program's own (SetProgramPrompts); else none
// that can be shown, so that every prompt answers Cancel.
Prompts& Current();

// The program's own prompts (the windows of vx_prompt), for the life of the program. Null
// removes them.
void SetProgramPrompts(Prompts* prompts);

// The application title: the caption of every message box that names none, set once by a
// program at its start (empty: none, and such a box shows the program's name). The prompts in
// force see the caption filled in, under the key the box had without it.
void SetApplicationTitle(const QString& title);

// The framework's own messages when a field's value fails its check: a number outside
// [low, high], and a text that is no unsigned number. No caption: the application title.
MessageRequest RangeMessage(long long low, long long high, const QString& key);
MessageRequest UnsignedNumberMessage(const QString& key);

// Puts prompts in force for its own life (tests). Scopes nest.
class ScopedPrompts {
public:
    explicit ScopedPrompts(Prompts& prompts);
    ~ScopedPrompts();
    ScopedPrompts(const ScopedPrompts&) = delete;
    ScopedPrompts& operator=(const ScopedPrompts&) = delete;

private:
    Prompts* m_previous;
};

// The key of a prompt as its stderr line names it (see the requests above).
QString KeyOf(const MessageRequest& request);
QString KeyOf(const TextRequest& request);
QString KeyOf(const FileRequest& request);

}  // namespace prompt
