/*
 * Shows one figure as a card: a header, a ring with the percentage in its middle, and beside it a
 * detail text and a small history chart. The constructor lays everything out once; setValues()
 * then updates the widgets in place, while setGradient() replaces the ring through buildRing().
 */
#include "performance/ui/GaugeCard.h"

#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Sparkline.h"
#include "performance/ui/StatusParts.h"

#include <QGridLayout>

#include <cmath>

namespace qv {

using namespace status;

GaugeCard::GaugeCard(QString title, QString symbol, Gradient gradient, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_gradient(std::move(gradient))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBackground(14, 16, false, this);
    outer->addWidget(card);
    auto* layout = column(10);
    card->setLayout(layout);

    auto* header = row(6);
    header->addWidget(new SymbolGlyph(symbol, 10.5, Theme::textTertiary(), card));
    header->addWidget(label(m_title, kit::systemFont(11, QFont::Medium), Theme::textSecondary(), card));
    header->addStretch(1);
    layout->addLayout(header);

    auto* body = row(12);
    body->setAlignment(Qt::AlignVCenter);
    m_ringBox = new QWidget(card);
    m_ringBox->setFixedSize(62, 62);
    auto* stack = new QGridLayout(m_ringBox);
    stack->setContentsMargins(0, 0, 0, 0);
    m_percent = label(ringText(0), mono(13, QFont::Bold), Theme::textPrimary(), m_ringBox);
    m_percent->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_percent, 0, 0, Qt::AlignCenter);
    // Needs m_ringBox with its layout and m_percent, so it can't move further up.
    buildRing();
    body->addWidget(m_ringBox, 0, Qt::AlignVCenter);

    auto* side = column(6);
    m_detail = label(QString(), kit::systemFont(10.5), Theme::textTertiary(), card);
    m_detail->setWordWrap(true);
    // Room for two lines of text plus 2 pixels, so a long detail can't stretch the card.
    m_detail->setMaximumHeight(QFontMetrics(m_detail->font()).lineSpacing() * 2 + 2);
    side->addWidget(m_detail);
    m_sparkline = new Sparkline({}, m_gradient, card);
    m_sparkline->setFixedHeight(32);
    m_sparkline->setMinimumWidth(40);
    m_sparkline->hide();
    side->addWidget(m_sparkline);
    body->addLayout(side, 1);
    layout->addLayout(body);
}

QString GaugeCard::ringText(double value)
{
    // The nudge keeps a share such as 0.29, stored as 28.999…%, from reading one percent low.
    const double percent = std::trunc(value * 100.0 + 1e-9);
    return QString::number(std::isfinite(percent) ? qint64(percent) : 0) + QLatin1Char('%');
}

void GaugeCard::buildRing()
{
    // The cast relies on the constructor having given m_ringBox a QGridLayout.
    auto* stack = static_cast<QGridLayout*>(m_ringBox->layout());
    delete m_ring;
    m_ring = new RingGauge(m_value, 8, m_gradient, Theme::neutral(0.08), m_title, m_ringBox);
    stack->addWidget(m_ring, 0, 0);
    // Ring and number share one grid cell, and a new child widget is stacked on top, so the number
    // must be raised again after each rebuild.
    m_percent->raise();
}

void GaugeCard::setValues(double value, const QString& detail, const QList<double>& history)
{
    m_value = value;
    m_ring->setProgress(value);
    m_percent->setText(ringText(value));
    m_detail->setText(detail);
    m_sparkline->setValues(history);
    // An empty history hides the chart and leaves the side column to the detail text.
    m_sparkline->setVisible(!history.isEmpty());
}

void GaugeCard::setGradient(const Gradient& gradient)
{
    // Callers may pass the gradient on every update; the ring is rebuilt only when it differs. The
    // new ring starts from m_value, so the reading is kept.
    if (gradient == m_gradient)
        return;
    m_gradient = gradient;
    buildRing();
}

} // namespace qv
