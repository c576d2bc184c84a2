#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

namespace qv {

// A history line chart scaled from 0 to its largest value, with a tinted area under the line; fewer than two
// values or only zeros show a placeholder capsule. The caller fixes its height.
class HelperSparkline : public QWidget {
    Q_OBJECT
public:
    HelperSparkline(QList<double> values, QColor tint, int height, QWidget* parent = nullptr);

    void setValues(const QList<double>& values);
    void setTint(const QColor& tint);
    const QList<double>& values() const { return m_values; }
    const QColor& tint() const { return m_tint; }
    bool showsPlaceholder() const;

    QSize sizeHint() const override { return QSize(120, height()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<double> m_values;
    QColor m_tint;
};

} // namespace qv
