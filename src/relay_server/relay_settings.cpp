/*
 * Reads the relay's ini files into plain settings structs, filling in a default where a key is
 * missing. Most values pass through Read8, which limits them by bytes of UTF-8; the bypass and log
 * settings use the UTF-16 functions of platform::ini instead. Numbers are read as text and then
 * converted with LeadingInt, or with ReadInt for the debug switch. Each reader takes the folder as
 * an argument and keeps nothing between calls.
 */
#include "relay_settings.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "ini_file.h"
#include "ini_profile.h"
#include "paths.h"

namespace {

constexpr int kTextChars = 260;  // the usual 259 characters and terminator

// The 8-bit read: at most width bytes of UTF-8; empty counts as missing.
QString Read8(const CIniFile& ini, const char* section, const char* key, const char* def,
              std::size_t width) {
    std::vector<char> buf(width + 1);
    ini.GetString(section, key, def, buf.data(), buf.size());
    return QString::fromUtf8(buf.data());
}

int Read8Int(const CIniFile& ini, const char* section, const char* key, const char* def) {
    // One less than kTextChars because Read8 adds the room for the terminator itself.
    return platform::ini::LeadingInt(Read8(ini, section, key, def, kTextChars - 1));
}

CIniFile OpenIni(const QString& folder, const char* fileName) {
    return CIniFile(RelayIniPath(folder, fileName).toUtf8().constData());
}

// The UTF-16 read then integer: empty or missing gives 0.
int ReadWideInt(const QString& file, const QString& section, const QString& key) {
    return platform::ini::LeadingInt(
        platform::ini::ReadString(file, section, key, QString(), kTextChars));
}

// [BYPASS] "0" .. COUNT-1 in order. Only keys that exist can give an entry, so the keys are
// listed once instead of asking for each number up to a COUNT that may be huge.
QStringList ReadBypassEntries(const QString& file, int count) {
    std::vector<std::pair<long long, QString>> numbered;
    for (const QString& name : platform::ini::KeyNames(file, "BYPASS")) {
        bool ok = false;
        const long long i = name.toLongLong(&ok);
        // The comparison with the number written back accepts only the plain spelling: "7" passes,
        // while "07" also reads as 7 but is refused. With a COUNT of 3 the keys 0, 1 and 2 can
        // pass.
        if (ok && i >= 0 && i < count && QString::number(i) == name) numbered.emplace_back(i, name);
    }
    // Pairs sort by their number first, so 2 comes before 10, which sorting the names as text
    // would reverse.
    std::sort(numbered.begin(), numbered.end());
    QStringList entries;
    for (const auto& [i, name] : numbered) {
        const QString v = platform::ini::ReadString(file, "BYPASS", name, QString(), kTextChars);
        // Empty values are left out and later ones move up, so a position in the list need not
        // equal the key's number.
        if (!v.isEmpty()) entries.append(v);
    }
    return entries;
}

}  // namespace

QString RelayProgramFolder() {
    // Not through the fixed buffer of GetModuleDirA: a folder too long for it would come back
    // empty, and the settings would then be read from the current folder.
    return platform::paths::ExecutableFolder();
}

QString RelayIniPath(const QString& folder, const char* fileName) {
    QString base = folder;
    // An empty folder gets no slash, because "/" before the file name would point to the root of
    // the file system.
    if (!base.isEmpty() && !base.endsWith(u'/')) base += u'/';
    return platform::paths::ResolveCaseInsensitive(base + QString::fromUtf8(fileName));
}

InstanceSettings ReadInstanceSettings(const QString& folder) {
    const CIniFile ini = OpenIni(folder, kServerIni);
    InstanceSettings s;
    // The default of 1 leaves out the take-over in InitInstance, which is done only for 0.
    s.multipleInstance = Read8Int(ini, "INSTANCE", "MUTIPLEINSTANCE", "1");
    s.instanceName = Read8(ini, "INSTANCE", "INSTANCENAME", "VMQServer", 39);
    s.windowTitle = Read8(ini, "INSTANCE", "WINDOWTITLE", "VMQ_IOCP_SERVER", 39);
    return s;
}

