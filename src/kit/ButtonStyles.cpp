/*
 * Draws capsule buttons in one of two styles held in a variant and sizes them from style, text and
 * symbol. The primary style animates its press: the pressed and released signals run m_press
 * between 0 and 1, and look() turns it into opacity, scale and shadow. The ghost style has no
 * animation and reads isDown() when painted. paintEvent() draws the capsule and a graphics effect
 * calls paintShadow(); both read m_press, which keeps them in step.
 */
#include "kit/ButtonStyles.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QEvent>
#include <QPainter>

namespace qv {

namespace {

constexpr qreal kIconSpacing = 6;
const QColor kPrimaryShadow = rgbHex(0xB33BFF);
// The shadow constants serve both the preparing in resizeEvent() and the drawing in paintShadow().
// They have to agree, or the shadow prepared would not be the one drawn.
constexpr QPointF kPrimaryShadowOffset(0, 4);
constexpr qreal kGhostShadowRadius = 6;
constexpr QPointF kGhostShadowOffset(0, 2);

} // namespace

PrimaryButtonStyle::Look PrimaryButtonStyle::look(qreal t)
{
    // Linear between the two ends: t = 0.5 gives opacity 0.91, scale 0.985, shadow opacity 0.3 and
    // shadow radius 9.5.
    auto mix = [t](qreal rest, qreal pressed) { return rest + (pressed - rest) * t; };
    return { mix(1.0, 0.82), mix(1.0, 0.97), mix(0.45, 0.15), mix(14, 5) };
}

std::pair<qreal, qreal> GhostButtonStyle::glassStrengths(bool pressed)
{
    return pressed ? std::pair { 0.72, 0.56 } : std::pair { 1.0, 0.68 };
}

StyledButton::StyledButton(const QString& text, const QString& symbol, ButtonStyle style, QWidget* parent)
    : QAbstractButton(parent)
    , m_style(std::move(style))
    , m_symbol(symbol)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::trackKeyboardFocus();
    m_pressAnimation.setDuration(150);
    m_pressAnimation.setEasingCurve(QEasingCurve::OutCubic);
    connect(&m_pressAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_press = v.toReal();
        update();
    });
    // Qt also emits released when the held pointer is dragged off the button, so the look follows
    // isDown() rather than the click.
    connect(this, &QAbstractButton::pressed, this, [this] { animatePress(true); });
    connect(this, &QAbstractButton::released, this, [this] { animatePress(false); });
    setGraphicsEffect(new kit::OverflowEffect(
        shadowMargins(), [this](QPainter& p, const QRectF& rect) { paintShadow(p, rect); }, this));
}

void StyledButton::setButtonStyle(ButtonStyle style)
{
    m_style = std::move(style);
    // Font size and padding come from the style, and the size policy is fixed, so the layout has
    // to ask for the size hint again.
    updateGeometry();
    update();
}

void StyledButton::setSymbolName(const QString& symbol)
{
    m_symbol = symbol;
    // Gaining or losing a symbol changes the width.
    updateGeometry();
    update();
}

bool StyledButton::isCompact() const
{
    // The visitors need `compact`, fontSize() and padding() in each alternative of the variant; a
    // further style has to provide them too.
    return std::visit([](const auto& s) { return s.compact; }, m_style);
}

QFont StyledButton::labelFont() const
{
    return std::visit(
        [this](const auto& s) {
            const bool primary = std::is_same_v<std::decay_t<decltype(s)>, PrimaryButtonStyle>;
            return kit::systemFont(s.fontSize(), primary ? QFont::DemiBold : QFont::Medium);
        },
        m_style);
}

QSize StyledButton::sizeHint() const
{
    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const qreal fontSize = std::visit([](const auto& s) { return s.fontSize(); }, m_style);
    const QMarginsF pad = std::visit([](const auto& s) { return s.padding(); }, m_style);
    qreal w = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    if (!m_symbol.isEmpty())
        w += Symbol::boxSide(fontSize) + (text().isEmpty() ? 0 : kIconSpacing);
    const qreal h = std::max(fm.height(), m_symbol.isEmpty() ? 0 : Symbol::boxSide(fontSize));
    // Rounded up so the label is not squeezed: a text 60.2 wide with the regular primary padding
    // of 20 per side gives 100.2, so 101.
    return QSize(int(std::ceil(w + pad.left() + pad.right())), int(std::ceil(h + pad.top() + pad.bottom())));
}

QRectF StyledButton::capsuleRect() const
{
    // Half a unit in on each side, leaving the antialiased edge room inside the widget: a 100 x 34
    // button gets a 99 x 33 capsule.
    return QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
}

void StyledButton::animatePress(bool down)
{
    // The ghost style takes its fill from isDown() at paint time, so a repaint is enough.
    if (!isPrimary()) {
        update();
        return;
    }
    m_pressAnimation.stop();
    // Starts from the present progress: a quick click released at 0.6 goes back from 0.6 without
    // jumping to 1 first.
    m_pressAnimation.setStartValue(m_press);
    m_pressAnimation.setEndValue(down ? 1.0 : 0.0);
    m_pressAnimation.start();
}

void StyledButton::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange)
        update();
    QAbstractButton::changeEvent(e);
}

