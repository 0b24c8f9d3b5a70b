#pragma once
// The settings window as the package commands and the other-functions dialog see it.
// UI thread only.

#include "settings_host.h"

class CXVUIDlg;

namespace xvui {

class MainDlgHost : public SettingsHost {
public:
    explicit MainDlgHost(CXVUIDlg& window) : m_window(window) {}

    PackageFolders Folders() const override;
    bool ServerMode() const override;
    int SaveSettingsTo(const QString& path) override;
    int LoadSettingsFrom(const QString& path) override;
    void SelectCategory(int category) override;
    void SelectFunction(int function) override;
    void Repaint() override;
    QString Password() const override;
    void SetPassword(const QString& password) override;
    int RebootDelay() const override;
    void SetRebootDelay(int seconds) override;
    void LeaveWithoutApplying() override;
    void ShowAbout() override;

private:
    CXVUIDlg& m_window;
};

}  // namespace xvui
