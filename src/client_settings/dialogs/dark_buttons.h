#pragma once
// The dark OK and Cancel buttons of the program's small dialogs.

#include <QString>
#include <QWidget>

#include "color_button.h"

namespace xvui {

inline CColorButton* MakeDarkButton(QWidget* dialog, const char* objectName, const QString& text) {
    auto* button = new CColorButton(dialog);
    button->setObjectName(objectName);
    button->setText(text);
    button->SetBkColor(0x303030);
    button->SetTextColor(0xFFFFFF);
    return button;
}

}  // namespace xvui
