#pragma once
// Command lines of the programs the other-functions dialog starts. Those that carry the settings
// password do so because the programs read it there: never trace or log them. The program and
// the password are quoted where a blank or a quote would split them otherwise. Qt Core only;
// any thread.

#include <QString>

namespace xvui {

// vx: the product folder with its trailing '/'.
QString WizardCommand(const QString& vx, const QString& password);            // XVInitWz
QString ServerConnectionCommand(const QString& vx, const QString& password);  // XVCnt
QString ServerConnectionUiCommand(const QString& vx);                         // XVCntUI

// The programs and documents by file name.
inline constexpr const char* kHelpDocument = "VX6help.pdf";
inline constexpr const char* kUserAccountTool = "XVUserRegistryTool.exe";

}  // namespace xvui
