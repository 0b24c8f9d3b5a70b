#pragma once
// The sending side of the transport: connect to a registration's socket, send one record and
// read its answer, every step bounded by a deadline, so that a receiver that stops accepting,
// reading or answering cannot hold the sender.

#include <QByteArray>
#include <chrono>
#include <string>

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

// Connects to the socket at path. S_OK with the connection in *out; E_FAIL when nobody listens
// there (no file, not a socket, a file left by a dead process) or the deadline passed.
HRESULT ConnectRegistration(const std::string& path, Clock::time_point deadline, UniqueFd* out);

// Sends one record and waits for its answer. Returns the answer byte, or -1 when the record
// could not be sent whole or no answer came in time; the connection is then unusable.
int SendRecord(int fd, uint8_t kind, const QByteArray& payload, Clock::time_point deadline);

}  // namespace corvane
