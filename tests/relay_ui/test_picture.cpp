// The relay window's send dialog and about box, rendered offscreen side by side, and the
// program's icon. With VX_SCREENSHOT set to a path, the picture is saved there (the README's
// picture).
#include <QImage>
#include <QLabel>
#include <QPushButton>

#include "about_dlg.h"
#include "dialog_units.h"
#include "icon_check.h"
#include "relay_icon.h"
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
    // The program's own icon, at its big size, with its top left corner at its place.
    ExpectIconShownAt(aboutImage, RelayIcon(), 32, DialogRect(&about, 11, 17, 0, 0).topLeft());

    const QImage picture = SideBySide(sendImage, aboutImage);
    if (const QByteArray path = qgetenv("VX_SCREENSHOT"); !path.isEmpty()) {
        ASSERT_TRUE(picture.save(QString::fromUtf8(path)));
    }
}

using RelayIconTest = RelayUiTest;

TEST_F(RelayIconTest, TheFrameAndTheProgramsOtherWindowsCarryTheProgramIcon) {
    folder.Write("VMQServer.ini", "[SETUP]\nPORT=0\n");
    QIcon own;
    {
        // The frame's own icon, without the program's start.
        const CMainFrame frame(folder.Path(), nullptr);
        own = frame.windowIcon();
        ExpectDrawnAtBigAndSmallSize(own);
        EXPECT_TRUE(QApplication::windowIcon().isNull());
    }
    // From the program's start on, its other windows carry the same icon; its end takes it away.
    StartRelay();
    EXPECT_TRUE(SameIconPicture(QApplication::windowIcon(), own));
    app.reset();
    EXPECT_TRUE(QApplication::windowIcon().isNull());
}

}  // namespace
