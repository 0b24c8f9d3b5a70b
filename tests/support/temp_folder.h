#pragma once
// A temporary folder for one test, removed with everything in it when the object dies.

#include <QString>
#include <QTemporaryDir>

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    // The folder with a trailing '/'.
    QString Path() const;
    // Writes a file (UTF-8 text or raw bytes) below the folder, creating sub-folders.
    QString Write(const QString& relative, const QByteArray& content) const;
    QByteArray Read(const QString& relative) const;
    // The whole content of any file, empty when it cannot be read.
    static QByteArray ReadFile(const QString& path);
    // The permission bits of a file or folder (0 when it does not exist).
    static unsigned ModeOf(const QString& path);

protected:
    // A folder made from templatePath (its last part ends in "XXXXXX").
    explicit TempFolder(const QString& templatePath);

private:
    QTemporaryDir m_dir;
};

// A private folder (0700) to hold the IPC folder, the session folder or any other Unix socket of
// one test. A socket address holds at most 107 bytes, so the folder lies below TMPDIR only when
// that leaves room for a sub-folder and the longest socket name of the tests; else below /tmp.
class SocketFolder : public TempFolder {
public:
    SocketFolder();
};
