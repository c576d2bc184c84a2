#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

// A capsule bar `height` tall and as wide as it is given: the track, then a fill from the tint at 85 % to the
// full tint, never narrower than a round dot.
class HelperProgressBar : public QWidget {
    Q_OBJECT
public:
    HelperProgressBar(double value, QColor tint, int height, QWidget* parent = nullptr);

    void setValue(double value);
    void setTint(const QColor& tint);
    double value() const { return m_value; }
    const QColor& tint() const { return m_tint; }
    // The fill's rectangle at the current size.
    QRectF fillRect() const;

    QSize sizeHint() const override { return QSize(100, m_height); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_value;
    QColor m_tint;
    int m_height;
};

} // namespace qv
