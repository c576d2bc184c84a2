/*
 * Stacks a small title over a stronger value and ignores its own text width, so that several such
 * columns divide a row evenly.
 */
#include "companion/panel/HelperMetricColumn.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelParts.h"
#include "kit/Fonts.h"

#include <QVBoxLayout>

namespace qv {

HelperMetricColumn::HelperMetricColumn(QString title, QString value, QColor tone, QWidget* parent)
    : QWidget(parent)
    , m_title(new PanelLabel(std::move(title), kit::systemFont(9), HelperTheme::textTertiary()))
    , m_value(PanelParts::label(value, 10.5, QFont::DemiBold, tone, PanelLabel::Mode::elideRight, true))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_title);
    column->addWidget(m_value);
    // Equal stretch in a row: every column gets the same share whatever its text.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Three columns sharing 300 get 100 each, and a value wider than that is elided on the right.
    policy.setHorizontalStretch(1);
    setSizePolicy(policy);
}

// Replaces text and tone in one call; the title stays as constructed.
void HelperMetricColumn::setValue(const QString& value, const QColor& tone)
{
    m_value->setText(value);
    m_value->setColor(tone);
}

} // namespace qv
