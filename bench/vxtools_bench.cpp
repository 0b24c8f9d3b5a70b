// The administration tool with thousands of clients: the real VXTools (/change_time, on a private
// X server) and the real relay, both from a temporary folder with the build's default settings,
// and scripted client agents on loopback that answer the date query and the change.
//
//   vxtools_bench --bin DIR [--defaults DIR] --agents N [--current 0|1] [--threads T]
//                 [--bound SECONDS]
//       --bin: the program folder the programs come from; --defaults: the build's default
//       settings (DIR/../defaults of --bin when not given), since those in the program folder
//       may have been edited
//
// Measures the time from the agents' answers until every one is a row of the list (the tool's
// trace tells the row count after each batch), the tool's processor time and peak memory, the
// time from Enter on the dialog ("모두 적용") until every agent has the change and until the
// tool has handled every answer to it, how long the window takes at most to answer a request
// of the desktop layer (handled on its UI thread, like a click or a key) meanwhile, and the time
// from SIGTERM, sent while the answers to a second change pour in, until the tool has ended.
// --current 1 makes a row current (the Down key) before the answers pour in.
// Prints one "RESULT ..." line; "vxtools_bench report FILE" prints the table rows.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_results.h"
#include "desktop.h"

// Spawn passes this on, so a setenv in Measure reaches exactly the children started after it.
extern char** environ;

namespace {

// The monotonic clock does not jump when the system time is set, and all threads share it, so
// stamps taken in different threads can be subtracted.
int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
double Seconds(int64_t ns) {
    return double(ns) / 1e9;
}
void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Without a mode word the pairs begin at argv[1], hence first = 1 in main.
std::map<std::string, std::string> ParseOptions(int argc, char** argv, int first) {
    std::map<std::string, std::string> out;
    for (int i = first; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) == 0) out[argv[i] + 2] = argv[i + 1];
    }
    return out;
}

std::string Utf16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// Takes plain ASCII and does the encoding itself. The length counts the marker's 10 bytes and two
// for each character, not its own 4: a text of 3 characters gives n = 16 and a frame of 20 bytes.
std::string Frame(std::string_view text) {
    const std::string body = Utf16("vmqst") + Utf16(text);
    const uint32_t n = uint32_t(body.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &n, 4);
    return frame + body;
}

