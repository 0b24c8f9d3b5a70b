#pragma once
// What the package commands and the other-functions dialog need of the settings window. The
// window implements it; tests give one of their own. UI thread only.

#include <QString>

namespace xvui {

// Both folders end with '/'.
struct PackageFolders {
    QString product;  // working copy of the catalogue, "Except/ExcptLst.ini"
    QString program;  // the executable's folder: the two settings folders lie below it
    QString image;    // logos of the small dialogs
};

class SettingsHost {
public:
    virtual ~SettingsHost() = default;

    virtual PackageFolders Folders() const = 0;
    virtual bool ServerMode() const = 0;

    // The pages' settings into a data file and back; 1 = done. A failed save is not told here.
    virtual int SaveSettingsTo(const QString& path) = 0;
    virtual int LoadSettingsFrom(const QString& path) = 0;
    virtual void SelectCategory(int category) = 0;
    virtual void SelectFunction(int function) = 0;
    virtual void Repaint() = 0;

    // The settings password the window holds (stored at the next save).
    virtual QString Password() const = 0;
    virtual void SetPassword(const QString& password) = 0;
    // The reboot wait time in seconds (stored at the next save).
    virtual int RebootDelay() const = 0;
    virtual void SetRebootDelay(int seconds) = 0;
    // The next close asks nothing, saves nothing and applies nothing.
    virtual void LeaveWithoutApplying() = 0;
    // The about box, modal.
    virtual void ShowAbout() = 0;
};

}  // namespace xvui
