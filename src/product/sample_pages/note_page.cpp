// A sample settings page standing in for the product's page plug-ins: a notice text shown on
// the client. It loads and saves within the page message itself, and it exchanges records with
// the edited client: it sends its text and shows what the client's record said.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdint>
#include <cstring>

#include "XVData.h"
#include "XVDialog.h"
#include "sample_items.h"

namespace {

// Emits each UTF-16 unit low byte first, whatever the byte order of the machine: 'A' (0x0041)
// becomes the bytes 41 00. No terminator is added; OnPageSave appends its own, while the record to
// the client goes without one.
QByteArray Utf16Le(const QString& text) {
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Joins byte pairs until a zero unit or the end of the bytes, so the text may come with or without
// a terminator. The test i + 1 < bytes drops an odd last byte: with 5 bytes the loop takes pairs
// at 0 and 2 and stops. Zero bytes give an empty string.
QString FromUtf16Le(const char* data, std::size_t bytes) {
    QString out;
    for (std::size_t i = 0; i + 1 < bytes; i += 2) {
        // The casts to std::uint8_t matter where char is signed: a low byte of 0xB0 would
        // otherwise widen to a negative int and set all the bits of the high byte.
        const char16_t u = char16_t(std::uint8_t(data[i]) | std::uint8_t(data[i + 1]) << 8);
        if (u == 0) break;
        out.append(QChar(u));
    }
    return out;
}

class CSampleNotePage : public CXVDialog {
protected:
    void OnInitDialog(int) override {
        auto* box = new QVBoxLayout(this);
        m_text = new QLineEdit(this);
        m_text->setObjectName("noticeText");
        // One unit is kept back for the terminator: 127 typed units and the zero fill the 128
        // units of the item.
        m_text->setMaxLength(sample::kNoticeUnits - 1);
        m_atLogon = new QCheckBox(QStringLiteral("로그온할 때 알림 보이기"), this);
        m_atLogon->setObjectName("noticeAtLogon");
        auto* send = new QPushButton(QStringLiteral("클라이언트로 보내기"), this);
        send->setObjectName("sendToClient");
        m_clientSaid = new QLabel(this);
        m_clientSaid->setObjectName("clientRecord");
        box->addWidget(new QLabel(QStringLiteral("알림 문구"), this));
        box->addWidget(m_text);
        box->addWidget(m_atLogon);
        box->addWidget(send);
        box->addWidget(m_clientSaid);
        box->addStretch();
        // Sends what the field holds at the click, whether or not it has been saved.
        connect(send, &QPushButton::clicked, this, [this] {
            SendToClient(MakePeerRecord(sample::kNoticeRecordCode, Utf16Le(m_text->text())));
        });
    }

    void OnPageLoad() override {
        char16_t text[sample::kNoticeUnits] = {};
        if (GetXVData(sample::kItemNoticeText, 0, 1, sizeof text, text)) {
            // A stored text that fills the whole buffer may lack a terminator, and fromUtf16
            // without a length reads until it meets one. Forcing the last unit to zero keeps that
            // read inside the array.
            text[sample::kNoticeUnits - 1] = 0;
            m_text->setText(QString::fromUtf16(text));
        } else {
            m_text->setText(QString::fromUtf16(sample::kDefaultNoticeText));
        }
        // Set before the read, whose result is not looked at: if the read writes nothing, the box
        // shows the factory value.
        std::int32_t atLogon = sample::kDefaultNoticeAtLogon;
        GetXVData(sample::kItemNoticeAtLogon, 0, 1, 4, &atLogon);
        m_atLogon->setChecked(atLogon != 0);
        // Reported last, when the fields already hold the loaded values; no work is left running
        // after this handler.
        SetFinished();
    }

    void OnPageSave() override {
        // Repeats the field's own limit, so that with the two zero bytes added below the item
        // never exceeds 256 bytes, the size of the buffer OnPageLoad reads into. An empty field is
        // stored as the two zero bytes alone.
        const QString text = m_text->text().left(sample::kNoticeUnits - 1);
        QByteArray bytes = Utf16Le(text);
        bytes.append(2, '\0');
        SetXVData(sample::kItemNoticeText, 0, int(bytes.size()), bytes.constData());
        const std::int32_t atLogon = m_atLogon->isChecked() ? 1 : 0;
        SetXVData(sample::kItemNoticeAtLogon, 0, 4, &atLogon);
        SetFinished();
    }

    void OnClientRecord(const PeerRecord& head, const char* data) override {
        // Records of another kind are ignored and leave the label as it was.
        if (!IsPeerRecord(head) || head.code != sample::kNoticeRecordCode) return;
        m_clientSaid->setText(QStringLiteral("클라이언트: ") + FromUtf16Le(data, head.length));
    }

private:
    QLineEdit* m_text = nullptr;
    QCheckBox* m_atLogon = nullptr;
    QLabel* m_clientSaid = nullptr;
};

}  // namespace

extern "C" Q_DECL_EXPORT CXVDialog* CreateSampleNotePage() {
    return new CSampleNotePage;
}
