// The other-functions dialog and the reboot wait-time dialog side by side, rendered offscreen;
// with VX_SCREENSHOT set, the picture is saved there (the README's picture).
#include <QImage>
#include <QPainter>

#include "etc_fixture.h"
#include "reboot_delay_dlg.h"

namespace {

using EtcPictureTest = EtcTest;

TEST_F(EtcPictureTest, BothDialogsRender) {
    CSetRebootDelayDlg delay(vx);
    delay.m_nValue = 15;
    dialog->show();
    delay.show();
    const QImage menu = dialog->grab().toImage();
    const QImage wait = delay.grab().toImage();
    QImage picture(menu.width() + wait.width() + 30, std::max(menu.height(), wait.height()) + 20,
                   QImage::Format_RGB32);
    picture.fill(QColor(0x80, 0x80, 0x80));
    {
        QPainter painter(&picture);
        painter.drawImage(10, 10, menu);
        painter.drawImage(menu.width() + 20, 10, wait);
    }
    EXPECT_EQ(wait.pixelColor(2, 2), QColor(Qt::white));
    const QString target = qEnvironmentVariable("VX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(picture.save(target));
    }
}

}  // namespace
