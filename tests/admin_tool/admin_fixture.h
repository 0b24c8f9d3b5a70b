#pragma once
// The administration tool's windows in this process on Qt's offscreen platform, each test with
// its own IPC folder and session folder, and a recording stand-in for the relay's registration.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QTreeView>
#include <memory>

#include "corvane.h"
#include "event_wait.h"
#include "local_app.h"
#include "prompts.h"
#include "registration.h"
#include "scoped_env.h"
#include "temp_folder.h"

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "admin_tool_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives for the whole test program
}

// The rows of a client list, each "column 0|column 1", top to bottom.
inline QStringList Rows(const QWidget* dialog) {
    QStringList rows;
    const auto* list = dialog->findChild<QAbstractItemView*>("clientList");
    if (!list) return {"no list"};
    const QAbstractItemModel* model = list->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        rows << model->index(i, 0).data().toString() + u'|' + model->index(i, 1).data().toString();
    }
    return rows;
}

inline QLineEdit* Edit(const QWidget* dialog, const char* name) {
    return dialog->findChild<QLineEdit*>(name);
}

// The texts delivered to a recording application, in order.
inline QStringList Texts(const LocalApp& app) {
    QStringList texts;
    for (const Variant& v : app.received) texts << (v.IsText() ? v.Text() : "<bytes>");
    return texts;
}

// Prompts that keep every message's text and press OK, and answer passwords with a set result.
class RecordingPrompts : public prompt::Prompts {
public:
    int Message(const prompt::MessageRequest& request) override {
        messages << request.text;
        return prompt::kIdOk;
    }
    std::optional<QString> Password(const prompt::TextRequest&) override {
        ++passwords;
        return password;
    }
    std::optional<QString> Text(const prompt::TextRequest&) override { return std::nullopt; }
    std::optional<QString> OpenFile(const prompt::FileRequest&) override { return std::nullopt; }
    std::optional<QString> SaveFile(const prompt::FileRequest&) override { return std::nullopt; }

    QStringList messages;
    int passwords = 0;
    std::optional<QString> password;
};

// Saves a picture of w for the README when VXTOOLS_PICTURES names a folder.
inline void SavePicture(QWidget* w, const char* file) {
    const QString folder = qEnvironmentVariable("VXTOOLS_PICTURES");
    const QImage shot = w->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    if (!folder.isEmpty()) {
        EXPECT_TRUE(shot.save(folder + "/" + file, "PNG"));
    }
}

class AdminToolTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureApplication(); }

    // A recording stand-in registered as name (the relay's "vmqsvr" unless told).
    LocalApp* StandIn(const QString& name = QStringLiteral("vmqsvr")) {
        standIns.push_back(std::make_unique<LocalApp>());
        std::unique_ptr<corvane::Registration> reg;
        EXPECT_EQ(corvane::Registration::Create(corvane::kDisplayPrefix.toString() + name,
                                                standIns.back().get(), &reg),
                  S_OK);
        registrations.push_back(std::move(reg));
        return standIns.back().get();
    }
    // True when a registration of name is live in this test's IPC folder.
    bool IsRegistered(const QString& name) const {
        std::unique_ptr<ICorvane> found;
        return corvane::GetRunningCorvane(corvane::kDisplayPrefix.toString() + name, &found) ==
               S_OK;
    }

    SocketFolder folder;  // holds the IPC and session folders
    ScopedEnv ipc{"CORVANE_DIR", (folder.Path() + "ipc").toUtf8().constData()};
    ScopedEnv session{"PCVESTRA_SESSION_DIR", (folder.Path() + "session").toUtf8().constData()};
    std::vector<std::unique_ptr<LocalApp>> standIns;
    std::vector<std::unique_ptr<corvane::Registration>> registrations;
};