// A descriptor of -1 leaves the child with the parent's stream. The copy made by dup2 is not
// close-on-exec, so a pipe opened with O_CLOEXEC reaches the child only as its stdout or stderr.
pid_t Spawn(const std::vector<std::string>& args, int out, int err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    if (err >= 0) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawnp returns an error number rather than -1, and looks the name up in PATH when it
    // has no slash, as with Xvfb.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Goes through the shell, so the callers quote their paths. Only the standard output comes back; a
// command that fails mostly shows as an empty string.
std::string Run(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Processor seconds (user + system) and peak resident memory (VmHWM, KiB) of pid.
double CpuSeconds(pid_t pid) {
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The name in parentheses may contain blanks and ')', so counting starts after the last ')',
    // where field 3 begins.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    // Fields 14 and 15 are user and system time in clock ticks. At 100 ticks a second, 250 and 50
    // give 3.0 seconds.
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atof(field.c_str());
        if (i == 15) stime = std::atof(field.c_str());
    }
    return (utime + stime) / double(::sysconf(_SC_CLK_TCK));
}
// The kernel keeps this high-water mark itself, so one reading at the end is enough, but it has to
// be taken while the process still runs; afterwards the line is gone and the result is -1.
long PeakKiB(pid_t pid) {
    const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// ---- the agents: one epoll thread ----

struct Agent {
    int fd = -1;
    std::string name;
    // in holds received bytes that do not yet make a whole frame, out the bytes the socket has not
    // yet taken.
    std::string in, out;
    bool registered = false;
    // Set when a query arrives while answers are held back; Release clears it, so a query is
    // answered once.
    bool queryHeld = false;
    // Time of the first arrival; 0 means none yet.
    int64_t gotQuery = 0, gotChange = 0;
    int changes = 0;
};

// After Connect has started it, the thread in Loop does all the receiving, and sends whatever
// could not go out at once. The caller's thread reaches the agents' buffers only under m_mutex and
// follows progress through the atomic counters, which it can poll without the lock.
class Agents {
public:
    explicit Agents(int count) : m_agents(size_t(count)) {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        // The other entries carry the agent's index, so the largest value can mark the wake-up
        // descriptor.
        epoll_event ev{EPOLLIN, {.u64 = UINT64_MAX}};
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &ev);
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "PC%05d", i);
            m_agents[size_t(i)].name = name;
        }
    }
    // The thread is stopped and joined before any descriptor is closed, since it would otherwise
    // go on using closed ones.
    ~Agents() {
        m_stop = true;
        Wake();
        if (m_thread.joinable()) m_thread.join();
        for (Agent& a : m_agents) {
            if (a.fd >= 0) ::close(a.fd);
        }
        ::close(m_epoll);
        ::close(m_wake);
    }
    // Connects and registers every agent, some hundreds at a time; false when not all came in.
    bool Connect(int port, int64_t deadline) {
        // Started before the first connection, because it is this thread that sends the
        // registrations and counts the answers the loop below waits for.
        m_thread = std::thread([this] { Loop(); });
        constexpr int kAtOnce = 256;
        for (size_t first = 0; first < m_agents.size(); first += kAtOnce) {
            // 600 agents go in as 0 to 255, 256 to 511 and 512 to 599. Each group must be
            // registered before the next connects, which limits how many wait at the relay's
            // listener at a time.
            const size_t last = std::min(m_agents.size(), first + kAtOnce);
            for (size_t i = first; i < last; ++i) {
                Agent& a = m_agents[i];
                a.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_port = htons(uint16_t(port));
                to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                int one = 1;
                ::setsockopt(a.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                // Connects while the socket is still blocking, so the result is known here; only
                // then is it made non-blocking for Loop.
                if (::connect(a.fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
                    std::perror("agent connect");
                    return false;
                }
                ::fcntl(a.fd, F_SETFL, O_NONBLOCK);
                {
                    // Loop may see the socket as soon as it is added, so the registration is put
                    // in out under the same lock. EPOLLOUT then makes Loop send it.
                    std::lock_guard lock(m_mutex);
                    a.out = Frame("CNT_REGCLIENT(" + a.name + ",VXCLIENT,?,vmqsvr)" + a.name);
                    epoll_event ev{EPOLLIN | EPOLLOUT, {.u64 = i}};
                    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, a.fd, &ev);
                }
            }
            while (Registered() < int(last)) {
                if (NowNs() > deadline) return false;
                SleepMs(2);
            }
        }
        return true;
    }
    // These three are totals over all agents. Changed counts messages rather than agents, so a
    // second change carries the number on beyond the agent count.
    int Registered() const { return m_registered.load(); }
    int Queried() const { return m_queried.load(); }
    int Changed() const { return m_changed.load(); }
    void SetHoldQueries(bool hold) { m_hold = hold; }
    // Sends the held answers of agents [first, last); returns when they are written out.
    void Release(size_t first, size_t last) {
        {
            std::lock_guard lock(m_mutex);
            for (size_t i = first; i < last && i < m_agents.size(); ++i) {
                Agent& a = m_agents[i];
                // Makes overlapping ranges harmless: after Release(0, 1), a Release(0, count)
                // leaves agent 0 alone.
                if (!a.queryHeld) continue;
                a.queryHeld = false;
                Answer(i, "VXT_GET_DATETIME_REP", "2009:3:7:14:5");
            }
        }
        Wake();
    }
    // Flush renews this stamp whenever an agent's buffer runs empty, for whatever message. It
    // stands for the query's answers only until the agents start answering a change.
    int64_t LastAnswerSent() const { return m_lastSent.load(); }
    int64_t LastChangeArrived() const { return m_lastChange.load(); }
    int64_t FirstQueryArrived() const { return m_firstQuery.load(); }
    bool Failed() const { return m_failed.load(); }

private:
    // Ends the epoll_wait in Loop at once instead of after its timeout of up to 100 ms.
    void Wake() {
        uint64_t one = 1;
        (void)!::write(m_wake, &one, sizeof one);
    }
    // With m_mutex held.
    void Answer(size_t i, const char* word, const char* body) {
        Agent& a = m_agents[i];
        // Appended, so an answer queues behind bytes of an earlier one that the socket has not
        // taken yet, and frames never mix.
        a.out += Frame(std::string(word) + "(" + a.name + ",VXCLIENT,VXTSvr,VXT_Date)" + body);
        Flush(i);
    }
    void Flush(size_t i) {
        Agent& a = m_agents[i];
        while (!a.out.empty()) {
            const ssize_t n = ::send(a.fd, a.out.data(), a.out.size(), MSG_NOSIGNAL);
            // Usually the socket's buffer is full. The rest stays in out and Loop calls again once
            // there is room.
            if (n <= 0) break;
            a.out.erase(0, size_t(n));
        }
        if (a.out.empty()) m_lastSent = NowNs();
        // EPOLLOUT is asked for only while bytes are left. An idle socket is nearly always
        // writable, so with it set all the time epoll_wait would return at once and the thread
        // would spin.
        epoll_event ev{uint32_t(EPOLLIN) | (a.out.empty() ? 0u : uint32_t(EPOLLOUT)), {.u64 = i}};
        ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, a.fd, &ev);
    }
    void Loop() {
        // The opening parenthesis is part of the pattern, so "VXT_GET_DATETIME(" does not match
        // the "VXT_GET_DATETIME_REP(" of an answer.
        const std::string query = Utf16("VXT_GET_DATETIME("), change = Utf16("VXT_SET_DATETIME(");
        const std::string welcome = Utf16("client connect success");
        std::vector<epoll_event> events(1024);
        char buf[65536];
        while (!m_stop) {
            const int n = ::epoll_wait(m_epoll, events.data(), int(events.size()), 100);
            // Taken after the wait and not across it; otherwise Connect and Release would be shut
            // out while nothing happens.
            std::lock_guard lock(m_mutex);
            for (int e = 0; e < n; ++e) {
                const uint64_t i = events[size_t(e)].data.u64;
                if (i == UINT64_MAX) {
                    uint64_t v;
                    (void)!::read(m_wake, &v, sizeof v);
                    continue;
                }
                Agent& a = m_agents[i];
                if (events[size_t(e)].events & EPOLLOUT) Flush(i);
                // Reads until the socket has no more, so one pass takes in everything that has
                // arrived, often several frames.
                for (;;) {
                    const ssize_t got = ::recv(a.fd, buf, sizeof buf, 0);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                        // The socket is taken out of the epoll set, as a closed connection would
                        // be reported again on each wait. Frames received before that are still
                        // handled below, and the destructor closes the descriptor.
                        m_failed = true;
                        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, a.fd, nullptr);
                        break;
                    }
                    if (got < 0) break;
                    a.in.append(buf, size_t(got));
                }
                while (a.in.size() >= 4) {
                    uint32_t length;
                    std::memcpy(&length, a.in.data(), 4);
                    if (a.in.size() < 4 + size_t(length)) break;
                    // A view into the agent's buffer, valid only until the erase at the end of
                    // this loop; Answer leaves it intact because it changes only out.
                    const std::string_view body(a.in.data() + 4, length);
                    const int64_t now = NowNs();
                    if (!a.registered && body.find(welcome) != std::string_view::npos) {
                        a.registered = true;
                        ++m_registered;
                    } else if (body.find(query) != std::string_view::npos) {
                        // A repeated query does not count again, so Queried() is the number of
                        // agents reached and can be compared with the agent count.
                        if (a.gotQuery == 0) {
                            a.gotQuery = now;
                            int64_t zero = 0;
                            m_firstQuery.compare_exchange_strong(zero, now);
                            ++m_queried;
                        }
                        if (m_hold) {
                            a.queryHeld = true;
                        } else {
                            Answer(i, "VXT_GET_DATETIME_REP", "2009:3:7:14:5");
                        }
                    } else if (body.find(change) != std::string_view::npos) {
                        if (++a.changes == 1 || a.gotChange == 0) {
                            a.gotChange = now;
                        }
                        ++m_changed;
                        m_lastChange = now;
                        Answer(i, "VXT_SET_DATETIME_REP", "2009:3:7:14:6");
                    }
                    a.in.erase(0, 4 + size_t(length));
                }
            }
        }
    }

    std::vector<Agent> m_agents;
    // Guards the buffers and flags in m_agents, not the atomics below.
    std::mutex m_mutex;
    std::thread m_thread;
    int m_epoll = -1, m_wake = -1;
    // m_hold starts as true: queries are only noted until Release is called, so the caller decides
    // when the answers pour in.
    std::atomic<bool> m_stop{false}, m_hold{true}, m_failed{false};
    std::atomic<int> m_registered{0}, m_queried{0}, m_changed{0};
    std::atomic<int64_t> m_lastSent{0}, m_lastChange{0}, m_firstQuery{0};
};

