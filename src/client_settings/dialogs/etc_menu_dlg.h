#pragma once
// The other-functions dialog: change the settings password, start the settings wizard or the
// server connection, set the reboot wait time, open the help, show the version, import and
// export settings packages, start the user-account restore tool. It reaches the settings window
// through its SettingsHost. UI thread only.

#include <QDialog>
#include <functional>

#include "settings_host.h"

class CColorButton;

class CETCMenuDlg : public QDialog {
public:
    explicit CETCMenuDlg(xvui::SettingsHost& host, QWidget* parent = nullptr);
    ~CETCMenuDlg() override;

    // Opens a document as the desktop opens it; false when it could not be opened.
    using DocumentOpener = std::function<bool(const QString& path)>;
    // The opener of every dialog (tests record instead of opening). Empty: xdg-open.
    static void SetDocumentOpener(DocumentOpener opener);
    // Opens path with xdg-open: false when the file or xdg-open is missing or did not start.
    static bool OpenWithDesktop(const QString& path);

    // The white background of the small dialogs and their controls.
    static void OnCtlColor(QWidget* dialog);

    void OnChangePassword();      // 3
    void OnSettingsWizard();      // 4
    void OnServerConnection();    // 5
    void OnRebootDelay();         // 6
    void OnHelp();                // 7
    void OnVersionInfo();         // 8
    void OnOpenSettings();        // 9
    void OnSaveSettings();        // 10
    void OnRestoreUserAccount();  // 11

    // The registered message by which the settings program tells the others of a change.
    static const char* const kHideMessage;  // "PCVESTRA3.0*HIDE"
    // A package path past this many characters is refused.
    static constexpr int kMaxPackagePath = 230;

private:
    QString VxFolder() const;
    QString StoredPassword() const;  // the saved settings password, empty when none
    // Hides or shows the dialog without ending its modal run.
    void SetShown(bool shown);

    xvui::SettingsHost& m_host;
    CColorButton* m_buttons[10] = {};
};
