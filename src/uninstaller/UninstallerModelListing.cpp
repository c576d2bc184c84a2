/*
 * Loads the installed applications, then their removal plans, then their sizes, and answers which
 * of them are shown and in what order. load() scans and sorts on the I/O pool, publishes the list
 * at once, stores the plans when they are ready and finally runs measureSizes(). Pool work gets
 * copies, and the model's members are changed only back on the GUI thread. Since applications may
 * be removed during any await, positions are looked up again by path afterwards.
 */
#include "uninstaller/UninstallerModel.h"

#include "core/ParallelFor.h"
#include "core/TaskPool.h"

#include <QCollator>
#include <QFutureInterface>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

// A name taken apart for the natural order: locale-aware and case-insensitive, with runs of digits compared by
// their value ("App 9" before "App 10") whatever collation the host's locale offers. The text runs carry the
// collator's sort keys, so a comparison is byte work.
struct NaturalKey {
    struct Run {
        bool digits = false;
        QString number; // a run of digits without its leading zeros
        std::optional<QCollatorSortKey> key; // the run as the collation sees it
    };
    std::vector<Run> runs;

    NaturalKey(const QString& name, const QCollator& collator)
    {
        qsizetype i = 0;
        while (i < name.size()) {
            const bool digits = name[i].isDigit();
            qsizetype end = i;
            // Extends the run while the character kind stays the same: "App 10" becomes "App " and
            // "10".
            while (end < name.size() && name[end].isDigit() == digits)
                ++end;
            Run run;
            run.digits = digits;
            if (digits) {
                QStringView n = QStringView(name).sliced(i, end - i);
                // Stops at the last character, so "007" becomes "7" and "000" becomes "0", never
                // an empty number.
                while (n.size() > 1 && n.front() == u'0')
                    n = n.sliced(1);
                run.number = n.toString();
            }
            // Digit runs get a key as well, because the other name may have text at the same
            // position.
            run.key = collator.sortKey(name.sliced(i, end - i).toCaseFolded());
            runs.push_back(std::move(run));
            i = end;
        }
    }

    int compare(const NaturalKey& other) const
    {
        const size_t n = std::min(runs.size(), other.runs.size());
        for (size_t k = 0; k < n; ++k) {
            const Run& a = runs[k];
            const Run& b = other.runs[k];
            // Without leading zeros the longer number is the larger one, so 9 comes before 10 by
            // length alone; equal lengths compare digit by digit. Nothing is converted to an
            // integer, so long numbers cannot overflow. "App 07" and "App 7" come out equal.
            const int c = a.digits && b.digits
                ? (a.number.size() != b.number.size() ? (a.number.size() < b.number.size() ? -1 : 1)
                                                      : a.number.compare(b.number))
                : a.key->compare(*b.key);
            if (c != 0)
                return c;
        }
        // All common runs are equal here, so the name with runs left over comes second: "Disk"
        // against "Disk2" gives 0 - 1 = -1.
        return int(runs.size() > n) - int(other.runs.size() > n);
    }
};

// The applications' indexes in the order by name; stable, so equal names keep the list's order.
std::vector<int> nameOrderOf(const AppList& apps)
{
    const QCollator collator;
    // Built once per application, because the sort compares each name many times.
    std::vector<NaturalKey> keys;
    keys.reserve(size_t(apps.size()));
    for (const InstalledApp& app : apps)
        keys.emplace_back(app.name, collator);
    std::vector<int> order(size_t(apps.size()));
    for (int i = 0; i < int(order.size()); ++i)
        order[size_t(i)] = i;
    std::stable_sort(
        order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)].compare(keys[size_t(b)]) < 0; });
    return order;
}

} // namespace

// ---- Application list

UninstallerModel::Listing UninstallerModel::Listing::of(AppList apps)
{
    Listing out;
    out.nameOrder = nameOrderOf(apps);
    out.indexOf.reserve(size_t(apps.size()));
    QStringList lowered;
    lowered.reserve(apps.size());
    QHash<QString, int> counts;
    counts.reserve(apps.size());
    for (int i = 0; i < int(apps.size()); ++i) {
        out.indexOf.emplace(apps.at(i).url.native(), i);
        // Stores the lowered name and counts it in one step. "Notes" and "notes" both count under
        // "notes", which reaches 2, so both are marked below as sharing a name.
        ++counts[lowered.emplace_back(apps.at(i).name.toLower())];
    }
    out.sharesName.resize(size_t(apps.size()));
    for (int i = 0; i < int(apps.size()); ++i)
        out.sharesName[size_t(i)] = counts.value(lowered.at(i)) > 1;
    // Moved last, since everything above still reads the list.
    out.apps = std::move(apps);
    return out;
}

