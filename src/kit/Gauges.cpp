/*
 * Paints four small status widgets: a progress ring, a meter bar, an icon badge and a text tag.
 * For the ring and the bar, a setter keeps the real value and starts an animation, whose steps
 * move a separate shown value and request a repaint; accessibility reads the real value. Glows and
 * shadows that leave a widget's rectangle go through an overflow effect that calls back into the
 * widget. The badge's face is an image prepared under a key, before painting where possible. The
 * tag's measuring and painting are static, so lists can use them without a widget.
 */
#include "kit/Gauges.h"

#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>
#include <mutex>

namespace qv {

namespace {

QString percentText(double fraction)
{
    // NaN and negatives count as 0; the whole-number part is truncated, never rounded.
    const double clamped = (std::isnan(fraction) || fraction < 0) ? 0.0 : std::min(fraction, 1.0);
    // The small addition undoes binary rounding before the cut: 0.29 * 100 comes out just under 29
    // and would otherwise read "28%", while 0.999 still gives "99%".
    return QString::number(qint64(std::floor(clamped * 100.0 + 1e-9))) + QLatin1Char('%');
}

// Holds no copy of the state: each query asks the widget again, so the answer follows progress()
// or value(), the target, even while the drawing is still moving towards it.
class AccessibleGauge : public QAccessibleWidget {
public:
    explicit AccessibleGauge(QWidget* w)
        : QAccessibleWidget(w, QAccessible::ProgressBar)
    { }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (auto* ring = qobject_cast<RingGauge*>(widget())) {
            if (t == QAccessible::Name)
                return ring->label();
            if (t == QAccessible::Value)
                return RingGauge::accessibilityValue(ring->progress());
        }
        if (auto* bar = qobject_cast<MeterBar*>(widget())) {
            if (t == QAccessible::Name)
                return bar->label();
            if (t == QAccessible::Value)
                return MeterBar::accessibilityValue(bar->value());
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* gaugeFactory(const QString& className, QObject* object)
{
    // Qt asks by class name, going up through the base classes. The null result for other names
    // leaves those widgets to the rest of Qt's lookup.
    if ((className == QLatin1String("qv::RingGauge") || className == QLatin1String("qv::MeterBar"))
        && object->isWidgetType())
        return new AccessibleGauge(static_cast<QWidget*>(object));
    return nullptr;
}

// Both gauges pass the value now on screen as `from`, so a change that arrives in mid-animation
// carries on from there without a jump.
void animateTo(QVariantAnimation& anim, double from, double to, int ms)
{
    anim.stop();
    if (kit::reduceMotion()) {
        anim.setStartValue(to);
        anim.setEndValue(to);
        anim.setDuration(0);
        // Nothing is started here, so the signal is sent by hand: the slots connected in the
        // constructors are what store the shown value and repaint.
        Q_EMIT anim.valueChanged(to);
        return;
    }
    anim.setDuration(ms);
    anim.setEasingCurve(QEasingCurve::OutCubic);
    anim.setStartValue(from);
    anim.setEndValue(to);
    anim.start();
}

} // namespace

// Both gauge constructors call this, so an application needs no setup of its own; the flag keeps
// it to one registration.
void kit::installAccessibility()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(gaugeFactory); });
}

// ---- RingGauge

RingGauge::RingGauge(
    double progress, qreal lineWidth, Gradient gradient, DynamicColor track, QString label, QWidget* parent)
    : QWidget(parent)
    , m_progress(progress)
    , m_lineWidth(lineWidth)
    , m_gradient(std::move(gradient))
    , m_track(track)
    , m_label(std::move(label))
    , m_shownEnd(arcEnd(progress))
{
    kit::installAccessibility();
    setAccessibleName(m_label);
    // The animation only supplies numbers. Each is stored as the shown end, which starts out equal
    // to the target, so a new ring appears at its value without moving.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shownEnd = v.toDouble();
        update();
    });
}

