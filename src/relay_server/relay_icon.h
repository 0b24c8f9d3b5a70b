#pragma once
// The relay's program icon: two arrows, one each way, on a slate tile, drawn in code. UI thread
// only.

#include <QIcon>

QIcon RelayIcon();
