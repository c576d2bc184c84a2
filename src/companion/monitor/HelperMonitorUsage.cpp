// The monitor's application lists: the processes of the process table and the energy reading, narrowed to the
// running applications whose own processes they are.

#include "companion/monitor/HelperMonitorModel.h"

#include <QPointer>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

namespace {

// The candidate counts bound the application lookups of one pass to at most 15 + 15 + 12 = 42
// pids. They exceed the list lengths because some candidates are dropped later, when they turn out
// not to be regular applications or carry ownPrefix.
constexpr qsizetype cpuCandidates = 15;
constexpr qsizetype memoryCandidates = 15;
constexpr qsizetype powerCandidates = 12;
constexpr qsizetype listLength = 5;
constexpr qsizetype powerListLength = 4;
// The comparison with this bound is strict, so an application at exactly 0.05 stays out of the
// power list, as does one without a power reading, which counts as 0.0.
constexpr double smallestPower = 0.05;
const QString ownPrefix = QStringLiteral("com.quillotaver.");

QHash<qint32, double> powerTable(const QList<std::pair<qint32, double>>& pairs)
{
    QHash<qint32, double> table;
    for (const auto& [pid, power] : pairs)
        table.insert(pid, power); // a later pair replaces an earlier one
    return table;
}

} // namespace

// Takes in a finished reading and rebuilds the lists at once. An empty `power` keeps the previous
// power table, while `resolved` replaces the earlier lookups as a whole, so buildAppUsage looks up
// any candidate it lacks.
void HelperMonitorModel::refreshProcesses(
    const QList<HelperProcess>& processes, const QList<std::pair<qint32, double>>& power, const ResolvedApps& resolved)
{
    m_rawProcesses = processes;
    if (!power.isEmpty())
        m_powerByPID = powerTable(power);
    m_resolvedApps = resolved;
    buildAppUsage();
}

// Starts a reading on the pool and returns before it is done; the coroutine below stores the
// result and rebuilds the lists. At most one reading runs at a time, and `force` skips the spacing
// but not that rule.
void HelperMonitorModel::refreshPowerIfNeeded(bool force)
{
    if (!m_started || m_powerInFlight)
        return;
    const QDateTime at = now();
    // The spacing runs from the start of the last reading, not from its end.
    if (!force && m_lastPowerRefresh && m_lastPowerRefresh->msecsTo(at) < powerSpacingMs)
        return;
    m_powerInFlight = true;
    m_lastPowerRefresh = at;
    // The process table is read along with the power only while the model has none; otherwise the
    // worker picks its candidates from a copy of the current one.
    const bool needTable = m_rawProcesses.isEmpty();
    const Readers readers = m_readers;
    const QList<HelperProcess> table = m_rawProcesses;
    const AppLookup lookup = m_appLookup;
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine keeps
    // its parameters in its own frame, whereas captures would die with the temporary lambda at the
    // end of this statement.
    [](QPointer<HelperMonitorModel> self, QThreadPool* pool, Readers readers, bool needTable,
        QList<HelperProcess> table, AppLookup lookup) -> QCoro::Task<> {
        struct Reading {
            QList<HelperProcess> processes;
            QList<std::pair<qint32, double>> power;
            ResolvedApps apps;
        };
        QFuture<Reading> work = QtConcurrent::run(pool, [readers, needTable, table, lookup] {
            Reading r { needTable ? readers.processes() : QList<HelperProcess> {}, readers.power(), {} };
            // Resolving here keeps the lookups on the worker. If no new process table was read, or
            // it came back empty, the copied one serves instead.
            r.apps = resolveApps(lookup, r.processes.isEmpty() ? table : r.processes, powerTable(r.power));
            return r;
        });
        const Reading reading = co_await work;
        // The model may be destroyed while the worker runs; the QPointer is then null and the
        // reading is dropped.
        if (!self)
            co_return;
        self->m_powerInFlight = false;
        // An empty table, here or for the power below, leaves the earlier values in place instead
        // of clearing the lists.
        if (!reading.processes.isEmpty())
            self->m_rawProcesses = reading.processes;
        if (!reading.power.isEmpty())
            self->m_powerByPID = powerTable(reading.power);
        self->m_resolvedApps = reading.apps;
        self->buildAppUsage();
    }(this, m_pool, readers, needTable, table, lookup);
}

