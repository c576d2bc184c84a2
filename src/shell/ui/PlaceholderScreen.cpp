/*
 * Builds a centred column of badge, title and note once, in the constructor; Qt parent links make
 * the screen own all three.
 */
#include "shell/ui/PlaceholderScreen.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ThemedLabel.h"

#include <QVBoxLayout>

namespace qv {

PlaceholderScreen::PlaceholderScreen(Module module, QWidget* parent)
    : QWidget(parent)
    , m_module(module)
{
    // RootView::ensureScreen keeps a name that is already set, so this one is not replaced by its
    // "screen-" fallback.
    setObjectName(QStringLiteral("placeholder-") + toString(module));
    auto* column = new QVBoxLayout(this);
    column->setSpacing(14);
    // Pairs with the equal stretch at the end: the two share the spare height, which keeps the
    // group vertically centred.
    column->addStretch(1);

    const DynamicColor accent = Theme::moduleAccent(int(module));
    auto* badge = new IconBadge(moduleIcon(module), Gradient { { accent, accent.opacity(0.62) } }, 76, this);
    column->addWidget(badge, 0, Qt::AlignHCenter);

    m_title = new ThemedLabel(moduleTitle(module), kit::systemFont(22, QFont::Bold), Theme::textPrimary(), this);
    // The label is added without a layout alignment and may span the column, so its text has to be
    // centred itself.
    m_title->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_title);

    m_note = new ThemedLabel(localized("即将推出"), kit::systemFont(13), Theme::textTertiary(), this);
    m_note->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_note);
    column->addStretch(1);
}

} // namespace qv
