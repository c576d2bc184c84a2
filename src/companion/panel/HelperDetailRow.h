#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

class PanelLabel;

// A title at the leading edge and a figure at the trailing edge, at least 8 apart.
class HelperDetailRow : public QWidget {
    Q_OBJECT
public:
    HelperDetailRow(QString title, QString value, QColor valueTone, QWidget* parent = nullptr);

    void setValue(const QString& value, const QColor& tone);
    PanelLabel* titleLabel() const { return m_title; }
    PanelLabel* valueLabel() const { return m_value; }

private:
    PanelLabel* m_title;
    PanelLabel* m_value;
};

} // namespace qv
