#pragma once
// A temporary folder for one test, removed with everything in it when the object dies.

#include <QString>
#include <QTemporaryDir>

class TempFolder {
public:
    TempFolder();
    // The folder with a trailing '/'.
    QString Path() const;
    // Writes a file (UTF-8 text or raw bytes) below the folder, creating sub-folders.
    QString Write(const QString& relative, const QByteArray& content) const;
    QByteArray Read(const QString& relative) const;
    // The whole content of any file, empty when it cannot be read.
    static QByteArray ReadFile(const QString& path);
    // The permission bits of a file or folder (0 when it does not exist).
    static unsigned ModeOf(const QString& path);

private:
    QTemporaryDir m_dir;
};
