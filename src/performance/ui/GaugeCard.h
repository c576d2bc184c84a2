#pragma once

#include "kit/Theme.h"

#include <QList>
#include <QWidget>

namespace qv {

class RingGauge;
class Sparkline;
class ThemedLabel;

// One gauge of the status screen: a titled card with a ring of a fraction, its whole percentage inside, a
// detail line and, when there is a history, a sparkline of it.
class GaugeCard : public QWidget {
    Q_OBJECT
public:
    GaugeCard(QString title, QString symbol, Gradient gradient, QWidget* parent = nullptr);

    void setValues(double value, const QString& detail, const QList<double>& history);
    void setGradient(const Gradient& gradient);

    // "N%" with N the whole percentage truncated toward zero.
    static QString ringText(double value);

    const QString& title() const { return m_title; }
    double value() const { return m_value; }
    const Gradient& gradient() const { return m_gradient; }
    RingGauge* ring() const { return m_ring; }
    ThemedLabel* percentLabel() const { return m_percent; }
    ThemedLabel* detailLabel() const { return m_detail; }
    Sparkline* sparkline() const { return m_sparkline; } // hidden while the history is empty

private:
    void buildRing();

    QString m_title;
    Gradient m_gradient;
    double m_value = 0;
    QWidget* m_ringBox = nullptr;
    RingGauge* m_ring = nullptr;
    ThemedLabel* m_percent = nullptr;
    ThemedLabel* m_detail = nullptr;
    Sparkline* m_sparkline = nullptr;
};

} // namespace qv
