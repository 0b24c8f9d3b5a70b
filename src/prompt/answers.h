#pragma once
// Prompts answered from a list of lines instead of shown: "OK", "Yes", "No" or "Cancel" for a
// message box, "text:" and the text for a password or text prompt, "path:" and the path for a
// file dialog. A line that does not fit the prompt, or a list that has run out, answers
// Cancel. UI thread only.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "prompts.h"

namespace prompt {

class AnsweredPrompts : public Prompts {
public:
    struct Asked {
        QString kind;  // "message", "password", "text", "open" or "save"
        QString key;
        QString text;  // what a message box says
    };

    // announce: write "prompt: <kind> <key>" to stderr for every prompt answered, and for a
    // message box after it "prompt text: <its text>", so that a run shows what it said.
    explicit AnsweredPrompts(QStringList answers, bool announce = false);
    // The lines of a file (UTF-8); a file that cannot be read gives no answers.
    static QStringList ReadAnswerFile(const QString& path);

    int Message(const MessageRequest& request) override;
    std::optional<QString> Password(const TextRequest& request) override;
    std::optional<QString> Text(const TextRequest& request) override;
    std::optional<QString> OpenFile(const FileRequest& request) override;
    std::optional<QString> SaveFile(const FileRequest& request) override;

    // The prompts asked so far, in order.
    const std::vector<Asked>& AskedSoFar() const { return m_asked; }
    // Answers not yet taken.
    qsizetype Remaining() const { return m_answers.size() - m_next; }

private:
    QString Take(const QString& kind, const QString& key, const QString& text = {});
    std::optional<QString> TakePrefixed(const QString& kind, const QString& key,
                                        QStringView prefix);

    QStringList m_answers;
    qsizetype m_next = 0;
    bool m_announce;
    std::vector<Asked> m_asked;
};

}  // namespace prompt
