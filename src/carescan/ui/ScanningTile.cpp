/*
 * Paints the running stage's tile and moves its bar smoothly between progress values. setState
 * stores the new progress and headline, and the animation then drives m_fill, the width that
 * paintEvent draws. The percentage text is taken from m_progress directly, so it can run ahead of
 * the bar while the animation lasts.
 */
#include "carescan/ui/ScanningTile.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"

#include <QPainter>

#include <cmath>

namespace qv {

ScanningTile::ScanningTile(const TileSpec& spec, double progress, QString headline, QWidget* parent)
    : CareTile(spec.symbol, spec.colors, parent)
    , m_progress(progress)
    , m_headline(std::move(headline))
    , m_fill(fillWidth(progress, kBarWidth))
{
    setAccessibleName(m_headline);
    m_fillAnimation.setDuration(300);
    m_fillAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_fillAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_fill = v.toReal();
        update();
    });
}

void ScanningTile::setState(double progress, QString headline)
{
    // NaN never equals itself, so without the second test repeated NaN values would restart the
    // animation on each call.
    const bool moved = !(progress == m_progress || (std::isnan(progress) && std::isnan(m_progress)));
    m_progress = progress;
    if (headline != m_headline) {
        m_headline = std::move(headline);
        setAccessibleName(m_headline);
    }
    if (moved) {
        const qreal target = fillWidth(progress, kBarWidth);
        m_fillAnimation.stop();
        if (kit::reduceMotion()) {
            m_fill = target;
        } else {
            // Starts from the width painted now, not from the last target, so a new value arriving
            // in mid-animation causes no jump.
            m_fillAnimation.setStartValue(m_fill);
            m_fillAnimation.setEndValue(target);
            m_fillAnimation.start();
        }
    }
    // Repaints even when the bar stands still or has yet to move, because the headline and
    // percentage change at once.
    update();
}

QString ScanningTile::percentText(double progress)
{
    // Truncation keeps 100 for a finished check-up: 0.999 shows as 99. Passing through limited
    // first also keeps NaN and huge values away from the int conversion.
    const int percent = int(std::trunc(limited(progress) * 100));
    return fill(localized("{0}% · 正在深度检查，可随时停止"), { QString::number(percent) });
}

qreal ScanningTile::fillWidth(double progress, qreal barWidth)
{
    // On the 190 wide bar 0.5 gives 95, while 0.01 would give 1.9 and is raised to 4. That equals
    // the bar's height, so the rounded ends keep their shape.
    return std::max<qreal>(4, barWidth * limited(progress));
}

void ScanningTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintFrame(p, 1, 150, QPointF(width() - 75 + 44, height() / 2.0), 1);
    const QRectF inner = tileRect().adjusted(16, 18, -16, -18);
    const QRectF headline(inner.left(), inner.top(), inner.width(), 30);
    // The headline's soft shadow, drawn first and 2 lower. Its font, alignment and minimum scale
    // must match those of the headline below, or the two would shrink or elide differently.
    kit::drawBlurred(
        p, headline.adjusted(-8, -8, 8, 12), 4, 1,
        [&](QPainter& s) {
            drawText(s, headline.translated(0, 2), m_headline, kit::systemFont(21, QFont::Bold), blackAlpha(0.2),
                Qt::AlignCenter, 0.72);
        },
        QByteArray("care-headline-") + m_headline.toUtf8() + '-' + QByteArray::number(headline.width()));
    drawText(p, headline, m_headline, kit::systemFont(21, QFont::Bold), Qt::white, Qt::AlignCenter, 0.72);
    const QRectF bar(tileRect().center().x() - kBarWidth / 2, inner.bottom() - 4, kBarWidth, 4);
    drawText(p, QRectF(inner.left(), bar.top() - 8 - 16, inner.width(), 16), percentText(m_progress),
        kit::systemFont(11.5, QFont::Medium), white(0.82), Qt::AlignCenter);
    p.setPen(Qt::NoPen);
    p.setBrush(white(0.24));
    p.drawRoundedRect(bar, 2, 2);
    p.setBrush(white(0.92));
    p.drawRoundedRect(QRectF(bar.left(), bar.top(), m_fill, 4), 2, 2);
}

} // namespace qv