// ---- the tool's trace: "VXT_Date: R rows, H answers handled, W waiting, current C" ----

class ToolTrace {
public:
    // The thread starts in the constructor's body, when all members, including those declared
    // after it, are initialised.
    explicit ToolTrace(int fd) : m_fd(fd) {
        m_thread = std::thread([this] { Read(); });
    }
    ~ToolTrace() {
        // Nothing here stops the reader: it ends only when the pipe is closed at its other end.
        // The tool must therefore have ended before this object is destroyed, or the join blocks.
        if (m_thread.joinable()) m_thread.join();
        ::close(m_fd);
    }
    int Rows() const { return m_rows.load(); }
    int64_t Handled() const { return m_handled.load(); }
    int Waiting() const { return m_waiting.load(); }
    int Current() const { return m_current.load(); }
    // When the row count last changed / the handled count reached at least n.
    int64_t RowsChangedAt() const { return m_rowsAt.load(); }
    std::string Said() {
        std::lock_guard lock(m_mutex);
        return m_said;
    }

private:
    void Read() {
        // A read can end in the middle of a line; the unfinished part waits here for the next one.
        std::string pending;
        char buf[4096];
        ssize_t n;
        const std::regex line(
            R"(VXT_Date: (\d+) rows, (\d+) answers handled, (\d+) waiting, current (-?\d+))");
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            // One stamp for the whole chunk, so all lines that arrive together get the same time.
            const int64_t now = NowNs();
            pending.append(buf, size_t(n));
            size_t eol;
            while ((eol = pending.find('\n')) != std::string::npos) {
                const std::string l = pending.substr(0, eol);
                pending.erase(0, eol + 1);
                std::smatch m;
                if (std::regex_search(l, m, line)) {
                    const int rows = std::stoi(m[1]);
                    // The time is stored before the count, so whoever sees the new Rows() also
                    // finds the time belonging to it.
                    if (rows != m_rows.load()) m_rowsAt = now;
                    m_rows = rows;
                    m_handled = std::stoll(m[2]);
                    m_waiting = std::stoi(m[3]);
                    m_current = std::stoi(m[4]);
                } else if (l.rfind("VXT_Date", 0) != 0) {
                    std::lock_guard lock(m_mutex);
                    if (m_said.size() < 4000) m_said += l + "\n";
                }
            }
        }
    }
    int m_fd;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_said;
    std::atomic<int> m_rows{0}, m_waiting{0}, m_current{-1};
    std::atomic<int64_t> m_handled{0}, m_rowsAt{0};
};

