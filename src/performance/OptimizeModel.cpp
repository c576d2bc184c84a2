/*
 * Builds the list of maintenance commands this machine can run and takes a task from idle through
 * running to done or failed. run() finds the task by id, marks it running, awaits the plain or the
 * administrator runner, turns the result into a state with outcome() and hands the record from
 * activityFor() to the history. State changes go through setState(), which signals the views. The
 * coroutine may outlive the model, so after its first wait it relies on its own copies and a
 * guarded pointer.
 */
#include "performance/OptimizeModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <algorithm>

namespace qv {

namespace {

bool executableFile(const QString& path)
{
    // Folders usually carry the execute bit too, so isFile() is needed to refuse them.
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// What a row needs: an absolute path must exist as an executable file or a folder; a bare name must be an
// executable file in one of the folders (the test tools folder first, as the tool map has it).
bool present(const QString& need, const QStringList& folders)
{
    if (need.startsWith(QLatin1Char('/'))) {
        const QFileInfo info(need);
        return info.isDir() || executableFile(need);
    }
    // A relative path such as "bin/tool" is refused; only bare names go on to the folder search.
    if (need.isEmpty() || need.contains(QLatin1Char('/')))
        return false;
    const QString fakes = qEnvironmentVariable("QUILLOTAVER_TOOLS_DIR");
    if (!fakes.isEmpty() && executableFile(QDir(fakes).filePath(need)))
        return true;
    for (const QString& folder : folders) {
        if (executableFile(QDir(folder).filePath(need)))
            return true;
    }
    return false;
}

} // namespace

QList<MaintenanceTask> OptimizeModel::defaultTasks()
{
    const platform::Profile& profile = platform::Profile::current();
    QHash<QString, bool> found;
    const auto available = [&](const QString& need) {
        auto it = found.constFind(need);
        if (it == found.constEnd())
            it = found.insert(need, present(need, profile.maintenanceToolFolders));
        return it.value();
    };
    QList<MaintenanceTask> tasks;
    for (const platform::Profile::MaintenanceRow& row : profile.maintenanceTasks) {
        // all_of stops at the first missing requirement, and a row without requirements is always
        // listed.
        if (!std::all_of(row.requirements.begin(), row.requirements.end(), available))
            continue;
        MaintenanceTask task;
        task.id = row.id;
        task.name = localized(row.name);
        task.detail = localized(row.detail);
        task.icon = row.icon;
        task.command = row.command;
        task.requiresAdmin = row.requiresAdmin;
        // A rating the table does not know asks every time.
        task.risk = riskFromString(row.risk).value_or(Risk::caution);
        tasks.append(task);
    }
    return tasks;
}

OptimizeModel::OptimizeModel(HistoryStore* history, QObject* parent)
    : OptimizeModel(defaultTasks(), history, parent)
{ }

OptimizeModel::OptimizeModel(QList<MaintenanceTask> tasks, HistoryStore* history, QObject* parent)
    : QObject(parent)
    , m_tasks(std::move(tasks))
    , m_history(history ? history : &HistoryStore::shared())
{ }

// The pointer leads into m_tasks, so don't keep it across a run: if a copy of the list is held
// elsewhere, the next state change detaches m_tasks and the pointer no longer follows it. With
// duplicate ids the first match wins, as in run().
const MaintenanceTask* OptimizeModel::task(const QString& id) const
{
    for (const MaintenanceTask& t : m_tasks) {
        if (t.id == id)
            return &t;
    }
    return nullptr;
}

QString OptimizeModel::adminPrompt(const MaintenanceTask& task)
{
    return fill(localized("Quillotaver 需要管理员权限来执行「{0}」。"), { task.name });
}

QString OptimizeModel::lastCharacters(const QString& text, int count)
{
    // size() counts UTF-16 units, of which there are never fewer than clusters, so a text this
    // short needs no boundary search.
    if (text.size() <= count)
        return text;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.toEnd();
    qsizetype start = text.size();
    // Steps back one cluster per round: for "abcde" and a count of 3, start goes 5, 4, 3, 2 and
    // "cde" remains. Reaching position 0 means the text has no more than count clusters, so it is
    // returned whole.
    for (int n = 0; n < count; ++n) {
        const qsizetype previous = clusters.toPreviousBoundary();
        if (previous <= 0)
            return text;
        start = previous;
    }
    return text.mid(start);
}

bool OptimizeModel::isWarningLine(const QString& line)
{
    // Trimming lets indented lines match. "W:" must be in capitals, while "warning" may be in any
    // case; "no warnings" does not match, as it neither starts with the word nor has the colon.
    const QString t = line.trimmed();
    return t.startsWith(QLatin1String("W:")) || t.startsWith(QLatin1String("warning"), Qt::CaseInsensitive)
        || t.contains(QLatin1String("warning:"), Qt::CaseInsensitive) || t.startsWith(QStringLiteral("警告"));
}

MaintenanceTask::State OptimizeModel::outcome(const Shell::Result& result)
{
    const QString output = result.output.trimmed();
    // The exit status is checked before the text, so a failed tool stays failed whatever it
    // printed, and its warnings are not looked for.
    if (result.status != 0) {
        if (output.isEmpty())
            return MaintenanceTask::State::failed(
                fill(localized("执行失败（退出码 {0}）"), { QString::number(result.status) }));
        return MaintenanceTask::State::failed(lastCharacters(output, resultCharacters));
    }
    if (output.isEmpty())
        return MaintenanceTask::State::done(localized("已完成"));
    const QStringList lines = output.split(QLatin1Char('\n'));
    // The whole output is searched before it is cut, so a warning that falls outside the kept tail
    // still sets the flag.
    if (std::any_of(lines.cbegin(), lines.cend(), isWarningLine))
        return MaintenanceTask::State::doneWithWarnings(lastCharacters(output, resultCharacters));
    return MaintenanceTask::State::done(lastCharacters(output, resultCharacters));
}

ActivityRecord OptimizeModel::activityFor(
    const MaintenanceTask& task, const MaintenanceTask::State& state, qint64 elapsedMs)
{
    ActivityRecord record;
    record.id = QUuid::createUuid();
    record.date = QDateTime::currentDateTimeUtc();
    record.kind = ActivityRecord::Kind::optimize;
    record.title = task.name;
    if (state.kind == MaintenanceTask::State::Kind::failed) {
        record.detail = fill(localized("系统维护任务执行失败：{0}"), { state.text });
    } else {
        // Whole seconds, rounded: 1600 ms reads "2" and 400 ms reads "0". Only a finished run
        // shows its time; a failed one shows its text instead.
        const QString seconds = QString::asprintf("%.0f", double(elapsedMs) / 1000.0);
        record.detail = fill(state.warnings ? localized("系统维护任务执行成功，但有警告（耗时 {0} 秒）")
                                            : localized("系统维护任务执行成功（耗时 {0} 秒）"),
            { seconds });
    }
    record.freed = 0;
    record.itemCount = 1;
    return record;
}

// The task is taken by value because a reference could dangle once the coroutine is suspended.
// Only its id is used; the command that runs comes from the model's own list.
QCoro::Task<QString> OptimizeModel::run(MaintenanceTask given)
{
    int index = -1;
    for (int i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i].id == given.id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        co_return QString();
    // A copy, not a reference into the list, because it is needed for the record after the wait,
    // when the model may be gone.
    const MaintenanceTask task = m_tasks[index];
    QPointer<OptimizeModel> self(this);
    // Read out now for the same reason: m_history can't be reached through a deleted model.
    HistoryStore* history = m_history;
    setState(index, MaintenanceTask::State::running());
    QElapsedTimer clock;
    clock.start();

    const ToolCommand shell = toolCommand(QStringLiteral("zsh"), { QStringLiteral("-c"), task.command });
    // Only the chosen runner is called. The time limit goes to the plain one alone.
    QCoro::Task<Shell::Result> running = task.requiresAdmin ? Shell::runAdmin(task.command, adminPrompt(task))
                                                            : Shell::run(shell.program, shell.arguments, m_timeLimit);
    const Shell::Result result = co_await std::move(running);

    const MaintenanceTask::State state = outcome(result);
    // The list's length and order never change, so the position found before the run still holds.
    if (self)
        self->setState(index, state);
    QCoro::Task<QString> recording = history->recordForToast(activityFor(task, state, clock.elapsed()));
    co_return co_await std::move(recording);
}

void OptimizeModel::setState(int index, MaintenanceTask::State state)
{
    // An unchanged state sends no signals.
    if (m_tasks[index].state == state)
        return;
    // The new state is stored before the signals go out, so slots that read the list see it.
    m_tasks[index].state = std::move(state);
    emit taskChanged(index);
    emit tasksChanged();
}

} // namespace qv