void StyledButton::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    // The resting shadow, blurred on the pool before the frame that shows the button.
    kit::prepareBeforePaint(this, [this] {
        // Size and style are read inside the callback, so it works with those current when it
        // runs.
        const QSizeF s = size();
        if (std::holds_alternative<PrimaryButtonStyle>(m_style))
            kit::prepareShadow(
                s, s.height() / 2, PrimaryButtonStyle::look(0).shadowRadius, kPrimaryShadowOffset, devicePixelRatioF());
        else
            kit::prepareShadow(s, s.height() / 2, kGhostShadowRadius, kGhostShadowOffset, devicePixelRatioF());
    });
}

void StyledButton::paintShadow(QPainter& p, const QRectF& rect) const
{
    if (const auto* primary = std::get_if<PrimaryButtonStyle>(&m_style)) {
        const auto look = PrimaryButtonStyle::look(m_press);
        QTransform t;
        const QPointF centre = rect.center();
        t.translate(centre.x(), centre.y());
        t.scale(look.scale, look.scale);
        t.translate(-centre.x(), -centre.y());
        p.save();
        // Combined with the painter's transform instead of replacing it. The scale is about the
        // same centre as in paintEvent(), so the shadow shrinks with the capsule.
        p.setTransform(t, true);
        // The press blends the cached shadows of the two end looks rather than blurring one per frame.
        const PrimaryButtonStyle::Look ends[2] = { PrimaryButtonStyle::look(0), PrimaryButtonStyle::look(1) };
        const qreal weights[2] = { 1 - m_press, m_press };
        for (int i = 0; i < 2; ++i) {
            QColor c = kPrimaryShadow;
            // The capsule's opacity is not set on this painter, so it is multiplied in. At m_press
            // = 0.25 the total is 0.375 * 0.955 = 0.358, split into 0.269 for the resting shadow
            // and 0.090 for the pressed one.
            c.setAlphaF(float(look.shadowOpacity * look.opacity * weights[i]));
            kit::drawShadow(p, rect, rect.height() / 2, c, ends[i].shadowRadius, kPrimaryShadowOffset);
        }
        p.restore();
        Q_UNUSED(primary);
    } else {
        kit::drawShadow(p, rect, rect.height() / 2, GhostButtonStyle::shadowColor().resolve(this), kGhostShadowRadius,
            kGhostShadowOffset);
    }
}

void StyledButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = capsuleRect();
    const QPainterPath shape = kit::capsule(r);
    const Appearance appearance = Theme::appearanceOf(this);
    const qreal fontSize = std::visit([](const auto& s) { return s.fontSize(); }, m_style);
    QColor fg;
    if (const auto* primary = std::get_if<PrimaryButtonStyle>(&m_style)) {
        const auto look = PrimaryButtonStyle::look(m_press);
        // Opacity and scale stay on the painter to the end, so label and focus ring fade and
        // shrink with the fill.
        p.setOpacity(look.opacity);
        p.translate(r.center());
        p.scale(look.scale, look.scale);
        p.translate(-r.center());
        p.fillPath(shape, primary->tint.diagonal(r, appearance));
        QLinearGradient gloss(r.topLeft(), r.bottomLeft());
        // glossAlpha() falls linearly, so these two stops reproduce it; below glossEnd the
        // gradient stays transparent.
        gloss.setColorAt(0, whiteAlpha(PrimaryButtonStyle::glossAlpha(0)));
        gloss.setColorAt(PrimaryButtonStyle::glossEnd, whiteAlpha(0));
        p.fillPath(shape, gloss);
        fg = Theme::textOn(primary->tint, appearance);
    } else {
        const auto [top, bottom] = GhostButtonStyle::glassStrengths(isDown());
        QLinearGradient fill(r.topLeft(), r.bottomLeft());
        fill.setColorAt(0, Theme::glassFill(top).resolve(appearance));
        fill.setColorAt(1, Theme::glassFill(bottom).resolve(appearance));
        p.fillPath(shape, fill);
        kit::strokeInside(
            p, r, std::min(r.width(), r.height()) / 2, 1, Theme::strokeGradient().diagonal(r, appearance));
        fg = Theme::textPrimary().resolve(appearance);
    }
    // Multiplied with the press look: a disabled primary button at rest is drawn at 0.45.
    if (!isEnabled())
        p.setOpacity(p.opacity() * 0.45);

    // Label: symbol then text, centred as one line.
    const QFont font = labelFont();
    const QFontMetricsF fm(font);
    const qreal textW = text().isEmpty() ? 0 : fm.horizontalAdvance(text());
    const qreal iconW = m_symbol.isEmpty() ? 0 : Symbol::boxSide(fontSize);
    const qreal gap = (iconW > 0 && textW > 0) ? kIconSpacing : 0;
    // The line is centred as a whole: around a centre of 60, an icon of 16, the gap of 6 and a
    // text of 48 make 70, so the icon starts at 25 and the text at 47.
    qreal x = r.center().x() - (iconW + gap + textW) / 2;
    if (iconW > 0) {
        Symbol(m_symbol).paint(p, QRectF(x, r.center().y() - iconW / 2, iconW, iconW), fg, fontSize);
        x += iconW + gap;
    }
    p.setFont(font);
    p.setPen(fg);
    // One spare unit of width keeps a rounded text advance from clipping the last letter.
    p.drawText(QRectF(x, r.top(), textW + 1, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    kit::paintFocusRing(p, this, shape);
}

} // namespace qv