QCoro::Task<> UninstallerModel::load()
{
    // A filled list is not loaded again; after an empty scan another call tries anew.
    if (!m_apps.isEmpty())
        co_return;
    setLoading(true);
    const Services services = m_services;
    if (services.prepare) {
        QFuture<void> preparing = QtConcurrent::run(ioPool(), services.prepare);
        Q_UNUSED(preparing); // planning waits for it by itself
    }
    // Results come back by pointer: awaiting a future copies its result, and these are large.
    QFuture<std::shared_ptr<Listing>> scanning = QtConcurrent::run(
        ioPool(), [services] { return std::make_shared<Listing>(Listing::of(services.scanInstalled())); });
    QPointer<UninstallerModel> self(this);
    const std::shared_ptr<Listing> scanned = co_await scanning;
    if (!self)
        co_return;
    if (scanned->apps.isEmpty()) {
        setLoading(false);
        co_return;
    }
    // The list is shown now; until its plans are in, every application counts as read-only.
    m_plansIn = QFutureInterface<void>();
    m_plansIn.reportStarted();
    setPlanning(true);
    setApps(std::move(*scanned));
    setLoading(false);

    using Planned = std::vector<std::pair<Path, RemovalPlan>>;
    // The result has one slot per application and each step writes only its own, so the parallel
    // loop needs no lock.
    QFuture<std::shared_ptr<Planned>> planning = QtConcurrent::run(ioPool(), [services, apps = m_apps] {
        auto plans = std::make_shared<Planned>(size_t(apps.size()));
        parallelFor(int(apps.size()), [&](int i) {
            (*plans)[size_t(i)] = { apps.at(i).url, services.plan(apps.at(i), apps) };
        });
        return plans;
    });
    const std::shared_ptr<Planned> plans = co_await planning;
    if (!self)
        co_return;
    for (auto& [url, plan] : *plans)
        if (indexOf(url) >= 0) // one removed meanwhile keeps no plan
            m_plans.emplace(url, std::move(plan));
    // The plans must be stored before this point: finishing the future resumes any select() that
    // waits, and it reads its plan right away.
    setPlanning(false);
    m_plansIn.reportFinished();
    QCoro::Task<> sizing = measureSizes();
    co_await std::move(sizing);
}

QCoro::Task<> UninstallerModel::measureSizes()
{
    if (m_apps.isEmpty())
        co_return;
    // Shared by all walkers. The counters are plain integers because only code on the GUI thread
    // touches them, never the walks on the pool.
    struct Run {
        std::vector<Path> snapshot; // paths, not records: the model's list stays unshared, so a size lands in place
        qsizetype next = 0;
        qsizetype done = 0;
        int walkers = 0;
        int walkersDone = 0;
        QFutureInterface<void> finished;
    };
    auto run = std::make_shared<Run>();
    run->snapshot.reserve(size_t(m_apps.size()));
    for (const InstalledApp& app : std::as_const(m_apps))
        run->snapshot.push_back(app.url);
    run->finished.reportStarted();
    const qsizetype total = qsizetype(run->snapshot.size());
    const Services services = m_services;
    QPointer<UninstallerModel> self(this);

    // Six walkers take the applications in snapshot order, so at most six walks run and they start in order.
    // Each awaits its walk on the GUI thread and applies it before taking the next.
    auto walker = [](std::shared_ptr<Run> run, qsizetype total, Services services,
                      QPointer<UninstallerModel> self) -> QCoro::Task<> {
        while (self && run->next < total) {
            // The position is claimed before the walker suspends, so no two walkers can take the
            // same application.
            const int taken = self->indexOf(run->snapshot[size_t(run->next++)]);
            if (taken < 0) { // removed meanwhile
                // Counted as done although nothing was measured; otherwise the progress would fall
                // short of the total.
                ++run->done;
                continue;
            }
            const InstalledApp app = std::as_const(self->m_apps).at(taken);
            const RemovalPlan plan = self->planFor(app);
            QFuture<qint64> walking
                = QtConcurrent::run(ioPool(), [services, app, plan] { return services.measure(app, plan); });
            const qint64 bytes = co_await walking;
            ++run->done;
            if (!self)
                break;
            // Looked up again, since a removal during the walk may have shifted the list or taken
            // this application out. The signal is sent only when the size really changed.
            if (const int index = self->indexOf(app.url); index >= 0 && self->m_apps.at(index).size != bytes) {
                self->m_apps[index].size = bytes;
                emit self->appSizeChanged(index);
            }
            // With 3 of 12 applications done this reports 0.25.
            self->setSizingProgress(double(run->done) / double(total));
        }
        // Reached also when the model is gone, so the future always finishes and its awaiter is
        // not left hanging.
        if (++run->walkersDone == run->walkers) {
            if (self)
                self->setSizingProgress(1.0);
            run->finished.reportFinished();
        }
    };
    // Set before the first walker starts: a walker runs at once and may end before the next one is
    // started, and the test for the last one needs the full number. Fewer applications than the
    // limit get one walker each.
    run->walkers = int(std::min<qsizetype>(maxSizeWalks, total));
    for (int i = 0; i < run->walkers; ++i)
        walker(run, total, services, self); // each runs on by itself; the last one to end finishes the run
    QFuture<void> all = run->finished.future();
    co_await all;
}

