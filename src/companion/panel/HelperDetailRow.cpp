/*
 * Lays out one title and value pair, with a stretch between them that takes the spare width and
 * pushes the value to the trailing edge.
 */
#include "companion/panel/HelperDetailRow.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelParts.h"
#include "kit/Fonts.h"

#include <QHBoxLayout>

namespace qv {

HelperDetailRow::HelperDetailRow(QString title, QString value, QColor valueTone, QWidget* parent)
    : QWidget(parent)
    , m_title(new PanelLabel(std::move(title), kit::systemFont(10.5), HelperTheme::textSecondary()))
    , m_value(PanelParts::label(value, 10.5, QFont::Medium, valueTone, PanelLabel::Mode::elideRight, true))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_value);
}

// Text and colour are set together, so a new figure cannot keep the tone of the previous one.
void HelperDetailRow::setValue(const QString& value, const QColor& tone)
{
    m_value->setText(value);
    m_value->setColor(tone);
}

} // namespace qv
