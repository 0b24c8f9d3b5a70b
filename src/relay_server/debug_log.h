#pragma once
// The relay's optional debug log: one process-wide object, one file per run named after the
// local time at which the object was made, one line per call. Write may be called from any
// thread; each call opens, appends one whole line and closes the file.

#include <QDateTime>
#include <QString>
#include <atomic>
#include <concepts>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

class CDebugLog {
public:
    using Arg = std::variant<long long, QString>;
    static constexpr int kMessageChars = 2048;  // message buffer, terminator included
    static constexpr int kPathChars = 260;
    // A "%s" field longer than this is cut, with a mark saying how many characters went.
    static constexpr int kFieldChars = 512;

    // The process-wide object, created at the first call (on the UI thread, before the server
    // starts any thread) and never destroyed.
    static CDebugLog* GetInstance();

    CDebugLog();                                          // file name from the local time now
    explicit CDebugLog(const QDateTime& startLocalTime);  // for tests

    // ReadSettings, then EnsureDirectory: the folder is made even when the log is off. With
    // the log on, a folder that cannot be written is reported on stderr.
    void Init();
    void InitFrom(const QString& programFolder);  // the same with the settings of that folder
    // USEDEBUG and DEBUGPATH from "ServerLogOption.ini" in the program folder.
    void ReadSettings();
    void ReadSettingsFrom(const QString& programFolder);
    // 1 when the folder existed, 0 when it was made, -1 when it could not be made; then
    // MakeError() names the mkdir that failed and the system's reason. UI thread, at start-up.
    int EnsureDirectory();
    QString MakeError() const { return m_makeError; }

    // printf-style: "%s" takes a text, "%d" and "%ld" an integer, "%%" a percent sign. Control
    // characters of a text become escapes ("\r", "\n", "\t", "\x1b"). Returns
    // 1 when a line was appended, 0 when the log is off or the file cannot be opened.
    template <class... A>
    int Write(std::u16string_view format, const A&... args) {
        if (!m_enabled.load(std::memory_order_relaxed)) return 0;
        return WriteArgs(format, {ToArg(args)...});
    }

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed) != 0; }
    QString Folder() const;    // DEBUGPATH as read
    QString FileName() const;  // "\VMQCNTLOG_....log"
    // Where lines go on this machine: the mapped folder joined to the file name.
    QString FilePath() const;

    void SetClockForTesting(std::function<QDateTime()> clock);

    // Formats a message as Write does, cut to kMessageChars - 1 characters.
    static QString Format(std::u16string_view format, std::initializer_list<Arg> args);

private:
    template <class T>
    static Arg ToArg(const T& v) {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            return Arg(static_cast<long long>(v));
        } else if constexpr (std::is_same_v<T, QString>) {
            return Arg(v);
        } else if constexpr (std::is_convertible_v<const T&, const char16_t*>) {
            return Arg(QString::fromUtf16(static_cast<const char16_t*>(v)));
        } else if constexpr (std::is_convertible_v<const T&, const char*>) {
            return Arg(QString::fromUtf8(static_cast<const char*>(v)));
        } else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
            std::u16string_view s = v;
            return Arg(QString(reinterpret_cast<const QChar*>(s.data()), qsizetype(s.size())));
        } else {
            std::string_view s = v;
            return Arg(QString::fromUtf8(s.data(), qsizetype(s.size())));
        }
    }
    int WriteArgs(std::u16string_view format, std::initializer_list<Arg> args);
    void ReportIfUnwritable() const;
    QDateTime Now() const;

    mutable std::mutex m_mutex;  // guards m_folder and m_clock, set at start-up
    QString m_folder;
    std::atomic<int> m_enabled{0};
    QString m_fileName;
    QString m_makeError;  // set by EnsureDirectory
    std::function<QDateTime()> m_clock;
};

extern CDebugLog* g_pDebugLog;
