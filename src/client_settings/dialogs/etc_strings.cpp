/*
 * Maps the message numbers to fixed Korean texts held as UTF-8. A number without a case gives an
 * empty string, not an error, so a new constant needs a case here before its message has any text.
 */
#include "dialogs/etc_strings.h"

namespace xvui {

QString EtcString(int id) {
    switch (id) {
        case IDS_HELP_NOT_OPENED:
            return QString::fromUtf8("도움말 파일을 열 수 없습니다.");
        case IDS_INVALID_FILE_NAME:
            return QString::fromUtf8("파일 이름이 유효하지 않습니다.");
        case IDS_RESTORE_ACCOUNT:
            return QString::fromUtf8(
                "사용자 계정 복원은 기존에 사용중이던 계정이 손상되었을 경우 PC-Vestra 에서 "
                "백업하였던 사용자 계정 정보를 이용하여 복원하는 기능입니다. 이 기능은 "
                "보호정지중에만 동작하며 계정이 여러 개일 경우 손상된 계정을 선택하여 복원해야 "
                "정확히 복원됩니다.");
        case IDS_FILE_MISSING:
            return QString::fromUtf8("파일이 존재하지 않습니다.");
        case IDS_FILE_NOT_WRITABLE:
            return QString::fromUtf8("파일에 기록할 수 없습니다.");
        default:
            return {};
    }
}

}  // namespace xvui
