/*
 * Draws and builds the small pieces of list rows. The paint functions hold no state: they take
 * their geometry, and for the spinner its angle, from the caller on each paint, and resolve theme
 * colours against the given widget. RowSpinClock supplies that angle and the repaints, while the
 * two builders return widgets that run their own spinner.
 */
#include "kit/RowParts.h"

#include "core/Format.h"
#include "kit/Paint.h"
#include "kit/ScreenHeader.h"
#include "kit/Spinner.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

void paintRowSwitch(QPainter& p, const QRectF& r, bool on, bool disabled, const QWidget* w)
{
    p.save();
    if (disabled)
        p.setOpacity(0.45);
    p.fillPath(kit::capsule(r), on ? Theme::greenDeep().resolve(w) : Theme::neutral(0.18).resolve(w));
    // The knob keeps a gap of 2 all round. In a 30 by 18 switch at the origin it is 14 wide and
    // spans x 2 to 16 when off, 14 to 28 when on.
    const qreal d = r.height() - 4;
    const QRectF knob(on ? r.right() - 2 - d : r.left() + 2, r.top() + 2, d, d);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 40));
    p.drawEllipse(knob.translated(0, 0.5));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
    p.restore();
}

void paintRowSpinner(QPainter& p, const QRectF& r, int angle, const QWidget* w)
{
    p.save();
    p.setBrush(Qt::NoBrush);
    const QRectF c = r.adjusted(1, 1, -1, -1);
    p.setPen(QPen(Theme::neutral(0.12).resolve(w), 1.6));
    p.drawEllipse(c);
    p.setPen(QPen(Theme::textSecondary().resolve(w), 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise; the negated start makes a growing
    // angle turn the arc clockwise.
    p.drawArc(c, -angle * 16, 90 * 16);
    p.restore();
}

void paintCardSlice(QPainter& p, const QRectF& row, qreal top, qreal bottom, bool first, bool last, const QWidget* w)
{
    // Running 24 past the row exceeds the corner radius of 12, so neither corners nor the cross
    // edge fall inside it. A middle row from 100 to 140 draws a card from 76 to 164; the caller's
    // clip has to cut the excess.
    const qreal t = first ? top : row.top() - 24;
    const qreal b = last ? bottom : row.bottom() + 24;
    const QPainterPath card = kit::roundedRect(QRectF(row.left() + 0.5, t, row.width() - 1, b - t), 12);
    p.fillPath(card, Theme::neutral(0.05).resolve(w));
    kit::strokeInside(p, card, 1, Theme::neutral(0.1).resolve(w));
}

RowSpinClock::RowSpinClock(QWidget* target)
{
    m_clock.start();
    m_timer.setInterval(80);
    QObject::connect(&m_timer, &QTimer::timeout, target, qOverload<>(&QWidget::update));
}

void RowSpinClock::setRunning(bool running)
{
    // A running timer is left alone, since starting it again would restart the interval and delay
    // the next repaint.
    if (!running)
        m_timer.stop();
    else if (!m_timer.isActive())
        m_timer.start();
}

int RowSpinClock::angle() const
{
    // The integer division makes the steps: 200 ms gives 2 ticks and 60 degrees, and 12 ticks (960
    // ms) are a full turn. The clock runs on while the timer is stopped.
    return int(m_clock.elapsed() / 80 * 30 % 360);
}

QWidget* headerReadingIndicator(QWidget* parent)
{
    auto* indicator = new QWidget(parent);
    auto* row = new QHBoxLayout(indicator);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    kit::Spinner::Style small;
    small.side = 14;
    small.line = 1.8;
    small.inset = 1;
    row->addWidget(new kit::Spinner(small, indicator));
    row->addWidget(kit::themedLabel(localized("正在读取…"), 11, Theme::textTertiary(), indicator));
    return indicator;
}

QWidget* readingPage(const QString& text, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(12);
    column->addStretch(1);
    kit::Spinner::Style small;
    small.side = 16;
    small.line = 2;
    column->addWidget(new kit::Spinner(small, page), 0, Qt::AlignHCenter);
    column->addWidget(kit::themedLabel(text, 12, Theme::textSecondary(), page), 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

} // namespace qv
