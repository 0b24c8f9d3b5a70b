#pragma once
// The pictures behind the bitmap numbers that the programs pass to the controls. They are drawn
// here in code: tab faces (five image sets), button faces, switch faces and the header glyphs.

#include <QImage>

// The picture of a bitmap number; a null image for a number that names none (0 among them).
// Safe to call from any thread.
QImage ProductBitmap(int id);
