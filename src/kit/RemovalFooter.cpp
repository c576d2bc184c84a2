/*
 * Builds the footer bar and hands its parts back as plain pointers. The status line and buttons
 * are made as children of the bar, so the struct owns nothing and its pointers last only as long
 * as those widgets.
 */
#include "kit/RemovalFooter.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ScreenFrame.h"
#include "kit/StatusText.h"

#include <QHBoxLayout>

namespace qv::kit {

RemovalFooter removalFooter(const QString& removeTitle, DynamicColor statusColor, QWidget* parent)
{
    auto* bar = new FooterBar(parent);
    QHBoxLayout* row = bar->row();
    auto* status = new StatusText(systemFont(11.5), std::move(statusColor), bar);
    row->addWidget(status);
    // The stretch takes the spare width and pushes both buttons to the trailing end.
    row->addStretch(1);
    auto* deselect = new StyledButton(localized("取消选择"), QString(), GhostButtonStyle { true }, bar);
    row->addWidget(deselect);
    auto* remove = new StyledButton(
        removeTitle, QStringLiteral("trash"), PrimaryButtonStyle { Theme::brandGradient(), true }, bar);
    row->addWidget(remove);
    return { bar, status, deselect, remove };
}

} // namespace qv::kit
