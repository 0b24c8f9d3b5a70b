// The relay beside applications on the server PC that do not keep up, measured from outside.
//
//   stuck_app memory --port P --pid PID [--texts 1500] [--text-bytes 1048576] [--agents 4]
//       An application registered as "StuckApp" accepts connections and never reads them.
//       Agents send it texts of about text-bytes each; the relay's VmRSS is sampled all along
//       and 10 s after the last send ("final").
//   stuck_app close --port P --pid PID [--packets 12]
//       An application registered as "SlowApp" answers each record 2.5 s after it arrived (within
//       the delivery limit); an agent sends it packets of 1 MiB. Once the second is being
//       delivered, SIGTERM goes to PID; the time until PID has ended is measured.
//   stuck_app report RESULTS
//       The table rows of both measurements from the RESULT lines in RESULTS.
//
// Both use the IPC folder of the environment (CORVANE_DIR), as the relay does.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Pairs are read from argv[2] on, since argv[1] is the mode: "--port 5000" becomes o["port"] =
// "5000". A last option without a value is dropped, and a repeated option keeps its last value.
std::map<std::string, std::string> Options(int argc, char** argv) {
    std::map<std::string, std::string> o;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strncmp(argv[i], "--", 2) == 0) o[argv[i] + 2] = argv[i + 1];
    }
    return o;
}

// The fallback serves only a missing key. A value that does not start with a number gives 0, as
// atol does.
long Int(const std::map<std::string, std::string>& o, const char* key, long fallback) {
    auto it = o.find(key);
    return it == o.end() ? fallback : std::atol(it->second.c_str());
}

// In KiB, as the kernel writes it. The result is -1 when the process is gone or has no such line,
// as a zombie has none.
long VmRssKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // 6 is the length of "VmRSS:"; atol skips the blanks after it and stops before the unit.
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// True while pid runs (a zombie waiting for its parent counts as ended).
bool Running(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all;
    if (!std::getline(stat, all)) return false;
    // The program name stands in parentheses and may itself hold blanks or ')', so only the last
    // ')' marks its end. In "12 (a) b) S 1" the state is two places after it.
    const auto close = all.rfind(')');
    return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

// Right for ASCII only: each character becomes its byte and a zero byte, low byte first, so "AB"
// gives 41 00 42 00.
std::string Utf16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// The length in front counts marker and body but not its own 4 bytes: "vmqst" (10 bytes) with a
// body of 6 gives n = 16 and a frame of 20. The body is taken as it is, so text must go through
// Utf16 first, while packets can be binary.
std::string Frame(const std::string& marker, const std::string& body) {
    const std::string block = Utf16(marker) + body;
    const uint32_t n = uint32_t(block.size());
    std::string f(4, '\0');
    std::memcpy(f.data(), &n, 4);
    return f + block;
}

// send may take only a part, so the loop goes on from where it stopped. The sockets here are
// blocking: a peer that stops reading holds the caller in this function.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += std::size_t(n);
    }
    return true;
}

// An agent connected to the relay and registered as name; -1 on failure.
int Agent(int port, const std::string& name) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The registration is sent as soon as the connection stands; if either step fails, the
    // descriptor is closed here and the caller gets nothing to clean up.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        !SendAll(fd, Frame("vmqst", Utf16("CNT_REGCLIENT(" + name + ",agent,?,vmqsvr)" + name)))) {
        ::close(fd);
        return -1;
    }
    char answer[256];
    // Waits up to 5 s for the relay's answer to the registration. Any bytes will do; what they say
    // is not looked at.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, answer, sizeof answer, 0) <= 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket registered under name in the IPC folder; -1 on failure.
