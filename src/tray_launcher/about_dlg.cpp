/*
 * Builds the dialog in its constructor and reads logo and version text once, so that painting only
 * draws what is already held. The constructor ends with OnCreate, which colours the button and
 * fills the fields that paintEvent later uses. A logo that cannot be loaded leaves the rest of the
 * dialog working, with the version line still drawn.
 */
#include "about_dlg.h"

#include <QPainter>

#include "XVSN.h"
#include "dialog_units.h"
#include "image_directory.h"
#include "paths.h"
#include "utf16_buffer.h"

namespace {

// Bold Verdana whose character cell is 12 pixels high.
QFont ReleaseVersionFont() {
    // setPixelSize sets the em size, while height() is ascent plus descent and usually larger, so
    // the size steps down from 12 until the cell fits. If none fits, the loop ends with 5 pixels.
    QFont font;
    font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
    font.setBold(true);
    for (int pixels = 12; pixels > 4; --pixels) {
        font.setPixelSize(pixels);
        if (QFontMetrics(font).height() <= 12) break;
    }
    return font;
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_btnOK(this) {
    setObjectName(QStringLiteral("aboutDialog"));
    QFont font;
    font.setFamilies({QStringLiteral("굴림"), QStringLiteral("Gulim"),
                      QStringLiteral("Noto Sans CJK KR"), QStringLiteral("NanumGothic")});
    font.setPointSize(9);
    setFont(font);
    // The font has to be set before this, since dialog units are measured by the dialog's font.
    setFixedSize(DialogSize(this, 285, 162));
    move(0, 0);
    m_btnOK.setObjectName(QStringLiteral("ok"));
    m_btnOK.setText(QStringLiteral("확인"));
    PlaceInDialogUnits(&m_btnOK, 230, 139, 50, 14);
    connect(&m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    OnCreate();
}

int CAboutDlg::OnCreate() {
    m_btnOK.SetBkColor(QColor(48, 48, 48));
    m_btnOK.SetTextColor(QColor(255, 255, 255));
    char16_t folder[kMaxPathChars] = {};
    GetImageDirectory(folder);
    const QString images = platform::FromBuffer(folder, kMaxPathChars);
    // An empty folder means "no image", never a path relative to the current folder.
    m_bLogoLoaded = !images.isEmpty() && m_logo.LoadFile(platform::paths::ResolveCaseInsensitive(
                                             images + QStringLiteral("VXlogo.bmp")));
    char16_t version[kReleaseServerUnits] = {};
    GetReleaseVersion_Server(version);
    m_szReleaseVersion = platform::FromBuffer(version, kReleaseServerUnits);
    return 0;
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The logo is painted first so that the version line lies on top of it.
    if (m_bLogoLoaded) m_logo.Draw(&p, 0, 0);
    const QRect client = rect();
    p.setBackgroundMode(Qt::TransparentMode);
    p.setPen(QColor(255, 255, 255));
    p.setFont(ReleaseVersionFont());
    const QString line = QStringLiteral("Release Version : %1").arg(m_szReleaseVersion);
    // Placed by the top of its cell, as text is drawn on Windows.
    p.drawText(QRect(10, client.height() - 65, client.width(), client.height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
}
