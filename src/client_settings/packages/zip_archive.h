#pragma once
// Zip archives through minizip, each handle held by one owner. A writer adds files under entry
// names; a reader extracts the entries whose names are plain file names into a folder, within
// limits, so that an archive from elsewhere writes nothing outside that folder and fills no
// disk. Qt Core only; an object belongs to the thread that uses it.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

namespace xvui {

// Limits on what one archive may extract (a zip bomb stops at them).
struct ExtractLimits {
    std::int64_t entryBytes = std::int64_t(64) << 20;
    std::int64_t totalBytes = std::int64_t(256) << 20;
    std::int64_t entries = 4096;
};

struct ExtractResult {
    bool complete = false;  // every entry taken was extracted whole, within the limits
    int written = 0;        // files written
    int skipped = 0;        // entries left out: not a plain file name, or not a regular file
};

// True for a name that is a file name and nothing more: not empty, not "." or "..", without
// '/', '\\' or ':' (no folder part, no drive) and short enough for one file name.
bool IsPlainEntryName(const QByteArray& name);

// "file: the system's reason for error", as a failure of a package's file is told.
QString FileFailure(const QString& file, int error);

class ZipWriter {
public:
    // Creates (or truncates) the archive at path; Valid() tells whether that worked.
    explicit ZipWriter(const QString& path);
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool Valid() const { return m_zip != nullptr; }
    // The first failure: the file it concerns and the system's reason; empty while none.
    const QString& Error() const { return m_error; }
    // The file of that failure: the archive itself, or a file being added.
    const QString& ErrorFile() const { return m_errorFile; }
    // Adds the regular file source under entryName (deflated). False, with no entry added,
    // when the source cannot be opened or is not a regular file; false as well when reading or
    // writing failed on the way (the archive is then not to be trusted).
    bool AddFile(const QString& source, const QString& entryName);
    // Adds the regular file open as fd under entryName, taken as its bytes (a name that is not
    // UTF-8, as a file name may be, is stored as it stands); source names the file in a
    // failure. Same results as AddFile.
    bool AddOpenFile(int fd, const QByteArray& entryName, const QString& source);
    // Completes the archive; false when it could not be written whole.
    bool Close();

private:
    // Keeps the first failure, of `file`: reason, or when empty the one errno gives.
    void Fail(const QString& file, const QString& reason = {});

    QString m_path;
    void* m_zip = nullptr;
    QString m_error;
    QString m_errorFile;
};

class ZipReader {
public:
    // Opens the archive at path; Valid() is false for a file that is missing or no zip.
    explicit ZipReader(const QString& path);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    bool Valid() const { return m_zip != nullptr || m_empty; }
    std::int64_t Count() const;
    // Extracts every entry with a plain name that is a regular file into the folder open as
    // folderFd, replacing a file written earlier under the same name and never following a
    // link. An entry that breaks a limit, is encrypted or damaged is removed again and makes
    // the result incomplete; the total limit and an archive with too many entries stop it.
    ExtractResult ExtractPlainEntries(int folderFd, const ExtractLimits& limits = {});

private:
    void* m_zip = nullptr;
    bool m_empty = false;  // a valid archive without entries, which minizip cannot open
};

}  // namespace xvui
