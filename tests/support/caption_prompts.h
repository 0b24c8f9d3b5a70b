#pragma once
// For tests: answered prompts that also keep each message box's caption as "<key>: <caption>"
// (an empty caption stands for the executable's name) and its text.

#include <QStringList>

#include "answers.h"

class CaptionPrompts : public prompt::AnsweredPrompts {
public:
    using prompt::AnsweredPrompts::AnsweredPrompts;
    int Message(const prompt::MessageRequest& request) override {
        captions << prompt::KeyOf(request) + QStringLiteral(": ") + request.caption;
        texts << request.text;
        return prompt::AnsweredPrompts::Message(request);
    }
    QStringList captions;
    QStringList texts;
};
