// The relay window's send dialog and about box, rendered offscreen side by side. With
// VX_SCREENSHOT set to a path, the picture is saved there (the README's picture).
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "about_dlg.h"
#include "dialog_units.h"
#include "relay_ui_fixture.h"
#include "send_dlg.h"
#include "side_by_side.h"

namespace {

// Every child lies inside the dialog, and every button is visible and enabled.
void ExpectWhole(const QDialog& dialog) {
    for (const QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << child->metaObject()->className();
    }
    for (const QPushButton* button : dialog.findChildren<QPushButton*>()) {
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << button->text().toStdString();
    }
}

using RelayPictureTest = RelayUiTest;

TEST_F(RelayPictureTest, TheSendDialogAndTheAboutBoxRender) {
    StartRelay();
    CSendDlg send(Frame());
    send.show();
    const QImage sendImage = send.grab().toImage();
    EXPECT_EQ(sendImage.size(), DialogSize(&send, 227, 154));
    ExpectWhole(send);
    EXPECT_TRUE(send.findChild<QPushButton*>("send")->isDefault());

    CAboutDlg about(Frame());
    about.show();
    const QImage aboutImage = about.grab().toImage();
    EXPECT_EQ(aboutImage.size(), DialogSize(&about, 235, 55));
    ExpectWhole(about);
    // The icon is drawn: its square is not plain background.
    const QRgb face = aboutImage.pixel(1, 1);
    int ink = 0;
    const QRect icon = DialogRect(&about, 11, 17, 20, 20);
    for (int y = icon.top(); y <= icon.bottom(); ++y) {
        for (int x = icon.left(); x <= icon.right(); ++x) ink += aboutImage.pixel(x, y) != face;
    }
    EXPECT_GT(ink, 50);

    const QImage picture = SideBySide(sendImage, aboutImage);
    if (const QByteArray path = qgetenv("VX_SCREENSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(picture.save(QString::fromUtf8(path)));
    }
}

}  // namespace
