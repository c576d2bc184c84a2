#pragma once

#include <QList>
#include <QWidget>

namespace qv {

class Sparkline;
class ThemedLabel;

// The network card of the status screen: download and upload speed and a sparkline of the combined traffic.
class NetworkCard : public QWidget {
    Q_OBJECT
public:
    explicit NetworkCard(QWidget* parent = nullptr);

    void setValues(double down, double up, const QList<double>& history);

    // The whole bytes per second as a byte count with "/s"; below 1 as 0.
    static QString speedText(double bytesPerSecond);

    ThemedLabel* downLabel() const { return m_down; }
    ThemedLabel* upLabel() const { return m_up; }
    Sparkline* sparkline() const { return m_sparkline; }

private:
    ThemedLabel* m_down = nullptr;
    ThemedLabel* m_up = nullptr;
    Sparkline* m_sparkline = nullptr;
};

} // namespace qv