double RingGauge::arcEnd(double progress)
{
    // NaN is tested first because std::min and std::max, with the arguments in this order, would
    // pass it on to the arc's angle. Otherwise -0.2 gives 0.001 and 1.7 gives 1.
    if (std::isnan(progress))
        return 0.001;
    return std::max(std::min(progress, 1.0), 0.001);
}

QString RingGauge::accessibilityValue(double progress)
{
    return percentText(progress);
}

void RingGauge::setProgress(double progress)
{
    // The value is kept unclamped for progress(); only the drawn end goes through arcEnd(). The
    // update() below is for the glow, which jumps to the new target while the arc is still on its
    // way.
    m_progress = progress;
    animateTo(m_animation, m_shownEnd, arcEnd(progress), 450);
    update();
}

void RingGauge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // A pen's stroke is centred on its path, so the circle is inset by half the line width. In a
    // 64 pixel square with a line of 8 the path runs from 4 to 60 and the stroke fills 0 to 64.
    const QRectF ring = QRectF((width() - side) / 2, (height() - side) / 2, side, side)
                            .adjusted(m_lineWidth / 2, m_lineWidth / 2, -m_lineWidth / 2, -m_lineWidth / 2);
    const Appearance a = Theme::appearanceOf(this);
    QPen pen(m_track.resolve(a), m_lineWidth, Qt::SolidLine, Qt::RoundCap);
    pen.setMiterLimit(10);
    p.setPen(pen);
    p.drawEllipse(ring);

    const QLinearGradient grad = m_gradient.diagonal(ring, a);
    // Draws any part of the ring with the same gradient: the full circle for the glow, the shown
    // end for the arc. An end of 0.25 becomes a span of -1440, a quarter turn clockwise.
    auto arc = [&](QPainter& q, double end) {
        QPen arcPen(QBrush(grad), m_lineWidth, Qt::SolidLine, Qt::RoundCap);
        q.setPen(arcPen);
        q.setBrush(Qt::NoBrush);
        // From the top, clockwise: Qt's angles run anticlockwise from 3 o'clock in 1/16 degrees.
        q.drawArc(ring, 90 * 16, -int(std::round(end * 360.0 * 16)));
    };
    const double target = arcEnd(m_progress);
    if (target > 0) {
        // The glow of the whole ring is blurred once; the part up to the target shows through a wedge.
        p.save();
        // The wedge starts at the top like the arc, and a target of 0.25 sweeps it by -90 degrees.
        // Its radius is the ring's full diameter, so its curved edge stays clear of the ring. A
        // full ring needs no clip.
        if (target < 1) {
            const QPointF centre = ring.center();
            const qreal reach = ring.width();
            QPainterPath wedge(centre);
            wedge.arcTo(QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach), 90, -target * 360.0);
            wedge.closeSubpath();
            p.setClipPath(wedge, Qt::IntersectClip);
        }
        // Names the blurred picture by the gradient's end colours and the line width. Progress is
        // left out because the picture is of the whole ring whatever the value.
        QByteArray key("ring-glow");
        for (const QColor& c : { grad.stops().first().second, grad.stops().last().second })
            key += ':' + QByteArray::number(c.rgba());
        key += ':' + QByteArray::number(m_lineWidth);
        kit::drawBlurred(
            p, ring.adjusted(-m_lineWidth, -m_lineWidth, m_lineWidth, m_lineWidth), 0.55 * m_lineWidth, 0.55,
            [&](QPainter& q) { arc(q, 1.0); }, key);
        // The clip has to go before the arc is drawn, or it would cut off the round caps, which
        // reach past the wedge's straight sides.
        p.restore();
    }
    arc(p, m_shownEnd);
}

// ---- MeterBar

