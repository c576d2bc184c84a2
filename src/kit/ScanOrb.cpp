/*
 * Shows scan progress as a painted ring over two text labels. ScanOrbRing holds no state of its
 * own: its paint event and its overflow effect both call ScanOrb::paintRing(), the first for the
 * ring stack and the second for the halo. Two animations write m_spin and m_shownEnd and then
 * repaint just the ring. The percentage is painted from m_progress, so it changes at once while
 * the arc eases after it.
 */
#include "kit/ScanOrb.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {
// Also the start value of the spin, so the comet sets off from where it rested.
constexpr qreal kRestAngle = 18.0;
} // namespace

// The ring stack in its size × size frame; the halo spills past the frame through the effect.
class ScanOrbRing : public QWidget {
public:
    ScanOrbRing(ScanOrb* orb, qreal size)
        : QWidget(orb)
        , m_orb(orb)
    {
        setFixedSize(qCeil(size), qCeil(size));
        // The halo's ellipse has a radius of 0.775 of the size, which reaches 0.275 past the
        // frame's half. At size 200 that is 55, and the spill of 58 covers it.
        const qreal spill = 0.28 * size + 2;
        setGraphicsEffect(new kit::OverflowEffect(
            QMarginsF(spill, spill, spill, spill),
            [this](QPainter& p, const QRectF& r) { m_orb->paintRing(p, r, true); }, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        m_orb->paintRing(p, rect(), false);
    }

private:
    ScanOrb* m_orb;
};

ScanOrb::ScanOrb(double progress, const QString& phase, const QString& detail, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_size(size)
    , m_shownEnd(arcEnd(progress))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    layout->addStretch(1);
    m_ring = new ScanOrbRing(this, size);
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(6);
    m_phase = new ThemedLabel(phaseText(phase), kit::systemFont(16, QFont::DemiBold), Theme::textPrimary(), this);
    m_phase->setAlignment(Qt::AlignHCenter);
    m_detail = new ThemedLabel(detail, kit::systemFont(12), Theme::textTertiary(), this);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    texts->addWidget(m_phase);
    texts->addWidget(m_detail);
    layout->addLayout(texts);
    layout->addStretch(1);
    // Room for the halo above the ring even when the orb gets only its minimum height.
    layout->setContentsMargins(0, qCeil(0.28 * size), 0, 0);

    m_spinAnimation.setDuration(2400);
    m_spinAnimation.setStartValue(kRestAngle);
    m_spinAnimation.setEndValue(360.0);
    m_spinAnimation.setLoopCount(-1);
    connect(&m_spinAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_spin = v.toReal();
        m_ring->update();
    });
    m_progressAnimation.setDuration(300);
    m_progressAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_progressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shownEnd = v.toDouble();
        m_ring->update();
    });
    // Follows the motion setting while the orb exists. A hidden orb is not started here, because
    // showEvent() does that when it appears.
    connect(&kit::MotionSettings::shared(), &kit::MotionSettings::reduceMotionChanged, this, [this](bool reduce) {
        if (reduce) {
            m_spinAnimation.stop();
            m_spinning = false;
        } else if (isVisible() && !m_spinning) {
            m_spinning = true;
            m_spinAnimation.start();
        }
        // Needed after a stop: the animation sends no more values, and the comet still has to be
        // drawn at its rest angle.
        m_ring->update();
    });
}

int ScanOrb::percent(double progress)
{
    // NaN passes through clamp unchanged, and converting it to int is undefined.
    if (std::isnan(progress))
        return 0;
    // The tiny addend makes up for binary rounding: 0.29 * 100 comes out just below 29 and would
    // show as 28. Real fractions still truncate, so 0.999 shows 99.
    return int(std::floor(std::clamp(progress, 0.0, 1.0) * 100.0 + 1e-9));
}

double ScanOrb::arcEnd(double progress)
{
    if (std::isnan(progress))
        return 0.001;
    // The lower limit keeps a dot at the top of the ring at zero progress: 0.001 of a circle
    // rounds to 6 sixteenths of a degree, drawn with round caps.
    return std::clamp(progress, 0.001, 1.0);
}

QString ScanOrb::phaseText(const QString& phase)
{
    return phase.isEmpty() ? localized("正在准备…") : phase;
}

qreal ScanOrb::cometAngle() const
{
    // m_spin keeps its last value after a stop, so it counts only while spinning.
    return m_spinning ? m_spin : kRestAngle;
}

void ScanOrb::setProgress(double progress)
{
    m_progress = progress;
    // Stopping first keeps an older run from overwriting m_shownEnd. The new run starts from the
    // arc as drawn: if a move from 0.2 to 0.5 is interrupted at 0.4, the arc goes on from 0.4
    // without a jump.
    m_progressAnimation.stop();
    if (kit::reduceMotion()) {
        m_shownEnd = arcEnd(progress);
    } else {
        m_progressAnimation.setStartValue(m_shownEnd);
        m_progressAnimation.setEndValue(arcEnd(progress));
        m_progressAnimation.start();
    }
    m_ring->update();
}

void ScanOrb::setPhase(const QString& phase)
{
    m_phase->setText(phaseText(phase));
}

void ScanOrb::setDetail(const QString& detail)
{
    m_detail->setText(detail);
}

