#pragma once

#include <QAbstractButton>
#include <QList>
#include <QWidget>

class QButtonGroup;

namespace qv::kit {

// A row of mutually exclusive segments on a capsule track, the chosen one raised. Keyboard: Left and Right
// (and Home and End) move the choice over the enabled segments while the control has the focus. Each segment
// is a checkable button whose text is its accessible name; the control carries the accessible name given.
class SegmentedControl : public QWidget {
    Q_OBJECT
public:
    SegmentedControl(const QStringList& segments, const QString& accessibleName, QWidget* parent = nullptr);

    int count() const { return int(m_segments.size()); }
    int currentIndex() const { return m_current; }
    // Chooses a segment; nothing for a disabled or unknown one. Announces the change, also when made here.
    void setCurrentIndex(int index);
    void setSegmentEnabled(int index, bool enabled);
    bool isSegmentEnabled(int index) const;
    QAbstractButton* segment(int index) const { return m_segments.value(index); }

    QSize sizeHint() const override;

signals:
    void currentIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // The next enabled segment from `from` in steps of `step`; -1 when there is none.
    int enabledFrom(int from, int step) const;

    QList<QAbstractButton*> m_segments;
    int m_current = 0;
};

} // namespace qv::kit
