/*
 * Converts between files in the server folder and tagged payloads, and builds the text command for
 * the client's agent. A payload is a tag in UTF-16LE with its NUL, followed by the raw file
 * content; the Write functions check and strip the tag, while the Take and Read functions put one
 * in front. The catalogue's temporary file and the exception list are used in both directions: a
 * reply writes them, and a later push reads and deletes them. Nothing is kept in memory between
 * calls.
 */
#include "remote/remote_files.h"

#include <QDir>
#include <QFile>
#include <QtEndian>
#include <cstring>

#include "file_copy.h"
#include "trace.h"

namespace xvui {
namespace {

ReplyOutcome WriteContent(const QString& path, QByteArrayView content) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        platform::Trace(
            QStringLiteral("XVUI: reply not written: open %1: %2").arg(path, file.errorString()));
        return ReplyOutcome::Dropped;
    }
    if (file.write(content.data(), content.size()) != content.size()) {
        platform::Trace(
            QStringLiteral("XVUI: reply cut short: write %1: %2").arg(path, file.errorString()));
    }
    file.close();
    return ReplyOutcome::Written;
}

// tag + the whole file; nothing when it cannot be opened or read, or (unless keepEmpty) when it
// is empty. deleteAfter removes a file that was pushed.
std::optional<QByteArray> ReadPush(const QString& path, const char16_t* tag, bool keepEmpty,
                                   bool deleteAfter) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray content = file.readAll();
    // readAll returns only bytes and reports no failure, so the error state is what tells a broken
    // read from a file that is empty or complete. It is read before close, which resets it.
    const bool failed = file.error() != QFileDevice::NoError;
    file.close();
    if (failed || (content.isEmpty() && !keepEmpty)) return std::nullopt;
    // Deleted only once the whole content is in memory. From here on the returned block is the
    // only copy this function leaves, so the caller must send it or lose it.
    if (deleteAfter) QFile::remove(path);
    return TagBytes(tag) + content;
}

bool ChangesTheCommand(QChar c) {
    return c == u',' || c == u'(' || c == u')' || c.category() == QChar::Other_Control;
}

}  // namespace

QByteArray TagBytes(const char16_t* tag) {
    // The NUL is counted in: the catalogue reply tag has 28 characters, so its bytes are 29 * 2 =
    // 58.
    const std::size_t chars = std::char_traits<char16_t>::length(tag) + 1;
    QByteArray out(qsizetype(chars * 2), '\0');
    for (std::size_t i = 0; i < chars; ++i) qToLittleEndian<char16_t>(tag[i], out.data() + i * 2);
    return out;
}

bool StartsWithTag(QByteArrayView payload, const char16_t* tag) {
    // The NUL takes part in the comparison, so a longer tag that merely starts with the same
    // characters does not match.
    const QByteArray bytes = TagBytes(tag);
    return payload.size() >= bytes.size() &&
           std::memcmp(payload.data(), bytes.constData(), std::size_t(bytes.size())) == 0;
}

ReplyOutcome WriteCatalogReply(const QString& serverFolder, QByteArrayView payload) {
    if (!StartsWithTag(payload, kCatalogReplyTag)) return ReplyOutcome::NotMine;
    const QString temp = serverFolder + QStringLiteral("XVDlg.ini.temp");
    const ReplyOutcome outcome =
        WriteContent(temp, payload.sliced(TagBytes(kCatalogReplyTag).size()));
    if (outcome == ReplyOutcome::Written) {
        // The temporary file stays after the copy, and TakeCatalogPush later reads that same path.
        CopyFileReplacing(temp, serverFolder + QStringLiteral("XVDlg.ini"));
    }
    return outcome;
}

ReplyOutcome WriteExceptionListReply(const QString& serverFolder, QByteArrayView payload) {
    if (!StartsWithTag(payload, kExceptReplyTag)) return ReplyOutcome::NotMine;
    QDir().mkpath(serverFolder + QStringLiteral("Except"));
    return WriteContent(serverFolder + QStringLiteral("Except/ExcptLst.ini"),
                        payload.sliced(TagBytes(kExceptReplyTag).size()));
}

std::optional<QByteArray> TakeCatalogPush(const QString& serverFolder) {
    return ReadPush(serverFolder + QStringLiteral("XVDlg.ini.temp"), kCatalogPushTag, false, true);
}

std::optional<QByteArray> TakeExceptionListPush(const QString& serverFolder) {
    return ReadPush(serverFolder + QStringLiteral("Except/ExcptLst.ini"), kExceptPushTag, false,
                    true);
}

std::optional<QByteArray> ReadDataFilePush(const QString& serverFolder) {
    // With keepEmpty set, an empty XV.dat gives a block of the tag alone, while a file that cannot
    // be opened gives nothing.
    return ReadPush(serverFolder + QStringLiteral("XV.dat"), kDataFilePushTag, true, false);
}

QString ExceptFolderCommandBody(const QString& systemFolder) {
    // Cuts at the last backslash: "C:\Windows\system32" becomes "C:\Windows", so the command ends
    // in "md C:\Windows\XV\Except\". With no backslash the index is -1, and left(-1) keeps the
    // whole string.
    const QString windows = systemFolder.left(systemFolder.lastIndexOf(u'\\'));
    return QStringLiteral("remote=cmd.exe /c md %1\\XV\\%2")
        .arg(windows, QStringLiteral("Except\\"));
}

std::optional<QString> ExecuteBySystemText(const QString& computerName, const QString& clientName,
                                           const QString& body) {
    for (const QChar c : clientName) {
        if (ChangesTheCommand(c)) return std::nullopt;
    }
    // The two-argument arg() replaces both markers in one pass, so a "%2" inside the computer name
    // stays as it is. The body is appended afterwards and is never searched for markers.
    const QString text = QStringLiteral("SVR_REQEXECUTE_BYSYSTEM(%1,VXServer,%2,VXCLIENT)")
                             .arg(computerName, clientName) +
                         body;
    // The limit covers command and body together. For the folder command with kSystemFolder, the
    // fixed part takes 44 characters and the body 42, which leaves 173 for the two names.
    if (text.size() > kMaxTextCommandChars) return std::nullopt;
    return text;
}

}  // namespace xvui
