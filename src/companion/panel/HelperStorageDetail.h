/*
 * Declares the storage detail widget, whose child widgets are created in the constructor and then
 * kept. New data goes in through setDisk, which changes those children in place, and the accessors
 * hand out the same children for inspection.
 */
#pragma once

#include "companion/panel/PanelRules.h"

#include <QWidget>

#include <functional>

namespace qv {

class HelperMetricColumn;
class HelperPillButton;
class HelperProgressBar;
class HelperStatusBadge;
class PanelLabel;

// The storage section opened: the home volume's use, the Trash with its empty button, the drive's health and
// the way to the main program's space map.
class HelperStorageDetail : public QWidget {
    Q_OBJECT
public:
    // The snapshot is needed only to fill the view and is not kept as a member; the two callbacks
    // end up in the empty and open buttons.
    HelperStorageDetail(HelperDiskSnapshot disk, std::function<void()> onEmptyTrash, std::function<void()> onOpenMain,
        QWidget* parent = nullptr);

    void setDisk(const HelperDiskSnapshot& disk);

    // These pointers are never reassigned after construction, so a caller gets the same widget
    // before and after setDisk. The caller does not own them.
    PanelLabel* usageLabel() const { return m_usage; }
    HelperProgressBar* usageBar() const { return m_bar; }
    PanelLabel* trashLine() const { return m_trashLine; }
    HelperPillButton* emptyTrashButton() const { return m_emptyTrash; }
    QWidget* healthBlock() const { return m_health; }
    PanelLabel* noHealthNote() const { return m_noHealth; }
    HelperStatusBadge* healthBadge() const { return m_badge; }
    PanelLabel* lifeLabel() const { return m_life; }
    HelperMetricColumn* temperatureColumn() const { return m_temperature; }
    HelperMetricColumn* usedLifeColumn() const { return m_usedLife; }
    HelperPillButton* openMainButton() const { return m_openMain; }

private:
    PanelLabel* m_usage;
    HelperProgressBar* m_bar;
    PanelLabel* m_trashLine;
    HelperPillButton* m_emptyTrash;
    PanelLabel* m_noHealth;
    QWidget* m_health;
    HelperStatusBadge* m_badge;
    PanelLabel* m_life;
    HelperMetricColumn* m_temperature;
    HelperMetricColumn* m_usedLife;
    HelperMetricColumn* m_spare;
    PanelLabel* m_driveLine;
    HelperPillButton* m_openMain;
};

} // namespace qv
