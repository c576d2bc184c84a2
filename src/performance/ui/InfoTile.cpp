/*
 * Puts a badge beside three stacked labels in a padded card; the title is fixed at construction,
 * setValues replaces the two lines under it, and the getters read the labels back.
 */
#include "performance/ui/InfoTile.h"

#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "performance/ui/StatusParts.h"

namespace qv {

using namespace status;

InfoTile::InfoTile(const QString& title, const QString& symbol, QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBackground(12, 14, false, this);
    outer->addWidget(card);
    auto* layout = row(10);
    layout->setAlignment(Qt::AlignVCenter);
    card->setLayout(layout);
    m_badge = new IconBadge(symbol, Theme::accentGradient(), 30, card);
    layout->addWidget(m_badge, 0, Qt::AlignVCenter);
    auto* texts = column(2);
    m_title = label(title, kit::systemFont(10), Theme::textTertiary(), card);
    // Value and detail start empty and stay so until the first setValues.
    m_value = label(QString(), mono(12.5, QFont::DemiBold), Theme::textPrimary(), card);
    m_detail = label(QString(), kit::systemFont(9.5), Theme::textTertiary(), card);
    texts->addWidget(m_title);
    texts->addWidget(m_value);
    texts->addWidget(m_detail);
    layout->addLayout(texts);
    // Takes the spare width, so badge and texts stay together at the leading edge.
    layout->addStretch(1);
}

void InfoTile::setValues(const QString& value, const QString& detail)
{
    m_value->setText(value);
    m_detail->setText(detail);
}

// The label is the only store of the text, so there is no second copy to keep in step.
QString InfoTile::title() const
{
    return m_title->text();
}

QString InfoTile::value() const
{
    return m_value->text();
}

QString InfoTile::detail() const
{
    return m_detail->text();
}

} // namespace qv
