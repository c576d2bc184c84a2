/*
 * Draws a health score as a ring with a summary and unrolls a list of factors beneath it. A click
 * on the summary only emits toggleRequested(); the card does not open itself but waits for
 * setHealth() to arrive with the new expanded value. That call refreshes ring and texts, starts
 * the chevron and list animations if the state changed, and rebuilds the factor rows if their
 * content did. m_expanded holds the wanted state and m_reveal the current position, and
 * setReveal() needs both to tell the start of opening from the end of closing.
 */
#include "companion/panel/HelperHealthCard.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"
#include "kit/Motion.h"
#include "kit/Paint.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace P = PanelParts;

namespace {

// A plain button whose look is its children; the whole rectangle takes the click.
class PlainButton : public QAbstractButton {
public:
    PlainButton() { setCursor(Qt::PointingHandCursor); }
    // The size follows the row laid out inside the button; without a layout the hint is an invalid
    // QSize.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so an empty body is needed for a button
    // that draws nothing.
    void paintEvent(QPaintEvent*) override { }
};

class Dot : public QWidget {
public:
    explicit Dot(QColor color)
        : m_color(color)
    {
        setFixedSize(6, 6);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

} // namespace

HelperHealthRing::HelperHealthRing(QWidget* parent)
    : QWidget(parent)
    , m_tint(HelperTheme::green())
{
    setFixedSize(48, 48);
    // Mouse events pass through the ring to the button it sits on, so a click on the ring toggles
    // the card as well.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HelperHealthRing::setHealth(int score, const QColor& tint)
{
    m_score = score;
    m_tint = tint;
    update();
}

qreal HelperHealthRing::arcDegrees() const
{
    // Only the arc is clamped; the number in the middle shows the score as given. A score of 75
    // gives 270 degrees, while 130 gives the full 360.
    return 360.0 * std::clamp(m_score, 0, 100) / 100.0;
}

void HelperHealthRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset is half the pen width of 5, which keeps the whole stroke inside the 48 by 48
    // widget.
    const QRectF circle = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    p.setPen(QPen(HelperTheme::track(), 5, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    p.drawEllipse(circle);
    // drawArc() counts in sixteenths of a degree, and a negative span runs clockwise: 270 degrees
    // becomes -4320.
    const qreal span = arcDegrees();
    if (span > 0) {
        QLinearGradient g(circle.topLeft(), circle.bottomRight());
        g.setColorAt(0, m_tint);
        g.setColorAt(1, HelperTheme::withOpacity(m_tint, 0.65));
        p.setPen(QPen(QBrush(g), 5, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run counter-clockwise from three o'clock: start at the top, go clockwise.
        p.drawArc(circle, 90 * 16, -int(std::round(span * 16)));
    }
    p.setFont(P::font(15, QFont::Bold, true));
    p.setPen(HelperTheme::textPrimary());
    p.drawText(rect(), Qt::AlignCenter, QString::asprintf("%lld", static_cast<long long>(m_score)));
}

HelperHealthCard::HelperHealthCard(QWidget* parent)
    : QWidget(parent)
    , m_button(new PlainButton)
    , m_ring(new HelperHealthRing)
    , m_tier(P::label({}, 14.5, QFont::Bold, HelperTheme::textPrimary(), PanelLabel::Mode::line))
    , m_summary(P::label({}, 9.5, QFont::Normal, HelperTheme::textSecondary()))
    , m_chevron(new PanelSymbol(QStringLiteral("chevron.down"), 9, HelperTheme::textTertiary()))
    , m_factors(new QWidget)
    , m_factorLayout(P::column(7, m_factors))
{
    auto* column = P::column(0, this);
    auto* row = P::row(12, m_button);
    row->setContentsMargins(12, 12, 12, 12);
    row->addWidget(m_ring);
    auto* texts = P::column(3);
    texts->addWidget(
        P::label(localized("Mac 健康度"), 10, QFont::Medium, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    auto* tierRow = P::row(6);
    tierRow->addWidget(m_tier);
    tierRow->addWidget(
        P::label(localized("满分 100"), 9, QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::line), 0,
        Qt::AlignBottom);
    tierRow->addStretch(1);
    texts->addLayout(tierRow);
    texts->addWidget(m_summary);
    row->addLayout(texts, 1);
    row->addWidget(m_chevron);
    connect(m_button, &QAbstractButton::clicked, this, &HelperHealthCard::toggleRequested);
    column->addWidget(m_button);

    m_factorLayout->setContentsMargins(12, 0, 12, 11);
    // The divider is the layout's first item and not one of m_rows, so rebuilt rows are always
    // appended below it.
    m_factorLayout->addWidget(P::divider());
    m_factors->hide();
    column->addWidget(m_factors);
    m_turn.setDuration(180);
    m_turn.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_turn, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& v) { m_chevron->setRotation(v.toReal()); });
    // Duration and curve match those of m_turn, so list and chevron move in step; change them as a
    // pair.
    m_unroll.setDuration(180);
    m_unroll.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_unroll, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setReveal(v.toReal()); });
}

void HelperHealthCard::setReveal(qreal reveal)
{
    m_reveal = reveal;
    // Opening shows the list at once, at no height yet; closing hides it once it has rolled up.
    if (reveal <= 0 && !m_expanded) {
        // The height limit is lifted again once the list is hidden, so no leftover limit clips it
        // later.
        m_factors->hide();
        m_factors->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // Reached at zero only while opening, when the list is shown with a maximum height of 0.
    m_factors->show();
    if (reveal >= 1) {
        m_factors->setMaximumHeight(QWIDGETSIZE_MAX);
        return;
    }
    // The rows keep their laid-out heights; the list's bottom edge moves and clips them.
    const int w = width() > 0 ? width() : sizeHint().width();
    // The full height is measured at every step because wrapped details depend on the width, and
    // rows may be replaced while the list moves. At a full height of 200, a reveal of 0.25 limits
    // it to 50.
    const int full = m_factors->hasHeightForWidth() ? m_factors->heightForWidth(w) : m_factors->sizeHint().height();
    m_factors->setMaximumHeight(int(std::round(full * reveal)));
}

void HelperHealthCard::showFactors(bool expanded)
{
    const qreal target = expanded ? 1 : 0;
    m_unroll.stop();
    // A card that is not on screen has nobody to animate for, so it jumps to its end state just as
    // with reduced motion.
    if (!isVisible() || kit::reduceMotion()) {
        setReveal(target);
        return;
    }
    setReveal(m_reveal);
    // Starts from where the list is now, so a toggle halfway turns back without a jump: closing at
    // 0.4 runs from 0.4 to 0.
    m_unroll.setStartValue(m_reveal);
    m_unroll.setEndValue(target);
    m_unroll.start();
}

void HelperHealthCard::setHealth(const HelperHealth& health, bool expanded)
{
    m_ring->setHealth(health.score, PanelRules::healthTint(health.tier));
    m_tier->setText(title(health.tier));
    const QString summary = health.summary();
    m_summary->setText(summary);
    m_summary->setVisible(!summary.isEmpty());
    if (expanded != m_expanded) {
        // Must be set before showFactors(), since setReveal() reads it to decide whether a reveal
        // of 0 hides the list. Samples with the same state skip this block and leave a running
        // animation alone.
        m_expanded = expanded;
        m_turn.stop();
        if (isVisible() && !kit::reduceMotion()) {
            m_turn.setStartValue(m_chevron->rotation());
            m_turn.setEndValue(expanded ? 180.0 : 0.0);
            m_turn.start();
        } else {
            m_chevron->setRotation(expanded ? 180 : 0);
        }
        showFactors(expanded);
    }
    // Unchanged factors keep their row widgets; otherwise all rows are deleted and built anew,
    // which invalidates pointers taken from factorRows().
    if (health.factors == m_shownFactors && m_rows.size() == health.factors.size())
        return;
    m_shownFactors = health.factors;
    qDeleteAll(m_rows);
    m_rows.clear();
    for (const HelperHealthFactor& f : health.factors) {
        auto* w = new QWidget;
        w->setObjectName(f.id);
        const QColor tone = PanelRules::factorTone(f.status);
        w->setProperty("tone", tone);
        auto* line = P::row(8, w);
        auto* dotColumn = P::column(0);
        // The top margin lowers the dot towards the middle of the title line, and the stretch
        // below keeps it there when the detail wraps.
        dotColumn->setContentsMargins(0, 4, 0, 0);
        dotColumn->addWidget(new Dot(tone));
        dotColumn->addStretch(1);
        line->addLayout(dotColumn);
        auto* texts = P::column(1);
        texts->addWidget(P::label(f.title, 10.5, QFont::Medium, HelperTheme::textPrimary()));
        texts->addWidget(P::label(f.detail, 9.5, QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::wrap));
        line->addLayout(texts, 1);
        m_factorLayout->addWidget(w);
        m_rows << w;
    }
}

void HelperHealthCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 14);
    p.fillPath(shape, HelperTheme::cardFill());
    kit::strokeInside(p, shape, 1, HelperTheme::hairline());
}

} // namespace qv
