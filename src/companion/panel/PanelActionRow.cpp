#include "companion/panel/PanelActionRow.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kInset = 6; // the row's own margin inside the panel
constexpr qreal kPadX = 12;
constexpr qreal kPadY = 7;
constexpr qreal kIconFrame = 18;
constexpr qreal kIconSize = 12;

} // namespace

PanelActionRow::PanelActionRow(QString icon, QString title, std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(std::move(icon))
    , m_action(std::move(action))
{
    setText(title);
    setFont(PanelParts::font(11.5));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_action)
            m_action();
    });
}

QColor PanelActionRow::iconColor() const
{
    return m_hovering ? HelperTheme::textPrimary() : HelperTheme::textSecondary();
}

QSize PanelActionRow::sizeHint() const
{
    const qreal h = std::max(QFontMetricsF(font()).height(), Symbol::boxSide(kIconSize));
    return QSize(340, int(std::ceil(h + 2 * kPadY)));
}

void PanelActionRow::enterEvent(QEnterEvent*)
{
    m_hovering = true;
    update();
}

void PanelActionRow::leaveEvent(QEvent*)
{
    m_hovering = false;
    update();
}

void PanelActionRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(kInset, 0, -kInset, 0);
    if (m_hovering)
        p.fillPath(kit::roundedRect(r, 8), HelperTheme::highlight());
    const QRectF icon(r.left() + kPadX, 0, kIconFrame, height());
    Symbol(m_icon).paint(p, icon, iconColor(), kIconSize);
    p.setFont(font());
    p.setPen(HelperTheme::textPrimary());
    p.drawText(QRectF(icon.right() + 9, 0, r.right() - kPadX - icon.right() - 9, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace qv
