#include <gtest/gtest.h>

#include <QString>

#include "XVRes.h"
#include "file_filter.h"

namespace {
QString Text(int id) {
    return QString::fromUtf16(LoadStringDLLW(id));
}
}  // namespace

TEST(XVRes, TheTextsTheProgramsRelyOn) {
    EXPECT_EQ(Text(24114), QString::fromUtf8("PC-Vestra 보호 환경 설정"));
    for (int id : {24016, 24042, 24114, 24115, 24119, 24318, 24319, 24326}) {
        EXPECT_FALSE(Text(id).isEmpty()) << id;
    }
    // A format with exactly one place, for the page module's name.
    const QString format = Text(24115);
    EXPECT_EQ(format.count(u'%'), 1);
    EXPECT_TRUE(format.contains(u"%s"));
    // The package dialogs' filter offers *.xvs.
    const QStringList filters = prompt::QtNameFilters(Text(24119));
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_TRUE(filters.front().endsWith(u"(*.xvs)")) << filters.front().toStdString();
}

// The question before the settings wizard says what Yes does: the settings window stays open,
// and its next close asks nothing, saves nothing and applies nothing.
TEST(XVRes, TheWizardQuestionSaysTheWindowStaysOpenAndItsCloseKeepsNothing) {
    const QString text = Text(24318);
    for (const char* words : {"열린 채", "묻지 않", "저장하지 않", "적용하지"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(words))) << words << ": " << text.toStdString();
    }
    // Nothing closes when the wizard starts.
    EXPECT_FALSE(text.contains(QString::fromUtf8("닫힙니다"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QString::fromUtf8("계속하시겠습니까?"))) << text.toStdString();
}

TEST(XVRes, AMissingIdIsAnEmptyText) {
    for (int id : {0, -1, 24017, 99999}) {
        ASSERT_NE(LoadStringDLLW(id), nullptr);
        EXPECT_EQ(LoadStringDLLW(id)[0], u'\0') << id;
    }
}
