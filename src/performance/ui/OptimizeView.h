#pragma once

#include "performance/OptimizeModel.h"

#include <QList>
#include <QWidget>

#include <functional>

class QScrollArea;

namespace qv {

struct CleanConfirmRequest;
class PendingConfirm;
class Preferences;
class ScreenHost;
class TaskCard;

// The maintenance screen: the header and one card per task. Caution tasks always ask before they run, safe ones
// when the confirm-before-clean preference is on; a successful run is announced by a toast, a failed one
// stands in red on its card. The screen owns its model, so a new screen starts with every task idle.
class OptimizeView : public QWidget {
    Q_OBJECT
public:
    OptimizeView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture tasks and history).
    OptimizeView(ScreenHost& host, Preferences& prefs, OptimizeModel* model, QWidget* parent = nullptr);

    OptimizeModel* model() const { return m_model; }

    // A card's run button: asks first when the task's risk or the preference says so, else runs at once.
    void requestRun(const MaintenanceTask& task);
    // Starts the run; its toast follows when it ends in done (or the history's notice when it could not be saved).
    void perform(const MaintenanceTask& task);

    // The confirmation asked before running the task.
    static CleanConfirmRequest confirmation(const MaintenanceTask& task, std::function<void()> action);

    // Typed children, for tests.
    const QList<TaskCard*>& cards() const { return m_cards; }
    TaskCard* card(const QString& id) const;
    PendingConfirm* pendingConfirm() const { return m_pending; }
    QScrollArea* scrollArea() const { return m_scroll; }

signals:
    // A run started here has ended and its toast, if any, was shown.
    void runFinished(const QString& id);

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();

    ScreenHost& m_host;
    Preferences& m_prefs;
    OptimizeModel* m_model;
    PendingConfirm* m_pending = nullptr;
    QScrollArea* m_scroll = nullptr;
    QList<TaskCard*> m_cards;
};

} // namespace qv
