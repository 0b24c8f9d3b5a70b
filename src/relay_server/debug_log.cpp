/*
 * Writes formatted, time-stamped lines to one log file per CDebugLog object, named after its start
 * time. Init or InitFrom reads the settings, makes the folder and reports a folder that cannot be
 * used, in that order, because each step uses what the one before stored. WriteArgs then builds
 * the message with Format, which escapes text arguments, and appends it as a single write. m_mutex
 * guards the folder and the clock, which are copied out before use, so no file access happens
 * under it.
 */
#include "debug_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "ini_profile.h"
#include "paths.h"
#include "relay_settings.h"
#include "trace.h"
#include "unique_fd.h"

CDebugLog* g_pDebugLog = nullptr;

namespace {

using platform::UniqueFd;

// Cuts to at most max UTF-16 units without splitting a surrogate pair: two letters and an emoji
// are 4 units, and a cut to 3 leaves just the two letters.
QString CutToChars(QString s, qsizetype max) {
    if (s.size() <= max) return s;
    qsizetype n = max;
    if (n > 0 && s[n - 1].isHighSurrogate()) --n;
    s.truncate(n);
    return s;
}

// Lets a number conversion take a text argument, which goes through LeadingInt; AsText is the
// counterpart for %s with a number.
long long AsInteger(const CDebugLog::Arg& a) {
    if (const long long* n = std::get_if<long long>(&a)) return *n;
    return platform::ini::LeadingInt(std::get<QString>(a));
}

QString AsText(const CDebugLog::Arg& a) {
    if (const QString* s = std::get_if<QString>(&a)) return *s;
    return QString::number(std::get<long long>(a));
}

// A logged text field: control characters become escapes, so that a name or a message holding
// CR or LF cannot forge log lines, and a long field is cut with a mark saying how much went.
QString LogField(const QString& text) {
    constexpr qsizetype kMax = CDebugLog::kFieldChars;
    QString out;
    out.reserve(std::min(text.size(), kMax) + 16);
    qsizetype i = 0;
    // The limit is tested before each character, so an escape begun just below kMax is still
    // written whole and the result can pass kMax by a few units.
    for (; i < text.size() && out.size() < kMax; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'\r') {
            out += QStringLiteral("\\r");
        } else if (c == u'\n') {
            out += QStringLiteral("\\n");
        } else if (c == u'\t') {
            out += QStringLiteral("\\t");
        } else if (c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029) {
            out += QString::asprintf("\\x%02x", unsigned(c));
        } else {
            out += QChar(c);
        }
    }
    if (i < text.size()) {
        // A pair cut in half is dropped entirely and its first half counts as left out. For plain
        // letters, a text 10 longer than kMax ends in "...[10 more characters]".
        if (i > 0 && text[i - 1].isHighSurrogate()) --i, out.chop(1);
        out += QStringLiteral("...[%1 more characters]").arg(text.size() - i);
    }
    return out;
}

// Pads to the field width the way printf does.
QString Pad(const QString& text, int width, bool left) {
    if (width <= text.size()) return text;
    const QString fill(width - text.size(), u' ');
    return left ? text + fill : fill + text;
}

}  // namespace

// Construction only fixes the file name; the settings and the folder come with Init or InitFrom.
CDebugLog* CDebugLog::GetInstance() {
    if (g_pDebugLog == nullptr) g_pDebugLog = new CDebugLog();
    return g_pDebugLog;
}

CDebugLog::CDebugLog() : CDebugLog(QDateTime::currentDateTime()) {}

CDebugLog::CDebugLog(const QDateTime& startLocalTime) {
    const QDate d = startLocalTime.date();
    const QTime t = startLocalTime.time();
    // Set once here, so a later change of folder or clock does not change the name. The leading
    // backslash is dropped by FilePath but still counts in WriteArgs' length check.
    m_fileName = QString::asprintf("\\VMQCNTLOG_%04d-%02d-%02d-%02d-%02d-%02d.log", d.year(),
                                   d.month(), d.day(), t.hour(), t.minute(), t.second());
}

void CDebugLog::Init() {
    ReadSettings();
    EnsureDirectory();
    ReportIfUnwritable();
}

// The folder is made even when logging is switched off; only the report looks at the switch.
void CDebugLog::InitFrom(const QString& programFolder) {
    ReadSettingsFrom(programFolder);
    EnsureDirectory();
    ReportIfUnwritable();
}

