// Wire format. Each process that publishes a window listens at <SessionFolder>/<pid>.sock
// (mode 0600 in the 0700 folder) and takes one request per connection, from processes of the
// same user only (SO_PEERCRED); the sender checks the same of the listener, and its pid.
// Integers are little-endian.
//
//   request: u32 n (25 <= n <= 16 MiB), then n bytes:
//            u8 op, u32 timeout_ms, u32 window, i64 a, i64 b, payload (the rest)
//   reply:   u32 9, u8 status, i64 value
//
//   op           window  a             b       payload                 value
//   1 find       -       -             -       window text, UTF-16LE   window id
//   2 send       id      wParam        lParam  message name, UTF-16LE  handler's result
//   3 post       id      wParam        lParam  message name            -
//   4 broadcast  -       wParam        lParam  message name            windows reached
//   5 show       id      show command  -       -                       -
//   6 close      id      wait (0/1)    -       -                       -
//   7 copy data  id      number (u64)  -       the bytes               handler's result
//
//   status: 0 done, 1 no such window, 2 no handler, 3 bad request, 4 expired (the time ran out
//   before the receiver's UI thread came to it; the request was not carried out).
//
// Post, broadcast and close without wait are answered once queued; the others once the
// receiver's UI thread has carried them out. A connection whose bytes do not frame a request
// (length out of bounds, unknown op, cut short), or whose request is not answered within
// timeout_ms, is closed without a reply.

#include "desktop.h"

#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>

#include "desktop_client.h"
#include "desktop_host.h"
#include "session_folder.h"

