/*
 * Builds the tray menu and the tray picture in code, selected by resource number; an unknown
 * number gives a null result. Each menu entry carries its command number as action data, which
 * CommandOf reads back.
 */
#include "tray_resources.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

void AddEntry(QMenu* popup, const QString& text, unsigned command, const char* name) {
    QAction* entry = popup->addAction(text);
    entry->setData(command);
    entry->setObjectName(QString::fromLatin1(name));
}

// A blue shield with a white "V": the product's mark at tray size.
QPixmap DrawTrayPicture(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Coordinates are fractions of the edge length, so one outline serves every size.
    const qreal s = size;
    QPainterPath shield;
    shield.moveTo(s * 0.5, s * 0.04);
    // Clockwise from the top: right shoulder, curve to the tip, then its mirror image up to the
    // left shoulder.
    shield.lineTo(s * 0.92, s * 0.18);
    shield.cubicTo(s * 0.92, s * 0.62, s * 0.74, s * 0.84, s * 0.5, s * 0.97);
    shield.cubicTo(s * 0.26, s * 0.84, s * 0.08, s * 0.62, s * 0.08, s * 0.18);
    shield.closeSubpath();
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(64, 140, 230));
    fill.setColorAt(1, QColor(16, 60, 150));
    p.setBrush(fill);
    // The outline never gets thinner than one pixel: 16 / 24 would be 0.67 and becomes 1, while 48
    // gives 2.
    p.setPen(QPen(QColor(10, 36, 96), qMax<qreal>(1, s / 24)));
    p.drawPath(shield);
    QPainterPath v;
    v.moveTo(s * 0.27, s * 0.27);
    v.lineTo(s * 0.5, s * 0.74);
    v.lineTo(s * 0.73, s * 0.27);
    // drawPath fills open paths too, so with the gradient brush still set the V would be filled.
    p.setBrush(Qt::NoBrush);
    p.setPen(
        QPen(Qt::white, qMax<qreal>(1.5, s * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(v);
    return pixmap;
}

}  // namespace

std::unique_ptr<QMenu> LoadMenuPopup(unsigned id) {
    if (id != IDR_TRAYMENU) return nullptr;
    auto popup = std::make_unique<QMenu>(QStringLiteral("traymenu"));
    popup->setObjectName(QStringLiteral("traymenu"));
    AddEntry(popup.get(), QStringLiteral("등록 정보"), ID_TRAY_PROPERTIES, "ID_TRAY_PROPERTIES");
    AddEntry(popup.get(), QStringLiteral("클라이언트 관리"), ID_TRAY_CLIENT_MANAGEMENT,
             "ID_TRAY_CLIENT_MANAGEMENT");
    popup->addSeparator();
    AddEntry(popup.get(), QStringLiteral("종료"), ID_TRAY_EXIT, "ID_TRAY_EXIT");
    return popup;
}

unsigned CommandOf(const QAction* entry) {
    if (entry == nullptr || entry->isSeparator()) return 0;
    bool ok = false;
    const unsigned command = entry->data().toUInt(&ok);
    // Missing or non-numeric data gives 0, which the tray's right-click handling takes as "no
    // command".
    return ok ? command : 0;
}

QIcon LoadIconResource(unsigned id) {
    if (id != IDI_TRAY) return {};
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(DrawTrayPicture(size));
    return icon;
}
