#pragma once
// The folders and files the settings window works with, taken once: tests give a window
// folders of their own. Any thread.

#include <QString>

namespace xvui {

struct ProgramFolders {
    QString program;   // the executable's folder: catalogue (client mode), plug-ins, logo
    QString product;   // the product folder (working copy, change log, factory data, password)
    QString server;    // the server folder
    QString image;     // the image folder
    QString dataFile;  // the default data file of client mode, in both modes
    bool serverMode = false;  // editing a client through the relay

    // What this run's executable and its "XVGCode.ini" say.
    static ProgramFolders OfThisRun();
    // Everything in one folder (ending in '/'), as a client PC has it; client mode.
    static ProgramFolders InOneFolder(const QString& folder);
};

}  // namespace xvui
