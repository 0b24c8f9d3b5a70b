#include "single_window.h"

#include "desktop.h"

namespace xvui {

int IsAlreadyRunning(const QString& title) {
    return platform::desktop::FindWindow(title).has_value() ? 1 : 0;
}

}  // namespace xvui