namespace platform::desktop {

namespace {

using wire::Op;
using wire::Reply;
using wire::Request;

// A reply that comes from the UI thread to a thread waiting for it.
class Completion {
public:
    void Set(std::optional<Reply> reply) {
        {
            std::lock_guard lock(m_mutex);
            if (m_done) return;
            m_done = true;
            m_reply = reply;
        }
        m_cv.notify_all();
    }
    std::optional<Reply> Wait(Clock::time_point deadline) {
        std::unique_lock lock(m_mutex);
        m_cv.wait_until(lock, deadline, [this] { return m_done; });
        return m_reply;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    std::optional<Reply> m_reply;
};

// Held only by the queued task: when the task is dropped unrun, the waiter learns at once.
class CompletionToken {
public:
    explicit CompletionToken(std::shared_ptr<Completion> c) : m_completion(std::move(c)) {}
    ~CompletionToken() { m_completion->Set(std::nullopt); }
    CompletionToken(const CompletionToken&) = delete;
    CompletionToken& operator=(const CompletionToken&) = delete;
    void Set(const Reply& reply) { m_completion->Set(reply); }

private:
    std::shared_ptr<Completion> m_completion;
};

Clock::time_point DeadlineAfter(int timeoutMs) {
    return Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
}

QString OwnExe() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? QString() : QFile::decodeName(exe.c_str());
}

// A request to this process itself: answered inline on the UI thread, else through the UI
// thread's queue, so that it runs while the other processes are asked.
class LocalCall {
public:
    LocalCall(const Request& r, Clock::time_point deadline) {
        if (Host* h = Host::OnThisThread()) {
            m_reply = h->Run(r, OwnExe());
            return;
        }
        Host::With([&](Host& h) {
            auto completion = std::make_shared<Completion>();
            auto token = std::make_shared<CompletionToken>(completion);
            m_reply =
                h.Submit(r, OwnExe(), deadline, [token](const Reply& reply) { token->Set(reply); });
            if (!m_reply) m_pending = completion;
        });
    }
    std::optional<Reply> Finish(Clock::time_point deadline) {
        return m_pending ? m_pending->Wait(deadline) : m_reply;
    }

private:
    std::optional<Reply> m_reply;
    std::shared_ptr<Completion> m_pending;
};

// This thread's GiveUpWhenReadable descriptor, or -1.
thread_local int t_giveUpFd = -1;

WhileWaiting ServeWhileWaiting() {
    Host* h = Host::OnThisThread();
    if (!h) return {};
    return {h->SentWakeFd(), [h] { h->RunSent(); }};
}

Request Make(Op op, int timeoutMs, uint32_t window = 0, int64_t a = 0, int64_t b = 0,
             QByteArray payload = {}) {
    return Request{op, uint32_t(std::max(timeoutMs, 0)), window, a, b, std::move(payload)};
}

// One process's answer; nullopt when it did not answer in time.
std::optional<Reply> Call(int64_t pid, const Request& r, int timeoutMs) {
    if (pid <= 0 || pid > INT_MAX) return std::nullopt;
    const Clock::time_point deadline = DeadlineAfter(timeoutMs);
    if (pid == ::getpid()) return LocalCall(r, deadline).Finish(deadline);
    const QString folder = OpenSessionFolder();
    if (folder.isEmpty()) return std::nullopt;
    return ExchangeMany(folder, {pid}, wire::Encode(r), deadline, ServeWhileWaiting(), t_giveUpFd)
        .front();
}

bool Done(const std::optional<Reply>& reply) {
    return reply && reply->status == wire::Status::kOk;
}

// Every process's answer, lowest pid first.
std::vector<std::pair<int64_t, std::optional<Reply>>> CallAll(const Request& r, int timeoutMs) {
    const Clock::time_point deadline = DeadlineAfter(timeoutMs);
    LocalCall own(r, deadline);
    std::vector<int64_t> pids;
    std::vector<std::optional<Reply>> replies;
    const QString folder = OpenSessionFolder();
    if (!folder.isEmpty()) {
        pids = PeerPids(folder);
        replies =
            ExchangeMany(folder, pids, wire::Encode(r), deadline, ServeWhileWaiting(), t_giveUpFd);
    }
    std::vector<std::pair<int64_t, std::optional<Reply>>> all;
    all.emplace_back(::getpid(), own.Finish(deadline));
    for (std::size_t i = 0; i < pids.size(); ++i) all.emplace_back(pids[i], replies[i]);
    std::sort(all.begin(), all.end(),
              [](const auto& x, const auto& y) { return x.first < y.first; });
    return all;
}

}  // namespace

void Publish(QWidget* window) {
    if (!window) return;
    if (Host* h = Host::Ensure()) h->Publish(window);
}

void Unpublish(QWidget* window) {
    if (!window) return;
    if (Host* h = Host::OnThisThread()) h->Unpublish(window);
}

void SetMessageHandler(QWidget* window, MessageHandler handler) {
    if (!window) return;
    if (Host* h = Host::Ensure()) h->SetMessageHandler(window, std::move(handler));
}

void SetCopyDataHandler(QWidget* window, CopyDataHandler handler) {
    if (!window) return;
    if (Host* h = Host::Ensure()) h->SetCopyDataHandler(window, std::move(handler));
}

void ShowWithoutActivating(QWidget* window) {
    if (!window) return;
    // Qt hands the attribute to the platform only as it makes the native window; one that has
    // its native window already is told through the window's property.
    static const char kProperty[] = "_q_showWithoutActivating";
    const QPointer<QWidget> guard(window);
    const bool was = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    if (QWindow* native = window->windowHandle()) native->setProperty(kProperty, true);
    window->setVisible(true);
    if (!guard) return;
    window->setAttribute(Qt::WA_ShowWithoutActivating, was);
    if (QWindow* native = window->windowHandle()) native->setProperty(kProperty, was);
}

std::optional<RemoteWindow> FindWindow(const QString& text, int timeoutMs) {
    for (const auto& [pid, reply] :
         CallAll(Make(Op::kFind, timeoutMs, 0, 0, 0, wire::ToUtf16Le(text)), timeoutMs)) {
        if (Done(reply)) return RemoteWindow{pid, uint32_t(reply->value)};
    }
    return std::nullopt;
}

std::optional<intptr_t> SendMessage(const RemoteWindow& window, const QString& message,
                                    intptr_t wParam, intptr_t lParam, int timeoutMs) {
    const auto reply = Call(
        window.pid, Make(Op::kSend, timeoutMs, window.id, wParam, lParam, wire::ToUtf16Le(message)),
        timeoutMs);
    if (!Done(reply)) return std::nullopt;
    return intptr_t(reply->value);
}

bool PostMessage(const RemoteWindow& window, const QString& message, intptr_t wParam,
                 intptr_t lParam, int timeoutMs) {
    return Done(Call(
        window.pid, Make(Op::kPost, timeoutMs, window.id, wParam, lParam, wire::ToUtf16Le(message)),
        timeoutMs));
}

int BroadcastMessage(const QString& message, intptr_t wParam, intptr_t lParam, int timeoutMs) {
    int reached = 0;
    const Request r = Make(Op::kBroadcast, timeoutMs, 0, wParam, lParam, wire::ToUtf16Le(message));
    for (const auto& [pid, reply] : CallAll(r, timeoutMs)) {
        if (Done(reply)) reached += int(std::clamp<int64_t>(reply->value, 0, INT_MAX - reached));
    }
    return reached;
}

bool ShowWindow(const RemoteWindow& window, int showCommand, int timeoutMs) {
    return Done(Call(window.pid, Make(Op::kShow, timeoutMs, window.id, showCommand), timeoutMs));
}

bool CloseWindow(const RemoteWindow& window, bool wait, int timeoutMs) {
    return Done(Call(window.pid, Make(Op::kClose, timeoutMs, window.id, wait ? 1 : 0), timeoutMs));
}

std::optional<intptr_t> SendCopyData(const RemoteWindow& window, uint64_t number,
                                     const QByteArray& data, int timeoutMs) {
    const Request r = Make(Op::kCopyData, timeoutMs, window.id, int64_t(number), 0, data);
    if (r.payload.size() > qsizetype(wire::kMaxBody) - wire::kHeaderBytes) return std::nullopt;
    const auto reply = Call(window.pid, r, timeoutMs);
    if (!Done(reply)) return std::nullopt;
    return intptr_t(reply->value);
}

QString WindowExecutable(const RemoteWindow& window) {
    std::error_code ec;
    const auto exe =
        std::filesystem::read_symlink("/proc/" + std::to_string(window.pid) + "/exe", ec);
    return ec ? QString() : QString::fromStdString(exe.string());
}

GiveUpWhenReadable::GiveUpWhenReadable(int fd) : m_outer(std::exchange(t_giveUpFd, fd)) {}

GiveUpWhenReadable::~GiveUpWhenReadable() {
    t_giveUpFd = m_outer;
}

QString SessionFolder() {
    return OpenSessionFolder();
}

}  // namespace platform::desktop
