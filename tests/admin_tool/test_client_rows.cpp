// The clients' answers and the rows they make: the reply's header, body and command word, the
// row text and the order of the rows.
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryFile>
#include <algorithm>
#include <random>

#include "admin_fixture.h"
#include "change_time.h"

namespace {

class ClientRowsTest : public AdminToolTest {};

QAbstractItemView* List(QWidget* dialog) {
    return dialog->findChild<QAbstractItemView*>("clientList");
}

TEST_F(ClientRowsTest, AnswersMakeAndUpdateRowsByComputerName) {
    const struct {
        const char* what;
        QStringList replies;  // handed to the dialog in order
        QStringList rows;     // the list afterwards, top to bottom
    } cases[] = {
        {"an answer to the query",
         {"VXT_GET_DATETIME_REP(PC1,VXCLIENT,VXTSvr,VXT_Date)2009:3:7:14:5"},
         {"PC1|2009년 3월 7일 14시 5분"}},
        {"the command word in any case, and the answer to a change",
         {"vxt_get_datetime_rep(PC1,a,b)2009:3:7:14:5",
          "Vxt_Set_DateTime_Rep(PC2,a,b)2010:1:2:3:4"},
         {"PC2|2010년 1월 2일 3시 4분", "PC1|2009년 3월 7일 14시 5분"}},
        {"a second answer of the same computer in other case updates its row",
         {"VXT_GET_DATETIME_REP(PC1,a,b)2009:3:7:14:5",
          "VXT_SET_DATETIME_REP(pc1,a,b)2011:12:31:23:59"},
         {"PC1|2011년 12월 31일 23시 59분"}},
        {"two commas end the header: the rest is the body",
         {"VXT_GET_DATETIME_REP(PC1,a,b)c,d)2009:1:1:1:1"},
         {"PC1|c,d)2009년 1월 1일 1시 1분"}},
        {"a ')' before the second comma belongs to the header",
         {"VXT_SET_DATETIME_REP(PC)1,A,B)2009:1:1:1:1"},
         {"PC)1|2009년 1월 1일 1시 1분"}},
        {"missing fields of the body are empty, fields past the fifth ignored",
         {"VXT_GET_DATETIME_REP(PC1,a,b)2009:3", "VXT_GET_DATETIME_REP(PC2,a,b)1:2:3:4:5:6:7"},
         {"PC2|1년 2월 3일 4시 5분", "PC1|2009년 3월 일 시 분"}},
        {"texts are shown as they are, a %2 or %s of a client's text included",
         {"VXT_GET_DATETIME_REP(P%2C,a,b)x%s:%1:%2: 7:abc"},
         {"P%2C|x%s년 %1월 %2일  7시 abc분"}},
        {"rows stand in descending order of their names, case apart",
         {"VXT_GET_DATETIME_REP(PC1,a,b)1:1:1:1:1", "VXT_GET_DATETIME_REP(PC3,a,b)3:3:3:3:3",
          "VXT_GET_DATETIME_REP(PC2,a,b)2:2:2:2:2", "VXT_GET_DATETIME_REP(pc0,a,b)0:0:0:0:0",
          "VXT_GET_DATETIME_REP(PC10,a,b)9:9:9:9:9"},
         {"pc0|0년 0월 0일 0시 0분", "PC3|3년 3월 3일 3시 3분", "PC2|2년 2월 2일 2시 2분",
          "PC10|9년 9월 9일 9시 9분", "PC1|1년 1월 1일 1시 1분"}},
        {"fewer than two commas before the ')': no body, no row",
         {"VXT_GET_DATETIME_REP(PC1,a)2009:1:1:1:1", "VXT_GET_DATETIME_REP(PC1)2009:1:1:1:1"},
         {}},
        {"an empty body, an empty name, no '(' or another command word: no row",
         {"VXT_GET_DATETIME_REP(PC1,a,b)", "VXT_GET_DATETIME_REP(,a,b)2009:1:1:1:1",
          "VXT_GET_DATETIME_REP", "VXT_GET_DATETIME_REPLY(PC1,a,b)2009:1:1:1:1",
          "VXT_GET_DATETIME(PC1,a,b)2009:1:1:1:1", " VXT_GET_DATETIME_REP(PC1,a,b)2009:1:1:1:1"},
         {}},
    };
    for (const bool withCurrentRow : {false, true}) {
        for (const auto& c : cases) {
            CChange_Time dialog;
            QAbstractItemView* list = List(&dialog);
            QString current;  // the computer of the current row, once there is one
            for (const QString& reply : c.replies) {
                dialog.ParseReply(reply);
                if (withCurrentRow && current.isEmpty() && list->model()->rowCount() > 0) {
                    list->setCurrentIndex(list->model()->index(0, 0));
                    current = list->model()->index(0, 0).data().toString();
                }
            }
            EXPECT_EQ(Rows(&dialog), c.rows) << c.what << (withCurrentRow ? ", a row current" : "");
            if (!current.isEmpty()) {
                EXPECT_EQ(list->currentIndex().data().toString(), current) << c.what;
            }
        }
    }
}

// Many computers in a shuffled order, then the answers to a change from each, named in other
// case: one row per computer, in descending order, each updated in place; the current row stays
// on its computer.
TEST_F(ClientRowsTest, ManyAnswersInAnyOrderKeepOneSortedRowPerComputer) {
    QStringList names;
    for (int i = 0; i < 300; ++i) names << QString("PC%1").arg(i) << QString("pc%1x").arg(i);
    names << "A" << "a" << "B-" << "b" << "Z" << "_" << "PC";  // "a" and "A" are one computer
    std::shuffle(names.begin(), names.end(), std::mt19937(22));
    for (const bool withCurrentRow : {false, true}) {
        CChange_Time dialog;
        QAbstractItemView* list = List(&dialog);
        QString current;
        QMap<QString, QString> firstSpelling;  // folded name -> the name its row shows
        for (int i = 0; i < names.size(); ++i) {
            dialog.ParseReply(QString("VXT_GET_DATETIME_REP(%1,VXCLIENT,VXTSvr,VXT_Date)2009:1:1:1:%2")
                                  .arg(names[i])
                                  .arg(i));
            firstSpelling.insert(names[i].toLower(), firstSpelling.value(names[i].toLower(), names[i]));
            if (withCurrentRow && i == 10) {
                list->setCurrentIndex(list->model()->index(3, 0));
                current = list->currentIndex().data().toString();
            }
        }
        for (const QString& name : names) {
            const QString other = name == name.toUpper() ? name.toLower() : name.toUpper();
            dialog.ParseReply(QString("VXT_SET_DATETIME_REP(%1,VXCLIENT,VXTSvr,VXT_Date)2010:2:3:4:5")
                                  .arg(other));
        }
        QStringList shown = firstSpelling.values();
        std::sort(shown.begin(), shown.end(),
                  [](const QString& a, const QString& b) { return QString::compare(a, b) > 0; });
        QStringList expected;
        for (const QString& name : shown) expected << name + "|2010년 2월 3일 4시 5분";
        EXPECT_EQ(Rows(&dialog), expected) << (withCurrentRow ? "a row current" : "none current");
        if (withCurrentRow) {
            EXPECT_EQ(list->currentIndex().data().toString(), current);
        }
    }
}

// A view repaints only the cells it is told have changed: a known computer's new answer must
// reach its date cell, also when answers in the same batch add rows above it.
TEST_F(ClientRowsTest, AnUpdatedRowIsToldChangedInItsDateColumn) {
    const QString newDate = "2010년 2월 3일 4시 5분";
    const struct {
        const char* what;
        QStringList known;    // computers answered before
        QStringList answers;  // then in one batch, each with the new date
        QStringList updated;  // computers whose date cell must be told changed
    } cases[] = {
        {"one known computer", {"PC1", "PC2", "PC3"}, {"PC2"}, {"PC2"}},
        {"two known computers, then a new one above both",
         {"PC1", "PC3"},
         {"PC1", "PC3", "PC9"},
         {"PC1", "PC3"}},
        {"two known computers, then a new one between",
         {"PC1", "PC5"},
         {"PC5", "PC1", "PC3"},
         {"PC5", "PC1"}},
    };
    for (const auto& c : cases) {
        CChange_Time dialog;
        QAbstractItemModel* model = List(&dialog)->model();
        for (const QString& name : c.known) {
            dialog.ParseReply("VXT_GET_DATETIME_REP(" + name + ",a,b)2009:1:1:1:1");
        }
        std::vector<std::pair<QModelIndex, QModelIndex>> told;
        QObject::connect(model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex& a, const QModelIndex& b) {
                             told.push_back({a, b});
                         });
        for (const QString& name : c.answers) {
            QCoreApplication::postEvent(
                &dialog, new CorvaneMessageEvent(Variant::FromText("VXT_SET_DATETIME_REP(" + name +
                                                                   ",a,b)2010:2:3:4:5")));
        }
        const auto rowOf = [&](const QString& name) {
            for (int i = 0; i < model->rowCount(); ++i) {
                if (model->index(i, 0).data().toString() == name) return i;
            }
            return -1;
        };
        ASSERT_TRUE(WaitUntil([&] {
            return std::all_of(c.answers.begin(), c.answers.end(), [&](const QString& name) {
                const int row = rowOf(name);
                return row >= 0 && model->index(row, 1).data().toString() == newDate;
            });
        })) << c.what;
        for (const QString& name : c.updated) {
            const int row = rowOf(name);
            const bool dateTold = std::any_of(told.begin(), told.end(), [&](const auto& range) {
                return range.first.row() <= row && row <= range.second.row() &&
                       range.first.column() <= 1 && 1 <= range.second.column();
            });
            EXPECT_TRUE(dateTold) << c.what << ": " << name.toStdString();
        }
    }
}

