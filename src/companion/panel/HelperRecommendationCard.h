#pragma once

#include "companion/panel/PanelRules.h"

#include <QAbstractButton>
#include <QWidget>

namespace qv {

class PanelLabel;
class PanelSymbol;

// The card of the first recommendation: its symbol, title, detail, the action link when it has both a title
// and an action, and the dismiss cross (a whole 18 x 18 square takes the press).
class HelperRecommendationCard : public QWidget {
    Q_OBJECT
public:
    explicit HelperRecommendationCard(QWidget* parent = nullptr);

    void setRecommendation(const HelperRecommendation& recommendation);
    const HelperRecommendation& recommendation() const { return m_recommendation; }
    PanelLabel* titleLabel() const { return m_title; }
    PanelLabel* detailLabel() const { return m_detail; }
    QAbstractButton* actionLink() const { return m_action; }
    QAbstractButton* dismissButton() const { return m_dismiss; }

signals:
    void actionRequested(HelperRecommendation::Action action);
    void dismissRequested(const QString& id);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    HelperRecommendation m_recommendation;
    PanelSymbol* m_symbol;
    PanelLabel* m_title;
    PanelLabel* m_detail;
    QAbstractButton* m_action;
    QAbstractButton* m_dismiss;
};

} // namespace qv
