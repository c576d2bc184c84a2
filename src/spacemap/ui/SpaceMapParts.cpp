/*
 * Small hand-painted widgets for the space map: text, a separator, a busy ring, buttons, cards, a
 * composition bar, list rows and a filled background. Their size hints are computed from fonts and
 * paddings, and paintEvent then places the contents from the actual rectangle. The two hold their
 * numbers separately, so a font or padding changed in one must be changed in the other. Theme
 * colours are resolved while painting instead of being stored, and setters request a repaint, or a
 * new layout where the size depends on the change.
 */
#include "spacemap/ui/SpaceMapParts.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace qv::spacemap {

// ---- TextLine

TextLine::TextLine(const QString& text, const QFont& font, DynamicColor color, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(std::move(color))
    , m_elide(elide)
{
    setFont(font);
    // An eliding line ignores its width hint, so a layout can make it narrower than its text and
    // painting then shortens it. Without elision the full text width counts.
    setSizePolicy(elide == Qt::ElideNone ? QSizePolicy::Preferred : QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Painted text: readers get it as a label, not as an empty filler.
    kit::setAccessibleRole(this, QAccessible::StaticText);
    setAccessibleName(m_text);
}

// Unchanged text costs neither a layout nor a repaint. Otherwise the accessible name, the size
// hint and the painted text have to change together.
void TextLine::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(m_text);
    updateGeometry();
    update();
}

// A colour has no effect on the size, so a repaint is enough.
void TextLine::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = std::move(color);
    update();
}

// Replaces the policy chosen in the constructor, whichever way wrapping is switched: both
// directions become Preferred afterwards.
void TextLine::setWrap(bool on)
{
    m_wrap = on;
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the policy carries this flag; without it a wrapped
    // text would get the height of its hint at every width.
    policy.setHeightForWidth(on);
    setSizePolicy(policy);
    updateGeometry();
}

QSize TextLine::sizeHint() const
{
    const QFontMetricsF fm(font());
    // 400 is just a nominal width for the hint. The real height comes from heightForWidth once the
    // layout knows the width.
    if (m_wrap)
        return QSize(400, heightForWidth(400));
    // Text widths are fractional, so they are rounded up with one spare pixel to keep the last
    // glyph from being cut.
    return QSize(qCeil(fm.horizontalAdvance(m_text)) + 1, qCeil(fm.height()));
}

QSize TextLine::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    // Text that can wrap or elide may shrink to almost nothing in width but keeps the height of
    // one line. Other text has its full hint as minimum.
    if (m_wrap || m_elide != Qt::ElideNone)
        return QSize(10, qCeil(fm.height()));
    return sizeHint();
}

int TextLine::heightForWidth(int width) const
{
    if (!m_wrap)
        return QWidget::heightForWidth(width);
    const QFontMetricsF fm(font());
    // The box is tall enough not to limit ordinary text, so the width alone decides the line
    // breaks. The wrap flag matches the one in paintEvent; otherwise the reserved height would not
    // fit the drawn lines.
    return qCeil(fm.boundingRect(QRectF(0, 0, width, 10000), Qt::TextWordWrap, m_text).height());
}

void TextLine::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color.resolve(this));
    if (m_wrap) {
        p.drawText(QRectF(rect()), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, m_text);
        return;
    }
    const QFontMetricsF fm(font());
    // Elision is worked out from the current width at each paint, so a resize needs no stored
    // short text, and the accessible name keeps the full one.
    const QString shown = m_elide == Qt::ElideNone ? m_text : fm.elidedText(m_text, m_elide, width());
    p.drawText(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- Hairline

Hairline::Hairline(Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent)
{
    // Only the thickness is fixed; the length is left to the layout.
    if (orientation == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
    kit::setAccessibleRole(this, QAccessible::Separator);
}

void Hairline::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::hairline().resolve(this));
}

// ---- Spinner

