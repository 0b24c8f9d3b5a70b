// Every message the settings program shows by number has a text: the sources are read for each
// message call, and each number is looked up in the table that call takes its text from. A
// call the reader cannot place fails the test, so a new kind of call cannot slip past it.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include "XVRes.h"
#include "dialogs/etc_strings.h"
#include "program_strings.h"

namespace {

enum class Table { kResources, kProgram, kEtc };

struct Source {
    QString name;
    QString text;
};

struct Constant {
    int value;
    Table table;  // the table whose header defines it; kResources for a file's own constant
};

std::vector<Source> ProgramSources() {
    std::vector<Source> sources;
    QDirIterator it(QStringLiteral(VX_SOURCE_DIR "/src/client_settings"),
                    {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly)) continue;
        sources.push_back({QFileInfo(f.fileName()).fileName(), QString::fromUtf8(f.readAll())});
    }
    return sources;
}

QString TextOf(Table table, int id) {
    switch (table) {
        case Table::kResources:
            return QString::fromUtf16(LoadStringDLLW(id));
        case Table::kProgram:
            return xvui::ProgramString(id);
        case Table::kEtc:
            return xvui::EtcString(id);
    }
    return {};
}

// The arguments of the call whose "(" is at `open`, split at its top-level commas.
QStringList Arguments(const QString& text, qsizetype open) {
    QStringList args;
    QString current;
    int depth = 0;
    for (qsizetype i = open + 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'"') {  // a literal: copied whole, its brackets and commas are no syntax
            const qsizetype end = text.indexOf(u'"', i + 1);
            if (end < 0) break;
            current += text.mid(i, end - i + 1);
            i = end;
            continue;
        }
        if (c == u'(' || c == u'{' || c == u'[') ++depth;
        if (c == u')' || c == u'}' || c == u']') {
            if (depth == 0) {
                args << current.trimmed();
                return args;
            }
            --depth;
        }
        if (c == u',' && depth == 0) {
            args << current.trimmed();
            current.clear();
            continue;
        }
        current += c;
    }
    return {};
}

class MessageIds : public ::testing::Test {
protected:
    void SetUp() override {
        sources = ProgramSources();
        ASSERT_FALSE(sources.empty());
        const QRegularExpression constant(
            QStringLiteral(R"(constexpr\s+(?:int|unsigned)\s+(\w+)\s*=\s*(\d+)\s*;)"));
        for (const Source& s : sources) {
            const Table table = s.name == u"program_strings.h" ? Table::kProgram
                                : s.name == u"etc_strings.h"   ? Table::kEtc
                                                               : Table::kResources;
            for (const auto& m : constant.globalMatch(s.text)) {
                constants.insert(m.captured(1), {m.captured(2).toInt(), table});
            }
        }
    }

    // The number an argument names: a literal or a named constant.
    std::optional<Constant> Number(QString arg) const {
        arg.remove(QStringLiteral("xvui::"));
        bool ok = false;
        const int n = arg.toInt(&ok, 0);
        if (ok) return Constant{n, Table::kResources};
        if (constants.contains(arg)) return constants.value(arg);
        return std::nullopt;
    }

    // An id given to `table`: it must have a text there.
    void CheckId(Table table, const std::optional<Constant>& id, const QString& where) {
        ASSERT_TRUE(id.has_value()) << where.toStdString();
        if (id->table != Table::kResources) {
            EXPECT_EQ(int(id->table), int(table))
                << where.toStdString() << ": a number of one table read from another";
        }
        EXPECT_FALSE(TextOf(table, id->value).isEmpty())
            << where.toStdString() << ": no text for " << id->value;
        shown.insert(id->value);
    }

