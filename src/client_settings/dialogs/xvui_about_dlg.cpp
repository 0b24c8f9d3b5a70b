/*
 * Shows the program logo with version and notice text, either as a dialog with an OK button or as
 * a splash. The constructor loads the logo, takes its size for the window and reads the version
 * once; paintEvent then draws the picture and the text over it. ShowAsSplash reuses the same
 * window without the button and relies on a timer to hide it.
 */
#include "dialogs/xvui_about_dlg.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

#include "XVGCode.h"
#include "XVRes.h"
#include "XVSN.h"
#include "color_button.h"
#include "dialog_units.h"
#include "paths.h"
#include "utf16_buffer.h"
#include "window/xvui_dlg.h"

namespace {

// Without a settings window the folder of the executable stands in, so the dialog can also be
// opened on its own.
QString ProgramFolder() {
    return g_pMainDlg ? g_pMainDlg->Folders().program : platform::paths::ExecutableFolder();
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : CAboutDlg(parent, CheckRunInServer() != 0) {}

CAboutDlg::CAboutDlg(QWidget* parent, bool serverMode)
    : QDialog(parent), m_serverMode(serverMode) {
    setObjectName("CAboutDlg");
    setWindowTitle(QString::fromUtf8("PC-Vestra 정보"));
    resize(DialogSize(this, 220, 120));
    m_btnOK = new CColorButton(this);
    m_btnOK->setObjectName("ok");
    m_btnOK->setText(QString::fromUtf8("확인"));
    m_btnOK->setGeometry(DialogRect(this, 160, 98, 50, 14));
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);

    const QString logo = platform::paths::ResolveCaseInsensitive(
        ProgramFolder() + QStringLiteral("Image/XVLogo.bmp"));
    m_bLoaded = m_dib.LoadFile(logo) != 0;
    // The bitmap's size replaces the size in dialog units set above, which remains when no logo is
    // loaded.
    if (m_bLoaded) setFixedSize(m_dib.GetWidth(), m_dib.GetHeight());
    m_btnOK->SetBkColor(0x303030);
    m_btnOK->SetTextColor(0xFFFFFF);
    char16_t version[kPathUnits] = {};
    GetReleaseVersion(version);
    m_strVersion = platform::FromBuffer(version, kPathUnits);
}

CAboutDlg::~CAboutDlg() = default;

// With the button hidden, the timer takes the splash away after 30 seconds, provided events are
// being processed.
void CAboutDlg::ShowAsSplash() {
    m_btnOK->hide();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = rect();
        r.moveCenter(screen->geometry().center());
        move(r.topLeft());
    }
    show();
    // Paints at once; otherwise the splash would stay blank while the caller works without
    // returning to the event loop.
    repaint();
    m_timer1.start(30000, this);
}

void CAboutDlg::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (m_bLoaded) {
        m_dib.Draw(&painter, 0, 0);
        const QSize size = m_btnOK->size();
        // Follows the bitmap's size: in a 400 by 300 window a 75 by 24 button goes to 315, 273.
        // Without a logo it keeps the constructor's place.
        m_btnOK->move(width() - 10 - size.width(), height() - 3 - size.height());
    }
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    font.setWeight(QFont::Bold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Draws the text in black at 25 offsets from -2 to 2 both ways; the white pass on top leaves a
    // black outline that keeps it readable on the picture.
    for (int dx = -2; dx <= 2; ++dx) {
        for (int dy = -2; dy <= 2; ++dy) DrawInfoRows(painter, dx, dy);
    }
    painter.setPen(Qt::white);
    DrawInfoRows(painter, 0, 0);
}

// drawText takes the baseline, so the ascent is added to make h - 65 and h - 20 the tops of the
// rows: with a height of 300 and an ascent of 11, the version's baseline is 246. Server mode
// leaves out the version row.
void CAboutDlg::DrawInfoRows(QPainter& painter, int dx, int dy) {
    const int x = 10 + dx;
    const int h = height();
    const int ascent = painter.fontMetrics().ascent();
    if (!m_serverMode) {
        painter.drawText(x, h - 65 + dy + ascent,
                         QStringLiteral("Release Version : ") + m_strVersion);
    }
    painter.drawText(x, h - 20 + dy + ascent, QString::fromUtf16(LoadStringDLLW(24319)));
}

void CAboutDlg::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timer1.timerId()) {
        // A basic timer repeats until stopped, so it is stopped on its first event.
        m_timer1.stop();
        hide();
    }
    QDialog::timerEvent(event);
}
