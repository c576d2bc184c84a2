/*
 * Stacks a title label over an optional smaller subtitle; both are children of the widget and are
 * deleted with it.
 */
#include "kit/SectionTitle.h"

#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"

#include <QVBoxLayout>

namespace qv {

SectionTitle::SectionTitle(const QString& title, std::optional<QString> subtitle, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    m_title = new ThemedLabel(title, kit::systemFont(17, QFont::DemiBold), Theme::textPrimary(), this);
    layout->addWidget(m_title);
    // Tests for presence, not for text: an empty string still gets a label.
    if (subtitle) {
        m_subtitle = new ThemedLabel(*subtitle, kit::systemFont(12.5), Theme::textTertiary(), this);
        layout->addWidget(m_subtitle);
    }
}

} // namespace qv
