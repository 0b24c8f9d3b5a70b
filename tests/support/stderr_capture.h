#pragma once
// What this process writes to stderr while one is alive: fd 2 goes to a temporary file and
// comes back at the end.

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdlib>

class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        char name[] = "/tmp/stderr-capture-XXXXXX";
        m_file = ::mkstemp(name);
        if (m_file >= 0) ::unlink(name);
        m_saved = ::dup(STDERR_FILENO);
        if (m_file >= 0) ::dup2(m_file, STDERR_FILENO);
    }
    ~StderrCapture() {
        std::fflush(stderr);
        if (m_saved >= 0) {
            ::dup2(m_saved, STDERR_FILENO);
            ::close(m_saved);
        }
        if (m_file >= 0) ::close(m_file);
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    QByteArray Text() const {
        std::fflush(stderr);
        QByteArray out;
        if (m_file < 0) return out;
        char buffer[4096];
        off_t at = 0;
        for (;;) {
            const ssize_t n = ::pread(m_file, buffer, sizeof buffer, at);
            if (n <= 0) break;
            out.append(buffer, n);
            at += n;
        }
        return out;
    }

private:
    int m_file = -1;
    int m_saved = -1;
};
