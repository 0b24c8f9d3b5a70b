// Load generator: one epoll client (non-blocking sockets, a few threads) that drives the relay,
// Redis and a bare echo server of its own alike, so that their numbers compare like with like.
//
//   loadgen echo-server [--threads T] [--max-seconds S]    prints "listening on port N"
//   loadgen free-port                                       prints a free loopback port
//   loadgen keepalive --server relay|redis|echo --port P [--conns C] [--warmup S] [--duration S]
//   loadgen fanout --server relay|redis --port P [--agents A] [--texts N] [--bound S]
//   loadgen to-app --port P [--agents A] [--per-agent M] [--bound S]
//   loadgen idle --server relay|redis --port P --pid PID [--conns C] [--bound S]
//   loadgen report RESULTS [MACHINE]                        the markdown table of the results
//
// Every measurement mode prints one "RESULT key=value ..." line on stdout. Every mode also takes
// --threads (client threads, default half the processors, at most 4) and --window (connects in
// flight, default 1: agents connect one after another). The relay's applications on the server
// PC are reached through the IPC client, so fanout and to-app need the relay's CORVANE_DIR.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench_results.h"
#include "corvane_message.h"
#include "ipc_client.h"

namespace {

// What a cutter returns for bytes that cannot be a reply. It cannot be mistaken for a size, and it
// differs from 0, which asks for more bytes.
constexpr size_t kBad = SIZE_MAX;
// Bounds the length a frame may claim. Without it a damaged length field would make the receiver
// collect up to 4 GiB while waiting for the frame to become whole.
constexpr uint32_t kMaxFrame = 64u * 1024 * 1024;

// Monotonic time in nanoseconds. The clock is shared by all threads and does not jump when the
// wall time is set, so a time taken in one thread can be subtracted from one taken in another, as
// the modes do with LastNs and their own start.
int64_t NowNs() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void SleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// ---- options ----

class Options {
public:
    // Reads the arguments as pairs of "--key value" from position first, and stores the key
    // without its dashes. Each option therefore needs a value, a pair whose first word lacks the
    // dashes is skipped, and the later of two equal keys wins.
    Options(int argc, char** argv, int first) {
        for (int i = first; i + 1 < argc; i += 2) {
            if (std::strncmp(argv[i], "--", 2) == 0) m_values[argv[i] + 2] = argv[i + 1];
        }
    }
    std::string Text(const std::string& key, const std::string& fallback = "") const {
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : it->second;
    }
    // The fallback applies only when the key is absent. A value that is not a number reads as 0,
    // and Int drops the fraction, so "2.9" becomes 2.
    double Number(const std::string& key, double fallback) const {
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : std::atof(it->second.c_str());
    }
    int Int(const std::string& key, int fallback) const { return int(Number(key, fallback)); }

private:
    std::map<std::string, std::string> m_values;
};

int DefaultThreads() {
    const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    // Half the processors, kept within 1 to 4: one processor gives 1, six give 3 and sixty-four
    // give 4. A failed sysconf returns -1, which also ends as 1.
    return int(std::clamp<long>(n / 2, 1, 4));
}

// Ten thousand connections need more descriptors than a login shell grants.
void RaiseFileLimit() {
    rlimit r{};
    // A process may raise its soft limit up to the hard limit without privileges. When the limit
    // cannot be read or is already at the maximum, it stays as it is.
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &r);
    }
}

// ---- wire formats ----

std::string Utf16(std::string_view ascii) {
    // Writes each character as its byte followed by a zero byte, which is UTF-16 little-endian for
    // ASCII. Other characters would need a real conversion, so callers pass ASCII only.
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

// A frame is a 4-byte length followed by the body, "vmqst" and the text in UTF-16. The length
// counts the body without itself: the text "AB" gives (5 + 2) * 2 = 14, and the frame is 18 bytes
// long. The length is copied in the byte order of this machine, as CutRelayFrame reads it back.
std::string RelayFrame(std::string_view text) {
    const std::string body = Utf16("vmqst") + Utf16(text);
    const uint32_t n = uint32_t(body.size());
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &n, 4);
    return frame + body;
}

// The hello of a relay agent. The index makes both names unique, so index 7 registers as pc7 with
// the text bench7, and ToApp sends its DATA texts under the same pc name.
std::string RelayRegister(int index) {
    return RelayFrame("CNT_REGCLIENT(pc" + std::to_string(index) + ",agent,?,vmqsvr)bench" +
                      std::to_string(index));
}

// Encodes a command as a RESP array of bulk strings, with each length in bytes. The one word PING
// becomes "*1", "$4" and "PING", each ended by CR LF.
std::string RespCommand(std::initializer_list<std::string_view> words) {
    // Appends only: gcc 12 at -O3 takes a prefix insert ("$" + text) for an overlapping copy.
    std::string out = "*";
    out += std::to_string(words.size());
    out += "\r\n";
    for (std::string_view w : words) {
        out += '$';
        out += std::to_string(w.size());
        out += "\r\n";
        out += w;
        out += "\r\n";
    }
    return out;
}

// Both cutters: the size of the one whole reply at the front, 0 while incomplete, kBad when the
// bytes cannot be a reply.
size_t CutRelayFrame(const char* p, size_t n) {
    // The length itself is not there yet, so nothing can be judged.
    if (n < 4) return 0;
    uint32_t length;
    std::memcpy(&length, p, 4);
    // The prefix "vmqst" alone takes 10 bytes in UTF-16, so a shorter body cannot be a relay
    // frame.
    if (length < 10 || length > kMaxFrame) return kBad;
    // The header is subtracted from n, which is at least 4 here, and the sum is formed only for a
    // frame that is whole. With a length of 14, 17 bytes give 0 and 18 bytes give 18.
    return n - 4 < length ? 0 : 4 + size_t(length);
}

// Measures one RESP value at p without copying it, and calls itself for the elements of an array.
// An incomplete element makes the whole array incomplete, so a later call measures it again from
// its start.
size_t CutRespAt(const char* p, size_t n, int depth) {
    if (n == 0) return 0;
    // Limits the recursion, so that deeply nested arrays end as a bad reply and not in an
    // exhausted stack.
    if (depth > 8) return kBad;
    const void* crlf = ::memmem(p, n, "\r\n", 2);
    // A type line is short. When 4096 bytes have passed without a line end, more data will not
    // make it one, and waiting on would only fill the buffer.
    if (crlf == nullptr) return n > 4096 ? kBad : 0;
    const char* end = static_cast<const char*>(crlf);
    // The size of the type line with its CR LF. For a simple string, an error or an integer this
    // is already the whole reply: "+PONG" gives 7.
    const size_t line = size_t(end - p) + 2;
    long count = 0;
    switch (p[0]) {
        case '+':
        case '-':
        case ':':
            return line;
        case '$':
        case '*':
            if (std::from_chars(p + 1, end, count).ec != std::errc()) return kBad;
            break;
        default:
            return kBad;
    }
    if (count < 0) return line;  // a null
    if (p[0] == '$') {
        // A bulk string is its type line, count bytes and a closing CR LF. For PONG sent as "$4"
        // that is 4 + 4 + 2 = 10 bytes.
        const size_t need = line + size_t(count) + 2;
        return n >= need ? need : 0;
    }
    size_t at = line;
    for (long i = 0; i < count; ++i) {
        const size_t k = CutRespAt(p + at, n - at, depth + 1);
        // Both 0 and kBad must go up unchanged: adding either to the position would make a wrong
        // size out of a signal.
        if (k == 0 || k == kBad) return k;
        at += k;
    }
    return at;
}

