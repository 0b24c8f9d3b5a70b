// Large frames and slow peers: what one big frame costs the relay, and what an agent that stops
// reading costs it in memory.
//
//   slowpeers big-frame --port P --pid PID [--mb M] [--bound S]
//       one M MB byte packet (default 16) from an agent to an application, then one back:
//       wall time of each and the relay's processor time
//   slowpeers slow-agent --port P --pid PID [--texts N] [--kchars K] [--bound S]
//       an agent that never reads is sent N texts of K thousand characters (default 150 of
//       1024) by an application; the relay's peak and final resident memory, whether the agent
//       was removed and whether another agent is still answered
//   slowpeers report RESULTS     markdown rows for the results (no header)
//
// Each measurement prints one "RESULT key=value ..." line on stdout. The relay's application
// side is reached through the IPC client, so the relay's CORVANE_DIR must be set.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_results.h"
#include "corvane_message.h"
#include "ipc_client.h"

namespace {

// Size of the packet header that Packet zeroes. The receiver name may fill bytes 136 to 197 (31
// UTF-16 units) and the application name bytes 198 to 229 (16 units) before running into what
// follows.
constexpr int kHeaderBytes = 230;
constexpr int kReceiverOffset = 136;
constexpr int kTargetAppOffset = 198;

// Monotonic time, so a change of the wall clock cannot distort a duration or move a deadline.
int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

class Options {
public:
    // Arguments are taken in pairs after the mode in argv[1]. A pair whose first word lacks "--"
    // is skipped whole, a last name without a value is ignored, and a repeated name keeps its last
    // value.
    Options(int argc, char** argv) {
        for (int i = 2; i + 1 < argc; i += 2) {
            if (std::strncmp(argv[i], "--", 2) == 0) m_values[argv[i] + 2] = argv[i + 1];
        }
    }
    // The fallback covers only an absent option; text that is not a number reads as 0.
    double Number(const std::string& key, double fallback) const {
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : std::atof(it->second.c_str());
    }

private:
    std::map<std::string, std::string> m_values;
};

// Fields are joined by single spaces without quoting, so neither keys nor values may contain
// spaces.
void PrintResult(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string line = "RESULT";
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A field of /proc/PID/status in kB, -1 when unknown.
long StatusKb(int pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const size_t n = std::strlen(field);
    for (int i = 0; i < 200 && std::getline(status, line); ++i) {
        // The colon must follow directly, so a field whose name merely starts with the wanted one
        // does not match. atol then skips the padding and stops before the unit.
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') {
            return std::atol(line.c_str() + n + 1);
        }
    }
    return -1;
}

// User and system processor time of a process, in seconds.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself contain spaces or ')', so fields are
    // counted from the last ')'. Skipping two characters makes the first word read field 3; user
    // and system time are fields 14 and 15.
    const size_t close = all.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Both times are in clock ticks: at 100 ticks per second, 250 ticks give 2.5 seconds.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

// The length prefix is in host byte order and counts the marker and body but not itself. The
// marker must be five UTF-16 units, copied without a terminator. A 29-character text has a 58-byte
// body, so the prefix holds 68 and the whole frame is 72 bytes.
QByteArray Frame(const char16_t* marker, const QByteArray& body) {
    QByteArray out(4, '\0');
    const uint32_t n = uint32_t(10 + body.size());
    std::memcpy(out.data(), &n, 4);
    out.append(reinterpret_cast<const char*>(marker), 10);
    return out + body;
}

QByteArray TextFrame(const QString& text) {
    return Frame(u"vmqst",
                 QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
}

// No terminator is written and no bounds are checked: the caller must leave room, and the zeroed
// header around the name ends it.
void PutUtf16(QByteArray& packet, int offset, const QString& text) {
    std::memcpy(packet.data() + offset, text.utf16(), size_t(text.size()) * 2);
}

// A byte packet of `size` bytes whose header names the receiving computer and application.
QByteArray Packet(int size, const QString& receiver, const QString& targetApp) {
    // The size must be at least kHeaderBytes. The header is cleared before the names go in, since
    // clearing it later would erase them.
    QByteArray packet(size, '\x5a');
    std::memset(packet.data(), 0, kHeaderBytes);
    PutUtf16(packet, kReceiverOffset, receiver);
    PutUtf16(packet, kTargetAppOffset, targetApp);
    return packet;
}

// A blocking agent connection on loopback.
class Agent {
public:
    ~Agent() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // To be called once per object, because the descriptor is overwritten without closing an
    // earlier one. A receiveBuffer of 0 keeps the system default; another value is set before
    // connecting, as the TCP window scale is settled during the handshake.
    bool Connect(int port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) {
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(uint16_t(port));
        return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // send may accept only part of the data, so the loop continues from what was taken. It blocks
    // without a deadline while the peer does not read; MSG_NOSIGNAL turns a closed connection into
    // a false result instead of a signal.
    bool Send(const QByteArray& bytes) {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    // Exactly n bytes, or fewer when the connection ends or the deadline passes.
    QByteArray Read(qsizetype n, int64_t deadlineNs) {
        QByteArray out;
        out.resize(n);
        qsizetype done = 0;
        while (done < n) {
            const int64_t left = (deadlineNs - NowNs()) / 1000000;
            if (left <= 0) break;
            pollfd p{m_fd, POLLIN, 0};
            // Each wait lasts at most a second, then the deadline is checked again. A timeout or a
            // failed poll just starts another round.
            if (::poll(&p, 1, int(std::min<int64_t>(left, 1000))) <= 0) continue;
            const ssize_t got = ::recv(m_fd, out.data() + done, size_t(n - done), 0);
            if (got <= 0) break;
            done += got;
        }
        out.resize(done);
        return out;
    }
    // The body of the next frame (marker included), empty on failure.
    QByteArray ReadFrame(int64_t deadlineNs) {
        // The prefix is read in host byte order, matching Frame. A body cut off by the deadline or
        // a closed connection comes back shortened, so callers must check its size.
        const QByteArray length = Read(4, deadlineNs);
        if (length.size() != 4) return {};
        uint32_t n;
        std::memcpy(&n, length.constData(), 4);
        return Read(qsizetype(n), deadlineNs);
    }
    // Waits up to 10 seconds for the first frame. More than the 10 marker bytes counts as success;
    // the text of the answer is not examined.
    bool Register(const QString& name) {
        if (!Send(TextFrame("CNT_REGCLIENT(" + name + ",agent,?,vmqsvr)" + name))) return false;
        return ReadFrame(NowNs() + 10'000'000'000).size() > 10;
    }
    // True when the relay closed or reset the connection (what waits unread is skipped).
    bool Closed() {
        // The end of the stream shows only after the waiting bytes are read, so they are drained
        // without blocking. This makes the agent a reader, so a test of a silent agent must call
        // it only after its sending is done.
        char sink[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
        }
    }

private:
    int m_fd = -1;
};

class App : public QObject {
public:
    // Notes the size and arrival time of byte values. Other values are consumed without changing
    // either field, and foreign events go to QObject.
    bool event(QEvent* e) override {
        if (e->type() != CorvaneMessageType()) return QObject::event(e);
        const Variant& v = static_cast<CorvaneMessageEvent*>(e)->Value();
        if (v.IsBytes()) lastBytes = v.Bytes().size();
        if (v.IsBytes()) arrivedNs = NowNs();
        return true;
    }
    // -1 means that no byte value has arrived yet, which keeps it apart from an empty one.
    qsizetype lastBytes = -1;
    int64_t arrivedNs = 0;
};

bool Register(const char* name, QObject* window) {
    try {
        // Registration can fail by a result other than S_OK or by an exception; both become false,
        // but only the exception prints its reason.
        return ConnectIPC(name, window) == S_OK;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot register %s: %s\n", name, e.what());
        return false;
    }
}

int BigFrame(int argc, char** argv, const Options& o) {
    QCoreApplication qapp(argc, argv);
    const int port = int(o.Number("port", 0));
    const int pid = int(o.Number("pid", 0));
    const int mb = int(o.Number("mb", 16));
    const int64_t bound = int64_t(o.Number("bound", 120) * 1e9);
    App app;
    if (!Register("BenchBig", &app)) return 2;
    Agent agent;
    if (!agent.Connect(port) || !agent.Register("BIGPC")) {
        std::fprintf(stderr, "the agent could not register\n");
        return 2;
    }
    const int size = mb * 1000 * 1000;

    // Agent to application: the relay's receive path.
    const QByteArray up = Frame(u"vmqbn", Packet(size, "SERVER", "BenchBig"));
    double cpu = CpuSeconds(pid);
    int64_t start = NowNs();
    // Sending blocks while the relay takes the data in, so it runs on its own thread and leaves
    // this one free to process the event that reports arrival.
    std::thread writer([&] { agent.Send(up); });
    // The application is expected to get the packet without prefix and marker, so its size must
    // equal `size` exactly. processEvents returns once nothing is pending, so this loop polls;
    // that load falls on this process, not on the relay's processor time.
    while (app.lastBytes != size && NowNs() - start < bound) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // The writer must be finished before the reader below uses the same agent.
    writer.join();
    const bool upOk = app.lastBytes == size;
    // On success the time ends where the event handler noted the arrival, not where this loop
    // noticed it.
    const double upSeconds = double((upOk ? app.arrivedNs : NowNs()) - start) / 1e9;
    const double upCpu = CpuSeconds(pid) - cpu;

    // Application to agent: the relay's send path.
    const QByteArray down = Packet(size, "BIGPC", "vmqcnt");
    cpu = CpuSeconds(pid);
    start = NowNs();
    QByteArray body;
    // Reading starts before the packet is sent, so the agent drains the connection while the relay
    // writes. Only the reader touches `body` until the join.
    std::thread reader([&] { body = agent.ReadFrame(start + bound); });
    SendIPC("vmqsvr", Variant::FromBytes(down), 1);
    reader.join();
    // The frame body still carries the 10-byte marker: 16000010 bytes for a 16 MB packet. The
    // content is compared too, not just the length.
    const bool downOk = body.size() == size + 10 && body.mid(10) == down;
    const double downSeconds = double(NowNs() - start) / 1e9;
    const double downCpu = CpuSeconds(pid) - cpu;
    DisconnectIPC();
    PrintResult({{"test", "big_frame"},
                 {"server", "relay"},
                 {"mb", std::to_string(mb)},
                 {"up_ok", upOk ? "1" : "0"},
                 {"up_s", Fixed(upSeconds, 3)},
                 {"up_cpu_s", Fixed(upCpu, 2)},
                 {"down_ok", downOk ? "1" : "0"},
                 {"down_s", Fixed(downSeconds, 3)},
                 {"down_cpu_s", Fixed(downCpu, 2)}});
    // 0 means both directions worked, 1 that a transfer failed, and 2 above that the setup failed.
    return upOk && downOk ? 0 : 1;
}

int SlowAgent(int argc, char** argv, const Options& o) {
    QCoreApplication qapp(argc, argv);
    const int port = int(o.Number("port", 0));
    const int pid = int(o.Number("pid", 0));
    const int texts = int(o.Number("texts", 150));
    const int kchars = int(o.Number("kchars", 1024));
    const int64_t bound = int64_t(o.Number("bound", 120) * 1e9);
    App app;
    if (!Register("BenchSlow", &app)) return 2;
    Agent slow, fast;
    // The small receive buffer lets the kernel absorb little for the silent agent, so the backlog
    // soon falls on the relay. Both agents register before the first memory reading, which
    // therefore includes their connections.
    if (!slow.Connect(port, 4096) || !slow.Register("SLOW") || !fast.Connect(port) ||
        !fast.Register("FAST")) {
        std::fprintf(stderr, "the agents could not register\n");
        return 2;
    }
    const long before = StatusKb(pid, "VmRSS");
    std::atomic<bool> sampling{true};
    // Starting from the first reading keeps the peak from ending below it. Only the sampler writes
    // it afterwards, and spikes shorter than its 20 ms pause can go unseen.
    std::atomic<long> peak{before};
    std::thread sampler([&] {
        while (sampling) {
            const long now = StatusKb(pid, "VmRSS");
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The 21-character head names SLOW. With the default size the text has 1048597 characters, or
    // 2097194 bytes in UTF-16, so 150 of them come to about 300 MiB.
    const QString text = "BIG(SRV,bench,SLOW,x)" + QString(kchars * 1024, QChar(u'y'));
    const int64_t start = NowNs();
    int sent = 0;
    // The bound is checked between sends, so `sent` can end below `texts`; the result reports the
    // number actually sent.
    for (; sent < texts && NowNs() - start < bound; ++sent) SendIPCText("vmqsvr", text, 1);
    // What waits in the relay's queues has time to go (or be dropped) before the final reading.
    const int64_t settle = NowNs();
    bool removed = false;
    // The full three seconds pass even after a removal, to let memory settle. Once seen, a removal
    // is kept and the socket is not examined again.
    while (NowNs() - settle < 3'000'000'000) {
        if (!removed) removed = slow.Closed();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const long final = StatusKb(pid, "VmRSS");
    sampling = false;
    sampler.join();
    // The other agent is asked only after the final memory reading. Any frame longer than the
    // marker within 10 seconds counts as an answer.
    const bool fastOk = fast.Send(TextFrame("PINGPONG(FAST,agent,?,vmqsvr)")) &&
                        fast.ReadFrame(NowNs() + 10'000'000'000).size() > 10;
    DisconnectIPC();
    PrintResult({{"test", "slow_agent"},
                 {"server", "relay"},
                 {"texts", std::to_string(sent)},
                 {"text_bytes", std::to_string(text.size() * 2)},
                 {"send_s", Fixed(double(settle - start) / 1e9, 2)},
                 {"rss_before_kb", std::to_string(before)},
                 {"rss_peak_kb", std::to_string(peak.load())},
                 {"rss_final_kb", std::to_string(final)},
                 {"removed", removed ? "1" : "0"},
                 {"others_served", fastOk ? "1" : "0"}});
    // Only the service to the other agent decides the exit code; removal of the slow one is
    // reported but is not a failure.
    return fastOk ? 0 : 1;
}

using bench::ReadResults;
using bench::Record;

// A missing record or key becomes "?", so incomplete results still give a row.
std::string Get(const Record* r, const std::string& key) {
    if (r == nullptr) return "?";
    auto it = r->find(key);
    return it == r->end() ? "?" : it->second;
}

// The stored value is in kB: 204800 prints as "200 MiB".
std::string Mib(const Record* r, const std::string& key) {
    if (r == nullptr || r->count(key) == 0) return "?";
    return Fixed(std::atof(r->at(key).c_str()) / 1024, 0) + " MiB";
}

int Report(const std::string& path) {
    const std::vector<Record> records = ReadResults(path);
    // The first record of a test wins. The pointer refers into `records`, which must stay
    // unchanged while it is used.
    auto find = [&](const std::string& test) -> const Record* {
        for (const Record& r : records) {
            if (Get(&r, "test") == test) return &r;
        }
        return nullptr;
    };
    const Record* big = find("big_frame");
    if (big != nullptr) {
        auto cell = [&](const char* ok, const char* s, const char* cpu) {
            // Times are shown only for a transfer marked as successful; a missing mark also reads
            // as failed.
            if (Get(big, ok) != "1") return std::string("failed");
            return Get(big, s) + " s (relay processor " + Get(big, cpu) + " s)";
        };
        std::printf(
            "| one %s MB frame's relay time: agent to application / application to agent "
            "| %s / %s | — | — | linear in size | — |\n",
            Get(big, "mb").c_str(), cell("up_ok", "up_s", "up_cpu_s").c_str(),
            cell("down_ok", "down_s", "down_cpu_s").c_str());
    }
    const Record* slow = find("slow_agent");
    if (slow != nullptr) {
        const double textMib = std::atof(Get(slow, "text_bytes").c_str()) / 1048576.0;
        std::printf(
            "| a non-reading agent sent %s texts of %s MiB: relay memory peak / final "
            "(VmRSS, before %s) | %s / %s (agent %s, others %s) | — | — | bounded by "
            "64 MiB waiting per client | — |\n",
            Get(slow, "texts").c_str(), Fixed(textMib, 1).c_str(),
            Mib(slow, "rss_before_kb").c_str(), Mib(slow, "rss_peak_kb").c_str(),
            Mib(slow, "rss_final_kb").c_str(),
            Get(slow, "removed") == "1" ? "removed" : "not removed",
            Get(slow, "others_served") == "1" ? "served" : "not served");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Writing to a closed socket or pipe then returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Handled before options are parsed, since its argument is a path. Without a path it falls
    // through to the usage text and exit code 2.
    if (mode == "report" && argc > 2) return Report(argv[2]);
    const Options o(argc, argv);
    if (mode == "big-frame") return BigFrame(argc, argv, o);
    if (mode == "slow-agent") return SlowAgent(argc, argv, o);
    std::fprintf(stderr,
                 "usage: slowpeers big-frame|slow-agent|report ...\n"
                 "       (see the head of bench/slow_peers.cpp)\n");
    return 2;
}
