/*
 * Draws the ring, pill and spinner of a store download and lines them up as row controls. Each of
 * the three has a static paint taking a painter and a rect, which its paintEvent calls with the
 * widget's own state, so a painted list gets the same look without creating widgets.
 * StoreDownloadControls reads its state once, in the constructor, and builds the pieces for that
 * phase; a new phase needs a new instance. launchIndicator pairs the spinner with a text for an
 * update being started.
 */
#include "updates/ui/StoreDownloadControls.h"

#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "updates/ui/UpdaterView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace qv {

using Phase = StoreDownloadState::Phase;
using kit::systemFont;

namespace {

// Used by sizeFor to measure and by paint to draw; with two different fonts the label might no
// longer fit its pill.
QFont pillFont()
{
    return systemFont(12.5, QFont::DemiBold);
}

} // namespace

// A one-line text in a fixed font and colour, elided at its end when wider than its box.
class StatusLine : public QWidget {
public:
    // A positive boxWidth fixes the width and lets a long text be elided; 0 takes the text's own
    // width plus a pixel. The text does not change afterwards, so the size stays right.
    StatusLine(QString text, QFont font, DynamicColor color, int boxWidth, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_font(font)
        , m_color(color)
    {
        setAccessibleName(m_text);
        const int h = QFontMetrics(m_font).height();
        if (boxWidth > 0)
            setFixedSize(boxWidth, h);
        else
            setFixedSize(QFontMetrics(m_font).horizontalAdvance(m_text) + 1, h);
    }
    const QString& text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setFont(m_font);
        p.setPen(m_color.resolve(this));
        const QString shown = QFontMetrics(m_font).elidedText(m_text, Qt::ElideRight, width());
        p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter, shown);
    }

private:
    QString m_text;
    QFont m_font;
    DynamicColor m_color;
};

// m_shown starts at the target, so a new ring appears at its value and can animate only from the
// next setPercent on.
UpdateRing::UpdateRing(double percent, QWidget* parent)
    : QAbstractButton(parent)
    , m_percent(percent)
    , m_shown(fraction(percent))
{
    setFixedSize(26, 26);
    setCursor(Qt::PointingHandCursor);
    m_animation.setDuration(400);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_shown = v.toDouble();
        update();
    });
}

double UpdateRing::fraction(double percent)
{
    // Written as a negation so that NaN, which is not greater than 0 either, gives 0 too. 42 gives
    // 0.42, and 150 is held at 1.
    if (!(percent > 0))
        return 0;
    return std::min(percent, 100.0) / 100.0;
}

// percent() returns the raw value at once, while m_shown follows over 400 ms from wherever the arc
// stands.
void UpdateRing::setPercent(double percent)
{
    const double target = fraction(percent);
    m_percent = percent;
    // A running animation must not take this way out: passing 0.5 on its way to 0.8, it would run
    // on although the new target is 0.5.
    if (target == fraction(m_shown * 100) && m_animation.state() != QAbstractAnimation::Running)
        return;
    m_animation.stop();
    if (kit::reduceMotion()) {
        m_shown = target;
        update();
        return;
    }
    m_animation.setStartValue(m_shown);
    m_animation.setEndValue(target);
    m_animation.start();
}

// A circle of radius 13 about the centre: the corner (0, 0) lies about 18 away and does not count.
bool UpdateRing::hitButton(const QPoint& pos) const
{
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

// The painter may be shared with other rows, so its state is saved and restored, and the dimming
// multiplies the opacity already set.
void UpdateRing::paint(
    QPainter& p, const QRectF& rect, double shown, bool enabled, const QWidget* colors, bool pausable)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        p.setOpacity(p.opacity() * 0.5);
    const qreal line = 2.5;
    // A stroke is centred on its path, so half the line width, 1.25, is taken off on all sides to
    // keep it inside rect.
    const QRectF r = rect.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    p.setPen(QPen(Theme::neutral(0.14).resolve(colors), line, Qt::SolidLine, Qt::FlatCap));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    if (shown > 0) {
        p.setPen(QPen(Theme::success().resolve(colors), line, Qt::SolidLine, Qt::RoundCap));
        // Qt counts in sixteenths of a degree, counterclockwise from three o'clock: 90 * 16 is the
        // top and a negative span runs clockwise. A shown of 0.25 gives -1440, a quarter turn.
        p.drawArc(r, 90 * 16, -int(std::lround(shown * 360 * 16)));
    }
    if (pausable)
        Symbol(QStringLiteral("pause.fill")).paint(p, rect, Theme::success().resolve(colors), 8);
    p.restore();
}

void UpdateRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_shown, isEnabled(), this);
}

StoreActionPill::StoreActionPill(QString symbol, QString text, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
{
    // The text must be set before the size is taken, as sizeHint measures text() and m_symbol. A
    // later setText leaves the fixed size as it is.
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize StoreActionPill::sizeHint() const
{
    return sizeFor(m_symbol, text());
}

// The 28 and 12 are paint's margins, 14 left and right and 6 above and below, and the 4 is paint's
// gap after the symbol; change them together. A text 25.2 wide without a symbol gives 26 + 28 =
// 54.
QSize StoreActionPill::sizeFor(const QString& symbol, const QString& text)
{
    const QFontMetrics fm(pillFont());
    qreal w = fm.horizontalAdvance(text);
    if (!symbol.isEmpty())
        w += Symbol::boxSide(11) + 4;
    const qreal h = std::max<qreal>(fm.height(), symbol.isEmpty() ? 0 : Symbol::boxSide(11));
    return QSize(int(std::ceil(w)) + 28, int(std::ceil(h)) + 12);
}

QColor StoreActionPill::labelColor(const QWidget* widget)
{
    return Theme::appearanceOf(widget) == Appearance::dark ? QColor(Qt::white) : Theme::textPrimary().resolve(widget);
}

// Clicks in the corners of the box, outside the rounded ends, do not count.
bool StoreActionPill::hitButton(const QPoint& pos) const
{
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    return capsule.contains(QPointF(pos));
}

void StoreActionPill::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_symbol, text(), isDown(), isEnabled(), this);
}

