#pragma once
// The administration tool's program icon: a white spanner on a tile of the logo's deep blue,
// drawn in code. UI thread only.

#include <QIcon>

QIcon VXToolsIcon();
