#pragma once

#include "kit/CardBackground.h"
#include "kit/StatusText.h"
#include "kit/Theme.h"
#include "performance/MaintenanceTask.h"

#include <QLabel>
#include <QList>

#include <functional>

namespace qv {

class IconBadge;
class StyledButton;
class Tag;
class ThemedLabel;

// One maintenance task on the maintenance screen: badge, name with its tags, detail, the last result; the run
// button, or the spinner while it runs (with the administrator prompt below for rows that need rights). The
// command is the card's hover help.
class TaskCard : public CardBackground {
    Q_OBJECT
public:
    TaskCard(MaintenanceTask task, std::function<void()> onRun, QWidget* parent = nullptr);

    const MaintenanceTask& task() const { return m_task; }
    // Shows the task's new state (the fixed fields stay as built).
    void setTask(const MaintenanceTask& task);

    // The colour of a state's result text; none for idle and running.
    static std::optional<DynamicColor> resultColor(const MaintenanceTask::State& state);
    // The result line: the state's text, under a Chinese heading when the run succeeded with warnings.
    static QString resultText(const MaintenanceTask::State& state);

    // Typed children, for tests.
    IconBadge* badge() const { return m_badge; }
    ThemedLabel* nameLabel() const { return m_name; }
    ThemedLabel* detailLabel() const { return m_detail; }
    // "需授权" and "注意", those the task has, in that order.
    const QList<Tag*>& tags() const { return m_tags; }
    kit::StatusText* resultText() const { return m_result; }
    QWidget* runningRow() const { return m_running; }
    StyledButton* runButton() const { return m_button; }
    ThemedLabel* promptLabel() const { return m_prompt; }

private:
    void refresh();

    MaintenanceTask m_task;
    std::function<void()> m_onRun;
    IconBadge* m_badge = nullptr;
    ThemedLabel* m_name = nullptr;
    ThemedLabel* m_detail = nullptr;
    QList<Tag*> m_tags;
    kit::StatusText* m_result = nullptr;
    QWidget* m_running = nullptr;
    StyledButton* m_button = nullptr;
    ThemedLabel* m_prompt = nullptr;
};

} // namespace qv
