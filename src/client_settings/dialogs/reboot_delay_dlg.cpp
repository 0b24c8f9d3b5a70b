/*
 * Asks for the reboot wait time and accepts it only within its range. The caller sets m_nValue
 * after construction, showEvent copies it into the field, and accept() reads the field back
 * through LeadingNumber. Input that fails a check keeps the dialog open with the field's text
 * selected for retyping. The result is to be read after the dialog was accepted.
 */
#include "dialogs/reboot_delay_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "XVRes.h"
#include "color_button.h"
#include "color_static.h"
#include "dialogs/dark_buttons.h"
#include "dialogs/etc_menu_dlg.h"
#include "paths.h"
#include "program_strings.h"
#include "prompts.h"

namespace {

// The number a text starts with, as the C run-time reads it: blanks, a sign, digits; none
// reads as 0, and a number too large for an int as its largest value.
long long LeadingNumber(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    // One sign at most is taken, so "+-5" has no digit after its sign and reads as 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Capping at 2147483648 after every digit keeps the next step far inside long long,
        // however many digits follow. "12s" gives 12, and "99999999999" stays at the cap, which
        // accept() refuses as past 9999.
        n = std::min<long long>(n * 10 + (text[i].unicode() - u'0'), 1LL << 31);
    }
    return negative ? -n : n;
}

}  // namespace

CSetRebootDelayDlg::CSetRebootDelayDlg(const QString& imageFolder, QWidget* parent)
    : QDialog(parent) {
    setObjectName("CSetRebootDelayDlg");
    setWindowTitle(QString::fromUtf8("재부팅 대기 시간 변경"));
    CETCMenuDlg::OnCtlColor(this);
    setFixedSize(300, 170);
    m_bLoaded = m_dib.LoadFile(platform::paths::ResolveCaseInsensitive(
                    imageFolder + QStringLiteral("XVLogo_s.bmp"))) != 0;

    m_stCaption = new CColorStatic(this);
    m_stCaption->setObjectName("caption");
    m_stCaption->setText(QString::fromUtf8("재부팅시의 대기 시간을 설정합니다."));
    m_stCaption->SetFont(12, 0, 700, QString::fromUtf16(LoadStringDLLW(24042)));
    m_stCaption->setGeometry(15, 60, 270, 20);

    m_edit = new QLineEdit(QStringLiteral("0"), this);
    m_edit->setObjectName("delay");
    m_edit->setMaxLength(260);
    m_edit->setGeometry(90, 90, 80, 22);
    auto* unit = new QLabel(QString::fromUtf8("초"), this);
    unit->setGeometry(176, 90, 30, 22);

    m_btnOK = xvui::MakeDarkButton(this, "ok", QString::fromUtf8("확인"));
    m_btnCancel = xvui::MakeDarkButton(this, "cancel", QString::fromUtf8("취소"));
    m_btnOK->setGeometry(130, 130, 75, 24);
    m_btnCancel->setGeometry(210, 130, 75, 24);
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, [this] { accept(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

CSetRebootDelayDlg::~CSetRebootDelayDlg() = default;

// The constructor's "0" is a placeholder, since m_nValue is set later; every show event writes the
// current value over what the field held.
void CSetRebootDelayDlg::showEvent(QShowEvent* event) {
    m_edit->setText(QString::number(m_nValue));
    m_edit->setFocus();
    QDialog::showEvent(event);
}

void CSetRebootDelayDlg::paintEvent(QPaintEvent*) {
    if (!m_bLoaded || m_dib.GetWidth() <= 0) return;
    QPainter painter(this);
    // The logo fills the dialog's width of 300 and keeps its proportions: a 600 by 100 bitmap is
    // drawn 300 by 50. Integer division drops any fraction.
    m_dib.DrawInSize(&painter, 0, 0, width(), width() * m_dib.GetHeight() / m_dib.GetWidth());
}

void CSetRebootDelayDlg::accept() {
    const long long n = LeadingNumber(m_edit->text().left(260));
    // Catches text without a leading number as well, because that reads as 0.
    if (n <= 0 || n > 9999) {
        m_edit->setText(QString::number(m_nValue));
        m_edit->selectAll();
        m_edit->setFocus();
        return;
    }
    // Stored before the upper limit is tested, so 20 is already in m_nValue while the range
    // message shows. An entry of 12 goes on to close the dialog with 12.
    m_nValue = int(n);
    if (n > 15) {
        prompt::MessageRequest range = prompt::RangeMessage(1, 15, QStringLiteral("range"));
        // Named here as the program's own boxes are, so it holds in any host of the dialog.
        range.caption = xvui::ProgramString(xvui::IDS_APP_TITLE);
        prompt::Current().Message(range);
        m_edit->selectAll();
        m_edit->setFocus();
        return;
    }
    QDialog::accept();
}
