#pragma once
// For tests: answered prompts that also keep each message box's caption as "<key>: <caption>"
// (empty: no caption, and none from the application title either) and its text.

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
