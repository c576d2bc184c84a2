#pragma once

#include "kit/Theme.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;

// The frame pieces a scanning screen is built from below its header (kit/ScreenHeader.h): the 1-point rule
// under the header, the progress panel of a running scan and the footer bar with its hairline.
namespace qv {

class MeterBar;
class ThemedLabel;

namespace kit {

// A 1-point rule across the screen in the neutral colour at 0.1.
class Divider : public QWidget {
    Q_OBJECT
public:
    explicit Divider(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The footer row: contents 26 points in from the sides and 12 from top and bottom, spacing 12, with a
// 1-point hairline laid over its top edge.
class FooterBar : public QWidget {
    Q_OBJECT
public:
    explicit FooterBar(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QHBoxLayout* m_row;
};

// Centred in all the space it gets, spacing 14: a small spinner, the phase (12 points), a meter labelled "进度"
// (260 points wide unless said) and, unless empty, a note (10.5 points).
class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    ProgressPanel(const QString& note, QWidget* parent = nullptr, int meterWidth = 260);
    void setPhase(const QString& phase);
    void setValue(double value);
    QLabel* phaseLabel() const;
    MeterBar* meter() const { return m_meter; }

private:
    ThemedLabel* m_phase;
    MeterBar* m_meter;
};

} // namespace kit
} // namespace qv
