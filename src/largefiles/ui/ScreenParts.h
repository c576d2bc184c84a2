#pragma once

#include "kit/Theme.h"

#include <QWidget>

// Small pieces the file-finder screens share; the rule and the footer bar are the kit's (kit/ScreenFrame.h).
namespace qv {

class MeterBar;

// A region on a fill (the filter bar).
class ScreenSurface : public QWidget {
    Q_OBJECT
public:
    ScreenSurface(DynamicColor fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DynamicColor m_fill;
};

// The page of a running scan, centred, spacing 14: a spinner, the phase (12 points) and a 240-point meter
// labelled "进度", which `meter` receives.
QWidget* scanProgressPage(const QString& phase, MeterBar*& meter, QWidget* parent);

} // namespace qv
