#pragma once
// File-dialog filters written in the framework's form, for Qt's file dialogs.

#include <QString>
#include <QStringList>

namespace prompt {

// "Packages (*.xvs)|*.xvs|All files (*.*)|*.*||" becomes {"Packages (*.xvs)", "All files (*)"}:
// each description (without a pattern list it already ends in) with its patterns, ';' between
// patterns turned into blanks and "*.*" into "*". An empty pattern ends the list, as "||" does.
QStringList QtNameFilters(const QString& frameworkFilter);

}  // namespace prompt
