/*
 * Makes a screen's title block and header row from labels built by one helper. The row nests the
 * title block, so both keep the same fonts and colours.
 */
#include "kit/ScreenHeader.h"

#include "kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace qv::kit {

ThemedLabel* themedLabel(
    const QString& text, qreal size, DynamicColor color, QWidget* parent, QFont::Weight weight, FontDesign design)
{
    return new ThemedLabel(text, systemFont(size, weight, design), std::move(color), parent);
}

QVBoxLayout* screenTitles(QWidget* owner, const QString& title, const QString& subtitle)
{
    // Made without a parent: the caller must add it to a layout, as screenHeaderRow does.
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(themedLabel(title, 26, Theme::textPrimary(), owner, QFont::Bold));
    titles->addWidget(themedLabel(subtitle, 11.5, Theme::textTertiary(), owner));
    return titles;
}

QHBoxLayout* screenHeaderRow(QWidget* header, const QString& title, const QString& subtitle, int spacing)
{
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 22, 26, 16);
    row->setSpacing(spacing);
    row->addLayout(screenTitles(header, title, subtitle));
    // Controls appended after this stretch are pushed to the far end.
    row->addStretch(1);
    return row;
}

} // namespace qv::kit