// Joins the leading pids by CPU, memory and power into one set, so a process that leads in all
// three is looked up once. The set has no order, and its power pids need not occur in `processes`.
QSet<qint32> HelperMonitorModel::candidatePids(
    const QList<HelperProcess>& processes, const QHash<qint32, double>& powerByPID)
{
    QSet<qint32> candidates;
    const auto topOf = [&](auto key, qsizetype count) {
        // Pointers are sorted instead of records, which leaves `processes` in its own order for
        // the next key.
        QList<const HelperProcess*> sorted;
        for (const HelperProcess& p : processes)
            sorted << &p;
        std::stable_sort(sorted.begin(), sorted.end(), [&](auto* a, auto* b) { return key(*a) > key(*b); });
        for (qsizetype i = 0; i < std::min(count, sorted.size()); ++i)
            candidates.insert(sorted[i]->pid);
    };
    topOf([](const HelperProcess& p) { return p.cpu; }, cpuCandidates);
    topOf([](const HelperProcess& p) { return double(p.memory); }, memoryCandidates);
    QList<std::pair<qint32, double>> powers(powerByPID.keyValueBegin(), powerByPID.keyValueEnd());
    std::stable_sort(powers.begin(), powers.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (qsizetype i = 0; i < std::min(powerCandidates, powers.size()); ++i)
        candidates.insert(powers[i].first);
    return candidates;
}

// Stores whatever `lookup` gives for each candidate, so that buildAppUsage need not ask again for
// these pids. Without a lookup the result is empty.
HelperMonitorModel::ResolvedApps HelperMonitorModel::resolveApps(
    const AppLookup& lookup, const QList<HelperProcess>& processes, const QHash<qint32, double>& powerByPID)
{
    ResolvedApps resolved;
    if (!lookup)
        return resolved;
    for (qint32 pid : candidatePids(processes, powerByPID))
        resolved.insert(pid, lookup(pid));
    return resolved;
}

void HelperMonitorModel::buildAppUsage()
{
    // The first row of a repeated pid wins. The pointers lead into m_rawProcesses, which must not
    // change until the lists are built.
    QHash<qint32, const HelperProcess*> byPid;
    for (const HelperProcess& p : m_rawProcesses) {
        if (!byPid.contains(p.pid))
            byPid.insert(p.pid, &p);
    }

    QList<HelperAppUsage> usage;
    for (qint32 pid : candidatePids(m_rawProcesses, m_powerByPID)) {
        // A pid known only from the power table has no process row and is skipped.
        const HelperProcess* process = byPid.value(pid);
        if (!process)
            continue;
        // Looked up on the worker that read the table when it could; here only for what it did not see.
        std::optional<platform::RunningApps::RunningApplication> app;
        if (const auto known = m_resolvedApps.constFind(pid); known != m_resolvedApps.cend())
            app = *known;
        else if (m_appLookup)
            app = m_appLookup(pid);
        if (!app || !app->regular || app->identifier.startsWith(ownPrefix))
            continue;
        usage.append({ pid, app->name.isEmpty() ? process->name : app->name, process->cpu, process->memory,
            m_powerByPID.value(pid, 0.0), app->startTime });
    }

    // Filters before it cuts, so the length counts only entries that pass `keep`. Entries with
    // equal keys keep the order of `usage`, which comes from a set and is therefore not fixed.
    const auto sortedBy = [&](auto key, qsizetype length, auto keep) {
        QList<HelperAppUsage> out;
        for (const HelperAppUsage& u : usage) {
            if (keep(u))
                out << u;
        }
        std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
        if (out.size() > length)
            out.resize(length);
        return out;
    };
    const auto all = [](const HelperAppUsage&) { return true; };
    m_appsByCPU = sortedBy([](const HelperAppUsage& u) { return u.cpu; }, listLength, all);
    m_appsByMemory = sortedBy([](const HelperAppUsage& u) { return double(u.memory); }, listLength, all);
    m_appsByPower = sortedBy([](const HelperAppUsage& u) { return u.power; }, powerListLength,
        [](const HelperAppUsage& u) { return u.power > smallestPower; });
    // Emitted after every rebuild, even when the three lists come out the same.
    emit appsChanged();
}

} // namespace qv
