#pragma once
// The sending side of the transport: connect to a registration's socket, send one record and
// read its answer, every step bounded by a deadline, so that a receiver that stops accepting,
// reading or answering cannot hold the sender.

#include <QByteArray>
#include <chrono>
#include <string>

#include "abort_signal.h"
#include "corvane_fd.h"
#include "corvane_types.h"

namespace corvane {

using Clock = std::chrono::steady_clock;

// The time a connect may take, and the time the send and answer of one record may take.
// 3 s unless changed; safe to call from any thread.
std::chrono::milliseconds DeliveryTimeLimit();
void SetDeliveryTimeLimit(std::chrono::milliseconds limit);

// Milliseconds until deadline, 0 once it passed: a poll timeout.
int RemainingMs(Clock::time_point deadline);

// Waits until fd is ready for events; false when the deadline passes or abort (when given) is
// raised first.
bool WaitReady(int fd, short events, Clock::time_point deadline,
               const AbortSignal* abort = nullptr);

// Connects to the socket at path. S_OK with the connection in *out; E_FAIL when nobody listens
// there (no file, not a socket, a file left by a dead process), the deadline passed or abort
// (when given) was raised.
HRESULT ConnectRegistration(const std::string& path, Clock::time_point deadline, UniqueFd* out,
                            const AbortSignal* abort = nullptr);

// Sends one record and waits for its answer. Returns the answer byte, or -1 when the record
// could not be sent whole or no answer came in time or before abort (when given) was raised;
// the connection is then unusable.
int SendRecord(int fd, uint8_t kind, const QByteArray& payload, Clock::time_point deadline,
               const AbortSignal* abort = nullptr);

}  // namespace corvane
