#pragma once

#include "core/ActivityRecord.h"
#include "core/Shell.h"
#include "performance/MaintenanceTask.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

namespace qv {

class HistoryStore;

// The maintenance screen's model: the fixed task list and each task's state, in memory only. A run sets its task
// running, awaits the plain runner (the profile's "zsh" with "-c", 300 s) or the administrator runner, decides
// by the exit status alone, keeps the output's tail as the result text and writes one activity record. Lives
// on the GUI thread; the processes run on the runner's threads. Runs of different tasks may overlap; a second
// run of a running task is not refused (the screen hides its button).
class OptimizeModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<qv::MaintenanceTask> tasks READ tasks NOTIFY tasksChanged)
public:
    static constexpr double plainTimeoutSeconds = 300;
    static constexpr int resultCharacters = 400;

    // The profile's maintenance rows whose programs exist, in table order, all idle. Each program is looked
    // for once per call.
    static QList<MaintenanceTask> defaultTasks();

    // Over the default tasks; records go to `history`, the shared store when none is given.
    explicit OptimizeModel(HistoryStore* history = nullptr, QObject* parent = nullptr);
    // Over a given list (tests, fixtures).
    OptimizeModel(QList<MaintenanceTask> tasks, HistoryStore* history, QObject* parent = nullptr);

    const QList<MaintenanceTask>& tasks() const { return m_tasks; }
    // The plain rows' time limit in seconds; plainTimeoutSeconds unless a test sets a shorter one.
    double timeLimit() const { return m_timeLimit; }
    void setTimeLimit(double seconds) { m_timeLimit = seconds; }
    // The task with that id, or none.
    const MaintenanceTask* task(const QString& id) const;

    // Runs the listed task with the given task's id; finishes once its state and the history are updated. A task
    // not in the list changes nothing. Gives back the history's notice ("无法保存活动记录：{0}"), empty when the
    // record was saved or nothing ran. The record is still written when the model is gone meanwhile.
    QCoro::Task<QString> run(MaintenanceTask task);

    // "Quillotaver 需要管理员权限来执行「{0}」。" filled with the task's name.
    static QString adminPrompt(const MaintenanceTask& task);
    // The state a run ends in, from the runner's result: a success whose output has a warning line is done
    // with warnings.
    static MaintenanceTask::State outcome(const Shell::Result& result);
    // A tool's warning line: "W: …" (apt), "warning…", "…warning: …", "警告…".
    static bool isWarningLine(const QString& line);
    // The activity written for a run that ended in `state` after `elapsedMs`.
    static ActivityRecord activityFor(
        const MaintenanceTask& task, const MaintenanceTask::State& state, qint64 elapsedMs);
    // The last `count` user-perceived characters (grapheme clusters) of the text; all of it when shorter.
    static QString lastCharacters(const QString& text, int count);

signals:
    void tasksChanged();
    // One task's state changed, at that position of the list.
    void taskChanged(int index);

private:
    void setState(int index, MaintenanceTask::State state);

    QList<MaintenanceTask> m_tasks;
    HistoryStore* m_history;
    double m_timeLimit = plainTimeoutSeconds;
};

} // namespace qv