    // A text argument: each table look-up in it must find a text; a bare name must be a text
    // variable of its file.
    void CheckText(const QString& arg, const Source& s, const QString& where) {
        static const QRegularExpression lookUp(
            QStringLiteral(R"(\b(ProgramString|EtcString)\(\s*([\w:]+)\s*\))"));
        bool any = false;
        for (const auto& m : lookUp.globalMatch(arg)) {
            any = true;
            CheckId(m.captured(1) == u"ProgramString" ? Table::kProgram : Table::kEtc,
                    Number(m.captured(2)), where);
        }
        if (any) return;
        static const QRegularExpression bareName(QStringLiteral(R"(^[A-Za-z_]\w*$)"));
        if (!bareName.match(arg).hasMatch()) return;  // a literal or a call that makes a text
        const QRegularExpression declared(QStringLiteral(R"(QString\s*&?\s*\b%1\b)").arg(arg));
        EXPECT_TRUE(declared.match(s.text).hasMatch())
            << where.toStdString() << ": cannot tell what " << arg.toStdString() << " holds";
    }

    std::vector<Source> sources;
    QMap<QString, Constant> constants;
    QSet<int> shown;
};

TEST_F(MessageIds, EveryMessageTheProgramShowsByNumberHasAText) {
    const QRegularExpression call(QStringLiteral(R"((\w+\s+)?\b(VXNMsg|OwnMessage)\s*\()"));
    const QRegularExpression key(
        QStringLiteral(R"((\w+)\.key\s*=\s*QString::number\(\s*([\w:]+)\s*\))"));
    int calls = 0;
    for (const Source& s : sources) {
        for (const auto& m : call.globalMatch(s.text)) {
            if (m.captured(1).trimmed() == u"int") continue;  // the helper's own definition
            const QString where =
                s.name + u':' + QString::number(s.text.left(m.capturedStart()).count(u'\n') + 1);
            const QStringList args = Arguments(s.text, m.capturedEnd() - 1);
            ASSERT_GE(args.size(), 3) << where.toStdString();
            ++calls;
            if (m.captured(2) == u"VXNMsg") {
                if (const auto id = Number(args[0])) {
                    CheckId(Table::kResources, Constant{id->value, Table::kResources}, where);
                    const auto caption = Number(args[1]);
                    ASSERT_TRUE(caption.has_value()) << where.toStdString();
                    if (caption->value != 0) {
                        CheckId(Table::kResources, Constant{caption->value, Table::kResources},
                                where);
                    }
                    // The number must be one of the resources', not a text of the program's own.
                    EXPECT_EQ(int(id->table), int(Table::kResources))
                        << where.toStdString() << ": " << args[0].toStdString()
                        << " is a number of the program's own texts";
                } else {
                    CheckText(args[0], s, where);
                    CheckText(args[1], s, where);
                }
            } else {  // OwnMessage(id, caption, type[, text]): the other functions' texts
                if (args.size() > 3 && !args[3].isEmpty()) {
                    CheckText(args[3], s, where);
                } else {
                    CheckId(Table::kEtc, Number(args[0]), where);
                }
                CheckText(args[1], s, where);
            }
        }
        // A request keyed by a number shows the text of that number from its own table.
        for (const auto& m : key.globalMatch(s.text)) {
            const QString where =
                s.name + u':' + QString::number(s.text.left(m.capturedStart()).count(u'\n') + 1);
            ++calls;
            const auto id = Number(m.captured(2));
            if (!id) {
                // Only the helper that is itself checked at its calls takes its number as is.
                EXPECT_TRUE(m.captured(2) == u"id" && s.text.contains(u"int OwnMessage(int id"))
                    << where.toStdString() << ": a key of unknown origin";
                continue;
            }
            const Table table = id->table == Table::kEtc ? Table::kEtc : Table::kProgram;
            CheckId(table, id, where);
            const QString function = table == Table::kEtc ? u"EtcString"_qs : u"ProgramString"_qs;
            EXPECT_TRUE(s.text.contains(
                QStringLiteral("%1.text = %2(%3)").arg(m.captured(1), function, m.captured(2))))
                << where.toStdString() << ": the text is not that of its key";
        }
    }
    // The reader found the calls it must find: the time-out message, the close question and the
    // count of page modules that could not be loaded.
    EXPECT_GT(calls, 5);
    EXPECT_TRUE(shown.contains(131));
    EXPECT_TRUE(shown.contains(24326));
    EXPECT_TRUE(shown.contains(xvui::IDS_MORE_PAGES_NOT_LOADED));
}

}  // namespace
