#include "single_window.h"

#include "desktop.h"
#include "session_folder.h"

namespace xvui {

int IsAlreadyRunning(const QString& title) {
    QString refusal;
    if (platform::OpenSessionFolder(&refusal).isEmpty()) {
        // No window of another process can be found: a second copy would run beside this one.
        platform::ReportFirstCopyUnguarded(platform::SessionFolderRefused(refusal));
        return 0;
    }
    return platform::desktop::FindWindow(title).has_value() ? 1 : 0;
}

}  // namespace xvui