size_t CutResp(const char* p, size_t n) {
    return CutRespAt(p, n, 0);
}

using Cutter = size_t (*)(const char*, size_t);

// ---- latency histogram: 32 sub-buckets per power of two, about 3 % wide ----

class Histogram {
public:
    // Adds one value in constant time and without allocating, so recording a latency hardly
    // disturbs the thread that measures it. Only the count per bucket is kept, not the value.
    void Add(uint64_t v) {
        ++m_counts[size_t(Index(v))];
        ++m_total;
    }
    void Merge(const Histogram& o) {
        for (size_t i = 0; i < m_counts.size(); ++i) m_counts[i] += o.m_counts[i];
        m_total += o.m_total;
    }
    uint64_t Total() const { return m_total; }
    // Walks the buckets until they hold the wanted rank and returns the middle of that bucket.
    // With 10 values and q = 0.99 the rank is ceil(9.9) = 10, the largest one. An empty histogram
    // gives 0, and the rank is at least 1, so an empty first bucket is not taken for q = 0.
    double Percentile(double q) const {
        if (m_total == 0) return 0;
        const uint64_t rank = std::max<uint64_t>(1, uint64_t(std::ceil(q * double(m_total))));
        uint64_t seen = 0;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            seen += m_counts[i];
            if (seen >= rank) return Middle(int(i));
        }
        return Middle(int(m_counts.size()) - 1);
    }

private:
    static constexpr int kSubBits = 5;
    static constexpr int kSub = 1 << kSubBits;
    // Values below 32 have a bucket each. Above that the highest bit selects a group and the next
    // five bits the bucket in it: for 100 the highest bit is 6, shift is 1, and the index is 2 *
    // 32 + (50 & 31) = 82. The largest 64-bit value lands at 59 * 32 + 31 = 1919, inside the array
    // of 2048.
    static int Index(uint64_t v) {
        if (v < uint64_t(kSub)) return int(v);
        const int shift = (63 - std::countl_zero(v)) - kSubBits;
        return (shift + 1) * kSub + int((v >> shift) & (kSub - 1));
    }
    // Undoes Index. For 82 the shift is 82 / 32 - 1 = 1, the lower edge is (32 + 18) << 1 = 100,
    // and half the width of 2 makes it 101. Changing one of the two functions without the other
    // would shift every percentile.
    static double Middle(int index) {
        if (index < kSub) return index;
        const int shift = index / kSub - 1;
        const double low = double(uint64_t(kSub + index % kSub) << shift);
        return low + double(uint64_t(1) << shift) / 2;
    }
    std::array<uint64_t, 64 * kSub> m_counts{};
    uint64_t m_total = 0;
};

// ---- the client engine ----

enum class Work {
    kPing,    // one request outstanding: send, wait for the reply, repeat
    kCount,   // count what arrives
    kIdle,    // nothing after the hello
    kStream,  // send one prepared stream, count nothing
};

// Everything an Engine needs to know about a run. The lanes call cut, hello and stream from their
// own threads, possibly at the same moment, so these functions must not change shared data.
struct Plan {
    uint16_t port = 0;
    int conns = 1;
    int threads = 1;
    // Connects and hellos in flight across all threads. The relay holds its listener back while
    // a few workers are busy, so agents that connect one after another register fastest.
    int window = 1;
    Work work = Work::kIdle;
    Cutter cut = CutRelayFrame;
    std::function<std::string(int)> hello;   // sent first; its one reply makes a connection ready
    std::function<std::string(int)> stream;  // kPing: the request; kStream: everything to send
    int64_t boundNs = 0;                     // the engine stops by itself then, whatever happens
};

// A connection moves from kConnecting through kHello to kReady and may enter kClosed from any of
// them. It occupies a place in the connect window during the first two states only, which is why
// Lost treats them differently from kReady.
enum class State { kConnecting, kHello, kReady, kClosed };

// One socket, touched by the thread of its lane alone. outDone and inDone mark how much of out has
// been sent and how much of in has been cut, so that the front of a buffer need not be erased
// after each step.
struct Conn {
    int fd = -1;
    int index = 0;
    State state = State::kConnecting;
    bool wantOut = false;
    bool busy = false;  // kPing: a request is outstanding
    int64_t sentAt = 0;
    std::string out;
    size_t outDone = 0;
    std::string in;
    size_t inDone = 0;
};

// The counters of one client thread. The alignment keeps two lanes off the same cache line, where
// threads that count at full speed would slow each other down. The atomics are there for the
// thread that polls the sums during the run.
struct alignas(64) Lane {
    std::atomic<long> ready{0};
    std::atomic<long> failed{0};
    std::atomic<long> dropped{0};  // closed by the server after being ready
    std::atomic<long> counted{0};
    std::atomic<int64_t> lastNs{0};  // when the last connection became ready or the last count
    Histogram latency;               // the lane's thread alone, read after Join
};

class Engine {
public:
    // m_lanes is sized from m_plan, so m_plan has to stay declared before it. The vector keeps its
    // size from then on, because each running thread holds a reference to its lane.
    explicit Engine(Plan plan) : m_plan(std::move(plan)), m_lanes(size_t(m_plan.threads)) {}
    // The threads use this object, so they must be gone before its members are. After an explicit
    // Stop and Join this does nothing more, as Join empties the list of threads.
    ~Engine() {
        Stop();
        Join();
    }

    void Start() {
        for (int t = 0; t < m_plan.threads; ++t) m_threads.emplace_back([this, t] { Run(t); });
    }
    // Starts the work of every ready connection; kPing replies count within [from, to).
    void Go(int64_t from, int64_t to) {
        // The window is written before the release store. A lane that reads phase 1 with an
        // acquire load therefore also sees both times.
        m_from = from;
        m_to = to;
        m_phase.store(1, std::memory_order_release);
    }
    // The lanes look at the phase once per turn of their loop and wait only a few milliseconds in
    // between, so they end soon after this, close their sockets and can be joined.
    void Stop() { m_phase.store(2, std::memory_order_release); }
    void Join() {
        for (auto& t : m_threads) t.join();
        m_threads.clear();
    }