void StoreActionPill::paint(QPainter& p, const QRectF& rect, const QString& symbol, const QString& text, bool pressed,
    bool enabled, const QWidget* colors)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    qreal opacity = pressed ? 0.75 : 1.0;
    if (!enabled)
        opacity *= 0.5;
    // Pressed and disabled combine: 0.75 * 0.5 = 0.375 of the opacity the painter came with.
    p.setOpacity(p.opacity() * opacity);
    const QRectF r = rect;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::neutral(pressed ? 0.2 : 0.11).resolve(colors));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    // Half a pixel in, so the 1 px border lies within the capsule instead of straddling its edge.
    const QRectF inner = r.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::neutral(0.08).resolve(colors), 1));
    p.drawRoundedRect(inner, inner.height() / 2, inner.height() / 2);

    const QColor color = labelColor(colors);
    const QRectF content = r.adjusted(14, 6, -14, -6);
    qreal x = content.left();
    if (!symbol.isEmpty()) {
        const qreal side = Symbol::boxSide(11);
        Symbol(symbol).paint(p, QRectF(x, content.center().y() - side / 2, side, side), color, 11);
        x += side + 4;
    }
    p.setFont(pillFont());
    p.setPen(color);
    p.drawText(QRectF(x, content.top(), content.right() - x, content.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

// One turn takes 12 steps of 30 degrees, 960 ms. The timer is only configured here; showEvent
// starts it.
MiniSpinner::MiniSpinner(QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + stepDegrees) % 360;
        update();
    });
    m_timer.setInterval(intervalMs);
}

// Reduce motion is read when the spinner is shown, so a change of the setting takes effect at the
// next show.
void MiniSpinner::showEvent(QShowEvent*)
{
    if (!kit::reduceMotion())
        m_timer.start();
}

void MiniSpinner::hideEvent(QHideEvent*)
{
    m_timer.stop();
}

void MiniSpinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paint(p, QRectF(rect()), m_angle, this);
}

void MiniSpinner::paint(QPainter& p, const QRectF& rect, int angle, const QWidget* colors)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect.adjusted(1.5, 1.5, -1.5, -1.5);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Theme::neutral(0.12).resolve(colors), 2));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::textSecondary().resolve(colors), 2, Qt::SolidLine, Qt::RoundCap));
    // The start of the quarter arc moves by the negative angle, so a growing angle turns it
    // clockwise.
    p.drawArc(r, -angle * 16, 90 * 16);
    p.restore();
}

// Starting and waiting leave m_button null and paused leaves m_status null; setToggling and
// statusText allow for that.
StoreDownloadControls::StoreDownloadControls(StoreDownloadState state, std::function<void()> toggle, QWidget* parent)
    : QWidget(parent)
{
    setFixedWidth(168);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch(1); // content sits at the trailing edge
    const QString text = UpdaterView::storeStatusText(state);
    switch (state.phase) {
    case Phase::downloading: {
        row->setSpacing(8);
        // 128 for the status, 8 for the gap and 26 for the ring make 162, within the fixed 168; a
        // longer status is elided.
        m_status = new StatusLine(text, systemFont(9.5), Theme::textSecondary(), 128, this);
        row->addWidget(m_status, 0, Qt::AlignVCenter);
        auto* ring = new UpdateRing(state.percent.value_or(0), this);
        ring->setToolTip(QStringLiteral("暂停更新"));
        ring->setAccessibleName(QStringLiteral("暂停更新"));
        m_button = ring;
        row->addWidget(ring, 0, Qt::AlignVCenter);
        break;
    }
    case Phase::starting:
    case Phase::waiting:
        row->setSpacing(8);
        m_status = new StatusLine(text, systemFont(10.5), Theme::textTertiary(), 0, this);
        row->addWidget(m_status, 0, Qt::AlignVCenter);
        row->addWidget(new MiniSpinner(this), 0, Qt::AlignVCenter);
        break;
    case Phase::paused: {
        row->setSpacing(0);
        auto* pill = new StoreActionPill(QStringLiteral("icloud.and.arrow.down"), QStringLiteral("继续"), this);
        pill->setToolTip(QStringLiteral("继续更新"));
        pill->setAccessibleName(QStringLiteral("继续更新"));
        m_button = pill;
        row->addWidget(pill, 0, Qt::AlignVCenter);
        break;
    }
    }
    // The handler holds its own copy of toggle, which may be empty; a click then does nothing.
    if (m_button)
        connect(m_button, &QAbstractButton::clicked, this, [toggle] {
            if (toggle)
                toggle();
        });
}

void StoreDownloadControls::setToggling(bool toggling)
{
    if (m_button)
        m_button->setEnabled(!toggling);
}

QString StoreDownloadControls::statusText() const
{
    return m_status ? m_status->text() : QString();
}

// The box belongs to parent, or to the caller when parent is null.
QWidget* UpdaterView::launchIndicator(bool storeUpdate, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(new MiniSpinner(box), 0, Qt::AlignVCenter);
    row->addWidget(new StatusLine(storeUpdate ? QStringLiteral("启动中…") : QStringLiteral("下载中…"), systemFont(10.5),
                       Theme::textTertiary(), 0, box),
        0, Qt::AlignVCenter);
    return box;
}

QWidget* UpdaterView::launchIndicator(const AppUpdate& update, QWidget* parent)
{
    return launchIndicator(update.storeName.has_value(), parent);
}

} // namespace qv
