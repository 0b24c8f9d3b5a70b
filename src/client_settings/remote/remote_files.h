#pragma once
// The settings files exchanged with the edited client: the requests, the client's replies
// written into the server folder, the pushes read from it, and the text command that asks the
// client's agent to run a command line. Qt Core only; the UI thread (the files are the run's).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

namespace xvui {

// The tags at the start of the file payloads (UTF-16LE with their NUL).
inline constexpr char16_t kCatalogReplyTag[] = u"_REQUEST_XVDLG_INI_FILE_SVR_";
inline constexpr char16_t kExceptReplyTag[] = u"_REQUEST_EXCEPTLIST_INI_SVR_";
inline constexpr char16_t kCatalogPushTag[] = u"_REQUEST_XVDLG_INI_FILE_CNT_";
inline constexpr char16_t kExceptPushTag[] = u"_REQUEST_EXCEPTLIST_INI_CNT_";
inline constexpr char16_t kDataFilePushTag[] = u"__VXDATFILEHEADER856832582342523458234__";

// tag in UTF-16LE with its NUL.
QByteArray TagBytes(const char16_t* tag);
// Whether payload begins with the tag and its NUL (never true for a shorter payload).
bool StartsWithTag(QByteArrayView payload, const char16_t* tag);

enum class ReplyOutcome {
    NotMine,  // not this reply: the payload goes on to the next reader
    Dropped,  // this reply, but its file could not be written
    Written,
};

// Catalogue reply: writes the content behind the tag to serverFolder "XVDlg.ini.temp" and
// copies that onto "XVDlg.ini".
ReplyOutcome WriteCatalogReply(const QString& serverFolder, QByteArrayView payload);
// Exception-list reply: writes the content to serverFolder "Except/ExcptLst.ini", making the
// folder first.
ReplyOutcome WriteExceptionListReply(const QString& serverFolder, QByteArrayView payload);

// The pushes: tag + the whole file, or nothing when the file cannot be read. The catalogue and
// the exception list are deleted once read, and neither is pushed (nor deleted) when empty;
// the data file stays and goes even when empty.
std::optional<QByteArray> TakeCatalogPush(const QString& serverFolder);
std::optional<QByteArray> TakeExceptionListPush(const QString& serverFolder);
std::optional<QByteArray> ReadDataFilePush(const QString& serverFolder);

// The system folder of the server PC as the client's folder command names it.
inline constexpr char16_t kSystemFolder[] = u"C:\\Windows\\system32";
// "remote=cmd.exe /c md " + the Windows folder of systemFolder + "\XV\Except\".
QString ExceptFolderCommandBody(const QString& systemFolder);

// The longest text command, as it has room for 260 characters with the terminator.
inline constexpr int kMaxTextCommandChars = 259;
// "SVR_REQEXECUTE_BYSYSTEM(computer,VXServer,client,VXCLIENT)body", or nothing when the client
// name could change the command's fields (it holds ',', '(', ')' or a control character) or
// the text is longer than kMaxTextCommandChars: such a text is not sent at all.
std::optional<QString> ExecuteBySystemText(const QString& computerName, const QString& clientName,
                                           const QString& body);

}  // namespace xvui
