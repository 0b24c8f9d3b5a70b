/*
 * Answers platform questions with fixed values, looks up the desktop folder, and shows message
 * boxes by handing a filled request to the current prompt implementation, whose answer is returned
 * unchanged.
 */
#include <QStandardPaths>

#include "XVGCode.h"
#include "XVRes.h"
#include "prompts.h"
#include "utf16_buffer.h"

int CheckVersionIsNT() {
    return 1;
}
int CheckVXUIVersionIsNT() {
    return 1;
}
int CheckVer_Tarnwick() {
    return 0;
}

// Only "Desktop", in any letter case, is known; another name gives an empty path, which the buffer
// form reports as 0.
QString GetSpecialFolderPath2000(const QString& name) {
    if (name.compare(u"Desktop", Qt::CaseInsensitive) != 0) return {};
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
}

int GetSpecialFolderPath2000(char16_t* buffer, const QString& name) {
    return platform::FillPathBuffer(GetSpecialFolderPath2000(name), buffer, kPathUnits) > 0 ? 1 : 0;
}

int VXNMsg(const QString& text, const QString& caption, unsigned type) {
    prompt::MessageRequest request;
    request.text = text;
    request.caption = caption;
    request.type = type;
    return prompt::Current().Message(request);
}

int VXNMsg(int textId, int captionId, unsigned type) {
    prompt::MessageRequest request;
    request.text = QString::fromUtf16(LoadStringDLLW(textId));
    if (captionId != 0) request.caption = QString::fromUtf16(LoadStringDLLW(captionId));
    request.type = type;
    // Text 24326 gets the key "24326", so the prompt is identified by its number and not by its
    // wording.
    request.key = QString::number(textId);
    return prompt::Current().Message(request);
}