    // Adds up one counter over all lanes. During the run the result is a snapshot, since lanes may
    // count on while others are being read.
    long Sum(std::atomic<long> Lane::*field) const {
        long sum = 0;
        for (const Lane& l : m_lanes) sum += (l.*field).load(std::memory_order_relaxed);
        return sum;
    }
    long Ready() const { return Sum(&Lane::ready); }
    long Failed() const { return Sum(&Lane::failed); }
    long Dropped() const { return Sum(&Lane::dropped); }
    long Counted() const { return Sum(&Lane::counted); }
    int64_t LastNs() const {
        int64_t last = 0;
        for (const Lane& l : m_lanes) last = std::max(last, l.lastNs.load());
        return last;
    }
    // The histograms are not atomic, so call this only after Join.
    Histogram Latency() const {
        Histogram all;
        for (const Lane& l : m_lanes) all.Merge(l.latency);
        return all;
    }

    // Waits until every connection is ready or failed, or the bound passes; calls idle meanwhile.
    bool WaitReady(int64_t boundNs, const std::function<void()>& idle = {}) {
        for (int i = 0; i < 1000000 && NowNs() < boundNs; ++i) {
            // Failed connections count as settled, otherwise a single refused one would hold the
            // caller until the bound. The return value tells whether every connection became
            // ready.
            if (Ready() + Failed() >= m_plan.conns) break;
            if (idle) {
                idle();
            } else {
                SleepMs(2);
            }
        }
        return Ready() == m_plan.conns;
    }

private:
    void Run(int t);
    void Open(Lane& lane, int index, std::vector<Conn>& conns, int slot, int ep);
    void Close(Conn& c);
    void Watch(int ep, Conn& c, int slot, bool out);
    void Flush(int ep, Conn& c, int slot, Lane& lane);
    void Begin(int ep, Conn& c, int slot, Lane& lane);
    void Receive(int ep, Conn& c, int slot, Lane& lane);
    void OnMessage(int ep, Conn& c, int slot, Lane& lane);
    void Lost(Conn& c, Lane& lane);

    Plan m_plan;
    std::vector<Lane> m_lanes;
    std::vector<std::thread> m_threads;
    std::atomic<int> m_phase{0};
    // Shared by all lanes, so the window limits the whole engine. Each place taken in Run must be
    // given back once: by OnMessage when the connection gets ready, by Lost when it ends before
    // that, or by Open when it cannot start. A place not returned would leave the connects stuck
    // at a window of 1.
    std::atomic<int> m_inFlight{0};  // connecting or awaiting the hello
    int64_t m_from = 0;              // written before m_phase becomes 1
    int64_t m_to = 0;
};

// Changes which events the slot waits for and records it in wantOut. EPOLLOUT is on only while
// bytes are waiting: epoll reports a writable socket on every wait, so leaving it on would keep
// the lane spinning.
void Engine::Watch(int ep, Conn& c, int slot, bool out) {
    epoll_event ev{};
    ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
    ev.data.u32 = uint32_t(slot);
    ::epoll_ctl(ep, EPOLL_CTL_MOD, c.fd, &ev);
    c.wantOut = out;
}

// Can be called for a slot that was never opened, whose fd is -1. It counts nothing; that is the
// task of Lost and Open.
void Engine::Close(Conn& c) {
    if (c.fd >= 0) {
        // An abortive close leaves no TIME_WAIT behind to use up loopback ports between runs.
        linger l{1, 0};
        ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(c.fd);
    }
    c.fd = -1;
    c.state = State::kClosed;
    // Swapping with an empty string gives the memory back, which clear() need not do. inDone keeps
    // its old value, so nothing may cut from the buffer of a closed connection.
    std::string().swap(c.out);
    std::string().swap(c.in);
}

// Starts one non-blocking connect in a slot. The caller has already taken a place in the window,
// so both failure paths count the connection as failed and return that place.
void Engine::Open(Lane& lane, int index, std::vector<Conn>& conns, int slot, int ep) {
    Conn& c = conns[size_t(slot)];
    c.index = index;
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
        c.state = State::kClosed;
        lane.failed.fetch_add(1, std::memory_order_relaxed);
        m_inFlight.fetch_sub(1);
        return;
    }
    int one = 1;
    ::setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_plan.port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int r = ::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    // EINPROGRESS is the normal answer of a non-blocking connect. Success and failure are then
    // learned in Run from the first event on the socket.
    if (r != 0 && errno != EINPROGRESS) {
        Close(c);
        lane.failed.fetch_add(1, std::memory_order_relaxed);
        m_inFlight.fetch_sub(1);
        return;
    }
    epoll_event ev{};
    // A finished connect shows as writable, so EPOLLOUT is watched from the start, and wantOut
    // must agree with that. Flush compares against it to decide whether the watch needs changing.
    ev.events = EPOLLIN | EPOLLOUT;
    // The event carries the slot number and not the descriptor, which leads Run straight to the
    // connection without a lookup.
    ev.data.u32 = uint32_t(slot);
    ::epoll_ctl(ep, EPOLL_CTL_ADD, c.fd, &ev);
    c.wantOut = true;
    c.state = State::kConnecting;
}