void CDebugLog::ReportIfUnwritable() const {
    // A log that was asked for and cannot be written would otherwise be off without a word.
    if (!IsEnabled()) return;
    const QString dir =
        platform::paths::ResolveCaseInsensitive(platform::paths::FromSettingPath(Folder()));
    const QByteArray native = QFile::encodeName(dir);
    struct stat st {};
    QString why;
    if (dir.isEmpty()) {
        why = QStringLiteral("no usable path");
    } else if (!m_makeError.isEmpty()) {
        // A failed mkdir is reported with the part of the path it stopped at, which says more than
        // the stat error that would follow for the whole path.
        platform::Report(QStringLiteral("debug log folder %1 cannot be made: %2; nothing is logged")
                             .arg(dir, m_makeError));
        return;
    } else if (::stat(native.constData(), &st) != 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    } else if (!S_ISDIR(st.st_mode)) {
        // EnsureDirectory accepts any existing name, so a plain file in the folder's place is
        // first noticed here.
        why = QStringLiteral("not a folder");
    } else if (::access(native.constData(), W_OK | X_OK) != 0) {
        // Creating a file in a folder takes both write and search permission.
        why = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        return;
    }
    platform::Report(QStringLiteral("debug log folder %1 cannot be written: %2; nothing is logged")
                         .arg(dir.isEmpty() ? Folder() : dir, why));
}

void CDebugLog::ReadSettings() {
    ReadSettingsFrom(RelayProgramFolder());
}

void CDebugLog::ReadSettingsFrom(const QString& programFolder) {
    const LogSettings s = ReadLogSettings(programFolder);
    {
        std::lock_guard lock(m_mutex);
        // Leaves room for a terminator within kPathChars. The lock covers just the text; the
        // switch is atomic and needs none.
        m_folder = CutToChars(s.debugPath, kPathChars - 1);
    }
    m_enabled.store(s.useDebug, std::memory_order_relaxed);
}

// Returns 1 when the name already exists, 0 when the folder was made, and -1 when there is no path
// or making it failed; m_makeError is filled in only for a failed making.
int CDebugLog::EnsureDirectory() {
    m_makeError.clear();
    const QString dir =
        platform::paths::ResolveCaseInsensitive(platform::paths::FromSettingPath(Folder()));
    if (dir.isEmpty()) return -1;
    if (QFileInfo::exists(dir)) return 1;
    // The log holds message contents: folders made for it are the owner's alone.
    const QByteArray path = QFile::encodeName(QDir::cleanPath(dir));
    auto fail = [&](const QByteArray& part, int err) {
        m_makeError = QStringLiteral("mkdir %1: %2")
                          .arg(QFile::decodeName(part), QString::fromLocal8Bit(std::strerror(err)));
        return -1;
    };
    // Makes the parents from the top down: for "/a/b/c" it tries "/a", "/a/b", then the whole
    // path. The search starts at 1 to skip the root's slash, and EEXIST is passed over because
    // upper folders usually exist.
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return fail(part, errno);
        if (slash < 0) break;
    }
    // The last name exists but is no folder (a file, a link to nothing): mkdir said so.
    return QFileInfo(dir).isDir() ? 0 : fail(path, EEXIST);
}

QString CDebugLog::Folder() const {
    std::lock_guard lock(m_mutex);
    return m_folder;
}

QString CDebugLog::FileName() const {
    return m_fileName;
}

QString CDebugLog::FilePath() const {
    // The file name's leading backslash becomes the separator; a folder that already ends in
    // one gives "//", which the file system takes as one.
    const QString joined = platform::paths::FromSettingPath(Folder()) + u'/' + m_fileName.mid(1);
    return platform::paths::ResolveCaseInsensitive(joined);
}

