#pragma once
// The program folder as the build ships it, for tests that run or read its files: the files the
// build itself puts into build/bin (its programs, libraries and page plug-ins, and the factory
// data file), and the default settings from build/defaults. build/bin is also where the user
// edits the settings (VMQServer.ini, ServerLogOption.ini, XVDlg.ini), where the programs store
// theirs (passwords, XV.dat, ...) and where anyone may put other files, so nothing else is ever
// taken from there: a test's result must not depend on what the user did with the build's
// programs.
//
// Uses VX_BIN_DIR, VX_DEFAULTS_DIR and VX_BUILT_FILES (the names of the files the build puts
// into build/bin, '/' between them), which every test target defines.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace shipped {

// A file the build itself puts into the program folder, by the name the build gave it.
inline bool MadeByTheBuild(const QString& name) {
    static const QStringList built = QStringLiteral(VX_BUILT_FILES).split(u'/');
    return built.contains(name) && QFile::exists(QDir(QStringLiteral(VX_BIN_DIR)).filePath(name));
}

// Where the shipped file `name` is: a settings file in the defaults folder, a file the build
// made in the program folder; empty for anything else.
inline QString PathOf(const QString& name) {
    const QDir defaults(QStringLiteral(VX_DEFAULTS_DIR));
    if (defaults.exists(name)) return defaults.filePath(name);
    return MadeByTheBuild(name) ? QDir(QStringLiteral(VX_BIN_DIR)).filePath(name) : QString();
}

// Every file the program folder ships with.
inline QStringList Names() {
    QStringList names = QDir(QStringLiteral(VX_DEFAULTS_DIR)).entryList(QDir::Files);
    for (const QString& name : QDir(QStringLiteral(VX_BIN_DIR)).entryList(QDir::Files)) {
        if (!names.contains(name) && MadeByTheBuild(name)) names << name;
    }
    return names;
}

// The content of a shipped file; empty when it is not one.
inline QByteArray Read(const QString& name) {
    QFile f(PathOf(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Copies these shipped files into folder (ending in '/'), in place of any file of the same name,
// each writable by its owner, as the programs rewrite their settings. A name that is not shipped
// or cannot be copied fails the test.
inline bool Copy(const QStringList& names, const QString& folder) {
    bool all = true;
    for (const QString& name : names) {
        const QString from = PathOf(name), to = folder + name;
        QFile::remove(to);
        if (from.isEmpty() || !QFile::copy(from, to)) {
            ADD_FAILURE() << "not copied from the shipped files: " << name.toStdString();
            all = false;
            continue;
        }
        QFile::setPermissions(to, QFile::permissions(to) | QFile::WriteOwner);
    }
    return all;
}

// Copies the whole folder as it ships.
inline bool CopyAll(const QString& folder) {
    return Copy(Names(), folder);
}

}  // namespace shipped