Spinner::Spinner(int side, QWidget* parent)
    : QWidget(parent)
{
    setFixedSize(side, side);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A step of 30 degrees every 80 ms makes a full turn in 12 steps, about 0.96 s. The modulo
        // keeps the angle below 360.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    m_timer.setInterval(80);
}

void Spinner::showEvent(QShowEvent*)
{
    // With reduced motion the timer is not started and the ring is drawn standing still. The
    // setting is read at each show, so a change takes effect the next time the widget appears.
    if (!kit::reduceMotion())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent*)
{
    // A hidden spinner must not keep waking the event loop.
    m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal line = width() / 10.0;
    // Half the pen's width lies outside the ellipse, so the inset keeps the stroke within the
    // widget. A side of 20 gives a line of 2 and a ring box of 16, whose stroke ends 1 pixel from
    // the edge.
    const QRectF r = QRectF(rect()).adjusted(line, line, -line, -line);
    p.setPen(QPen(Theme::neutral(0.12).resolve(this), line));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::textSecondary().resolve(this), line, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock. The
    // negated start angle therefore makes the quarter arc turn clockwise.
    p.drawArc(r, -m_angle * 16, 90 * 16);
}

// ---- PlainTextButton

PlainTextButton::PlainTextButton(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(std::move(color))
{
    setText(text);
    setFont(font);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainTextButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The size policy is Fixed, so this hint is the button's real size in a layout; the 2 extra
    // pixels leave room around the centred text.
    return QSize(qCeil(fm.horizontalAdvance(text())) + 2, qCeil(fm.height()) + 2);
}

void PlainTextButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color.resolve(this));
    p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- OptionsButton

OptionsButton::OptionsButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setText(localized("选项"));
    setFont(kit::systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize OptionsButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    const qreal glyph = Symbol::boxSide(12);
    // Across: 12 padding, the glyph, a gap of 6, the text and 12 padding. Down: the taller of text
    // and glyph, with 8 above and below.
    return QSize(qCeil(12 + glyph + 6 + fm.horizontalAdvance(text()) + 12), qCeil(std::max(fm.height(), glyph) + 16));
}

void OptionsButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = kit::capsule(r);
    p.fillPath(shape, Theme::neutral(isDown() ? 0.1 : 0.06).resolve(this));
    kit::strokeInside(p, shape, 1, Theme::hairline().resolve(this));
    const QColor text = Theme::textPrimary().resolve(this);
    const qreal glyph = Symbol::boxSide(12);
    const QFontMetricsF fm(font());
    const qreal contentWidth = glyph + 6 + fm.horizontalAdvance(this->text());
    // Glyph, gap and text are centred as one group, so they stay together when the button is wider
    // than its hint.
    qreal x = r.center().x() - contentWidth / 2;
    Symbol(QStringLiteral("slider.horizontal.3"))
        .paint(p, QRectF(x, r.center().y() - glyph / 2, glyph, glyph), text, 12);
    x += glyph + 6;
    p.setFont(font());
    p.setPen(text);
    // The text box runs to the button's right edge instead of ending at the measured width, so
    // rounding cannot clip the last character.
    p.drawText(QRectF(x, r.top(), r.right() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter, this->text());
}

// ---- LandingCard

