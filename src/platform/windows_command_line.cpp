/*
 * Cuts a command line into words in one pass, with a single index that moves forward only. The
 * program name comes first under its own simpler quoting, then a loop collects one argument per
 * round. An empty or blank line returns before either step, so a non-empty result has the program
 * name at index 0.
 */
#include "windows_command_line.h"

namespace platform {
namespace {

bool IsBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

QStringList SplitWindowsCommandLine(QStringView line) {
    QStringList out;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && IsBlank(line[i])) ++i;
    if (i == n) return out;

    // The program name: quotes only group, backslashes are plain characters.
    QString program;
    bool quoted = false;
    for (; i < n; ++i) {
        const QChar c = line[i];
        if (c == u'"') {
            quoted = !quoted;
        } else if (!quoted && IsBlank(c)) {
            break;
        } else {
            program += c;
        }
    }
    out.push_back(program);

    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i == n) break;
        QString arg;
        quoted = false;
        while (i < n) {
            const QChar c = line[i];
            if (!quoted && IsBlank(c)) break;
            if (c == u'\\') {
                qsizetype slashes = 0;
                while (i < n && line[i] == u'\\') {
                    ++slashes;
                    ++i;
                }
                // Three backslashes and a quote give one backslash and a literal quote: 3 / 2 = 1,
                // and the odd one takes the quote with it.
                if (i < n && line[i] == u'"') {
                    arg += QString(slashes / 2, u'\\');
                    if (slashes % 2 == 1) {
                        arg += u'"';
                        ++i;
                    }
                    // An even count leaves the quote to the next round as a delimiter.
                } else {
                    arg += QString(slashes, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                // The part stays open after the pair, so "a""b" is the single argument a"b.
                if (quoted && i + 1 < n && line[i + 1] == u'"') {
                    arg += u'"';
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            arg += c;
            ++i;
        }
        // Pushed even when empty, so a bare "" counts as an argument.
        out.push_back(arg);
    }
    return out;
}

}  // namespace platform