// Asks the tool's window for itself through the desktop layer every 20 ms: the request is
// answered on the window's UI thread, so its round trip is how long a click or a key waits.
class Probe {
public:
    explicit Probe(QString title) : m_title(std::move(title)) {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const int64_t start = NowNs();
                const bool found = platform::desktop::FindWindow(m_title, 5000).has_value();
                const int64_t took = NowNs() - start;
                if (!found) ++m_failures;
                int64_t seen = m_worst.load();
                // Raises the maximum without a lock. When the exchange fails, seen is loaded again
                // and compared anew, so a larger value is not overwritten.
                while (took > seen && !m_worst.compare_exchange_weak(seen, took)) {
                }
                ++m_count;
                // The pause begins after the answer, so requests never pile up: a slow answer
                // lowers the number of probes.
                SleepMs(20);
            }
        });
    }
    ~Probe() { Stop(); }
    // Can be called again: after the first join the thread is no longer joinable, so the
    // destructor does nothing more.
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    double WorstMs() const { return double(m_worst.load()) / 1e6; }
    int Count() const { return m_count.load(); }
    int Failures() const { return m_failures.load(); }

private:
    QString m_title;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_worst{0};
    std::atomic<int> m_count{0}, m_failures{0};
};

// Checks about every millisecond, which is also the error of times taken after it. The condition
// is tested before the deadline, so one that already holds succeeds even when time is up.
bool WaitFor(const std::function<bool()>& done, int64_t deadline) {
    while (!done()) {
        if (NowNs() > deadline) return false;
        SleepMs(1);
    }
    return true;
}

// Removed after the children are gone (declared before them).
struct WorkFolder {
    std::string path;
    ~WorkFolder() {
        if (!path.empty()) Run("rm -rf '" + path + "'");
    }
};

