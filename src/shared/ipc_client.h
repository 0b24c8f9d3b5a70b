#pragma once
// The client side of the machine-local IPC component, shared by the three programs on the
// server PC: register a name with a window, send texts and byte packets to a name.
//
// Threads: ConnectIPC and DisconnectIPC on the UI thread (the registered window's thread);
// SendIPC, SendIPCText and FindIPCObject from any thread; g_pCorvane only on the UI thread.

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "abort_signal.h"
#include "channel.h"
#include "corvane.h"

// The program's own registration object; null until ConnectIPC succeeds and after
// DisconnectIPC. Released at exit when still set.
extern std::unique_ptr<ICorvane> g_pCorvane;

// Where the client writes its debug texts ("Unable to get the interface pointer from ROT",
// "Get BinaryForm Variant 1"/"2"); the traces when null. Set before any thread sends.
using IpcDebugSink = void (*)(const QString& text);
void SetIpcDebugSink(IpcDebugSink sink);

// Registers name with window. Returns the result of ICorvane::Register; raises CorvaneError
// with E_POINTER when no component could be had, and with the result when the registration
// fails (g_pCorvane then stays set). A second call ends the first registration first.
HRESULT ConnectIPC(const QString& name, QObject* window);

// Ends the registration and clears g_pCorvane. Raises CorvaneError with E_POINTER when not
// connected, and with the result when ICorvane::Unregister fails (g_pCorvane stays set).
void DisconnectIPC();

// Delivers message to the registration named target. Returns 0 always: a missing target or a
// failed delivery drops the message (after one ICorvane::NotifyFailure on the target). The
// message stays the caller's. multithreaded is accepted for the callers' sake; there is no
// per-thread set-up to choose. abort (when given) ends the delivery at once once raised: the
// message is then dropped.
int SendIPC(const QString& target, Variant message, int multithreaded,
            const corvane::AbortSignal* abort = nullptr);
// SendIPC with a text.
int SendIPCText(const QString& target, const QString& text, int multithreaded);

// SendIPC for a run of messages to one target over channel, the caller's kept connection to
// that target's display name: delivered in order, pipelined. Each message that is not
// delivered is reported as SendIPC reports it (the debug text for a target nobody registered,
// else a failure notice). Once *stop is nonzero no further part of the run is sent. *timedOut
// (when given) tells whether the run ran out of its time limit. Returns 0 always. The caller's
// thread only.
int SendIPCRun(corvane::Channel* channel, std::span<const Variant* const> messages,
               const std::atomic<int>* stop = nullptr, bool* timedOut = nullptr);

// The registration whose display name is prefix + name, connected, in *out. E_FAIL when none
// matches, or when *out did not hold null. abort: as GetRunningCorvane takes it.
HRESULT FindIPCObject(const QString& name, const QString& prefix, std::unique_ptr<ICorvane>* out,
                      const corvane::AbortSignal* abort = nullptr);

// 1 with a new block holding a copy of the bytes and their count, when v is a byte array;
// 0 for any other type (outputs untouched) or when no block could be had (*size set, *block
// null).
int GetBinaryFormVariant(const Variant* v, std::unique_ptr<uint8_t[]>* block, int* size);

// 1 with v holding a byte array copied from bytes (size 0 gives an empty array); 0 when the
// array cannot be made (v then has the byte-array type and no array). A negative size or
// null bytes with a positive size cannot be made.
int SetBinaryFormVariant(Variant* v, const uint8_t* bytes, int size);

// Releases g_pCorvane when still set (the exit handler).
void DestroyCorvanePointer();