MeterBar::MeterBar(double value, Gradient gradient, qreal height, QString label, QWidget* parent)
    : QWidget(parent)
    , m_value(value)
    , m_gradient(std::move(gradient))
    , m_height(height)
    , m_label(std::move(label))
    , m_shown(value)
{
    kit::installAccessibility();
    setAccessibleName(m_label);
    setFixedHeight(qCeil(height));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
    // The glow spills past the bar's own rectangle.
    const qreal g = glowRadius(height) * 1.6 + 2;
    // The margins leave room for the blur: a bar 10 high has a glow radius of 8 and gets 14.8 on
    // each side. The callback reads m_shown when it paints, so the glow grows along with the
    // animated fill.
    setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(g, g, g, g),
        [this](QPainter& p, const QRectF& r) {
            QColor glow = Theme::success().resolve(this);
            glow.setAlphaF(glow.alphaF() * 0.45f);
            const QRectF fill(r.left(), r.top(), fillWidth(m_shown, r.width()), r.height());
            kit::drawShadow(p, fill, fill.height() / 2, glow, glowRadius(m_height), QPointF());
        },
        this));
}

// In a track 120 wide, 0.5 gives 60, 3 gives 120, and 0.01 gives 1.2, which is raised to 2. NaN
// and negative values also end at 2, so an empty meter still shows a sliver.
qreal MeterBar::fillWidth(double value, qreal width)
{
    double w = 0;
    if (std::isnan(value) || value < 0)
        w = 0;
    else if (value < 1)
        w = value * width;
    else
        w = width;
    return std::max(2.0, w);
}

QString MeterBar::accessibilityValue(double value)
{
    return percentText(value);
}

void MeterBar::setValue(double value)
{
    const double from = m_shown;
    m_value = value;
    // The shown value is NaN after a NaN was set, and interpolating from it would give NaN at each
    // step; such a bar starts again from 0.
    animateTo(m_animation, std::isnan(from) ? 0.0 : from, value, 300);
    update();
}

QSize MeterBar::sizeHint() const
{
    return QSize(120, qCeil(m_height));
}

QSize MeterBar::minimumSizeHint() const
{
    return QSize(2, qCeil(m_height));
}

void MeterBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Uses the exact height, not the widget's, which is rounded up: a bar of 5.5 sits in a widget
    // 6 high.
    const QRectF r(0, 0, width(), m_height);
    const Appearance a = Theme::appearanceOf(this);
    p.fillPath(kit::capsule(r), Theme::neutral(0.08).resolve(a));
    const QRectF fill(0, 0, fillWidth(m_shown, r.width()), r.height());
    // The gradient is laid over the filled part, not the track, so a short fill still runs through
    // all its colours.
    p.fillPath(kit::capsule(fill), m_gradient.diagonal(fill, a));
}

// ---- IconBadge

IconBadge::IconBadge(QString symbol, Gradient gradient, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_gradient(std::move(gradient))
    , m_size(size)
{
    setFixedSize(qCeil(size), qCeil(size));
    const Geometry g = geometry(size);
    const qreal m = g.shadowRadius * 1.6 + 2;
    setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(m, m, m, m + g.shadowOffset),
        [this](QPainter& p, const QRectF& r) {
            const Geometry geo = geometry(m_size);
            kit::drawShadow(p, r, geo.cornerRadius, blackAlpha(0.3), geo.shadowRadius, QPointF(0, geo.shadowOffset));
        },
        this));
}

IconBadge::Geometry IconBadge::geometry(qreal s)
{
    // The order is that of the struct's fields. A side of 40 gives a corner radius of 12, a symbol
    // of 17.6, a shadow radius of 7.2 and an offset of 4.
    return { 0.3 * s, 0.44 * s, 0.18 * s, 0.1 * s };
}

void IconBadge::setGradient(const Gradient& gradient)
{
    // Nothing is discarded here: the repaint calls prepareFace(), where the new colours give a new
    // key.
    m_gradient = gradient;
    update();
}

QSize IconBadge::sizeHint() const
{
    return QSize(qCeil(m_size), qCeil(m_size));
}