TEST_F(ClientRowsTest, OnlyNonEmptyTextsDeliveredToTheWindowAreAnswers) {
    CChange_Time dialog;
    for (const Variant& v :
         {Variant::FromBytes("VXT_GET_DATETIME_REP(PC9,a,b)1:1:1:1:1"), Variant::FromText(""),
          Variant(), Variant::FromText("VXT_GET_DATETIME_REP(PC1,a,b)2009:3:7:14:5")}) {
        QCoreApplication::postEvent(&dialog, new CorvaneMessageEvent(v));
    }
    ASSERT_TRUE(WaitUntil([&] { return !Rows(&dialog).isEmpty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Rows(&dialog), QStringList{"PC1|2009년 3월 7일 14시 5분"});
}

// A burst of answers is handled a batch at a time: events posted meanwhile (a click, a key, a
// close) are taken between two batches, not after the whole burst.
TEST_F(ClientRowsTest, ABurstOfAnswersLeavesTheEventLoopFreeBetweenBatches) {
    constexpr int kReplies = 1000;
    CChange_Time dialog;
    QAbstractItemModel* model = List(&dialog)->model();
    int rowsWhenTheOtherEventCame = -1;
    bool posted = false;
    QObject::connect(model, &QAbstractItemModel::rowsInserted, &dialog, [&] {
        if (posted) return;
        posted = true;  // at the first new row, another event arrives behind the answers
        QMetaObject::invokeMethod(
            &dialog, [&] { rowsWhenTheOtherEventCame = model->rowCount(); }, Qt::QueuedConnection);
    });
    for (int i = 0; i < kReplies; ++i) {
        QCoreApplication::postEvent(
            &dialog, new CorvaneMessageEvent(Variant::FromText(
                         QString("VXT_GET_DATETIME_REP(PC%1,a,b)2009:3:7:14:5").arg(i, 4, 10, QChar('0')))));
    }
    ASSERT_TRUE(WaitUntil(
        [&] { return model->rowCount() == kReplies && rowsWhenTheOtherEventCame >= 0; }, 60000));
    EXPECT_GT(rowsWhenTheOtherEventCame, 0);
    EXPECT_LT(rowsWhenTheOtherEventCame, kReplies / 2);
    EXPECT_EQ(Rows(&dialog).first(), "PC0999|2009년 3월 7일 14시 5분");
    EXPECT_EQ(Rows(&dialog).last(), "PC0000|2009년 3월 7일 14시 5분");
}

// Everything this process writes to stderr while it lives.
class StderrCapture {
public:
    StderrCapture() {
        EXPECT_TRUE(m_file.open());
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { Restore(); }
    QString Text() {
        Restore();
        m_file.seek(0);
        return QString::fromUtf8(m_file.readAll());
    }

private:
    void Restore() {
        if (m_saved < 0) return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }
    QTemporaryFile m_file;
    int m_saved = -1;
};

// Every name the relay registers (59 UTF-16 units, a Hangul syllable being one) is listed, and
// the values of the date as they are, however long a real answer could make them. Only what no
// real answer comes near is refused whole, said once on stderr, and a huge field costs no more
// than its scan.
TEST_F(ClientRowsTest, AnswersAreListedUpToTheRelaysNamesAndOnlyHugeFieldsAreRefused) {
    const QString ascii59(59, u'N'), hangul59(59, QChar(0xD55C));  // 한
    const QString value11 = "20090000000", value40(40, u'9');
    const QString valueAtBound(CChange_Time::kMaxValueChars, u'8');
    const QString huge(4 * 1024 * 1024, u'7');
    const auto row = [](const QString& name, const QStringList& v) {
        return name + "|" + v[0] + "년 " + v[1] + "월 " + v[2] + "일 " + v[3] + "시 " + v[4] + "분";
    };
    const struct {
        const char* what;
        QString reply;
        QStringList rows;
    } cases[] = {
        {"a name of 59 characters, values longer than 10",
         "VXT_GET_DATETIME_REP(" + ascii59 + ",a,b)" + value11 + ":1:" + value40 + ":1:" + value11,
         {row(ascii59, {value11, "1", value40, "1", value11})}},
        {"a Hangul name of 59 characters",
         "VXT_SET_DATETIME_REP(" + hangul59 + ",VXCLIENT,VXTSvr,VXT_Date)2009:3:7:14:5",
         {row(hangul59, {"2009", "3", "7", "14", "5"})}},
        {"values at the bound",
         "VXT_GET_DATETIME_REP(PC1,a,b)" + valueAtBound + ":" + valueAtBound +
             ":1:1:" + valueAtBound,
         {row("PC1", {valueAtBound, valueAtBound, "1", "1", valueAtBound})}},
        {"a name of 60 characters", "VXT_GET_DATETIME_REP(" + ascii59 + "X,a,b)2009:1:1:1:1", {}},
        {"a Hangul name of 60 characters",
         "VXT_GET_DATETIME_REP(" + hangul59 + QChar(0xD55C) + ",a,b)2009:1:1:1:1",
         {}},
        {"a value past the bound",
         "VXT_GET_DATETIME_REP(PC1,a,b)2009:1:1:1:" + valueAtBound + "1",
         {}},
        {"a huge name", "VXT_GET_DATETIME_REP(" + huge + ",a,b)2009:1:1:1:1", {}},
        {"a huge year", "VXT_GET_DATETIME_REP(PC1,a,b)" + huge + ":1:1:1:1", {}},
        {"a huge minute", "VXT_SET_DATETIME_REP(PC1,a,b)2009:1:1:1:" + huge, {}},
        {"huge other header fields", "VXT_GET_DATETIME_REP(PC1,a," + huge + ")2009:1:1:1:1", {}},
        {"fields past the fifth are ignored, however long",
         "VXT_GET_DATETIME_REP(PC1,a,b)2009:1:1:1:1:" + huge,
         {"PC1|2009년 1월 1일 1시 1분"}},
    };
    for (const auto& c : cases) {
        StderrCapture err;
        CChange_Time dialog;
        dialog.ParseReply(c.reply);
        dialog.ParseReply(c.reply);
        EXPECT_EQ(Rows(&dialog), c.rows) << c.what;
        const QString said = err.Text();
        EXPECT_EQ(said.count("refused"), c.rows.isEmpty() ? 1 : 0)
            << c.what << ": " << said.toStdString();
        EXPECT_LT(said.size(), 400) << c.what;
    }
}

}  // namespace
