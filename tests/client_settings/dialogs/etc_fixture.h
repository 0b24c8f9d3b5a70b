#pragma once
// The other-functions dialog over a fake settings window, in a product folder whose path holds a
// blank, with recording stand-ins for the programs it starts and prompts answered from a list.

#include <QApplication>
#include <QFile>
#include <QThread>
#include <memory>

#include "answered_prompts.h"
#include "answers.h"
#include "dialogs/etc_menu_dlg.h"
#include "event_wait.h"
#include "package_fixture.h"
#include "prompts.h"

inline void EnsureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "xvui_etc_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

class EtcTest : public ::testing::Test, protected AnsweredPromptsFixture {
protected:
    void SetUp() override {
        EnsureApplication();
        vx = root.Path() + "my pc/";
        QDir().mkpath(vx + "Except");
        root.Write("my pc/XVDlg.ini.temp", "catalogue");
        root.Write("my pc/Except/ExcptLst.ini", "list");
        // Each stand-in writes its working folder and then one line per argument.
        for (const char* name : {"XVInitWz", "XVCnt", "XVCntUI", "XVUserRegistryTool"}) {
            const QString path = root.Write(
                QString("my pc/") + name,
                "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$0.tmp\" "
                "&& mv \"$0.tmp\" \"$0.args\"\n");
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
        }
        host = std::make_unique<FakeHost>(vx);
        host->password = "pass word";
        dialog = std::make_unique<CETCMenuDlg>(*host);
        Answer({});
    }
    void TearDown() override {
        dialog.reset();
        scope.reset();
        CETCMenuDlg::SetDocumentOpener({});
    }

    // What a stand-in recorded (working folder, then its arguments); empty until it ran.
    QStringList Recorded(const char* program, int waitMs = 10000) const {
        const QString file = vx + program + ".args";
        WaitUntil([&] { return QFile::exists(file); }, waitMs);
        return QString::fromUtf8(TempFolder::ReadFile(file)).split('\n', Qt::SkipEmptyParts);
    }

    TempFolder root;
    QString vx;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<CETCMenuDlg> dialog;
};
