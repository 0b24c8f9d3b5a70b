#pragma once
// The settings program runs once per session: a second start finds the first one's window by
// its title through the desktop layer, visible or hidden, and ends. UI thread.

#include <QString>

namespace xvui {

// 1 when a top-level window titled `title` is published in this session, else 0.
int IsAlreadyRunning(const QString& title);

}  // namespace xvui
