#pragma once
// The settings program's icon: a white shield with a green tick on a tile of the header blue,
// drawn in code as the program's other pictures are. UI thread only.

#include <QIcon>

namespace xvui {

// The icon at the sizes a title bar, a task bar and a file list ask for.
QIcon ProgramIcon();

}  // namespace xvui