AppList UninstallerModel::visibleApps() const
{
    AppList out;
    for (int i : visibleIndexes())
        out.append(m_apps[i]);
    return out;
}

std::vector<int> UninstallerModel::visibleIndexes() const
{
    const QDateTime cutoff = now().addSecs(-unusedAfterSeconds);
    const auto shown = [&](const InstalledApp& app) {
        if (m_unusedOnly) {
            // The best date at hand decides: last use, then installation, then modification. An
            // application with no date is not called unused, nor is one dated exactly at the
            // cutoff.
            const std::optional<QDateTime> reference = app.lastUsed ? app.lastUsed
                : app.installed                                     ? app.installed
                                                                    : app.modified;
            if (!reference || !(*reference < cutoff))
                return false;
        }
        // An empty query matches every application; otherwise a hit in the name or the bundle ID
        // is enough.
        return m_query.isEmpty() || app.name.contains(m_query, Qt::CaseInsensitive)
            || app.bundleID.contains(m_query, Qt::CaseInsensitive);
    };
    std::vector<int> out;
    // The name order was worked out by Listing::of(), so filtering it is enough and no sort runs
    // here.
    if (m_sort == SortMode::name) {
        for (int i : m_nameOrder)
            if (shown(m_apps[i]))
                out.push_back(i);
        return out;
    }
    for (int i = 0; i < int(m_apps.size()); ++i)
        if (shown(m_apps[i]))
            out.push_back(i);
    if (m_sort == SortMode::size) {
        // Largest first; equal sizes keep the order of the list.
        std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return m_apps[a].size > m_apps[b].size; });
        return out;
    }
    // The remaining mode puts the newest first, by installation or else modification date.
    // Applications without either get the lowest possible key and end up last.
    const auto key = [&](int i) {
        const auto d = m_apps[i].installed ? m_apps[i].installed : m_apps[i].modified;
        return d ? d->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return key(a) > key(b); });
    return out;
}

int UninstallerModel::indexOf(const Path& path) const
{
    // Returns -1 for a path that is not listed; callers test for it before using the index.
    const auto it = m_indexOf.find(path.native());
    return it == m_indexOf.end() ? -1 : it->second;
}

void UninstallerModel::selectAllVisible()
{
    // Adds to the existing selection, so applications ticked earlier stay ticked even when the
    // filter now hides them.
    PathSet selection = m_batchSelection;
    for (const InstalledApp& app : visibleApps())
        if (!isReadOnly(app))
            selection.insert(app.url);
    setBatchSelection(std::move(selection));
}

RemovalPlan UninstallerModel::planFor(const InstalledApp& app) const
{
    // Falls back to an empty plan for an application that has none, which is the case for all of
    // them until load() has stored the plans.
    const auto it = m_plans.find(app.url);
    return it == m_plans.end() ? RemovalPlan {} : it->second;
}

QSet<QString> UninstallerModel::duplicateNames() const
{
    // Names come back in lower case, so a caller has to lower a name before looking it up.
    QSet<QString> out;
    for (int i = 0; i < int(m_apps.size()); ++i)
        if (sharesName(i))
            out.insert(m_apps[i].name.toLower());
    return out;
}

} // namespace qv
