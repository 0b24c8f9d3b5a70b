// Texts through the relay's router and the field tokenizer. Input: UTF-8, or UTF-16LE after a
// byte-order mark FF FE. The router reads its queue name from an empty program folder, so it
// is "vmqsvr"; its handlers have no server and no queue, so Run cannot reach a socket.
#include <QDir>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_check.h"
#include "mail_handlers.h"
#include "mail_router.h"
#include "parse_it.h"

namespace {

QString Decode(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        QString text;
        for (size_t i = 2; i + 1 < size; i += 2) text.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
        return text;
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
}

const CMailRouter& Router() {
    static const RelayContext* context = [] {
        char folder[] = "/tmp/fuzz_router.XXXXXX";
        FUZZ_CHECK(::mkdtemp(folder) != nullptr);
        auto* c = new RelayContext;
        c->programFolder = QString::fromUtf8(folder) + u'/';
        return c;
    }();
    static CMailRouter* router = [] {
        auto* r = new CMailRouter(context->programFolder);
        r->RegisterHandlers(context);
        QDir(context->programFolder).removeRecursively();
        return r;
    }();
    return *router;
}

bool IsSlotCommand(const QString& command) {
    for (const char* name : {"CNT_REGCLIENT", "CNT_REGCLIENT2", "CNT_ERROR", "PINGPONG"}) {
        if (command.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

void CheckRoute(const QString& text) {
    const CMailRouter& router = Router();
    FUZZ_CHECK(router.QueueName() == QLatin1String("vmqsvr"));
    const std::unique_ptr<CMail> mail = router.Parse(text);
    if (!mail) return;
    const qsizetype open = text.indexOf(u'(');
    FUZZ_CHECK(open >= 0);
    FUZZ_CHECK(mail->m_strCommand == text.left(open));
    for (const QString* f : {&mail->m_strSourceMachine, &mail->m_strSourceApp,
                             &mail->m_strTargetMachine, &mail->m_strTargetApp}) {
        FUZZ_CHECK(!f->contains(u','));
    }
    const bool forRelay = mail->m_strTargetApp.compare(router.QueueName(), Qt::CaseInsensitive) == 0;
    if (dynamic_cast<CFwMail*>(mail.get()) != nullptr) {
        FUZZ_CHECK(!forRelay);
        FUZZ_CHECK(mail->m_strBody == text);
    } else {
        FUZZ_CHECK(forRelay);
        FUZZ_CHECK(IsSlotCommand(mail->m_strCommand));
        FUZZ_CHECK(text.endsWith(mail->m_strBody));
    }
    // From the console or a local application: with no server every handler stops early.
    mail->Run(nullptr);
}

void CheckTokenizer(const QString& text, QStringView separators) {
    CParseIt parser;
    FUZZ_CHECK(parser.Parse(text, separators) == 1);
    FUZZ_CHECK(parser.Parse(u"x", separators) == 0);  // a held text stays
    const char16_t* held = parser.GetSeparators();
    FUZZ_CHECK(std::char_traits<char16_t>::length(held) <= size_t(CParseIt::kMaxSeparators));

    qsizetype separatorsInText = 0;
    for (const QChar c : text) separatorsInText += parser.IsSeparator(c.unicode()) != 0;
    FUZZ_CHECK(parser.GetCount() == separatorsInText + 1);

    qsizetype total = 0;
    for (int i = 0; i <= parser.GetCount() + 1; ++i) {
        QString field;
        const int got = parser.GetCString(i, field);
        FUZZ_CHECK(got == (i >= 1 && i <= parser.GetCount()));
        if (!got) {
            FUZZ_CHECK(field.isEmpty());
            continue;
        }
        total += field.size();
        for (const QChar c : field) FUZZ_CHECK(!parser.IsSeparator(c.unicode()));

        int n = 0;
        double d = 0;
        FUZZ_CHECK(parser.GetInt(i, n) == 1 && parser.GetDouble(i, d) == 1 && d == double(n));
        const CParseField copy = parser.GetField(i);
        FUZZ_CHECK(std::memcmp(copy.AsString(), field.utf16(), size_t(field.size()) * 2) == 0);
        FUZZ_CHECK(copy.AsString()[field.size()] == u'\0');

        // Each capacity in an allocation of exactly that many units: the field cut to
        // capacity - 1 units, one fewer rather than half a surrogate pair, then a terminator.
        for (qsizetype capacity : {qsizetype(1), qsizetype(2), qsizetype(5), field.size() + 1}) {
            auto buffer = std::make_unique<char16_t[]>(size_t(capacity));
            FUZZ_CHECK(parser.GetString(i, buffer.get(), capacity) == 1);
            qsizetype n = std::min(field.size(), capacity - 1);
            if (n < field.size() && n > 0 && field[n - 1].isHighSurrogate()) --n;
            FUZZ_CHECK(buffer[size_t(n)] == u'\0');
            FUZZ_CHECK(std::memcmp(buffer.get(), field.utf16(), size_t(n) * 2) == 0);
        }
    }
    FUZZ_CHECK(total + parser.GetCount() - 1 == text.size());

    // The constructor splits the same way.
    const CParseIt direct(text, separators);
    FUZZ_CHECK(direct.GetCount() == parser.GetCount());
    parser.Clear();
    FUZZ_CHECK(parser.GetCount() == 0 && QStringView(parser.GetSeparators()) == u",");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = Decode(data, size);
    CheckRoute(text);

    static const char16_t kNulInside[] = {u';', u'\0', u','};
    for (QStringView separators :
         {QStringView(u","), QStringView(u",;=()"), QStringView(), QStringView(u"0123456789ab"),
          QStringView(kNulInside, 3), QStringView(text).left(12)}) {
        CheckTokenizer(text, separators);
    }
    return 0;
}
