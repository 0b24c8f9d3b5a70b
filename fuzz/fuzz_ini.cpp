// INI texts through the profile reader, from a file as the programs read them. Each input is
// read as written, and (when it is valid UTF-8 without a byte-order mark) again as a UTF-16LE
// file with a byte-order mark, which must read the same. A write and a delete on a fixed
// section must then read back as made.
#include <QFile>
#include <QStringDecoder>
#include <QtEndian>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "fuzz_check.h"
#include "ini_profile.h"

namespace ini = platform::ini;

namespace {

// One file for the whole run, removed at exit; on tmpfs where there is one, since every write
// is synced to disk.
const QString& FilePath() {
    static const QString path = [] {
        static std::string name =
            std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
            "/fuzz_ini.XXXXXX";
        const int fd = ::mkstemp(name.data());
        FUZZ_CHECK(fd >= 0);
        ::close(fd);
        std::atexit([] { ::unlink(name.c_str()); });
        return QString::fromStdString(name);
    }();
    return path;
}

void WriteFile(const QByteArray& bytes) {
    QFile f(FilePath());
    FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(f.write(bytes) == bytes.size());
}

// What the reader makes of the file, for comparing two encodings of one text.
struct View {
    QStringList sections;
    std::vector<QStringList> keys;
    std::vector<std::optional<QString>> values;
    bool operator==(const View&) const = default;
};

View Read(const QString& file) {
    View v;
    v.sections = ini::SectionNames(file);
    for (const QString& fixed : {QStringLiteral("SETUP"), QString()}) {
        if (!v.sections.contains(fixed, Qt::CaseInsensitive)) {
            FUZZ_CHECK(ini::KeyNames(file, fixed).isEmpty());
            FUZZ_CHECK(!ini::Lookup(file, fixed, QStringLiteral("PORT")));
        }
    }
    for (const QString& section : v.sections.mid(0, 4)) {
        const QStringList keys = ini::KeyNames(file, section);
        v.keys.push_back(keys);
        for (const QString& key : keys.mid(0, 4)) {
            // Every listed key can be looked up, and each reader agrees with Lookup.
            const std::optional<QString> value = ini::Lookup(file, section, key);
            FUZZ_CHECK(value.has_value());
            v.values.push_back(value);
            FUZZ_CHECK(ini::ReadString(file, section, key, QStringLiteral("def")) == *value);
            const QString cut = ini::ReadString(file, section, key, QString(), 4);
            FUZZ_CHECK(cut.size() <= 3 && value->startsWith(cut));
            FUZZ_CHECK(cut.size() >= std::min<qsizetype>(value->size(), 3) - 1);
            const int number = ini::ReadInt(file, section, key, -7);
            FUZZ_CHECK(number == (value->isEmpty() ? -7 : ini::LeadingInt(*value)));

            // The 8-bit form can name only sections and keys without NUL or lone surrogates.
            const QByteArray s = section.toUtf8(), k = key.toUtf8();
            if (s.contains('\0') || k.contains('\0') || QString::fromUtf8(s) != section ||
                QString::fromUtf8(k) != key) {
                continue;
            }
            for (std::size_t capacity : {std::size_t(1), std::size_t(3), std::size_t(16)}) {
                auto buf = std::make_unique<char[]>(capacity);
                const std::size_t n = ini::ReadString8(file, s.constData(), k.constData(), "",
                                                       buf.get(), capacity);
                FUZZ_CHECK(n < capacity && buf[n] == '\0');
                FUZZ_CHECK(value->toUtf8().startsWith(QByteArray(buf.get(), qsizetype(n))));
            }
        }
    }
    return v;
}

QByteArray Utf16LeWithMark(const QString& text) {
    QByteArray out("\xFF\xFE", 2);
    out.resize(2 + text.size() * 2);
    qToLittleEndian<char16_t>(text.utf16(), text.size(), out.data() + 2);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString& file = FilePath();
    WriteFile(bytes);
    const View asWritten = Read(file);

    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    const bool marked = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE");
    // A UTF-8 line that begins with a byte-order mark loses it (lines are decoded one by one);
    // the UTF-16 form keeps it, so such texts are not compared.
    if (!utf8.hasError() && !marked && !text.contains(QChar(0xFEFF))) {
        WriteFile(Utf16LeWithMark(text));
        FUZZ_CHECK(Read(file) == asWritten);
    }

    // A write lands where a later read finds it; a delete removes every copy.
    const QString section = QStringLiteral("FuzzSection"), key = QStringLiteral("FuzzKey");
    if (ini::WriteString(file, section, key, QStringLiteral("written"))) {
        FUZZ_CHECK(ini::Lookup(file, section, key) == QStringLiteral("written"));
        FUZZ_CHECK(ini::DeleteSection(file, section));
        FUZZ_CHECK(!ini::Lookup(file, section, key));
        FUZZ_CHECK(!ini::SectionNames(file).contains(section, Qt::CaseInsensitive));
    }
    return 0;
}
