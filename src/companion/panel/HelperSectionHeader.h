#pragma once

#include "companion/panel/PanelRules.h"

#include <QAbstractButton>
#include <QVariantAnimation>

namespace qv {

// The header row of one section card, and the button that opens and closes it: the tinted tile, the title over
// a one-line summary cut in the middle, the value when there is one, and a chevron that points up while open.
class HelperSectionHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit HelperSectionHeader(QWidget* parent = nullptr);

    void setInputs(const PanelRules::SectionHeaderInputs& inputs, bool expanded);
    const PanelRules::SectionHeaderInputs& inputs() const { return m_inputs; }
    bool isExpanded() const { return m_expanded; }
    // Degrees the chevron is turned: 180 while open.
    qreal chevronRotation() const { return m_expanded ? 180 : 0; }
    // The summary as drawn at the current width.
    QString shownSummary() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Geometry {
        QRectF tile, title, summary, value, chevron;
    };
    Geometry geometry() const;

    PanelRules::SectionHeaderInputs m_inputs;
    bool m_expanded = false;
    qreal m_openness = 0; // 0 closed ... 1 open, animated: the chevron's turn and the highlight follow it
    QVariantAnimation m_turn;
};

} // namespace qv
