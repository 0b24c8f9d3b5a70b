#pragma once
// A settings window of this process over a program folder of its own: the sample pages, the
// test page under the names a catalogue gives it, a recording stand-in for the protection
// switcher, and prompts answered from a list.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <utility>

#include "XVData.h"
#include "XVDialog.h"
#include "answered_prompts.h"
#include "answers.h"
#include "event_wait.h"
#include "grad_button_ex.h"
#include "ini_profile.h"
#include "prompts.h"
#include "qt_print.h"
#include "shipped_files.h"
#include "show_recorder.h"
#include "ui_fixture.h"
#include "window/main_layout.h"
#include "window/xvui_dlg.h"

// A catalogue section of the test page: factory CreateRecordingPage unless given.
inline QByteArray TestSection(const QByteArray& section, const QByteArray& name, int id,
                              const QByteArray& func = "CreateRecordingPage") {
    return "[" + section + "]\nNAME=" + name + "\nFUNC=" + func + "\nID=" + QByteArray::number(id) +
           "\nDESC=test\nDISABLE=0\n";
}

inline QByteArray TestCategory(const QByteArray& section, const QByteArray& name) {
    return "[" + section + "]\nLEVEL=MENU\nNAME=" + name + "\nCLASS=1\n";
}

// Prompts answered by `answers` that run `whileUp` once, while the first message box is up: what
// reaches the program then (a close request, a stop signal) comes inside the box's wait, as
// with a real box, which runs the event loop until it is answered.
class ActionAtFirstMessage : public prompt::ForwardingPrompts {
public:
    ActionAtFirstMessage(prompt::Prompts& answers, std::function<void()> whileUp)
        : m_answers(answers), m_whileUp(std::move(whileUp)) {}
    int Message(const prompt::MessageRequest& r) override {
        const int answer = m_answers.Message(r);
        if (auto action = std::exchange(m_whileUp, nullptr)) action();
        return answer;
    }

protected:
    prompt::Prompts& Next() override { return m_answers; }

private:
    prompt::Prompts& m_answers;
    std::function<void()> m_whileUp;
};

class XvuiWindowTest : public XvuiUiTest, protected AnsweredPromptsFixture {
protected:
    void SetUp() override {
        XvuiUiTest::SetUp();
        g_bSilentClose = 0;
        g_nRebootDelay = 15;
        QDir().mkpath(folder.Path() + "Except");
        // The switcher stand-in writes one line per argument.
        const QString switcher = folder.Write(
            "XVSwitch",
            "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$(dirname "
            "\"$0\")/switch.args\"\n");
        QFile::setPermissions(switcher, QFile::permissions(switcher) | QFileDevice::ExeOwner);
        Answer({});
    }
    void TearDown() override {
        window.reset();
        scope.reset();
        XvuiUiTest::TearDown();
    }

    // Copies the sample pages, the factory data file and the given catalogue (the sample one
    // when empty) into the program folder; the test page goes under each name in testPages.
    void Install(const QByteArray& catalog = {}, const QStringList& testPages = {}) {
        shipped::Copy({"XVSampleLock.dll", "XVSampleNote.dll", "XVOrg.dat"}, folder.Path());
        if (catalog.isEmpty()) {
            shipped::Copy({"XVDlg.ini"}, folder.Path());
        } else {
            folder.Write("XVDlg.ini", catalog);
        }
        for (const QString& name : testPages) QFile::copy(XVUI_TEST_PAGE, folder.Path() + name);
    }

    // Makes the window and lets its start timer build it.
    CXVUIDlg& Open(std::chrono::milliseconds pageWait = std::chrono::seconds(10)) {
        window = std::make_unique<CXVUIDlg>(xvui::ProgramFolders::InOneFolder(folder.Path()));
        window->pageWaitLimit = pageWait;
        QObject::connect(window.get(), &QDialog::finished, [this] { ended = true; });
        window->show();
        EXPECT_TRUE(WaitUntil([this] { return window->UiBuilt(); }));
        // The second maximise follows 100 ms after the build; a test acts after it.
        EXPECT_TRUE(WaitUntil([this] { return !window->IsTimerSet(xvui::TIMER_MAXIMIZE); }));
        return *window;
    }

    // Prompts answered from `lines`; while the first message box is up the window is closed, as
    // its close box or a stop signal closes it, and from then on its shows are counted.
    void CloseAtFirstMessage(const QStringList& lines) {
        scope.reset();
        answers = std::make_unique<prompt::AnsweredPrompts>(lines);
        atFirstMessage = std::make_unique<ActionAtFirstMessage>(*answers, [this] {
            window->close();
            shownSinceClose = std::make_unique<ShowRecorder>();
        });
        scope = std::make_unique<prompt::ScopedPrompts>(*atFirstMessage);
    }

    template <class T = QWidget>
    T* Child(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    CGradButtonEx* Button(const char* name) const { return Child<CGradButtonEx>(name); }

    // The page of a function's ID, or null.
    CXVDialog* PageOf(int id) const {
        for (const PageRecord& slot : window->Pages()) {
            if (slot.page && slot.page->GetID() == id) return slot.page;
        }
        return nullptr;
    }
    static QStringList Messages(const CXVDialog* page) {
        return page->property("messages").toStringList();
    }

    QString Disable(const QString& section) const {
        return platform::ini::ReadString(folder.Path() + "XVDlg.ini.temp", section, "DISABLE",
                                         "none");
    }
    QByteArray SwitchArgs() const { return folder.Read("switch.args"); }

    std::unique_ptr<CXVUIDlg> window;
    bool ended = false;
    std::unique_ptr<ActionAtFirstMessage> atFirstMessage;
    std::unique_ptr<ShowRecorder> shownSinceClose;
};

// One item of a data file, or nullopt.
inline std::optional<std::int32_t> ReadItem(const QString& path, int item) {
    if (!OpenXVData(path, OPEN_READ)) return std::nullopt;
    std::int32_t value = 0;
    const int read = GetXVData(item, 0, 1, 4, &value);
    CloseXVData();
    if (!read) return std::nullopt;
    return value;
}

// Writes a data file with the given 4-byte items.
inline bool WriteItems(const QString& path, std::initializer_list<std::pair<int, int>> items) {
    if (!OpenXVData(path, OPEN_CREATE)) return false;
    for (const auto& [item, value] : items) {
        const std::int32_t v = value;
        SetXVData(item, 0, 4, &v);
    }
    return CloseXVData() != 0;
}
