/*
 * Joins the product folder, which must end in '/', with a program name and its arguments. The
 * /password: prefix is quoted together with the password, so a blank in the password doesn't split
 * the argument.
 */
#include "dialogs/etc_commands.h"

#include "storage/switcher.h"

namespace xvui {

QString WizardCommand(const QString& vx, const QString& password) {
    return QuoteProgram(vx + QStringLiteral("XVInitWz.exe")) + u' ' +
           QuoteArgument(QStringLiteral("/password:") + password);
}

QString ServerConnectionCommand(const QString& vx, const QString& password) {
    return QuoteProgram(vx + QStringLiteral("XVCnt.exe")) + u' ' +
           QuoteArgument(QStringLiteral("/password:") + password);
}

QString ServerConnectionUiCommand(const QString& vx) {
    return QuoteProgram(vx + QStringLiteral("XVCntUI.exe")) + QStringLiteral(" /nopassword");
}

}  // namespace xvui
