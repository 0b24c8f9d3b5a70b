// The clients' answers and the rows they make: the reply's header, body and command word, the
// row text and the order of the rows.
#include <QCoreApplication>

#include "admin_fixture.h"
#include "change_time.h"

namespace {

class ClientRowsTest : public AdminToolTest {};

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
    for (const auto& c : cases) {
        CChange_Time dialog;
        for (const QString& reply : c.replies) dialog.ParseReply(reply);
        EXPECT_EQ(Rows(&dialog), c.rows) << c.what;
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

}  // namespace