LandingCard::LandingCard(
    Kind kind, QString symbol, QString title, QString detail, QString figure, QString date, QWidget* parent)
    : QAbstractButton(parent)
    , m_kind(kind)
    , m_symbol(std::move(symbol))
    , m_title(std::move(title))
    , m_detail(std::move(detail))
    , m_figure(std::move(figure))
    , m_date(std::move(date))
{
    // The card paints its own fields; the button text gives assistive tools a name for it.
    setText(m_title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LandingCard::sizeHint() const
{
    // The icon of 38 with 14 above and below sets the height, 66 in all. The other kind has no
    // badge and takes its height from two text lines.
    if (m_kind == Kind::quickTarget)
        return QSize(260, 14 + 38 + 14);
    const qreal lines = QFontMetricsF(kit::systemFont(12, QFont::DemiBold)).height()
        + QFontMetricsF(kit::systemFont(10)).height() + 2;
    return QSize(400, qCeil(9 + lines + 9));
}

QSize LandingCard::minimumSizeHint() const
{
    // Cards can become much narrower than their hint because titles and details are elided; the
    // height has no such slack.
    return QSize(120, sizeHint().height());
}

void LandingCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    // The appearance is looked up once and shared by every colour of this paint.
    const Appearance a = Theme::appearanceOf(this);
    const QColor primary = Theme::textPrimary().resolve(a);
    const QColor secondary = Theme::textSecondary().resolve(a);
    const QColor tertiary = Theme::textTertiary().resolve(a);
    const QFont titleFont = kit::systemFont(m_kind == Kind::quickTarget ? 13 : 12, QFont::DemiBold);
    const QFont detailFont = kit::systemFont(m_kind == Kind::quickTarget ? 10.5 : 10);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF dm(detailFont);

    if (m_kind == Kind::quickTarget) {
        const QPainterPath shape = kit::roundedRect(r, 12);
        p.fillPath(shape, Theme::neutral(isDown() ? 0.08 : 0.045).resolve(a));
        kit::strokeInside(p, shape, 1, Theme::hairline().resolve(a));
        // 19 is half the badge's side, which centres it vertically.
        const QRectF icon(r.left() + 14, r.center().y() - 19, 38, 38);
        QColor badge = Theme::success().resolve(a);
        badge.setAlphaF(0.16);
        p.fillPath(kit::roundedRect(icon, 10), badge);
        Symbol(m_symbol).paint(p, icon, Theme::success().resolve(a), 15);
        const qreal chevron = Symbol::boxSide(10);
        const QRectF chevronBox(r.right() - 14 - chevron, r.center().y() - chevron / 2, chevron, chevron);
        Symbol(QStringLiteral("chevron.right")).paint(p, chevronBox, tertiary, 10);
        const qreal x = icon.right() + 12;
        // The text gets what is left between icon and chevron, 12 away from each. On a very narrow
        // card that would be negative, so it stops at zero.
        const qreal w = std::max(chevronBox.left() - 12 - x, 0.0);
        // Title, gap of 3 and detail are centred as one block; the same 3 has to appear where the
        // detail is drawn below.
        const qreal top = r.center().y() - (tm.height() + 3 + dm.height()) / 2;
        p.setFont(titleFont);
        p.setPen(primary);
        p.drawText(QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(m_title, Qt::ElideRight, w));
        p.setFont(detailFont);
        p.setPen(tertiary);
        // The detail is cut in the middle, so both its beginning and its end stay readable.
        p.drawText(QRectF(x, top + tm.height() + 3, w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            dm.elidedText(m_detail, Qt::ElideMiddle, w));
        return;
    }

    p.fillPath(kit::roundedRect(r, 10), Theme::neutral(isDown() ? 0.07 : 0.035).resolve(a));
    const qreal glyph = Symbol::boxSide(12);
    const QRectF icon(r.left() + 12, r.center().y() - glyph / 2, glyph, glyph);
    Symbol(QStringLiteral("clock.arrow.circlepath")).paint(p, icon, secondary, 12);
    const QFont figureFont = kit::systemFont(11, QFont::DemiBold, kit::FontDesign::monospaced);
    const QFont dateFont = kit::systemFont(9.5);
    const QFontMetricsF fm(figureFont);
    const QFontMetricsF datem(dateFont);
    // The right column is as wide as the wider of figure and date, and is never elided. Title and
    // detail give way instead.
    const qreal rightWidth = std::max(fm.horizontalAdvance(m_figure), datem.horizontalAdvance(m_date));
    const qreal rightX = r.right() - 12 - rightWidth;
    const qreal x = icon.right() + 10;
    const qreal w = std::max(rightX - 10 - x, 0.0);
    const qreal top = r.center().y() - (tm.height() + 2 + dm.height()) / 2;
    p.setFont(titleFont);
    p.setPen(primary);
    p.drawText(
        QRectF(x, top, w, tm.height()), Qt::AlignLeft | Qt::AlignVCenter, tm.elidedText(m_title, Qt::ElideRight, w));
    p.setFont(detailFont);
    p.setPen(tertiary);
    p.drawText(QRectF(x, top + tm.height() + 2, w, dm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        dm.elidedText(m_detail, Qt::ElideMiddle, w));
    // This column is centred by itself, since its fonts have other heights than those of the left
    // block.
    const qreal rtop = r.center().y() - (fm.height() + 2 + datem.height()) / 2;
    p.setFont(figureFont);
    p.setPen(Theme::success().resolve(a));
    p.drawText(QRectF(rightX, rtop, rightWidth, fm.height()), Qt::AlignRight | Qt::AlignVCenter, m_figure);
    p.setFont(dateFont);
    p.setPen(tertiary);
    p.drawText(
        QRectF(rightX, rtop + fm.height() + 2, rightWidth, datem.height()), Qt::AlignRight | Qt::AlignVCenter, m_date);
}

// ---- CompositionBar

CompositionBar::CompositionBar(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(8);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CompositionBar::setEntries(QList<QPair<QColor, qint64>> entries, double total)
{
    m_entries = std::move(entries);
    // The floor of 1 keeps an empty composition from dividing by zero.
    m_total = std::max(total, 1.0);
    update();
}

// Bytes 50, 30 and 20 of 100 in a width of 200 give widths 100, 60 and 40, starting at 0, 101 and
// 162. The gaps are not taken off the widths, so the last one ends at 202. An entry of 0 bytes
// still gets a width of 1.
QList<QRectF> CompositionBar::segments(const QList<qint64>& bytes, double total, qreal width, qreal height)
{
    QList<QRectF> out;
    qreal x = 0;
    for (qint64 b : bytes) {
        const qreal w = std::max(double(b) * width / std::max(total, 1.0), 1.0);
        out.append(QRectF(x, 0, w, height));
        x += w + 1;
    }
    return out;
}

// Gives one rectangle per entry in the same order; paintEvent relies on this when it uses one
// index for both lists.
QList<QRectF> CompositionBar::segments() const
{
    QList<qint64> bytes;
    for (const auto& e : m_entries)
        bytes.append(e.second);
    return segments(bytes, m_total, width(), height());
}

void CompositionBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The clip rounds the bar's ends and cuts off segments that run past the right edge, so it
    // must be set before the fills.
    p.setClipPath(kit::capsule(QRectF(rect())));
    const QList<QRectF> rects = segments();
    for (int i = 0; i < rects.size(); ++i) {
        QColor c = m_entries[i].first;
        c.setAlphaF(0.85);
        p.fillRect(rects[i], c);
    }
}

// ---- ItemRow

ItemRow::ItemRow(QColor dot, QString name, QString size, QString percent, QWidget* parent)
    : QWidget(parent)
    , m_dot(std::move(dot))
    , m_name(std::move(name))
    , m_size(std::move(size))
    , m_percent(std::move(percent))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A Tab stop that reads as the row shows; Space selects it, Return opens it as a double click does.
    setFocusPolicy(Qt::TabFocus);
    kit::trackKeyboardFocus();
    kit::setAccessibleRole(this, QAccessible::ListItem);
    // Set at once so that the row reports a checked state even before its first selection;
    // setSelected keeps it in step.
    kit::setAccessibleChecked(this, false);
    setAccessibleName(kit::rowText({ m_name, m_size, fill(localized("占 {0}"), { m_percent }) }));
}

void ItemRow::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A held key acts once. Its repeats are swallowed here and not handed to the base class.
        if (!e->isAutoRepeat()) {
            emit clicked();
            // Return selects before it opens, the same signal order as a mouse double click.
            if (e->key() != Qt::Key_Space)
                emit doubleClicked();
        }
        return;
    }
    QWidget::keyPressEvent(e);
}