// Called both ahead of painting and by paintEvent(), which uses the returned key to fetch the
// image. The key must cover everything the painting lambda depends on, or a change would go on
// showing the old face; the theme's appearance enters through the resolved gradient.
QByteArray IconBadge::prepareFace()
{
    const QRectF r(0, 0, m_size, m_size);
    const QLinearGradient fill = m_gradient.diagonal(r, Theme::appearanceOf(this));
    QByteArray key = "badge";
    const qreal dpr = devicePixelRatioF();
    kit::addToKey(key, m_size);
    kit::addToKey(key, dpr);
    kit::addToKey(key, fill);
    key.append(m_symbol.toUtf8());
    // Everything is captured by value because the lambda runs on the pool, where reading the
    // widget's members would race with its setters.
    m_face.prepare(key, size(), dpr, [r, fill, symbol = m_symbol, size = m_size](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        const Geometry g = geometry(size);
        const QPainterPath shape = kit::roundedRect(r, g.cornerRadius);
        p.fillPath(shape, fill);
        QLinearGradient gloss(r.topLeft(), r.bottomRight());
        gloss.setColorAt(0, whiteAlpha(0.38));
        gloss.setColorAt(1, whiteAlpha(0));
        p.fillPath(shape, gloss);
        kit::strokeInside(p, shape, 0.8, whiteAlpha(0.24));
        const Symbol glyph(symbol);
        // The dark copy, one pixel lower, goes first so that the white glyph covers it and leaves
        // a thin shadow below.
        glyph.paint(p, r.translated(0, 1), blackAlpha(0.25), g.symbolSize);
        glyph.paint(p, r, Qt::white, g.symbolSize);
    });
    return key;
}

void IconBadge::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // Prepares the face and the shadow early. The shadow's radius, blur and offset are those the
    // constructor's effect draws with, so the two have to change together.
    kit::prepareBeforePaint(this, [this] {
        prepareFace();
        const Geometry g = geometry(m_size);
        kit::prepareShadow(
            QSizeF(size()), g.cornerRadius, g.shadowRadius, QPointF(0, g.shadowOffset), devicePixelRatioF());
    });
}

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The key is built again here because the gradient, the appearance or the pixel ratio may have
    // changed since the last resize.
    p.drawImage(QPointF(0, 0), m_face.take(prepareFace()));
}

// ---- Tag

Tag::Tag(QString text, DynamicColor color, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Tag::setText(const QString& text)
{
    m_text = text;
    // The size hint depends on the text, so the layout must be told; a new colour needs only a
    // repaint.
    updateGeometry();
    update();
}

void Tag::setColor(const DynamicColor& color)
{
    m_color = color;
    update();
}

QFont Tag::font()
{
    return kit::systemFont(10.5, QFont::Bold, kit::FontDesign::rounded);
}

QSizeF Tag::sizeFor(const QString& text)
{
    const QFontMetricsF fm(font());
    // The extra 14 and 6 are twice the insets of 7 and 3 that paint() takes off the rectangle.
    // Change them together, or the text no longer fits.
    return QSizeF(fm.horizontalAdvance(text) + 14, fm.height() + 6);
}

void Tag::paint(QPainter& p, const QRectF& r, const QString& text, const QColor& c, const QColor& textColor)
{
    const QPainterPath shape = kit::capsule(r);
    QColor fill = c;
    // The colour's own alpha is scaled, not replaced, so a half-transparent colour gives a fill of
    // 0.08 and stays fainter than a solid one.
    fill.setAlphaF(c.alphaF() * 0.16f);
    p.fillPath(shape, fill);
    QColor border = c;
    border.setAlphaF(c.alphaF() * 0.28f);
    kit::strokeInside(p, shape, 0.8, border);
    p.setFont(font());
    p.setPen(textColor);
    p.drawText(r.adjusted(7, 3, -7, -3), Qt::AlignCenter | Qt::TextSingleLine, text);
}

QSize Tag::sizeHint() const
{
    const QSizeF s = sizeFor(m_text);
    // Rounded up, since a width cut to whole pixels could be too narrow for the text.
    return QSize(qCeil(s.width()), qCeil(s.height()));
}

void Tag::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, rect(), m_text, m_color.resolve(this), Theme::asText(m_color).resolve(this));
}

} // namespace qv