void ScanOrb::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // An orb that is already spinning keeps its angle when it is shown again.
    if (!kit::reduceMotion() && !m_spinning) {
        m_spinning = true;
        m_spinAnimation.start();
    }
}

// Paints the halo alone, or else the layers from back to front: track, comet, progress arc, disc,
// label. The size has to exceed 50, or the disc has no positive diameter.
void ScanOrb::paintRing(QPainter& p, const QRectF& frame, bool halo) const
{
    const Appearance a = Theme::appearanceOf(this);
    const QPointF c = frame.center();
    const qreal s = m_size;
    if (halo) {
        QRadialGradient g(c, 0.72 * s);
        // Stops are fractions of the gradient's radius, so dividing by 0.72 puts the first one at
        // 0.1 of the size. At size 200 the colour is full out to 20 and gone at 144.
        g.setColorAt(0.1 / 0.72, Theme::success().opacity(0.22).resolve(a));
        g.setColorAt(1, Theme::success().opacity(0).resolve(a));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, 0.775 * s, 0.775 * s);
        return;
    }
    // Track (line width 8, centred on the frame's edge inset by half the line).
    const QRectF ring(c.x() - s / 2 + 4, c.y() - s / 2 + 4, s - 8, s - 8);
    p.setPen(QPen(Theme::neutral(0.08).resolve(a), 8));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ring);

    // Comet: 0...0.34 of the circle through an angular gradient, turned by cometAngle().
    // The blurred comet is made once and turned as a picture on every frame of the spin.
    const QColor green = Theme::success().resolve(a);
    QByteArray cometKey("scanorb-comet");
    // Colour and ring width are part of the key, so a change of theme or size gets its own
    // picture. The angle stays out because the painter is rotated instead.
    cometKey += QByteArray::number(green.rgba()) + ':' + QByteArray::number(ring.width());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moving the origin to the centre and back makes the rotation turn about the ring's middle,
    // not the widget's corner.
    p.translate(c);
    p.rotate(cometAngle());
    p.translate(-c);
    kit::drawBlurred(
        p, frame, 0.4, 1.0,
        [&](QPainter& q) {
            // Qt's conical gradient runs anticlockwise; positions are mirrored so colours run clockwise.
            QConicalGradient cg(c, 0);
            cg.setColorAt(0.0, rgbHex(0x4FB4FF));
            cg.setColorAt(0.5, green);
            cg.setColorAt(1.0, Theme::success().opacity(0).resolve(a));
            q.setPen(QPen(QBrush(cg), 8, Qt::SolidLine, Qt::RoundCap));
            // The negative span runs clockwise from three o'clock over 1958 sixteenths, about 122
            // degrees.
            q.drawArc(ring, 0, -int(0.34 * 360 * 16));
        },
        cometKey);
    p.restore();

    // Progress arc from the top, clockwise, in a (size − 28) frame.
    const qreal inner = s - 28;
    // The inset of 1.75 is half the pen's width and keeps the stroke inside its square: at size
    // 200 the square is 172 wide and the arc's rectangle 168.5.
    const QRectF arcRect(c.x() - inner / 2 + 1.75, c.y() - inner / 2 + 1.75, inner - 3.5, inner - 3.5);
    p.setPen(QPen(Theme::neutral(0.22).resolve(a), 3.5, Qt::SolidLine, Qt::RoundCap));
    // Twelve o'clock is 90 degrees in Qt, and a negative span goes clockwise. A shown end of 0.25
    // gives -1440 sixteenths and stops at three o'clock.
    p.drawArc(arcRect, 90 * 16, -int(std::round(m_shownEnd * 360 * 16)));

    // Disc.
    const qreal d = s - 50;
    const QRectF disc(c.x() - d / 2, c.y() - d / 2, d, d);
    QPainterPath discPath;
    discPath.addEllipse(disc);
    kit::drawShadow(p, discPath, blackAlpha(0.25), 14, QPointF(0, 6));
    p.fillPath(discPath, Theme::neutral(0.05).resolve(a));
    // The shadow must not darken the disc's own translucent fill.
    kit::strokeInside(p, discPath, 1, Theme::strokeGradient().diagonal(disc, a));

    // Centre label.
    const QFont big = kit::systemFont(0.19 * s, QFont::Bold, kit::FontDesign::monospaced);
    const QFont small = kit::systemFont(11, QFont::Medium);
    const QFontMetricsF fb(big), fs(small);
    // Both lines and the gap of 2 between them are centred as one block. The percentage grows with
    // the orb, while the caption stays at 11.
    const qreal total = fb.height() + 2 + fs.height();
    const qreal top = c.y() - total / 2;
    p.setFont(big);
    p.setPen(Theme::textPrimary().resolve(a));
    p.drawText(QRectF(disc.left(), top, disc.width(), fb.height()), Qt::AlignCenter,
        QString::number(percent(m_progress)) + QLatin1Char('%'));
    p.setFont(small);
    p.setPen(Theme::textTertiary().resolve(a));
    p.drawText(
        QRectF(disc.left(), top + fb.height() + 2, disc.width(), fs.height()), Qt::AlignCenter, localized("扫描中"));
}

} // namespace qv