void CDebugLog::SetClockForTesting(std::function<QDateTime()> clock) {
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

QDateTime CDebugLog::Now() const {
    std::function<QDateTime()> clock;
    {
        std::lock_guard lock(m_mutex);
        // The clock is copied and called outside the lock, so one that itself uses this log cannot
        // deadlock on m_mutex.
        clock = m_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

// A printf for UTF-16 formats with typed arguments, taken in order. A mismatch between format and
// arguments cannot read stray memory: each argument carries its type, missing ones print nothing,
// and surplus ones are ignored. The result has at most kMessageChars - 1 units.
QString CDebugLog::Format(std::u16string_view format, std::initializer_list<Arg> args) {
    constexpr qsizetype kMax = kMessageChars - 1;
    QString out;
    const Arg* next = args.begin();
    std::size_t i = 0;
    const std::size_t n = format.size();
    // Running until one unit past kMax matters: if unit kMax is the first half of a pair, the
    // second half is added too, and the final CutToChars sees an overlong text and removes both.
    while (i < n && out.size() <= kMax) {
        if (format[i] != u'%') {
            out += QChar(format[i++]);
            continue;
        }
        const std::size_t start = i++;
        if (i < n && format[i] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        bool left = false, zero = false, plus = false, space = false;
        // Flags come in any order, and '#' is accepted without effect. In "%05d" the 0 is taken
        // here and 5 is left as the width.
        for (; i < n; ++i) {
            const char16_t c = format[i];
            if (c == u'-')
                left = true;
            else if (c == u'0')
                zero = true;
            else if (c == u'+')
                plus = true;
            else if (c == u' ')
                space = true;
            else if (c != u'#')
                break;
        }
        auto number = [&] {
            int v = 0;
            for (; i < n && format[i] >= u'0' && format[i] <= u'9'; ++i) {
                // Clamping at every digit keeps v from overflowing on a long run of digits and
                // bounds the width and precision that buf below must hold.
                v = std::min(v * 10 + (format[i] - u'0'), int(kMessageChars));
            }
            return v;
        };
        const int width = number();
        int precision = -1;
        if (i < n && format[i] == u'.') {
            ++i;
            // A dot without digits gives precision 0, as in printf, so "%.s" prints an empty text;
            // -1 means that no precision was given.
            precision = number();
        }
        bool wide = false;  // "ll" and "I64": 64-bit; everything else is 32-bit as on Windows
        while (i < n) {
            if (format[i] == u'l' && i + 1 < n && format[i + 1] == u'l') {
                wide = true;
                i += 2;
            } else if (format[i] == u'I' && format.substr(i, 3) == u"I64") {
                wide = true;
                i += 3;
            } else if (format[i] == u'l' || format[i] == u'h' || format[i] == u'w') {
                ++i;
            } else {
                break;
            }
        }
        // The format ended inside a placeholder, so its start is printed as it stands: "100%"
        // stays "100%".
        if (i >= n) {
            out += QString::fromUtf16(format.data() + start, qsizetype(n - start));
            break;
        }
        const char16_t conv = format[i++];
        const bool known = conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' ||
                           conv == u'X' || conv == u'c' || conv == u's' || conv == u'S';
        // An unknown conversion is copied literally and uses up no argument, so the placeholders
        // after it still get theirs. This includes '*': "%*d" comes out unchanged.
        if (!known) {
            out += QString::fromUtf16(format.data() + start, qsizetype(i - start));
            continue;
        }
        if (next == args.end()) continue;  // a missing argument prints nothing
        const Arg& arg = *next++;

        if (conv == u's' || conv == u'S') {
            QString text = AsText(arg);
            // Precision counts the characters of the argument before escaping, while width pads
            // the escaped text. Cutting first also means that an escape is not split by the
            // precision.
            if (precision >= 0) text = CutToChars(text, precision);
            text = LogField(text);
            out += Pad(text, width, left);
        } else if (conv == u'c') {
            out += Pad(QString(QChar(char16_t(AsInteger(arg)))), width, left);
        } else {
            std::string spec = "%";
            if (left) spec += '-';
            if (zero) spec += '0';
            if (plus) spec += '+';
            if (space) spec += ' ';
            // A width of 0 is written too; snprintf reads it as the zero flag without a width,
            // which pads nothing.
            spec += std::to_string(width);
            if (precision >= 0) spec += '.' + std::to_string(precision);
            spec += "ll";
            spec += char(conv);
            long long v = AsInteger(arg);
            if (conv == u'd' || conv == u'i') {
                // Without a 64-bit prefix the value is narrowed first: 4294967295 prints as -1
                // with %d, and -1 prints as ffffffff with %x, where %llx gives sixteen f's.
                if (!wide) v = static_cast<int>(v);
            } else if (!wide) {
                v = static_cast<unsigned int>(v);
            }
            char buf[kMessageChars + 32];
            std::snprintf(buf, sizeof buf, spec.c_str(), v);
            out += QString::fromLatin1(buf);
        }
    }
    return CutToChars(out, kMax);
}

// Returns 1 when the whole line was written and 0 when it was dropped or cut short. It does not
// consult IsEnabled itself.
int CDebugLog::WriteArgs(std::u16string_view format, std::initializer_list<Arg> args) {
    const QString message = Format(format, args);
    const QDateTime now = Now();
    const QDate d = now.date();
    const QTime t = now.time();
    const QString time = QString::asprintf("%d-%d-%d %d:%d:%d", d.year(), d.month(), d.day(),
                                           t.hour(), t.minute(), t.second());

    // The whole path has room for 259 characters; a line that would need more is dropped.
    if (Folder().size() + m_fileName.size() > kPathChars - 1) return 0;

    QString line = u'(' + time + QStringLiteral(")\t") + message + u'\n';
    // Also converts line breaks in the format's own text; those in %s arguments are already
    // visible escapes by now.
    line.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray bytes = line.toUtf8();

    // Opened anew for each line and closed by UniqueFd on return, so a log file removed meanwhile
    // is created again, readable by its owner alone.
    const UniqueFd fd(::open(QFile::encodeName(FilePath()).constData(),
                             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (fd.Get() < 0) return 0;
    // One write per line: with O_APPEND, lines from several threads each land whole.
    ssize_t written;
    do {
        written = ::write(fd.Get(), bytes.constData(), std::size_t(bytes.size()));
    } while (written < 0 && errno == EINTR);
    // Only a write interrupted before any byte went out is repeated. A short write is not
    // continued, since the rest could land after another thread's line.
    return written == bytes.size() ? 1 : 0;
}
