#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

class PanelLabel;

// A caption over a figure; columns placed side by side share their row's width equally.
class HelperMetricColumn : public QWidget {
    Q_OBJECT
public:
    HelperMetricColumn(QString title, QString value, QColor tone, QWidget* parent = nullptr);

    void setValue(const QString& value, const QColor& tone);
    PanelLabel* titleLabel() const { return m_title; }
    PanelLabel* valueLabel() const { return m_value; }

private:
    PanelLabel* m_title;
    PanelLabel* m_value;
};

} // namespace qv