// Sends what is queued until it is gone or the socket is full. A rest stays in out with EPOLLOUT
// switched on, and Run calls again when there is room. The connection may be closed on return, so
// callers that go on must look at its state.
void Engine::Flush(int ep, Conn& c, int slot, Lane& lane) {
    for (int i = 0; i < 1024 && c.outDone < c.out.size(); ++i) {
        const ssize_t n = ::send(c.fd, c.out.data() + c.outDone, c.out.size() - c.outDone,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            c.outDone += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        Lost(c, lane);
        return;
    }
    // The loop also ends after 1024 sends, so that one connection cannot hold up the others. The
    // rest is handled like a full socket.
    const bool more = c.outDone < c.out.size();
    if (!more) {
        c.out.clear();
        c.outDone = 0;
    }
    if (more != c.wantOut) Watch(ep, c, slot, more);
}

// Queues the request or the whole prepared stream and sends as much as fits. For kCount and kIdle
// there is nothing to send.
void Engine::Begin(int ep, Conn& c, int slot, Lane& lane) {
    if (m_plan.work == Work::kPing) {
        c.busy = true;
        // Taken before the request is built and sent, so the measured latency includes both on the
        // client side.
        c.sentAt = NowNs();
        c.out += m_plan.stream(c.index);
    } else if (m_plan.work == Work::kStream) {
        c.out += m_plan.stream(c.index);
    } else {
        return;
    }
    Flush(ep, c, slot, lane);
}

// Ends a connection after an error, a bad reply or a close by the server. One that was ready
// counts as dropped, an earlier one as failed. A closed one is not counted again.
void Engine::Lost(Conn& c, Lane& lane) {
    if (c.state == State::kReady) {
        lane.dropped.fetch_add(1, std::memory_order_relaxed);
    } else if (c.state != State::kClosed) {
        lane.failed.fetch_add(1, std::memory_order_relaxed);
        m_inFlight.fetch_sub(1);
    }
    Close(c);
}

// Called for each whole reply, and also by Run when a plan has no hello. The first call makes the
// connection ready and frees its place in the window; what later ones mean depends on the work.
void Engine::OnMessage(int ep, Conn& c, int slot, Lane& lane) {
    const int64_t now = NowNs();
    if (c.state == State::kHello) {
        c.state = State::kReady;
        m_inFlight.fetch_sub(1);
        lane.ready.fetch_add(1, std::memory_order_relaxed);
        lane.lastNs.store(now, std::memory_order_relaxed);
        if (m_phase.load(std::memory_order_acquire) == 1) Begin(ep, c, slot, lane);
        return;
    }
    switch (m_plan.work) {
        case Work::kPing:
            // A reply without an outstanding request would be measured against an old send time,
            // so it is ignored.
            if (!c.busy) return;
            c.busy = false;
            // Only replies that arrive inside the window count. Those before it belong to the
            // warm-up, and their requests run like the others so that the server is already under
            // load when the window opens.
            if (now >= m_from && now < m_to) lane.latency.Add(uint64_t(now - c.sentAt));
            // The relaxed load is enough here: busy is set by Begin, which the lane enters only
            // after it has seen phase 1 with an acquire load. Once the window is over no new
            // request follows, and the connection falls silent.
            if (m_phase.load(std::memory_order_relaxed) == 1 && now < m_to)
                Begin(ep, c, slot, lane);
            return;
        case Work::kCount:
            lane.counted.fetch_add(1, std::memory_order_relaxed);
            lane.lastNs.store(now, std::memory_order_relaxed);
            return;
        default:
            return;
    }
}

// Reads what has arrived, cuts it into whole replies and passes each to OnMessage. An incomplete
// reply stays in the buffer until more bytes come.
void Engine::Receive(int ep, Conn& c, int slot, Lane& lane) {
    char buffer[65536];
    // At most 16 reads of 64 KiB per event, so that a busy connection leaves time for the others.
    // Unread bytes are not lost, since epoll reports the socket again on the next wait.
    for (int round = 0; round < 16 && c.state != State::kClosed; ++round) {
        const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        // 0 means that the server closed its side, a negative value an error. Both end the
        // connection.
        if (n <= 0) {
            Lost(c, lane);
            return;
        }
        c.in.append(buffer, size_t(n));
        for (int k = 0; k < 1000000 && c.state != State::kClosed; ++k) {
            const size_t whole = m_plan.cut(c.in.data() + c.inDone, c.in.size() - c.inDone);
            if (whole == 0) break;
            if (whole == kBad) {
                Lost(c, lane);
                return;
            }
            c.inDone += whole;
            OnMessage(ep, c, slot, lane);
        }
        // OnMessage may send, and a failed send closes the connection and empties its buffer. The
        // old inDone would then point past the end, so the lines below must not run.
        if (c.state == State::kClosed) return;
        if (c.inDone == c.in.size()) {
            c.in.clear();
            c.inDone = 0;
        } else if (c.inDone > 65536) {
            c.in.erase(0, c.inDone);
            c.inDone = 0;
        }
        // A read that did not fill the buffer has most likely emptied the socket, which saves one
        // more call just to see EAGAIN. Bytes that arrive in between raise a new event.
        if (size_t(n) < sizeof buffer) return;
    }
}

void Engine::Run(int t) {
    Lane& lane = m_lanes[size_t(t)];
    // Spreads the remainder over the first lanes: 10 connections on 4 threads give 3, 3, 2 and 2.
    const int mine = m_plan.conns / m_plan.threads + (t < m_plan.conns % m_plan.threads ? 1 : 0);
    // Sized once for all connections of the lane, so the references taken below stay valid while
    // more are opened.
    std::vector<Conn> conns(size_t(std::max(mine, 0)));
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    int opened = 0;
    bool begun = false;
    epoll_event events[256];
    while (m_phase.load(std::memory_order_acquire) != 2 && NowNs() < m_plan.boundNs) {
        for (int k = 0; k < 1024 && opened < mine; ++k) {
            int now = m_inFlight.load();
            // Takes a place in the window only if it still has one. When another lane was faster,
            // this one leaves the loop and tries again after the next wait.
            if (now >= m_plan.window || !m_inFlight.compare_exchange_weak(now, now + 1)) break;
            // Stepping by the number of threads makes the index unique across lanes: with 4
            // threads, lane 1 opens 1, 5, 9 and so on. The relay agents take their names from it.
            Open(lane, t + opened * m_plan.threads, conns, opened, ep);
            ++opened;
        }
        if (!begun && m_phase.load(std::memory_order_acquire) == 1) {
            begun = true;
            for (int s = 0; s < opened; ++s) {
                Conn& c = conns[size_t(s)];
                if (c.state == State::kReady) Begin(ep, c, s, lane);
            }
        }
        // While connections are still to be opened, the shared window may free up any moment.
        const int n = ::epoll_wait(ep, events, 256, opened < mine ? 1 : 5);
        for (int i = 0; i < n; ++i) {
            const int slot = int(events[i].data.u32);
            Conn& c = conns[size_t(slot)];
            // The slot may have been closed since the event was collected, and its descriptor is
            // then no longer valid.
            if (c.state == State::kClosed) continue;
            const uint32_t what = events[i].events;
            if (c.state == State::kConnecting) {
                // epoll only says that the connect has ended. SO_ERROR tells how, with 0 for
                // success.
                int err = 0;
                socklen_t len = sizeof err;
                ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
                if (err != 0 || (what & (EPOLLERR | EPOLLHUP))) {
                    Lost(c, lane);
                    continue;
                }
                if (!(what & EPOLLOUT)) continue;
                c.state = State::kHello;
                c.out = m_plan.hello ? m_plan.hello(c.index) : std::string();
                if (c.out.empty()) {
                    OnMessage(ep, c, slot, lane);  // nothing to wait for
                    // Without a hello there may be nothing to send, and Flush was then not called
                    // to drop the EPOLLOUT watch left from connecting. If the work has already
                    // begun, Flush has set the watch and this is skipped.
                    if (c.wantOut && c.state != State::kClosed && c.out.empty()) {
                        Watch(ep, c, slot, false);
                    }
                } else {
                    Flush(ep, c, slot, lane);
                }
                continue;
            }
            if (what & (EPOLLIN | EPOLLERR | EPOLLHUP)) Receive(ep, c, slot, lane);
            // Receive may have closed the connection, so the state is checked once more before
            // sending.
            if (c.state != State::kClosed && (what & EPOLLOUT)) Flush(ep, c, slot, lane);
        }
    }
    for (Conn& c : conns) Close(c);
    ::close(ep);
}

// ---- results ----

std::string Fixed(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// Writes the line that ReadResults takes apart at spaces and at the first "=" of each word. Values
// must therefore contain no spaces. The flush makes the line reach a results file or pipe at once.
void PrintResult(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string line = "RESULT";
    for (const auto& [k, v] : fields) line += " " + k + "=" + v;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The resident memory of a process in KiB, read from /proc, or -1 when the process or the line is
// not found.
long VmRssKb(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    for (int i = 0; i < 200 && std::getline(status, line); ++i) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// How to talk to one kind of server: which cutter finds its replies, and what a new connection
// says first. An empty hello means that a connection is ready as soon as it is established.
struct Target {
    std::string server;
    Cutter cut = CutRelayFrame;
    std::function<std::string(int)> hello;
};

bool ServerOf(const std::string& name, Target* out) {
    out->server = name;
    if (name == "relay") {
        out->cut = CutRelayFrame;
        out->hello = RelayRegister;
    } else if (name == "redis") {
        out->cut = CutResp;
        out->hello = {};
    } else if (name == "echo") {
        // The echo server sends back what it gets, so a relay frame returns as a relay frame and
        // the same cutter fits.
        out->cut = CutRelayFrame;
        out->hello = {};
    } else {
        std::fprintf(stderr, "unknown server %s\n", name.c_str());
        return false;
    }
    return true;
}

// ---- modes ----

// What every mode sets the same way: the port, conns connections over the client threads, the
// connect window, and the work of each connection.
Plan PlanFor(const Options& o, int conns, Work work, Cutter cut) {
    Plan plan;
    plan.port = uint16_t(o.Int("port", 0));
    plan.conns = conns;
    // Not more threads than connections, so no lane runs without work.
    plan.threads = std::min(o.Int("threads", DefaultThreads()), conns);
    plan.window = o.Int("window", 1);
    plan.work = work;
    plan.cut = cut;
    return plan;
}

int KeepAlive(const Options& o) {
    Target target;
    if (!ServerOf(o.Text("server"), &target)) return 2;
    const int conns = o.Int("conns", 50);
    const double warmup = o.Number("warmup", 1);
    const double duration = o.Number("duration", 5);
    Plan plan = PlanFor(o, conns, Work::kPing, target.cut);
    plan.hello = target.hello;
    // The request for each server. The echo server gets the relay's frame, so the relay and echo
    // figures are based on the same bytes sent by the client.
    const std::string ping = target.server == "redis" ? RespCommand({"PING"})
                                                      : RelayFrame("PINGPONG(pc,agent,?,vmqsvr)");
    plan.stream = [ping](int) { return ping; };
    // A last limit for the lanes: up to 30 seconds of connecting, the warm-up and the measurement
    // fit in with 30 seconds to spare.
    plan.boundNs = NowNs() + int64_t((60 + warmup + duration) * 1e9);
    Engine engine(plan);
    engine.Start();
    engine.WaitReady(NowNs() + 30'000'000'000);
    const int64_t from = NowNs() + int64_t(warmup * 1e9);
    const int64_t to = from + int64_t(duration * 1e9);
    engine.Go(from, to);
    // Waits 50 ms past the end of the window, so that the lanes have handled what arrived inside
    // it before they are stopped.
    for (int i = 0; i < 100000 && NowNs() < to + 50'000'000; ++i) SleepMs(5);
    engine.Stop();
    engine.Join();
    // Read after Join, as the histograms belong to the lanes until then. Dividing the total by
    // duration is right because only replies inside the window were added.
    const Histogram h = engine.Latency();
    PrintResult({{"test", "keepalive"},
                 {"server", target.server},
                 {"conns", std::to_string(conns)},
                 {"ready", std::to_string(engine.Ready())},
                 {"dropped", std::to_string(engine.Dropped())},
                 {"replies", std::to_string(h.Total())},
                 {"per_s", Fixed(double(h.Total()) / duration, 0)},
                 {"p50_us", Fixed(h.Percentile(0.50) / 1000, 1)},
                 {"p99_us", Fixed(h.Percentile(0.99) / 1000, 1)}});
    return engine.Ready() == conns ? 0 : 1;
}

// Redis's side of the fan-out: one more connection publishes, one PUBLISH outstanding at a time,
// as the relay's application waits for each hand-over.
long PublishAll(uint16_t port, int texts, int64_t boundNs) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The socket is blocking. After five seconds without an answer recv fails, which ends the
    // publishing and keeps the sender thread from hanging.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    long sent = 0;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        std::string in;
        char buffer[4096];
        for (int i = 0; i < texts && NowNs() < boundNs; ++i) {
            const std::string cmd = RespCommand({"PUBLISH", "bench", "hello " + std::to_string(i)});
            if (::send(fd, cmd.data(), cmd.size(), MSG_NOSIGNAL) != ssize_t(cmd.size())) break;
            bool answered = false;
            for (int k = 0; k < 1000 && !answered; ++k) {
                // The buffer is checked before reading, since an earlier read may already have
                // brought the whole answer.
                const size_t whole = CutResp(in.data(), in.size());
                if (whole != 0 && whole != kBad) {
                    in.erase(0, whole);
                    answered = true;
                    break;
                }
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                in.append(buffer, size_t(n));
            }
            if (!answered) break;
            // Counts only texts that Redis has answered, so an error in the middle returns the
            // number confirmed up to there.
            ++sent;
        }
    }
    ::close(fd);
    return sent;
}

int FanOut(const Options& o) {
    Target target;
    if (!ServerOf(o.Text("server"), &target)) return 2;
    const int agents = o.Int("agents", 1000);
    const int texts = o.Int("texts", 1000);
    const double bound = o.Number("bound", 60);
    const uint16_t port = uint16_t(o.Int("port", 0));
    Plan plan = PlanFor(o, agents, Work::kCount, target.cut);
    if (target.server == "redis") {
        // SUBSCRIBE for one channel is answered with one array, which makes the connection ready.
        // Each published text then arrives as one more array and counts as one delivery.
        plan.hello = [](int) { return RespCommand({"SUBSCRIBE", "bench"}); };
    } else {
        plan.hello = target.hello;
    }
    // The lanes must outlast the connecting, at most 60 seconds, and the bound after it, otherwise
    // they would close the agents during the measurement.
    plan.boundNs = NowNs() + int64_t((bound + 60) * 1e9);
    Engine engine(plan);
    engine.Start();
    engine.WaitReady(NowNs() + 60'000'000'000);
    const long ready = engine.Ready();
    // Only agents that are ready can receive: 1000 of them and 1000 texts make 1,000,000
    // deliveries. Missing agents do not go unnoticed, as the exit code also compares ready with
    // agents. Go is not needed in this mode, since kCount counts in any phase.
    const long expected = ready * texts;

    const int64_t start = NowNs();
    const int64_t boundNs = start + int64_t(bound * 1e9);
    std::atomic<long> handed{0};
    std::atomic<int64_t> handedAt{0};
    // Sending runs in its own thread so that this one can watch the deliveries meanwhile. The
    // sender stops at the same bound, so the join below does not wait for texts still to be sent
    // after it.
    std::thread sender([&] {
        if (target.server == "redis") {
            handed = PublishAll(port, texts, boundNs);
        } else {
            long n = 0;
            for (int i = 0; i < texts && NowNs() < boundNs; ++i, ++n) {
                SendIPCText("vmqsvr", QString("ANY(SRV,bench,*,x)hello %1").arg(i), 1);
            }
            handed = n;
        }
        handedAt = NowNs();
    });
    for (int i = 0; i < 10000000 && NowNs() < boundNs; ++i) {
        if (engine.Counted() >= expected) break;
        SleepMs(1);
    }
    sender.join();
    const long delivered = engine.Counted();
    // The time of the last delivery, as noted by the lanes, and not the moment this loop noticed
    // it. A run that misses texts is thus not charged with the waiting until the bound.
    const int64_t end = delivered > 0 ? engine.LastNs() : NowNs();
    const double seconds = double(end - start) / 1e9;
    engine.Stop();
    engine.Join();
    PrintResult({{"test", "fanout"},
                 {"server", target.server},
                 {"agents", std::to_string(ready)},
                 {"texts", std::to_string(texts)},
                 {"handed", std::to_string(handed.load())},
                 {"handed_s", Fixed(double(handedAt.load() - start) / 1e9, 3)},
                 {"expected", std::to_string(expected)},
                 {"delivered", std::to_string(delivered)},
                 {"seconds", Fixed(seconds, 3)},
                 {"per_s", Fixed(seconds > 0 ? double(delivered) / seconds : 0, 0)}});
    return delivered == expected && ready == agents ? 0 : 1;
}

// The application on the server PC: counts the texts the relay hands it.
class CountingApp : public QObject {
public:
    // Runs in the main thread from processEvents, so ToApp can read both fields without a lock.
    // The time is kept with each text because the last one marks the end of the measurement.
    bool event(QEvent* e) override {
        if (e->type() != CorvaneMessageType()) return QObject::event(e);
        ++received;
        lastNs = NowNs();
        return true;
    }
    long received = 0;
    int64_t lastNs = 0;
};

int ToApp(int argc, char** argv, const Options& o) {
    // Qt needs its application object before events can be processed, so it is created ahead of
    // CountingApp and the IPC registration.
    QCoreApplication qapp(argc, argv);
    const int agents = o.Int("agents", 20);
    const int perAgent = o.Int("per-agent", 2000);
    const double bound = o.Number("bound", 60);
    CountingApp app;
    try {
        ConnectIPC("BenchApp", &app);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot register BenchApp: %s\n", e.what());
        return 2;
    }
    Plan plan = PlanFor(o, agents, Work::kStream, CutRelayFrame);
    plan.hello = RelayRegister;
    // The whole stream of one agent, with its own pc name at the head of each text. Begin calls
    // this after Go, so building the frames falls within the measured time.
    plan.stream = [perAgent](int index) {
        std::string all;
        const std::string head = "DATA(pc" + std::to_string(index) + ",agent,?,BenchApp)";
        for (int i = 0; i < perAgent; ++i) all += RelayFrame(head + std::to_string(i));
        return all;
    };
    plan.boundNs = NowNs() + int64_t((bound + 60) * 1e9);
    Engine engine(plan);
    engine.Start();
    engine.WaitReady(NowNs() + 60'000'000'000,
                     [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 2); });
    const long total = engine.Ready() * perAgent;
    const int64_t start = NowNs();
    const int64_t boundNs = start + int64_t(bound * 1e9);
    engine.Go(start, boundNs);
    // Counting happens inside processEvents, so this loop is both the receiver and the check for
    // the end.
    for (int i = 0; i < 10000000 && NowNs() < boundNs && app.received < total; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double seconds = double((app.received > 0 ? app.lastNs : NowNs()) - start) / 1e9;
    engine.Stop();
    engine.Join();
    try {
        // The measurement is complete at this point, so a failure to sign off is ignored and the
        // result is still printed.
        DisconnectIPC();
    } catch (const std::exception&) {
    }
    PrintResult({{"test", "to_app"},
                 {"server", "relay"},
                 {"agents", std::to_string(engine.Ready())},
                 {"messages", std::to_string(total)},
                 {"received", std::to_string(app.received)},
                 {"seconds", Fixed(seconds, 3)},
                 {"per_s", Fixed(seconds > 0 ? double(app.received) / seconds : 0, 0)}});
    return app.received == total && engine.Ready() == agents ? 0 : 1;
}

int Idle(const Options& o) {
    Target target;
    if (!ServerOf(o.Text("server"), &target)) return 2;
    const int conns = o.Int("conns", 10000);
    const int pid = o.Int("pid", 0);
    const double bound = o.Number("bound", 120);
    Plan plan = PlanFor(o, conns, Work::kIdle, target.cut);
    // Redis answers a PING once the connection is its client.
    plan.hello = target.server == "redis"
                     ? std::function<std::string(int)>([](int) { return RespCommand({"PING"}); })
                     : target.hello;
    plan.boundNs = NowNs() + int64_t((bound + 30) * 1e9);
    // Read before the first connect, so that the difference contains only what the connections
    // added.
    const long before = VmRssKb(pid);
    const int64_t start = NowNs();
    Engine engine(plan);
    engine.Start();
    engine.WaitReady(start + int64_t(bound * 1e9));
    const long ready = engine.Ready();
    const double seconds = double((ready > 0 ? engine.LastNs() : NowNs()) - start) / 1e9;
    SleepMs(1000);  // let the server settle before its memory is read
    // Read while all connections are still open, since Stop would close them. A growth of 160,000
    // KiB over 10,000 connections gives 160,000 * 1024 / 10,000 = 16,384 bytes each.
    const long after = VmRssKb(pid);
    engine.Stop();
    engine.Join();
    PrintResult({{"test", "idle"},
                 {"server", target.server},
                 {"conns", std::to_string(conns)},
                 {"ready", std::to_string(ready)},
                 {"failed", std::to_string(engine.Failed())},
                 {"connect_s", Fixed(seconds, 3)},
                 {"rss_before_kb", std::to_string(before)},
                 {"rss_after_kb", std::to_string(after)},
                 {"per_conn_bytes",
                  Fixed(ready > 0 ? double(after - before) * 1024 / double(ready) : 0, 0)}});
    return ready == conns ? 0 : 1;
}

// ---- the bare echo server ----

std::atomic<bool> g_stopEcho{false};

// One thread of the echo server, with its own epoll, listener and connections, so the threads
// share nothing but the stop flag. It ends on the flag or at boundNs and closes its connections;
// the listener stays with EchoServer.
void EchoLoop(int listenFd, int64_t boundNs) {
    const int ep = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listenFd;
    ::epoll_ctl(ep, EPOLL_CTL_ADD, listenFd, &ev);
    std::map<int, std::string> unsent;  // bytes a full socket did not take yet
    std::vector<int> open;
    char buffer[65536];
    epoll_event events[256];
    while (!g_stopEcho.load() && NowNs() < boundNs) {
        // The timeout of 100 ms lets an idle thread notice the stop flag and the time limit.
        const int n = ::epoll_wait(ep, events, 256, 100);
        for (int i = 0; i < n; ++i) {
            const int fd = events[i].data.fd;
            if (fd == listenFd) {
                // Takes up to 256 waiting connections at once. The listener does not block, so
                // accept4 fails when none is left, and any beyond the limit raise the event again.
                for (int k = 0; k < 256; ++k) {
                    const int c =
                        ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                    if (c < 0) break;
                    int one = 1;
                    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = c;
                    ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
                    open.push_back(c);
                }
                continue;
            }
            std::string* pending = nullptr;
            if (auto it = unsent.find(fd); it != unsent.end()) pending = &it->second;
            bool closed = false;
            // A connection with unsent bytes is not read. This keeps the bytes in order and limits
            // what is held for a slow client to one buffer of 64 KiB.
            if (pending == nullptr && (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) {
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got > 0) {
                    const ssize_t put = ::send(fd, buffer, size_t(got), MSG_NOSIGNAL);
                    if (put < got) {
                        // Keeps what the socket did not take. A failed send returns -1, which max
                        // turns into 0, so the whole buffer is kept and the next attempt shows
                        // whether the error lasts.
                        unsent[fd].assign(buffer + std::max<ssize_t>(put, 0), buffer + got);
                        epoll_event cev{};
                        // EPOLLIN is dropped until the rest is sent. Otherwise unread input would
                        // wake the loop again and again without being handled.
                        cev.events = EPOLLOUT;
                        cev.data.fd = fd;
                        ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
                    }
                } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    closed = true;
                }
            } else if (pending != nullptr &&
                       (events[i].events & (EPOLLOUT | EPOLLHUP | EPOLLERR))) {
                const ssize_t put = ::send(fd, pending->data(), pending->size(), MSG_NOSIGNAL);
                if (put > 0) pending->erase(0, size_t(put));
                if (put < 0 && errno != EAGAIN && errno != EINTR) {
                    closed = true;
                } else if (pending->empty()) {
                    unsent.erase(fd);
                    epoll_event cev{};
                    cev.events = EPOLLIN;
                    cev.data.fd = fd;
                    ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
                }
            }
            if (closed) {
                // Leftover bytes must go together with the descriptor, because the kernel reuses
                // the number and the next connection would inherit them.
                unsent.erase(fd);
                ::close(fd);
                open.erase(std::find(open.begin(), open.end(), fd));
            }
        }
    }
    for (int fd : open) ::close(fd);
    ::close(ep);
}

int EchoServer(const Options& o) {
    const int threads = std::max(1, o.Int("threads", DefaultThreads()));
    const int64_t boundNs = NowNs() + int64_t(o.Number("max-seconds", 3600) * 1e9);
    // The handlers only set an atomic flag, which is about all a signal handler may do. The
    // threads see it within their 100 ms wait.
    std::signal(SIGTERM, [](int) { g_stopEcho = true; });
    std::signal(SIGINT, [](int) { g_stopEcho = true; });
    // One listening socket per thread on the same port: the kernel spreads the connections.
    std::vector<int> listeners;
    uint16_t port = 0;
    for (int t = 0; t < threads; ++t) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        // The first socket binds port 0 and the kernel picks one, which getsockname reports. The
        // following sockets bind that same number, which works because SO_REUSEPORT is set on each
        // of them before bind.
        at.sin_port = htons(port);
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof at;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            ::listen(fd, 4096) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
            std::perror("echo server");
            return 1;
        }
        port = ntohs(at.sin_port);
        listeners.push_back(fd);
    }
    // Printed once all sockets are listening, so a script that waits for this line can connect at
    // once.
    std::fprintf(stderr, "loadgen echo server: listening on port %d\n", int(port));
    std::vector<std::thread> workers;
    for (int fd : listeners) workers.emplace_back(EchoLoop, fd, boundNs);
    for (auto& w : workers) w.join();
    for (int fd : listeners) ::close(fd);
    return 0;
}

// Lets the kernel choose a port by binding port 0, prints it and closes the socket, so that the
// caller can start a server on that number.
int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof at;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
        return 1;
    }
    std::printf("%d\n", int(ntohs(at.sin_port)));
    ::close(fd);
    return 0;
}

