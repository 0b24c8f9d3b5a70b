/*
 * Answers prompts from a list of lines, one line for each prompt in the order they are asked.
 * Every request goes through Take, which logs it, announces it if wanted and moves m_next on by
 * one; the callers then turn the line into a button id or a text. A line is used up even when it
 * does not fit its prompt, so the list has to follow the exact order of the run's prompts.
 */
#include "answers.h"

#include <unistd.h>

#include <QFile>
#include <cerrno>

namespace prompt {
namespace {

// Line breaks in the text become blanks, so each announcement stays on one line of stderr. The
// write is repeated when a signal interrupts it before any byte has gone out.
void Announce(const QString& prefix, const QString& text) {
    QString line = prefix + text;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    const QByteArray bytes = line.toUtf8() + '\n';
    ssize_t n;
    do {
        n = ::write(STDERR_FILENO, bytes.constData(), std::size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
}

}  // namespace

AnsweredPrompts::AnsweredPrompts(QStringList answers, bool announce)
    : m_answers(std::move(answers)), m_announce(announce) {}

QStringList AnsweredPrompts::ReadAnswerFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // For "OK\r\ntext:a\n" the split gives "OK\r", "text:a" and an empty piece, which end up as
    // "OK" and "text:a". A blank line in the middle stays and counts as an answer.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The line end of the last answer does not start another one.
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
    for (QString& line : lines) {
        if (line.endsWith(u'\r')) line.chop(1);
    }
    return lines;
}

// The prompt is recorded before an answer is looked for, so AskedSoFar also shows those that met
// an exhausted list. In that case m_next stays put and Remaining stays 0.
QString AnsweredPrompts::Take(const QString& kind, const QString& key, const QString& text) {
    m_asked.push_back({kind, key, text});
    if (m_announce) {
        Announce(QStringLiteral("prompt: "), kind + u' ' + key);
        if (kind == u"message") Announce(QStringLiteral("prompt text: "), text);
    }
    if (m_next >= m_answers.size()) return QStringLiteral("Cancel");
    return m_answers[m_next++];
}

std::optional<QString> AnsweredPrompts::TakePrefixed(const QString& kind, const QString& key,
                                                     QStringView prefix) {
    const QString answer = Take(kind, key);
    // The prefix must match exactly, case included, and what follows is kept untrimmed. "text:"
    // alone is an accepted empty text, which differs from nullopt, the answer for a cancelled
    // prompt.
    if (!answer.startsWith(prefix)) return std::nullopt;
    return answer.mid(prefix.size());
}

int AnsweredPrompts::Message(const MessageRequest& request) {
    // Blanks around the word and its case do not matter: " yes " gives kIdYes. A word outside the
    // table, such as "Retry", falls through to kIdCancel.
    const QString answer = Take(QStringLiteral("message"), KeyOf(request), request.text).trimmed();
    static const struct {
        const char16_t* name;
        int id;
    } buttons[] = {{u"OK", kIdOk}, {u"Yes", kIdYes}, {u"No", kIdNo}, {u"Cancel", kIdCancel}};
    for (const auto& b : buttons) {
        if (answer.compare(QStringView(b.name), Qt::CaseInsensitive) == 0) return b.id;
    }
    return kIdCancel;
}

std::optional<QString> AnsweredPrompts::Password(const TextRequest& request) {
    return TakePrefixed(QStringLiteral("password"), KeyOf(request), u"text:");
}

std::optional<QString> AnsweredPrompts::Text(const TextRequest& request) {
    return TakePrefixed(QStringLiteral("text"), KeyOf(request), u"text:");
}

std::optional<QString> AnsweredPrompts::OpenFile(const FileRequest& request) {
    return TakePrefixed(QStringLiteral("open"), KeyOf(request), u"path:");
}

std::optional<QString> AnsweredPrompts::SaveFile(const FileRequest& request) {
    return TakePrefixed(QStringLiteral("save"), KeyOf(request), u"path:");
}

}  // namespace prompt
