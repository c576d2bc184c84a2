/*
 * Shows one recommendation as a tinted card and turns its two buttons into signals.
 * setRecommendation stores the recommendation and fills the child widgets from it; the click
 * handlers read that stored copy, so they act on the recommendation now shown. The card neither
 * performs the action nor hides itself on dismissal: both are left to whoever receives the
 * signals.
 */
#include "companion/panel/HelperRecommendationCard.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace P = PanelParts;

namespace {

// A text-only button for the action link, as large as its title; the text fades to 70 % while it
// is pressed.
class LinkButton : public QAbstractButton {
public:
    LinkButton()
    {
        setFont(P::font(10, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font());
        // The 2 extra pixels of height are the space that paintEvent leaves above the text.
        return QSize(int(std::ceil(fm.horizontalAdvance(text()))) + 1, int(std::ceil(fm.height())) + 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(HelperTheme::withOpacity(HelperTheme::magenta(), isDown() ? 0.7 : 1.0));
        p.drawText(rect().adjusted(0, 2, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
};

// The dismiss button: a symbol of size 9 in a fixed square twice as wide, so the area to press is
// larger than the cross.
class CrossButton : public QAbstractButton {
public:
    CrossButton()
    {
        setFixedSize(18, 18);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        Symbol(QStringLiteral("xmark")).paint(p, QRectF(rect()), HelperTheme::textTertiary(), 9);
    }
};

} // namespace

HelperRecommendationCard::HelperRecommendationCard(QWidget* parent)
    : QWidget(parent)
    , m_symbol(new PanelSymbol({}, 12, HelperTheme::magenta()))
    , m_title(P::label({}, 11.5, QFont::DemiBold, HelperTheme::textPrimary()))
    , m_detail(P::label({}, 9.5, QFont::Normal, HelperTheme::textSecondary(), PanelLabel::Mode::wrap))
    , m_action(new LinkButton)
    , m_dismiss(new CrossButton)
{
    auto* row = P::row(9, this);
    row->setContentsMargins(11, 11, 11, 11);
    // The stretch under the symbol keeps it at the top, beside the title, when a wrapped detail
    // makes the card taller. The cross column does the same.
    auto* symbolColumn = P::column(0);
    symbolColumn->setContentsMargins(0, 1, 0, 0);
    symbolColumn->addWidget(m_symbol);
    symbolColumn->addStretch(1);
    row->addLayout(symbolColumn);
    auto* texts = P::column(2);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    texts->addWidget(m_action, 0, Qt::AlignLeft);
    // The texts alone have a stretch factor, so they take the width left over by the symbol and
    // the cross.
    row->addLayout(texts, 1);
    auto* crossColumn = P::column(0);
    crossColumn->addWidget(m_dismiss);
    crossColumn->addStretch(1);
    row->addLayout(crossColumn);
    m_dismiss->setToolTip(localized("30 天内不再提示"));
    connect(m_action, &QAbstractButton::clicked, this, [this] {
        // The check comes before the dereference: a recommendation may carry no action. It is also
        // the rule that shows or hides the link.
        if (PanelRules::showsActionLink(m_recommendation))
            emit actionRequested(*m_recommendation.action);
    });
    connect(m_dismiss, &QAbstractButton::clicked, this, [this] { emit dismissRequested(m_recommendation.id); });
}

void HelperRecommendationCard::setRecommendation(const HelperRecommendation& recommendation)
{
    m_recommendation = recommendation;
    m_symbol->setName(recommendation.symbol);
    m_title->setText(recommendation.title);
    m_detail->setText(recommendation.detail);
    // A missing action title becomes an empty text, so the title of an earlier recommendation does
    // not stay behind in the link.
    m_action->setText(recommendation.actionTitle.value_or(QString()));
    m_action->updateGeometry();
    m_action->setVisible(PanelRules::showsActionLink(recommendation));
}

void HelperRecommendationCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 12);
    p.fillPath(shape, HelperTheme::withOpacity(HelperTheme::magenta(), 0.1));
    kit::strokeInside(p, shape, 1, HelperTheme::withOpacity(HelperTheme::magenta(), 0.24));
}

} // namespace qv
