#pragma once
// The prompts as windows: Qt's message box, input and file dialogs and a password dialog.

#include "prompts.h"

namespace prompt {

class WidgetPrompts : public Prompts {
public:
    int Message(const MessageRequest& request) override;
    std::optional<QString> Password(const TextRequest& request) override;
    std::optional<QString> Text(const TextRequest& request) override;
    std::optional<QString> OpenFile(const FileRequest& request) override;
    std::optional<QString> SaveFile(const FileRequest& request) override;
};

// Makes WidgetPrompts the program's own prompts (SetProgramPrompts). Call once in main, after
// the application object exists, on the UI thread.
void InstallWidgetPrompts();

}  // namespace prompt
