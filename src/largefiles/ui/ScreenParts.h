#pragma once

#include "kit/Theme.h"

#include <QTimer>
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

// The small indeterminate spinner of a progress block; still under reduce motion.
class ScreenSpinner : public QWidget {
    Q_OBJECT
public:
    explicit ScreenSpinner(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

} // namespace qv
