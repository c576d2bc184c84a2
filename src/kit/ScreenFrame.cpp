/*
 * Builds the strips and the progress column that sit under a screen's header. Both rules resolve
 * their theme colour at each paint, so they take up a change of look at the next repaint. The
 * progress panel lays out its column once; later updates go through its setters straight to the
 * child label and meter, which Qt deletes with their parent.
 */
#include "kit/ScreenFrame.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScreenHeader.h"
#include "kit/Spinner.h"
#include "kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qv::kit {

Divider::Divider(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::neutral(0.1).resolve(this));
}

FooterBar::FooterBar(QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(26, 12, 26, 12);
    m_row->setSpacing(12);
}

void FooterBar::paintEvent(QPaintEvent*)
{
    // Fills only the top row of pixels. It lies within the layout's top margin, so the row's
    // contents don't cover it.
    QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::neutral(0.1).resolve(this));
}

ProgressPanel::ProgressPanel(const QString& note, QWidget* parent, int meterWidth)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, which keeps the column
    // centred.
    col->addStretch(1);
    col->addWidget(new Spinner(this), 0, Qt::AlignHCenter);
    m_phase = themedLabel(QString(), 12, Theme::textSecondary(), this);
    col->addWidget(m_phase, 0, Qt::AlignHCenter);
    m_meter = new MeterBar(0, Theme::brandGradient(), 5, localized("进度"), this);
    m_meter->setFixedWidth(meterWidth);
    col->addWidget(m_meter, 0, Qt::AlignHCenter);
    if (!note.isEmpty())
        col->addWidget(themedLabel(note, 10.5, Theme::textTertiary(), this), 0, Qt::AlignHCenter);
    col->addStretch(1);
}

void ProgressPanel::setPhase(const QString& phase)
{
    m_phase->setText(phase);
}

void ProgressPanel::setValue(double value)
{
    m_meter->setValue(value);
}

QLabel* ProgressPanel::phaseLabel() const
{
    return m_phase;
}

} // namespace qv::kit
