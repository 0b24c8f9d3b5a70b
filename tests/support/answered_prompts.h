#pragma once
// For test fixtures: prompts answered in-process from a list, and what was asked so far as
// "<kind> <key>" lines.

#include <QStringList>
#include <memory>

#include "answers.h"
#include "prompts.h"

class AnsweredPromptsFixture {
protected:
    void Answer(const QStringList& lines) {
        scope.reset();
        answers = std::make_unique<prompt::AnsweredPrompts>(lines);
        scope = std::make_unique<prompt::ScopedPrompts>(*answers);
    }
    QStringList Asked() const {
        QStringList out;
        for (const auto& a : answers->AskedSoFar()) out << a.kind + u' ' + a.key;
        return out;
    }
    // The texts of the message boxes shown so far.
    QStringList Said() const {
        QStringList out;
        for (const auto& a : answers->AskedSoFar()) {
            if (a.kind == u"message") out << a.text;
        }
        return out;
    }

    std::unique_ptr<prompt::AnsweredPrompts> answers;
    std::unique_ptr<prompt::ScopedPrompts> scope;
};
