#pragma once

#include "companion/panel/PanelRules.h"

#include <QAbstractButton>
#include <QVariantAnimation>
#include <QWidget>

class QVBoxLayout;

namespace qv {

class PanelLabel;
class PanelSymbol;

// The score in a ring tinted by its tier: the arc starts at the top and runs clockwise to score / 100.
class HelperHealthRing : public QWidget {
    Q_OBJECT
public:
    explicit HelperHealthRing(QWidget* parent = nullptr);
    void setHealth(int score, const QColor& tint);
    int score() const { return m_score; }
    const QColor& tint() const { return m_tint; }
    // The arc's span in degrees, clockwise from the top; 0 draws only the track.
    qreal arcDegrees() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_score = 100;
    QColor m_tint;
};

// The health card: a summary row (ring, tier, summary line, chevron) that opens and closes the factor list. The
// list unrolls from under the summary and rolls back up in 0.18 s, with the chevron's turn; with reduced motion
// both show their end state at once.
class HelperHealthCard : public QWidget {
    Q_OBJECT
public:
    explicit HelperHealthCard(QWidget* parent = nullptr);

    void setHealth(const HelperHealth& health, bool expanded);
    QAbstractButton* summaryButton() const { return m_button; }
    HelperHealthRing* ring() const { return m_ring; }
    PanelLabel* tierLabel() const { return m_tier; }
    PanelLabel* summaryLabel() const { return m_summary; }
    PanelSymbol* chevron() const { return m_chevron; }
    QWidget* factorList() const { return m_factors; }
    // How much of the factor list shows: 0 rolled up (hidden once it got there) ... 1 all of it.
    qreal factorReveal() const { return m_reveal; }
    // One row per factor, in order (each with its dot's colour as property "tone").
    QList<QWidget*> factorRows() const { return m_rows; }

signals:
    void toggleRequested();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QAbstractButton* m_button;
    HelperHealthRing* m_ring;
    PanelLabel* m_tier;
    PanelLabel* m_summary;
    PanelSymbol* m_chevron;
    QWidget* m_factors;
    QVBoxLayout* m_factorLayout;
    QList<QWidget*> m_rows;
    QList<HelperHealthFactor> m_shownFactors;
    bool m_expanded = false;
    QVariantAnimation m_turn;
    qreal m_reveal = 0;
    QVariantAnimation m_unroll;
    void setReveal(qreal reveal);
    void showFactors(bool expanded);
};

} // namespace qv
