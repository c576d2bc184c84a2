#pragma once

#include "kit/Theme.h"

#include <QWidget>

// The filter bar's ground; the rest of the finder frame is the kit's (kit/FinderFrame.h).
namespace qv {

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

} // namespace qv
