/*
 * Holds the state of one connection that several threads touch: texts are copied in and out whole
 * under m_textLock, and sockets are closed under ioLock. Reset clears buffers, counters and texts
 * for the next connection but leaves the sockets to CloseSockets.
 */
#include "client_context.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "ascii_case.h"

namespace {

// Needs units of at least 1. With units 4, "abcdef" becomes "abc" and a terminator; after a
// shorter text the rest is zeroed, so no tail of an older value stays.
void CopyCut(char16_t* dst, int units, QStringView text) {
    const int n = std::min<int>(int(text.size()), units - 1);
    std::memcpy(dst, text.utf16(), size_t(n) * 2);
    std::fill(dst + n, dst + units, u'\0');
}

}  // namespace

ClientContext::ClientContext() = default;

ClientContext::~ClientContext() {
    std::lock_guard io(ioLock);
    CloseSockets();
}

// Both descriptors must go, as epoll keeps a registration while a duplicate of the socket is open.
// The -1 makes a second call, such as the destructor's, harmless.
void ClientContext::CloseSockets() {
    for (int* f : {&writeFd, &fd}) {
        if (*f >= 0) ::close(*f);
        *f = -1;
    }
    writeFdAdded = false;
}

void ClientContext::SetRegisteredName(QStringView name) {
    std::lock_guard g(m_textLock);
    CopyCut(m_name, kNameUnits, name);
}

QString ClientContext::RegisteredName() const {
    std::lock_guard g(m_textLock);
    return QString::fromUtf16(m_name);
}

bool ClientContext::NameEquals(QStringView name, Qt::CaseSensitivity cs) const {
    std::lock_guard g(m_textLock);
    if (cs == Qt::CaseInsensitive) return EqualsIgnoringAsciiCase(QStringView(m_name), name);
    return QStringView(m_name) == name;
}

void ClientContext::SetPeerAddress(QStringView address) {
    std::lock_guard g(m_textLock);
    CopyCut(m_peerAddress, kPeerAddressUnits, address);
}

QString ClientContext::PeerAddress() const {
    std::lock_guard g(m_textLock);
    return QString::fromUtf16(m_peerAddress);
}

QString ClientContext::Key() const {
    std::lock_guard g(m_textLock);
    return m_key;
}

// Takes the locks one after another, not nested. refs, readState and writeArmed keep their values.
void ClientContext::Reset() {
    {
        std::lock_guard r(receiveBuffer.Lock());
        receiveBuffer.Clear();
        resync = 0;
    }
    {
        std::lock_guard s(sendBuffer.Lock());
        sendBuffer.Clear();
        sending = false;
    }
    messagesReceived = messagesSent = bytesReceived = bytesSent = 0;
    removed = false;
    hangup = false;
    std::lock_guard g(m_textLock);
    std::fill(std::begin(m_name), std::end(m_name), u'\0');
    std::fill(std::begin(m_peerAddress), std::end(m_peerAddress), u'\0');
    m_key.clear();
}
