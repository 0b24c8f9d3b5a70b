/*
 * Turns a number into one of the program's own display texts through a single switch, building a
 * new QString on each call and sharing no state. The Korean texts are narrow literals decoded by
 * QString::fromUtf8, so their bytes must be UTF-8 when compiled. Texts with %1 or %2 are returned
 * with the markers in place, for the caller to fill.
 */
#include "program_strings.h"

namespace xvui {

QString ProgramString(int id) {
    switch (id) {
        case IDS_SYSMENU_ABOUT:
            return QString::fromUtf8("PC-Vestra 정보(&A)...");
        case IDS_PROTECT_RUNNING:
            return QString::fromUtf8("보호실행상태");
        case IDS_PROTECT_STOPPED:
            return QString::fromUtf8("보호정지상태");
        case IDS_NETWORK_UNSTABLE:
            return QString::fromUtf8(
                "서버와 클라이언트 간의 네트워크 접속이 불안정합니다.\n잠시 후에 다시 시도해 "
                "주세요.");
        case IDS_BUTTON_FONT:
            return QStringLiteral("MS UI Gothic");
        case IDS_SAVE_FAILED:
            return QString::fromUtf8(
                "환경설정정보의 저장에 실패하였습니다.\n파일 시스템에 문제가 있을 가능성이 "
                "있으므로, "
                "컴퓨터를 재부팅한 후에 환경 설정을 다시 실행해 주세요.");
        case IDS_SCHEDULE_CATEGORY:
            return QString::fromUtf8("확장설정2");
        case IDS_SCHEDULE_BUTTON:
            return QString::fromUtf8("보호 설정 스케줄");
        case IDS_DEFAULT_SCHEDULE_QUESTION:
            return QString::fromUtf8("현재의 설정을 기본 스케줄로 지정하겠습니까?");
        case IDS_SWITCH_CAPTION:
            return QString::fromUtf8("기능의 유효");
        case IDS_SWITCH_CONFIRM:
            return QString::fromUtf8(
                "이 기능을 바꾸면 컴퓨터의 보호 방식이 달라집니다.\n계속하겠습니까?");
        case IDS_CATALOG_MISSING:
            return QString::fromUtf8(
                "기능 목록 파일이 없거나 비어 있습니다.\n찾은 위치: %1\n설정할 기능 없이 창을 "
                "엽니다.");
        case IDS_MORE_PAGES_NOT_LOADED:
            return QString::fromUtf8("그 밖에도 설정 페이지 모듈 %1개를 불러올 수 없습니다.");
        case IDS_PACKAGE_NOT_WRITTEN:
            return QString::fromUtf8("설정을 파일에 저장하지 못했습니다.\n%1\n%2");
        case IDS_APP_TITLE:
            // The text ends in a space, which matters to code that compares it or appends to it.
            return QString::fromUtf8("PC-Vestra7보호환경설정 ");
        default:
            // The QString is null as well as empty, so isEmpty() is enough to detect an unknown
            // number.
            return {};
    }
}

}  // namespace xvui
