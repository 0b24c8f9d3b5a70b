#pragma once
// Every key of "VMQServer.ini" and "ServerLogOption.ini" with its default and width. Each
// component reads the keys it needs once, when it is constructed; RELAYALLOW alone is read
// again at every request to register as the relay observer. `folder` is the program folder
// with a trailing '/'; the file names are found there without regard to case.

#include <QString>
#include <QStringList>

inline constexpr const char* kServerIni = "VMQServer.ini";
inline constexpr const char* kLogOptionIni = "ServerLogOption.ini";

// The relay's own folder, whatever its length, as the components read it by default.
QString RelayProgramFolder();

// Full path of an INI file in folder, resolved without regard to case.
QString RelayIniPath(const QString& folder, const char* fileName);

// [INSTANCE]
struct InstanceSettings {
    int multipleInstance = 1;                 // MUTIPLEINSTANCE
    QString instanceName = "VMQServer";       // INSTANCENAME, at most 39 characters
    QString windowTitle = "VMQ_IOCP_SERVER";  // WINDOWTITLE, at most 39 characters
};
InstanceSettings ReadInstanceSettings(const QString& folder);

// [SETUP] as the frame reads it.
struct FrameSettings {
    int port = 63001;                 // PORT, text of at most 9 characters
    QString queueName = "vmqsvr";     // VMQNAME, at most 15 characters here
    int visible = 0;                  // VISIBLE, text of at most 5 characters
    int taskbar = 1;                  // TASKBAR, text of at most 5 characters; nothing uses it
    int writeCurrentClientCount = 0;  // WRITECURRENTCLIENTCOUNT
};
FrameSettings ReadFrameSettings(const QString& folder);

// [SETUP] VMQNAME as the router reads it: at most 259 characters.
QString ReadRouterQueueName(const QString& folder);

// [SETUP] RELAYALLOW: dotted IPv4 addresses separated by ";", at most 259 characters.
QString ReadRelayAllow(const QString& folder);

// [SETUP] RERUN in milliseconds.
int ReadRerun(const QString& folder);

// What the completion-port server reads: THREAD, [BLOCK], SHOWSENTTEXTLOG and [BYPASS].
struct ServerSettings {
    int thread = 3;  // THREAD; a value below 0 counts as the default
    int block = 0;   // BLOCK after the allowed network was read: 1 only when the filter is on
    int net1 = 0, net2 = 0, net3 = 0;
    QStringList bypass;           // non-empty entries "0" .. COUNT-1 in order
    int showBypassedTextLog = 0;  // [BYPASS] SHOWBYPASSEDTEXTLOG
    int showSentTextLog = 0;      // ServerLogOption.ini [SETUP] SHOWSENTTEXTLOG
};
ServerSettings ReadServerSettings(const QString& folder);

// The allowed network of [BLOCK]: any text, ";", net1.net2.net3, ";", any text. Returns false
// (filter off) for an empty value, no ";", nothing after it, or no second ";".
bool ParseAllowedNetwork(const QString& value, int* net1, int* net2, int* net3);

// ServerLogOption.ini [SETUP] USEDEBUG and DEBUGPATH (at most 259 characters).
struct LogSettings {
    int useDebug = 0;
    QString debugPath = "C:\\VXS\\VmqLog";
};
LogSettings ReadLogSettings(const QString& folder);