FrameSettings ReadFrameSettings(const QString& folder) {
    const CIniFile ini = OpenIni(folder, kServerIni);
    FrameSettings s;
    s.port = platform::ini::LeadingInt(Read8(ini, "SETUP", "PORT", "63001", 9));
    s.queueName = Read8(ini, "SETUP", "VMQNAME", "vmqsvr", 15);
    s.visible = platform::ini::LeadingInt(Read8(ini, "SETUP", "VISIBLE", "0", 5));
    s.taskbar = platform::ini::LeadingInt(Read8(ini, "SETUP", "TASKBAR", "1", 5));
    s.writeCurrentClientCount = Read8Int(ini, "SETUP", "WRITECURRENTCLIENTCOUNT", "0");
    return s;
}

QString ReadRouterQueueName(const QString& folder) {
    return Read8(OpenIni(folder, kServerIni), "SETUP", "VMQNAME", "vmqsvr", kTextChars - 1);
}

QString ReadRelayAllow(const QString& folder) {
    return Read8(OpenIni(folder, kServerIni), "SETUP", "RELAYALLOW", "", kTextChars - 1);
}

int ReadRerun(const QString& folder) {
    return Read8Int(OpenIni(folder, kServerIni), "SETUP", "RERUN", "0");
}

ServerSettings ReadServerSettings(const QString& folder) {
    const CIniFile ini = OpenIni(folder, kServerIni);
    ServerSettings s;
    s.thread = Read8Int(ini, "SETUP", "THREAD", "3");
    // Only a negative count falls back to 3. A 0 is kept, and StartServer reports it if no workers
    // run.
    if (s.thread < 0) s.thread = 3;

    s.block = 0;
    if (Read8Int(ini, "BLOCK", "BLOCK", "0") == 1) {
        // ALLOW does not hold the network but the name of another key in this section: with
        // ALLOW=2 the network is read from key "2".
        const QByteArray allowKey = Read8(ini, "BLOCK", "ALLOW", "0", kTextChars - 1).toUtf8();
        const QString network = Read8(ini, "BLOCK", allowKey.constData(), "", kTextChars - 1);
        // block becomes 1 only when the entry can be parsed, so BLOCK=1 alone does not switch it
        // on.
        if (ParseAllowedNetwork(network, &s.net1, &s.net2, &s.net3)) s.block = 1;
    }

    s.showSentTextLog =
        ReadWideInt(RelayIniPath(folder, kLogOptionIni), "SETUP", "SHOWSENTTEXTLOG");
    const QString serverIni = RelayIniPath(folder, kServerIni);
    s.showBypassedTextLog = ReadWideInt(serverIni, "BYPASS", "SHOWBYPASSEDTEXTLOG");
    const int count = ReadWideInt(serverIni, "BYPASS", "COUNT");
    // A missing, zero or negative COUNT leaves the list empty.
    if (count > 0) s.bypass = ReadBypassEntries(serverIni, count);
    return s;
}

// Takes the part between the first two semicolons and reads a number at its start and after each
// of its first two dots. For "lab;1.2.3;x" s is "1.2.3", t is "2.3" and u is "3", giving 1, 2 and
// 3. On false the three outputs are left untouched.
bool ParseAllowedNetwork(const QString& value, int* net1, int* net2, int* net3) {
    if (value.isEmpty()) return false;
    const qsizetype first = value.indexOf(u';');
    if (first < 0) return false;
    QString s = value.mid(first + 1);
    const qsizetype second = s.indexOf(u';');
    // The second semicolon is required: "lab;1.2.3" is refused.
    if (s.isEmpty() || second < 0) return false;
    s.truncate(second);

    // Text without a dot comes back unchanged, so a part of just "10" gives 10 for all three
    // numbers.
    auto afterDot = [](const QString& text) {
        const qsizetype dot = text.indexOf(u'.');
        return dot < 0 ? text : text.mid(dot + 1);
    };
    const QString t = afterDot(s);
    const QString u = afterDot(t);
    *net1 = platform::ini::LeadingInt(s);
    *net2 = platform::ini::LeadingInt(t);
    *net3 = platform::ini::LeadingInt(u);
    return true;
}

LogSettings ReadLogSettings(const QString& folder) {
    const QString file = RelayIniPath(folder, kLogOptionIni);
    LogSettings s;
    s.useDebug = platform::ini::ReadInt(file, "SETUP", "USEDEBUG", 0);
    const QString path =
        platform::ini::ReadString(file, "SETUP", "DEBUGPATH", s.debugPath, kTextChars);
    // An empty result must not replace the path that LogSettings starts with.
    if (!path.isEmpty()) s.debugPath = path;
    return s;
}
