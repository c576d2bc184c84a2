#pragma once

#include "companion/panel/HelperAppUsageList.h"
#include "companion/panel/PanelModelPort.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace qv {

class HelperSectionHeader;

// What the details hand back to the panel.
struct PanelDetailActions {
    std::function<void()> emptyTrash;
    std::function<void()> openMain;
    std::function<void()> freeMemory;
    std::function<void()> speedTest;
    HelperAppUsageList::QuitAction quitApp;
};

// The one rounded card of the seven section cards, in section order, hairlines between them. A card's detail
// exists only while that card is the open one; the list never opens or closes a card by itself. A detail fades
// in when its card opens and fades out in 0.16 s when it closes (at once with reduced motion); a leaving detail
// gets no more updates and is gone when its fade ends.
class HelperSectionList : public QWidget {
    Q_OBJECT
public:
    explicit HelperSectionList(PanelDetailActions actions, QWidget* parent = nullptr);

    void setState(const PanelState& state, std::optional<HelperSection> expanded);
    HelperSectionHeader* header(HelperSection section) const;
    // The open card's detail view; none while every card is closed.
    QWidget* detail() const { return m_detail; }
    std::optional<HelperSection> expanded() const { return m_expanded; }
    // Details still fading out after their card closed.
    QList<QWidget*> leavingDetails() const;

signals:
    // A header was clicked, with whether its card was open.
    void toggleRequested(HelperSection section, bool wasExpanded);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* makeDetail(HelperSection section, const PanelState& state);
    void updateDetail(const PanelState& state);
    void fadeIn(QWidget* detail);
    void retire(QWidget* detail);

    PanelDetailActions m_actions;
    QList<HelperSectionHeader*> m_headers;
    QList<QWidget*> m_slots; // one per section: where its detail goes
    std::optional<HelperSection> m_expanded;
    QWidget* m_detail = nullptr;
    QList<QPointer<QWidget>> m_leaving;
};

} // namespace qv
