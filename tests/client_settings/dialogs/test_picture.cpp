// The other-functions dialog and the reboot wait-time dialog side by side, rendered offscreen;
// with VX_SCREENSHOT set, the picture is saved there (the README's picture).
#include <QImage>

#include "dialogs/reboot_delay_dlg.h"
#include "etc_fixture.h"
#include "side_by_side.h"

namespace {

using EtcPictureTest = EtcTest;

TEST_F(EtcPictureTest, BothDialogsRender) {
    CSetRebootDelayDlg delay(vx);
    delay.m_nValue = 15;
    dialog->show();
    delay.show();
    const QImage menu = dialog->grab().toImage();
    const QImage wait = delay.grab().toImage();
    const QImage picture = SideBySide(menu, wait);
    EXPECT_EQ(wait.pixelColor(2, 2), QColor(Qt::white));
    const QString target = qEnvironmentVariable("VX_SCREENSHOT");
    if (!target.isEmpty()) {
        EXPECT_TRUE(picture.save(target));
    }
}

}  // namespace
