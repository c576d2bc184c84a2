#pragma once

#include "kit/Theme.h"

#include <QWidget>

// Small painted pieces the file-finder screens share.
namespace qv {

// A 1-point rule across a screen, in the hairline colour.
class ScreenRule : public QWidget {
    Q_OBJECT
public:
    explicit ScreenRule(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A region on a fill (a filter bar), optionally with a hairline over its top edge (a footer bar).
class ScreenSurface : public QWidget {
    Q_OBJECT
public:
    ScreenSurface(bool topLine, DynamicColor fill, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_topLine;
    DynamicColor m_fill;
};

} // namespace qv
