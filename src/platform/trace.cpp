#include "trace.h"

#include <unistd.h>

#include <QByteArray>
#include <cerrno>
#include <cstdlib>

namespace platform {

bool TraceEnabled() {
    static const bool enabled = [] {
        const QByteArray v = qgetenv("PCVESTRA_TRACE");
        return !v.isEmpty() && v != "0";
    }();
    return enabled;
}

namespace {

void WriteLine(const QString& text) {
    QString line = text;
    while (line.endsWith(u'\n') || line.endsWith(u'\r')) line.chop(1);
    // One trace, one line: breaks inside it would let other threads' lines in between.
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    QByteArray bytes = line.toUtf8();
    bytes += '\n';
    // A single write, so that traces from several threads do not interleave.
    ssize_t n;
    do {
        n = ::write(STDERR_FILENO, bytes.constData(), std::size_t(bytes.size()));
    } while (n < 0 && errno == EINTR);
}

}  // namespace

void Trace(const QString& text) {
    if (TraceEnabled()) WriteLine(text);
}

void Report(const QString& text) {
    WriteLine(QString::fromLocal8Bit(program_invocation_short_name) + QStringLiteral(": ") + text);
}

}  // namespace platform