struct Children {
    pid_t xvfb = -1, relay = -1, tool = -1;
    ~Children() {
        // The tool goes first, while its relay and its display still exist, and the X server last.
        for (pid_t p : {tool, relay, xvfb}) {
            // Needed for more than tidiness: kill with -1 would signal every process this user may
            // signal.
            if (p <= 0) continue;
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
};

// The steps build on each other: X server, relay, agents, tool, then the queries, the first change
// and the second. Locals are destroyed in reverse, so the children end before their folder is
// removed. Once the trace exists, each early return must go through fail, which ends the tool so
// that the trace's reader can finish.
int Measure(const std::map<std::string, std::string>& o) {
    auto get = [&](const char* k, const char* fallback) {
        auto it = o.find(k);
        return it == o.end() ? std::string(fallback) : it->second;
    };
    const std::string bin = get("bin", "build/bin");
    const std::string defaults = get("defaults", (bin + "/../defaults").c_str());
    const int asked = std::stoi(get("agents", "500"));
    // Can become smaller than asked below. Both numbers go into the result, and the report files
    // the run under the number asked for.
    int count = asked;
    const bool current = get("current", "0") == "1";
    const int threads = std::stoi(get("threads", "32"));
    const int64_t bound = int64_t(std::stod(get("bound", "600")) * 1e9);
    // One deadline for all the main steps together, not a fresh bound for each.
    const int64_t deadline = NowNs() + bound;

    // The agents and the relay each hold one descriptor per agent and then some; the children
    // inherit the limit. Above the hard limit only with the privilege to raise it.
    rlimit r{};
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0) {
        // 500 agents ask for 2024 descriptors. The maximum with the present limits below means
        // that neither is ever lowered.
        const rlim_t want = rlim_t(count) * 2 + 1024;
        rlimit raised{std::max(r.rlim_cur, want), std::max(r.rlim_max, want)};
        if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
            r.rlim_cur = r.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &r);
            // The relay needs one descriptor per agent and some of its own.
            const int fit = int(std::min<rlim_t>(r.rlim_max, 1 << 30)) - 100;
            // With a hard limit of 4096, 3996 agents fit, so a run of 5000 shrinks to that. The
            // cap of 1 << 30 keeps an unlimited value within the range of int.
            if (count > fit) {
                count = fit;
                std::fprintf(stderr,
                             "vxtools_bench: %d agents, not %d: the descriptor limit is %d and "
                             "cannot be raised here\n",
                             count, asked, int(r.rlim_max));
            }
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char tmpl[] = "/tmp/vxtools-bench-XXXXXX";
    const std::string work = ::mkdtemp(tmpl);
    const WorkFolder workFolder{work};
    for (const char* sub : {"/bin", "/ipc", "/session"}) ::mkdir((work + sub).c_str(), 0700);
    // The programs alone: no settings, password or data file the user or a program left beside
    // them.
    Run("cp '" + bin + "/VMQServer' '" + bin + "/VXTools' '" + defaults +
        "/ServerLogOption.ini' '" + work + "/bin/'");
    // The relay's listener waits while its workers are busy: more workers let agents in faster.
    {
        // The port is not known in advance; it is read from the relay's log further down.
        std::ofstream ini(work + "/bin/VMQServer.ini");
        ini << "[SETUP]\nPORT=0\nTHREAD=" << threads << "\n";
    }
    {
        std::ofstream answers(work + "/answers");
        answers << "text:s3cret\ntext:s3cret\n";
    }
    ::setenv("CORVANE_DIR", (work + "/ipc").c_str(), 1);
    ::setenv("PCVESTRA_SESSION_DIR", (work + "/session").c_str(), 1);
    ::unsetenv("PCVESTRA_TRACE");
    Children children;
    // The trace's reader ends with the tool: a failure ends the tool first.
    auto endTool = [&] {
        if (children.tool <= 0) return;
        ::kill(children.tool, SIGKILL);
        ::waitpid(children.tool, nullptr, 0);
        // Cleared because the pid has been reaped and may be given to another process, which the
        // destructor of Children would then kill.
        children.tool = -1;
    };
    // Failed runs leave a RESULT line too, so the report can show them as failed instead of
    // leaving them out.
    auto fail = [&](const std::string& why) {
        endTool();
        std::fprintf(stderr, "vxtools_bench: %s\n", why.c_str());
        std::printf("RESULT kind=vxtools agents=%d asked=%d current=%d failed=1\n", count, asked,
                    int(current));
        return 1;
    };

    // A private X server, so that keys reach the tool as a user's would.
    int xout[2];
    if (::pipe2(xout, O_CLOEXEC) != 0) return fail("pipe");
    // With -displayfd the server picks a free display itself and writes its number and a newline
    // to the given descriptor, here its stdout.
    children.xvfb = Spawn({"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                           "1024x768x24"},
                          xout[1], -1);
    ::close(xout[1]);
    // Read up to the newline. If the server dies first, the read meets the end of the pipe, since
    // the parent's writing end is closed, and the string stays empty.
    std::string display;
    {
        char c;
        while (::read(xout[0], &c, 1) == 1 && c != '\n') display += c;
        ::close(xout[0]);
    }
    if (display.empty()) return fail("Xvfb gave no display");
    ::setenv("DISPLAY", (":" + display).c_str(), 1);
    ::unsetenv("QT_QPA_PLATFORM");

    const std::string relayLog = work + "/relay.txt";
    const int relayErr = ::open(relayLog.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    children.relay = Spawn({work + "/bin/VMQServer"}, -1, relayErr);
    ::close(relayErr);
    int port = 0;
    const std::regex listening(R"(listening on port (\d+))");
    // The relay's stderr goes to a file that is read again every 20 ms until the line with the
    // port appears.
    while (port == 0 && NowNs() < deadline) {
        std::smatch m;
        const std::string said = ReadFile(relayLog);
        if (std::regex_search(said, m, listening)) port = std::stoi(m[1]);
        SleepMs(20);
    }
    if (port == 0) return fail("the relay did not start");

    Agents agents(count);
    const int64_t connectStart = NowNs();
    if (!agents.Connect(port, deadline)) return fail("not every agent registered");
    const double connectSeconds = Seconds(NowNs() - connectStart);

    int toolOut[2];
    if (::pipe2(toolOut, O_CLOEXEC) != 0) return fail("pipe");
    ::setenv("PCVESTRA_TRACE", "1", 1);
    ::setenv("PCVESTRA_ANSWERS", (work + "/answers").c_str(), 1);
    children.tool = Spawn({work + "/bin/VXTools", "/change_time"}, -1, toolOut[1]);
    ::close(toolOut[1]);
    ::unsetenv("PCVESTRA_TRACE");
    // The parent's copy of the writing end is closed by now. If it stayed open, the reader would
    // never see the end of the pipe, even after the tool had gone.
    ToolTrace trace(toolOut[0]);
    const pid_t tool = children.tool;

    const std::string title = "클라이언트 시간 변경";
    const std::string xdo = "DISPLAY=:" + display + " xdotool ";
    // --sync waits until the window exists, and the pid and the anchored title leave out any other
    // window; head keeps one if several match.
    std::string window = Run(xdo + "search --sync --onlyvisible --pid " + std::to_string(tool) +
                             " --name '^" + title + "$' | head -n1");
    while (!window.empty() && (window.back() == '\n' || window.back() == ' ')) window.pop_back();
    if (window.empty()) return fail("the tool's window did not show");
    // The key presses below name no window and go to the one with the focus, so the focus has to
    // be set first.
    Run(xdo + "windowfocus --sync " + window);
    SleepMs(500);  // the edits take the local time 100 ms after opening: Enter before that is refused
    auto key = [&](const char* k) { Run(xdo + "key " + k); };

    // No answer has been sent up to here because the agents hold them, so the measurement starts
    // with every client waiting.
    if (!WaitFor([&] { return agents.Queried() == count; }, deadline)) {
        return fail("not every agent got the query");
    }
    // Runs across both the filling of the list and the first change, and is stopped before
    // SIGTERM, so the shutdown does not count as a slow answer.
    Probe probe(QString::fromStdString(title));
    if (current) {
        // One answer first, its row made current with Down; then the rest pour in.
        agents.Release(0, 1);
        if (!WaitFor([&] { return trace.Rows() == 1; }, deadline)) return fail("no first row");
        key("Down");
        // Five seconds instead of the overall deadline, because running out of time here is
        // expected and has a second try below.
        if (!WaitFor([&] { return trace.Current() >= 0; }, NowNs() + int64_t(5e9))) {
            // The trace tells the current row only with a batch: one more answer shows it.
            agents.Release(1, 2);
            if (!WaitFor([&] { return trace.Current() >= 0; }, NowNs() + int64_t(5e9))) {
                return fail("Down made no row current");
            }
        }
    }
    // Taken after the row was made current, so the first answers and the key press are not in the
    // figure.
    const double cpuBefore = CpuSeconds(tool);
    const int64_t release = NowNs();
    agents.Release(0, size_t(count));
    if (!WaitFor([&] { return trace.Rows() == count && trace.Waiting() == 0; }, deadline)) {
        return fail("the list did not fill: " + std::to_string(trace.Rows()) + " rows");
    }
    // The moment the trace reported the last new row, not the moment the wait above noticed it.
    const int64_t listed = trace.RowsChangedAt();
    const double cpuQuery = CpuSeconds(tool) - cpuBefore;
    const double listedAfterRelease = Seconds(listed - release);
    const double listedAfterLastAnswer = Seconds(listed - agents.LastAnswerSent());
    // Says something only for runs with a current row: it is 1 if the tool still had one after the
    // list filled. Without one it is always 1.
    const bool currentKept = !current || trace.Current() >= 0;

    // "모두 적용": Enter on the dialog.
    const int64_t handledBefore = trace.Handled();
    const double cpuBeforeApply = CpuSeconds(tool);
    // Taken before the key is sent, so both times below include starting xdotool.
    const int64_t apply = NowNs();
    key("Return");
    if (!WaitFor([&] { return agents.Changed() == count; }, deadline)) {
        return fail("not every agent got the change: " + std::to_string(agents.Changed()));
    }
    const double changedAfter = Seconds(agents.LastChangeArrived() - apply);
    if (!WaitFor([&] { return trace.Handled() >= handledBefore + count && trace.Waiting() == 0; },
                 deadline)) {
        return fail("the tool did not handle every answer to the change");
    }
    const double handledAfter = Seconds(NowNs() - apply);
    const double cpuApply = CpuSeconds(tool) - cpuBeforeApply;
    probe.Stop();
    // Both are read before SIGTERM, while /proc still has the running process.
    const long peak = PeakKiB(tool);
    const double cpuAll = CpuSeconds(tool);

    // A second change; SIGTERM once its answers come in.
    key("Return");
    // The result is not checked: with 500 agents the signal goes out at 750 changes in all, or
    // after 30 s with however many there are.
    WaitFor([&] { return agents.Changed() >= count + count / 2; }, NowNs() + int64_t(30e9));
    const int64_t term = NowNs();
    ::kill(tool, SIGTERM);
    int status = 0;
    // Stays -1 when the tool does not end within 30 s of the signal; endTool then kills it.
    double endedAfter = -1;
    while (NowNs() - term < int64_t(30e9)) {
        if (::waitpid(tool, &status, WNOHANG) == tool) {
            endedAfter = Seconds(NowNs() - term);
            children.tool = -1;
            break;
        }
        SleepMs(1);
    }
    endTool();  // when SIGTERM did not end it
    const std::string said = trace.Said();
    if (!said.empty()) std::fprintf(stderr, "the tool said:\n%s", said.c_str());

    // The names before '=' are the keys Report looks up, so a change here needs the same change
    // there.
    std::printf(
        "RESULT kind=vxtools agents=%d asked=%d current=%d threads=%d connect_s=%.2f "
        "listed_after_answers_s=%.3f listed_after_last_answer_s=%.3f cpu_query_s=%.3f "
        "changed_s=%.3f change_handled_s=%.3f cpu_change_s=%.3f cpu_s=%.3f peak_kib=%ld "
        "worst_answer_ms=%.1f probes=%d probe_failures=%d sigterm_end_s=%.3f current_kept=%d "
        "failed=0\n",
        count, asked, int(current), threads, connectSeconds, listedAfterRelease, listedAfterLastAnswer,
        cpuQuery, changedAfter, handledAfter, cpuApply, cpuAll, peak, probe.WorstMs(),
        probe.Count(), probe.Failures(), endedAfter, int(currentKept));
    std::fflush(stdout);
    return 0;
}

std::string Fixed(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

// The table rows of every vxtools result in path.
int Report(const std::string& path) {
    const auto records = bench::ReadResults(path);
    // Keyed by the agents asked for and whether a row was current. A later run replaces an earlier
    // one with the same key, and the rows come out sorted by agents.
    std::map<std::pair<int, int>, bench::Record> by;
    for (const auto& r : records) {
        if (r.count("kind") && r.at("kind") == "vxtools") {
            by[{std::stoi(r.count("asked") ? r.at("asked") : r.at("agents")),
                std::stoi(r.at("current"))}] = r;
        }
    }
    if (by.empty()) return 0;
    // A missing field counts as -1. For "failed" that is not 0, so a record without it is treated
    // as a failed run.
    auto num = [](const bench::Record& r, const char* k) {
        auto it = r.find(k);
        return it == r.end() ? -1.0 : std::atof(it->second.c_str());
    };
    std::printf("\n| agents | a row current | listed after the answers (after the last) | tool CPU "
                "for the answers / in all | peak memory | change at every agent / its answers "
                "handled | slowest window answer | SIGTERM to end |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const auto& [key, r] : by) {
        if (num(r, "failed") != 0) {
            std::printf("| %d | %s | failed | | | | | |\n", key.first, key.second ? "yes" : "no");
            continue;
        }
        std::printf("| %s | %s | %s s (%s s) | %s s / %s s | %s MB | %s s / %s s | %s ms | %s s |\n",
                    r.at("agents").c_str(), key.second ? "yes" : "no",
                    Fixed(num(r, "listed_after_answers_s"), 3).c_str(),
                    Fixed(num(r, "listed_after_last_answer_s"), 3).c_str(),
                    Fixed(num(r, "cpu_query_s"), 2).c_str(), Fixed(num(r, "cpu_s"), 2).c_str(),
                    Fixed(num(r, "peak_kib") / 1024, 0).c_str(),
                    Fixed(num(r, "changed_s"), 3).c_str(),
                    Fixed(num(r, "change_handled_s"), 3).c_str(),
                    Fixed(num(r, "worst_answer_ms"), 0).c_str(),
                    Fixed(num(r, "sigterm_end_s"), 2).c_str());
    }
    // The targets.
    auto at = [&](int n, int c) -> const bench::Record* {
        auto it = by.find({n, c});
        // Failed runs are treated like absent ones, so no target is judged by them.
        return it == by.end() || num(it->second, "failed") != 0 ? nullptr : &it->second;
    };
    for (int c : {0, 1}) {
        const auto* r500 = at(500, c);
        const auto* r5k = at(5000, c);
        const auto* r20k = at(20000, c);
        std::string verdict;
        if (r5k) {
            verdict += num(*r5k, "listed_after_last_answer_s") <= 1.0 ? "5,000 within 1 s: met; "
                                                                      : "5,000 within 1 s: NOT met; ";
        }
        if (r20k) {
            verdict += num(*r20k, "listed_after_last_answer_s") <= 4.0
                           ? "20,000 within 4 s: met; "
                           : "20,000 within 4 s: NOT met; ";
        }
        if (r500 && r5k) {
            // Ten times the agents may take up to twelve times the processor time: 0.5 s against
            // 5.5 s gives 11.0, which is met. The floor of 0.01 avoids dividing by zero when the
            // small run is too short to register.
            const double ratio = num(*r5k, "cpu_s") / std::max(0.01, num(*r500, "cpu_s"));
            verdict += "whole-run CPU 5,000 / 500 = " + Fixed(ratio, 1) +
                       (ratio <= 12 ? " (met); " : " (NOT met); ");
        }
        double worstMs = 0, peakMb = 0;
        for (const auto* r : {r500, r5k, r20k}) {
            if (!r) continue;
            // The slowest answer and the largest memory over whichever of the three sizes were
            // run, since these two targets do not depend on the number of agents.
            worstMs = std::max(worstMs, num(*r, "worst_answer_ms"));
            peakMb = std::max(peakMb, num(*r, "peak_kib") / 1024);
        }
        verdict += "memory under 100 MB: " + std::string(peakMb < 100 ? "met" : "NOT met") +
                   "; window answers within 200 ms: " + (worstMs <= 200 ? "met" : "NOT met");
        std::printf("\n%s: %s\n", c ? "A row current" : "No row current", verdict.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Without "report" and a path, everything on the command line is taken as options for a
    // measurement.
    if (argc >= 3 && std::string(argv[1]) == "report") return Report(argv[2]);
    return Measure(ParseOptions(argc, argv, 1));
}
