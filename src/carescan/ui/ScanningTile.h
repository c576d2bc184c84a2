#pragma once

#include "carescan/ui/CareTile.h"

#include <QVariantAnimation>

namespace qv {

// The tile of the stage that runs: its headline, the check-up's percentage and bar.
class ScanningTile : public CareTile {
    Q_OBJECT

public:
    ScanningTile(const TileSpec& spec, double progress, QString headline, QWidget* parent = nullptr);
    // "{0}% · 正在深度检查，可随时停止" with the whole percentage, cut towards zero.
    static QString percentText(double progress);
    // The fill of a bar `barWidth` wide: the limited share, at least 4 points.
    static qreal fillWidth(double progress, qreal barWidth);
    static constexpr qreal kBarWidth = 190;

    // A new progress: the text at once, the bar's fill eased out over 0.3 s (at once under reduced motion).
    void setState(double progress, QString headline);
    double progress() const { return m_progress; }
    // The fill painted now, on its way to fillWidth(progress()).
    qreal shownFill() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    QString m_headline;
    qreal m_fill;
    QVariantAnimation m_fillAnimation;
};

} // namespace qv
