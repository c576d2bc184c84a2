#pragma once

#include <QAbstractButton>

namespace qv {

// A filter chip: a title and a count on a capsule; the selected chip has a green
// count and a green border. Clicking only emits clicked(): the screen decides what is selected.
class CountChip : public QAbstractButton {
    Q_OBJECT
public:
    CountChip(const QString& title, QWidget* parent = nullptr);

    QString title() const { return text(); }
    int count() const { return m_count; }
    void setCount(int count);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_count = 0;
    bool m_selected = false;
};

} // namespace qv