int Register(const std::string& name) {
    const char* dir = std::getenv("CORVANE_DIR");
    if (dir == nullptr) return -1;
    ::mkdir(dir, 0700);
    // The result of mkdir is not checked because the folder usually exists already; if it could
    // not be made, bind fails below.
    const std::string path = std::string(dir) + "/**Corvane**" + name;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is left out of the copy, so the path stays terminated.
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    ::unlink(path.c_str());
    // A socket file left by an earlier run would make bind fail with "address in use", hence the
    // unlink before it.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 64) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Find relies on this form: the line starts with "RESULT " and the test name is followed by a
// blank, so at least one more field must come after it. The flush gets the line out even when
// stdout is a file or a pipe.
void Result(const std::string& fields) {
    std::printf("RESULT %s\n", fields.c_str());
    std::fflush(stdout);
}

// Three kinds of threads run at once: one accepts, one samples the relay's memory, and one per
// agent sends. The senders are joined first; the other two run on through the 10 s pause and stop
// only when done is set.
int Memory(const std::map<std::string, std::string>& o) {
    const int port = int(Int(o, "port", 0));
    const int pid = int(Int(o, "pid", 0));
    const long texts = Int(o, "texts", 1500);
    const long textBytes = Int(o, "text-bytes", 1024 * 1024);
    const int agents = int(Int(o, "agents", 4));
    const int listener = Register("StuckApp");
    if (listener < 0) return 2;
    std::atomic<bool> done{false};
    // Touched by the acceptor alone until it is joined, so it needs no lock.
    std::vector<int> accepted;
    std::thread acceptor([&] {  // accepts, never reads
        while (!done) {
            pollfd p{listener, POLLIN, 0};
            // The short poll timeout lets the thread notice done within about 50 ms, where a plain
            // accept could block for good.
            if (::poll(&p, 1, 50) > 0) accepted.push_back(::accept(listener, nullptr, nullptr));
        }
    });
    const long base = VmRssKb(pid);
    // Starts at the value from before any agent connected, so the peak is never below the base.
    // Only the sampler writes it, which is why a compare and a plain store are enough.
    std::atomic<long> peak{base};
    std::thread sampler([&] {
        while (!done) {
            const long now = VmRssKb(pid);
            if (now > peak) peak = now;
            std::this_thread::sleep_for(20ms);
        }
    });
    std::vector<std::thread> senders;
    // Sized before the threads start and each sender writes only its own slot, so no lock is
    // needed; -1 marks an agent that never connected.
    std::vector<int> agentFds(std::size_t(agents), -1);
    std::atomic<long> sent{0};
    for (int i = 0; i < agents; ++i) {
        senders.emplace_back([&, i] {
            const std::string name = "pc" + std::to_string(i);
            const int fd = Agent(port, name);
            if (fd < 0) return;
            agentFds[std::size_t(i)] = fd;  // kept open until the final sample
            const std::string head = "DATA(" + name + ",agent,?,StuckApp)";
            // The filler is added as raw bytes, not through Utf16, so text-bytes is its size on
            // the wire: 1048576 bytes are 524288 UTF-16 units.
            const std::string text = Utf16(head) + std::string(std::size_t(textBytes), 'x');
            const std::string frame = Frame("vmqst", text);
            // Deals the texts out in turn. With 10 texts and 4 agents, agent 0 sends numbers 0, 4
            // and 8, agent 3 sends 3 and 7, and together they send each text once.
            for (long k = i; k < texts; k += agents) {
                if (!SendAll(fd, frame)) break;
                // Counts texts handed completely to the socket, which says nothing about their
                // delivery to the application.
                ++sent;
            }
        });
    }
    for (auto& t : senders) t.join();
    std::this_thread::sleep_for(10s);
    // Taken while the agents' connections and the application's are still open, so the figure does
    // not include what the relay frees when they close.
    const long final = VmRssKb(pid);
    for (int fd : agentFds) {
        if (fd >= 0) ::close(fd);
    }
    done = true;
    sampler.join();
    acceptor.join();
    for (int fd : accepted) ::close(fd);
    ::close(listener);
    Result("test=stuck_memory texts=" + std::to_string(sent.load()) +
           " text_bytes=" + std::to_string(textBytes) + " base_kb=" + std::to_string(base) +
           " peak_kb=" + std::to_string(peak.load()) + " final_kb=" + std::to_string(final));
    // The RESULT line is printed in either case; the exit code tells whether all the texts could
    // be sent.
    return sent == texts ? 0 : 1;
}

// The application runs in its own thread and keeps answering while the relay closes down, because
// done is set only after the wait for the end of PID. Otherwise the relay would face a silent
// application instead of a slow one.
int Close(const std::map<std::string, std::string>& o) {
    const int port = int(Int(o, "port", 0));
    const int pid = int(Int(o, "pid", 0));
    const long packets = Int(o, "packets", 12);
    const int listener = Register("SlowApp");
    if (listener < 0) return 2;
    std::atomic<bool> done{false};
    std::atomic<int> records{0};
    std::thread app([&] {  // reads at once, answers each record 2.5 s after it came
        int fd = -1;
        std::string buffer;
        // Every entry is the current time plus the same 2.5 s, so the queue is in order of time
        // and only its front needs checking.
        std::deque<Clock::time_point> due;
        while (!done) {
            if (fd < 0) {
                pollfd p{listener, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) fd = ::accept(listener, nullptr, nullptr);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            // The timeout of 10 ms bounds how late an answer can be when no more data arrives.
            if (::poll(&p, 1, 10) > 0) {
                char chunk[65536];
                const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    ::close(fd);
                    fd = -1;
                    // Answers still due belong to the connection that ended and must not go out on
                    // the next one. The count of records is kept.
                    due.clear();
                    buffer.clear();
                    continue;
                }
                buffer.append(chunk, std::size_t(n));
            }
            // A record is one byte, a 4-byte length n and n bytes: with n = 10 it is complete at
            // 15 bytes. One recv can complete several records or only part of one.
            while (buffer.size() >= 5) {
                uint32_t n = 0;
                std::memcpy(&n, buffer.data() + 1, 4);
                if (buffer.size() < 5 + std::size_t(n)) break;
                buffer.erase(0, 5 + std::size_t(n));
                ++records;
                due.push_back(Clock::now() + 2500ms);
            }
            while (!due.empty() && due.front() <= Clock::now()) {
                due.pop_front();
                // The answer to a record is a single zero byte.
                SendAll(fd, std::string(1, '\0'));
            }
        }
        if (fd >= 0) ::close(fd);
    });
    const int agent = Agent(port, "pc0");
    // The receiver's name goes at byte 198 of a header of 230 bytes that is otherwise zero;
    // "SlowApp" takes 14 bytes there and ends at 212.
    std::string header(230, '\0');
    const std::string target = Utf16("SlowApp");
    std::memcpy(header.data() + 198, target.data(), target.size());
    const std::string frame = Frame("vmqbn", header + std::string(1024 * 1024, 'p'));
    for (long i = 0; i < packets && agent >= 0; ++i) SendAll(agent, frame);
    // Bounds the wait for the second record. After 60 s the signal is sent all the same, and the
    // delivered field of the result shows how far it got.
    const auto waitUntil = Clock::now() + 60s;
    while (records < 2 && Clock::now() < waitUntil) std::this_thread::sleep_for(5ms);
    const auto start = Clock::now();
    ::kill(pid, SIGTERM);
    while (Running(pid) && Clock::now() - start < 120s) std::this_thread::sleep_for(5ms);
    // Accurate to about the 5 ms of the polling loop. If PID outlives the 120 s, this is about 120
    // and the result says ended=0.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    done = true;
    app.join();
    if (agent >= 0) ::close(agent);
    ::close(listener);
    char s[32];
    std::snprintf(s, sizeof s, "%.2f", seconds);
    Result("test=stuck_close packets=" + std::to_string(packets) + " seconds=" + s +
           " delivered=" + std::to_string(records.load()) + " ended=" + (Running(pid) ? "0" : "1"));
    return 0;
}

// The map is cleared at each matching line, so the last run in the file counts. The blank after
// the test name keeps a longer name with the same beginning from matching.
std::map<std::string, std::string> Find(const std::string& path, const std::string& test) {
    std::ifstream in(path);
    std::string line;
    std::map<std::string, std::string> found;
    while (std::getline(in, line)) {
        if (line.rfind("RESULT ", 0) != 0 || line.find("test=" + test + " ") == std::string::npos)
            continue;
        std::istringstream fields(line.substr(7));
        std::string kv;
        found.clear();
        while (fields >> kv) {
            // Split at the first '=', so a value may contain further ones; a word without '=' is
            // skipped.
            const auto eq = kv.find('=');
            if (eq != std::string::npos) found[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
    }
    return found;
}

int Report(const std::string& path) {
    const auto memory = Find(path, "stuck_memory");
    if (memory.empty()) {
        std::printf(
            "| a non-reading application: relay memory peak / final (VmRSS) | failed | — "
            "| — | — | — |\n");
    } else {
        // VmRSS is in KiB, so 204800 is shown as "200 MiB". A missing key makes at() throw; Memory
        // writes all the keys used here.
        const auto mib = [&](const char* key) {
            char s[32];
            std::snprintf(s, sizeof s, "%.0f MiB", std::atof(memory.at(key).c_str()) / 1024);
            return std::string(s);
        };
        std::printf(
            "| a non-reading application: %s texts of %s KiB from agents; relay memory before / "
            "peak / 10 s after (VmRSS) | %s / %s / %s | — | — | — | — |\n",
            memory.at("texts").c_str(),
            std::to_string(std::atol(memory.at("text_bytes").c_str()) / 1024).c_str(),
            mib("base_kb").c_str(), mib("peak_kb").c_str(), mib("final_kb").c_str());
    }
    const auto close = Find(path, "stuck_close");
    // The test for empty has to come first, since at() throws on a missing key. A relay that did
    // not end in time is reported as failed, whatever its seconds say.
    if (close.empty() || close.at("ended") != "1") {
        std::printf(
            "| the relay's close (SIGTERM) with a stuck application | failed | — | — | — "
            "| — |\n");
    } else {
        std::printf(
            "| the relay's close (SIGTERM) with an application answering in 2.5 s and %s packets "
            "of 1 MiB queued for it | %s s (%s delivered) | — | — | — | — |\n",
            close.at("packets").c_str(), close.at("seconds").c_str(),
            close.at("delivered").c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Handled before Options because its argument is a plain path and not a pair of option and
    // value.
    if (mode == "report" && argc > 2) return Report(argv[2]);
    const auto o = Options(argc, argv);
    if (mode == "memory") return Memory(o);
    if (mode == "close") return Close(o);
    std::fprintf(stderr, "usage: stuck_app memory|close|report ... (see the head of the file)\n");
    return 2;
}