// The mouse and key handlers just emit signals and leave the selection alone, so the receiver has
// to call this to show it. No signal is sent from here, which rules out a loop.
void ItemRow::setSelected(bool on)
{
    if (on == m_selected)
        return;
    m_selected = on;
    kit::setAccessibleChecked(this, on);
    update();
}

QSize ItemRow::sizeHint() const
{
    const qreal lines = QFontMetricsF(kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced)).height() + 1
        + QFontMetricsF(kit::systemFont(9, QFont::DemiBold, kit::FontDesign::monospaced)).height();
    // 10 is the inset of 5 above and below that paintEvent takes off, and the fonts are the ones
    // it uses for size and percent.
    return QSize(240, qCeil(lines + 10));
}

QSize ItemRow::minimumSizeHint() const
{
    return QSize(80, sizeHint().height());
}

void ItemRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const Appearance a = Theme::appearanceOf(this);
    if (m_selected)
        p.fillPath(kit::roundedRect(r, 7), Theme::neutral(0.08).resolve(a));
    // Drawn after the selection fill, which would otherwise cover it.
    kit::paintFocusRing(p, this, 7);
    const QRectF inner = r.adjusted(8, 5, -8, -5);
    p.setPen(Qt::NoPen);
    p.setBrush(m_dot);
    p.drawEllipse(QRectF(inner.left(), inner.center().y() - 3.5, 7, 7));

    const QFont sizeFont = kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced);
    const QFont percentFont = kit::systemFont(9, QFont::DemiBold, kit::FontDesign::monospaced);
    const QFontMetricsF sm(sizeFont);
    const QFontMetricsF pm(percentFont);
    // Size and percent share one right-aligned column that keeps its full width, however narrow
    // the row; the name takes the remainder.
    const qreal rightWidth = std::max(sm.horizontalAdvance(m_size), pm.horizontalAdvance(m_percent));
    const qreal rightX = inner.right() - rightWidth;
    const qreal top = inner.center().y() - (sm.height() + 1 + pm.height()) / 2;
    p.setFont(sizeFont);
    p.setPen(Theme::textSecondary().resolve(a));
    p.drawText(QRectF(rightX, top, rightWidth, sm.height()), Qt::AlignRight | Qt::AlignVCenter, m_size);
    p.setFont(percentFont);
    p.setPen(Theme::textTertiary().resolve(a));
    p.drawText(
        QRectF(rightX, top + sm.height() + 1, rightWidth, pm.height()), Qt::AlignRight | Qt::AlignVCenter, m_percent);

    const QFont nameFont = kit::systemFont(11.5);
    const QFontMetricsF nm(nameFont);
    // 7 is the dot and 8 the gap after it. In a row 240 wide the name starts at 23; with a right
    // column of 50 that begins at 182, the name gets 182 - 6 - 23 = 153.
    const qreal x = inner.left() + 7 + 8;
    const qreal w = std::max(rightX - 6 - x, 0.0);
    p.setFont(nameFont);
    p.setPen((m_selected ? Theme::textPrimary() : Theme::textSecondary()).resolve(a));
    p.drawText(QRectF(x, inner.top(), w, inner.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        nm.elidedText(m_name, Qt::ElideMiddle, w));
}

// The signal comes on press, not on release, so a selection made from it shows without delay.
void ItemRow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        emit clicked();
}

// Qt sends a normal press first, so a full double click emits clicked twice and then
// doubleClicked. Receivers of clicked must therefore bear repetition and not toggle.
void ItemRow::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    emit clicked();
    emit doubleClicked();
}

// ---- Surface

Surface::Surface(DynamicColor fill, bool topLine, QWidget* parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
    , m_topLine(topLine)
{ }

void Surface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), m_fill.resolve(this));
    // Painted over the fill and inside the widget, so the line takes no extra space and covers the
    // top pixel row.
    if (m_topLine)
        p.fillRect(QRect(0, 0, width(), 1), Theme::hairline().resolve(this));
}

} // namespace qv::spacemap
