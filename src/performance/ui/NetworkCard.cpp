/*
 * Shows two speeds side by side over a sparkline. The constructor builds everything once, and
 * setValues then only replaces texts and points, so it can be called for each new sample without
 * touching the layout.
 */
#include "performance/ui/NetworkCard.h"

#include "core/Format.h"
#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Sparkline.h"
#include "performance/ui/StatusParts.h"

#include <cmath>
#include <limits>

namespace qv {

using namespace status;

namespace {

// Hands the value label back through the reference, which lets the constructor fill m_down and
// m_up from the same code. The label starts with the text for zero traffic.
QVBoxLayout* speedColumn(const QString& symbol, const QString& caption, ThemedLabel*& value, QWidget* parent)
{
    auto* col = column(3);
    auto* head = row(4);
    head->addWidget(new SymbolGlyph(symbol, 9, Theme::textTertiary(), parent), 0, Qt::AlignVCenter);
    head->addWidget(label(caption, kit::systemFont(10), Theme::textTertiary(), parent));
    head->addStretch(1);
    col->addLayout(head);
    value = label(NetworkCard::speedText(0), mono(13, QFont::DemiBold), Theme::textPrimary(), parent);
    col->addWidget(value);
    return col;
}

} // namespace

NetworkCard::NetworkCard(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBackground(14, 16, false, this);
    outer->addWidget(card);
    auto* layout = column(10);
    card->setLayout(layout);

    auto* header = row(0);
    header->addWidget(label(localized("网络"), kit::systemFont(11, QFont::Medium), Theme::textSecondary(), card));
    header->addStretch(1);
    header->addWidget(label(localized("实时"), kit::systemFont(9.5), Theme::textTertiary(), card));
    layout->addLayout(header);

    auto* speeds = row(16);
    speeds->addLayout(speedColumn(QStringLiteral("arrow.down"), localized("下载"), m_down, card));
    speeds->addLayout(speedColumn(QStringLiteral("arrow.up"), localized("上传"), m_up, card));
    speeds->addStretch(1);
    layout->addLayout(speeds);

    m_sparkline = new Sparkline({}, Theme::accentGradient(), card);
    m_sparkline->setFixedHeight(40);
    layout->addWidget(m_sparkline);
}

QString NetworkCard::speedText(double bytesPerSecond)
{
    // The fraction dropped; a negative, NaN or out-of-range speed is no traffic worth a figure.
    qint64 whole = 0;
    // NaN and infinity fail the first test and stay 0, as does 0.9; 1536.7 becomes 1536. The limit
    // as a double rounds up to 2^63, so comparing with >= catches every value whose cast would
    // overflow.
    if (std::isfinite(bytesPerSecond) && bytesPerSecond >= 1)
        whole = bytesPerSecond >= double(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                             : qint64(bytesPerSecond);
    return formatBytes(whole) + QStringLiteral("/s");
}

// The history is drawn as given; it is not derived from the two speeds, so the caller must keep
// them in step.
void NetworkCard::setValues(double down, double up, const QList<double>& history)
{
    m_down->setText(speedText(down));
    m_up->setText(speedText(up));
    m_sparkline->setValues(history);
}

} // namespace qv
