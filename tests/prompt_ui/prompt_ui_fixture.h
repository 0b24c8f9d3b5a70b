#pragma once
// The prompts as windows on Qt's offscreen platform, and a way to act on a modal window once
// it is up.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <functional>

#include "widget_prompts.h"

// Runs action on the modal window once it is up.
inline void WhenModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr) {
            WhenModal(action);
            return;
        }
        action(w);
    });
}

class WidgetPromptsTest : public ::testing::Test {
protected:
    bool m_offscreen = qputenv("QT_QPA_PLATFORM", "offscreen");
    int m_argc = 1;
    char m_name[16] = "prompt_ui_tests";
    char* m_argv[2] = {m_name, nullptr};
    QApplication m_app{m_argc, m_argv};
    prompt::WidgetPrompts m_prompts;
};
