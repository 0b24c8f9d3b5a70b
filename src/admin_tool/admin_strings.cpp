/*
 * Turns text numbers into fixed Korean texts and fills the "%s" markers of such a text from left
 * to right.
 */
#include "admin_strings.h"

QString LoadToolString(int id) {
    switch (id) {
        case IDS_TOOL_CHANGE_TIME:
            return QStringLiteral("클라이언트 날짜, 시간 변경");
        case IDS_COLUMN_COMPUTER:
            return QStringLiteral("컴퓨터 이름");
        case IDS_COLUMN_DATETIME:
            return QStringLiteral("현재 클라이언트 날짜 , 시간");
        case IDS_ROW_DATETIME:
            return QStringLiteral("%s년 %s월 %s일 %s시 %s분");
        default:
            return {};
    }
}

QString FormatStrings(const QString& format, std::initializer_list<QString> args) {
    QString out;
    auto next = args.begin();
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A "%" at the very end, or before a character other than "s", is copied unchanged. With
        // the single argument "9", "%s시 %s분" gives "9시 분".
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            if (next != args.end()) out += *next++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}