// ---- the report ----

using bench::Record;

// Rounds and puts a comma before each group of three digits counted from the right: 1234567
// becomes 1,234,567. The check against sign keeps a comma from following a minus, so -123456 gives
// -123,456.
std::string Thousands(double v) {
    std::string digits = Fixed(std::round(v), 0);
    std::string out;
    const size_t sign = digits[0] == '-' ? 1 : 0;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

class Report {
public:
    explicit Report(const std::string& path) : m_records(bench::ReadResults(path)) {}
    // Returns the first matching record or null; an empty conns matches any number. The pointer
    // leads into this Report and is valid as long as the Report exists.
    const Record* Find(const std::string& test, const std::string& server,
                       const std::string& conns = "") const {
        for (const Record& r : m_records) {
            if (Get(r, "test") == test && Get(r, "server") == server &&
                (conns.empty() || Get(r, "conns") == conns)) {
                return &r;
            }
        }
        return nullptr;
    }
    static std::string Get(const Record& r, const std::string& key) {
        auto it = r.find(key);
        return it == r.end() ? std::string() : it->second;
    }
    // A missing record or key reads as 0, so the report can compute all its figures first and
    // leave it to the verdicts to say what was not measured.
    static double Num(const Record* r, const std::string& key) {
        return r ? std::atof(Get(*r, key).c_str()) : 0;
    }

private:
    std::vector<Record> m_records;
};

std::string Verdict(bool measured, bool met, const std::string& detail) {
    if (!measured) return "not measured";
    return std::string(met ? "met" : "**not met**") + (detail.empty() ? "" : " (" + detail + ")");
}

int PrintReport(const std::string& path, const std::string& machine) {
    const Report rep(path);
    // One table cell. When the two counts differ, the shortfall is added, as in "(990 of 1000
    // arrived)", so a high rate cannot hide lost texts. A missing record shows as failed.
    auto rate = [&](const Record* r, const char* countKey, const char* expectedKey) {
        if (r == nullptr) return std::string("failed");
        std::string cell = Thousands(Report::Num(r, "per_s")) + "/s";
        if (countKey && Report::Get(*r, countKey) != Report::Get(*r, expectedKey)) {
            cell += " (" + Report::Get(*r, countKey) + " of " + Report::Get(*r, expectedKey) +
                    " arrived)";
        }
        return cell;
    };
    auto latency = [&](const Record* r) {
        return r ? Report::Get(*r, "p50_us") + " / " + Report::Get(*r, "p99_us")
                 : std::string("failed");
    };
    // With nothing to compare against the answer is "?" and not a division by zero; 250000 to
    // 100000 gives "2.50×".
    auto ratio = [](double a, double b) {
        return b > 0 ? Fixed(a / b, 2) + "×" : std::string("?");
    };

    std::printf("| measurement | relay | Redis | echo | target | verdict |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const char* conns : {"50", "500"}) {
        const Record* relay = rep.Find("keepalive", "relay", conns);
        const Record* redis = rep.Find("keepalive", "redis", conns);
        const Record* echo = rep.Find("keepalive", "echo", conns);
        const double rr = Report::Num(relay, "per_s");
        const double rd = Report::Num(redis, "per_s");
        const double ec = Report::Num(echo, "per_s");
        // Only the runs with 50 connections have targets. Those with 500 are shown for
        // information, with a dash for target and verdict.
        const bool fifty = std::string(conns) == "50";
        // The strings behind these c_str() calls are temporaries that live until the end of the
        // full expression, here the printf call. Moving one of the pointers into a variable first
        // would leave it dangling.
        std::printf(
            "| keep-alive round trips, %s connections, one request outstanding on each: replies "
            "per second | %s | %s | %s "
            "| %s | %s |\n",
            conns, rate(relay, nullptr, nullptr).c_str(), rate(redis, nullptr, nullptr).c_str(),
            rate(echo, nullptr, nullptr).c_str(), fifty ? "≥ 2× Redis" : "—",
            fifty ? Verdict(relay && redis, rr >= 2 * rd, ratio(rr, rd) + " Redis").c_str() : "—");
        if (fifty) {
            std::printf("| | | | | ≥ 0.6× echo | %s |\n",
                        Verdict(relay && echo, rr >= 0.6 * ec, ratio(rr, ec) + " echo").c_str());
        }
        const double p99 = Report::Num(relay, "p99_us");
        const double p99Redis = Report::Num(redis, "p99_us");
        std::printf(
            "| keep-alive, %s connections: p50 / p99 latency, µs | %s | %s | %s | %s | %s |\n",
            conns, latency(relay).c_str(), latency(redis).c_str(), latency(echo).c_str(),
            fifty ? "p99 ≤ Redis" : "—",
            fifty ? Verdict(relay && redis, p99 <= p99Redis, ratio(p99, p99Redis) + " Redis's p99")
                        .c_str()
                  : "—");
    }
    {
        const Record* relay = rep.Find("fanout", "relay");
        const Record* redis = rep.Find("fanout", "redis");
        const double rr = Report::Num(relay, "per_s");
        const double rd = Report::Num(redis, "per_s");
        // The rate alone does not meet the target: the relay must also have delivered every
        // expected text.
        const bool complete =
            relay && Report::Get(*relay, "delivered") == Report::Get(*relay, "expected");
        std::printf(
            "| fan-out: %s texts to %s agents (Redis: PUBLISH to subscribers), deliveries "
            "per second | %s | %s | — | ≥ Redis pub/sub | %s |\n",
            Thousands(Report::Num(relay, "texts")).c_str(),
            Thousands(Report::Num(relay, "agents")).c_str(),
            rate(relay, "delivered", "expected").c_str(),
            rate(redis, "delivered", "expected").c_str(),
            Verdict(relay && redis, complete && rr >= rd, ratio(rr, rd) + " Redis").c_str());
    }
    {
        const Record* app = rep.Find("to_app", "relay");
        const double rr = Report::Num(app, "per_s");
        std::printf(
            "| agents to one application (%s agents, %s texts): messages per second | %s "
            "| — | — | ≥ 100,000/s | %s |\n",
            Thousands(Report::Num(app, "agents")).c_str(),
            Thousands(Report::Num(app, "messages")).c_str(),
            rate(app, "received", "messages").c_str(),
            Verdict(app != nullptr, rr >= 100000, ratio(rr, 100000) + " target").c_str());
    }
    {
        const Record* relay = rep.Find("idle", "relay");
        const Record* redis = rep.Find("idle", "redis");
        // Adds how many became ready when it was not all, since the time then covers only part of
        // the connections.
        auto took = [](const Record* r) {
            if (r == nullptr) return std::string("failed");
            std::string cell = Fixed(Report::Num(r, "connect_s"), 2) + " s";
            if (Report::Get(*r, "ready") != Report::Get(*r, "conns")) {
                cell += " (" + Report::Get(*r, "ready") + " of " + Report::Get(*r, "conns") + ")";
            }
            return cell;
        };
        auto memory = [](const Record* r) {
            return r ? Fixed(Report::Num(r, "per_conn_bytes") / 1024, 1) + " KiB"
                     : std::string("failed");
        };
        const double per = Report::Num(relay, "per_conn_bytes");
        const std::string conns =
            Thousands(relay ? Report::Num(relay, "conns") : Report::Num(redis, "conns"));
        std::printf(
            "| %s idle connections opened one after another (relay: registered agents): time "
            "until all are ready | %s | %s | — | — | — |\n",
            conns.c_str(), took(relay).c_str(), took(redis).c_str());
        std::printf(
            "| %s idle connections: memory per connection (VmRSS growth / count) | %s | %s | "
            "— | ≤ 16 KiB | %s |\n",
            conns.c_str(), memory(relay).c_str(), memory(redis).c_str(),
            Verdict(relay != nullptr, per <= 16 * 1024, "").c_str());
    }
    if (!machine.empty()) std::printf("\n%s\n", machine.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    RaiseFileLimit();
    // Writing to a socket whose other end has closed should return an error for the caller to
    // handle, not end the whole program.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Handled before Options is built, because its arguments are plain words and not pairs.
    if (mode == "report" && argc > 2) return PrintReport(argv[2], argc > 3 ? argv[3] : "");
    const Options o(argc, argv, 2);
    if (mode == "echo-server") return EchoServer(o);
    if (mode == "free-port") return FreePort();
    if (mode == "keepalive") return KeepAlive(o);
    if (mode == "fanout") return FanOut(o);
    if (mode == "to-app") return ToApp(argc, argv, o);
    if (mode == "idle") return Idle(o);
    std::fprintf(stderr,
                 "usage: loadgen echo-server|free-port|keepalive|fanout|to-app|idle|report ...\n"
                 "       (see the head of bench/loadgen.cpp)\n");
    // 2 stands for wrong usage, as in the modes. A measurement returns 0 when it was complete and
    // 1 when connections or texts are missing.
    return 2;
}
