#include "largefiles/ui/ScreenParts.h"

#include "core/Format.h"
#include "kit/Gauges.h"
#include "kit/ScreenHeader.h"
#include "kit/Spinner.h"
#include "kit/ThemedLabel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qv {

ScreenSurface::ScreenSurface(DynamicColor fill, QWidget* parent)
    : QWidget(parent)
    , m_fill(std::move(fill))
{ }

void ScreenSurface::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), m_fill.resolve(this));
}

QWidget* scanProgressPage(const QString& phase, MeterBar*& meter, QWidget* parent)
{
    auto* page = new QWidget(parent);
    auto* progress = new QVBoxLayout(page);
    progress->setSpacing(14);
    progress->addStretch(1);
    progress->addWidget(new kit::Spinner(page), 0, Qt::AlignHCenter);
    progress->addWidget(kit::themedLabel(phase, 12, Theme::textSecondary(), page), 0, Qt::AlignHCenter);
    meter = new MeterBar(0, Theme::brandGradient(), 5, localized("进度"), page);
    meter->setFixedWidth(240);
    progress->addWidget(meter, 0, Qt::AlignHCenter);
    progress->addStretch(1);
    return page;
}

} // namespace qv
