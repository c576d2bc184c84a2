/*
 * Keeps the state behind a list of login items and carries out switching, adding, removing and
 * restoring through replaceable service functions. An action on an existing item or backup marks
 * its key busy, awaits the service and then publishes the outcome; where administrator rights are
 * needed, a notice goes up before the service is called. Successful removals also write a history
 * record, and adding, removing and restoring end in refresh(), which replaces the list. The
 * operations are coroutines that the model may not outlive, so they hold a QPointer across waits
 * and test it before touching members again. refresh() and readBackups() share one counter, which
 * lets only the newest backup read land.
 */
#include "startup/LoginItemsModel.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/SwitchableList.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "startup/BackgroundTasks.h"
#include "startup/LoginActions.h"

#include <QFuture>
#include <QPointer>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

namespace {

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole text; a path ending in a slash
// gives an empty name.
QString fileName(const QString& path)
{
    return path.mid(path.lastIndexOf(u'/') + 1);
}

QCoro::Task<Shell::Result> runBackgroundDump()
{
    const QStringList arguments { QStringLiteral("dumpbtm") };
    const ToolCommand tool = toolCommand(QStringLiteral("sfltool"), arguments);
    const Shell::Result result
        = co_await Shell::run(tool.program, tool.arguments, LoginItemsModel::backgroundToolTimeout);
    co_return result;
}

// The restore entries of one removal: every file it moved to the Trash under its own place; a service that
// names only the Trash copy pairs it with the item's path.
void addRestoreEntries(QMap<Path, Path>& map, QMap<Path, platform::Trash::EntryIdentity>& identities,
    const LoginItem& item, const LoginItems::ActionResult& result)
{
    for (const LoginItems::TrashedFile& t : result.trashed) {
        map.insert(t.former, t.trashed);
        // The identity is optional, so this map may hold fewer keys than the restore map, but none
        // that the restore map lacks.
        if (t.identity)
            identities.insert(t.former, *t.identity);
    }
    // Used only when the service listed no files itself. The item's path then stands for the
    // former place, so an item without a path adds nothing.
    if (result.trashed.isEmpty() && item.path && result.trashedPath)
        map.insert(pathFromUtf8(*item.path), pathFromUtf8(*result.trashedPath));
}

void setRestoreEntries(
    ActivityRecord& record, const QMap<Path, Path>& map, const QMap<Path, platform::Trash::EntryIdentity>& identities)
{
    // An empty map leaves the record's field untouched instead of storing an empty map in it.
    if (!map.isEmpty())
        record.restoreMap = map;
    if (!identities.isEmpty())
        record.restoreIdentities = identities;
}

} // namespace

// ---- Filters

QList<LoginItemsModel::Filter> LoginItemsModel::allFilters()
{
    // filterFromString searches this list, so a new filter must be added here before its text can
    // be read back.
    return { Filter::all, Filter::broken, Filter::loginApps, Filter::agents, Filter::daemons };
}

QString LoginItemsModel::title(Filter filter)
{
    // The last case leaves the switch and is answered by the return below, as in toString and
    // admits. A new filter without its own case would therefore be treated as daemons.
    switch (filter) {
    case Filter::all:
        return localized("全部");
    case Filter::broken:
        return localized("失效");
    case Filter::loginApps:
        return localized("登录 App");
    case Filter::agents:
        return localized("启动代理");
    case Filter::daemons:
        break;
    }
    return LoginItem::title(LoginItem::Kind::launchDaemon);
}

QString LoginItemsModel::toString(Filter filter)
{
    switch (filter) {
    case Filter::all:
        return QStringLiteral("all");
    case Filter::broken:
        return QStringLiteral("broken");
    case Filter::loginApps:
        return QStringLiteral("loginApps");
    case Filter::agents:
        return QStringLiteral("agents");
    case Filter::daemons:
        break;
    }
    return QStringLiteral("daemons");
}

std::optional<LoginItemsModel::Filter> LoginItemsModel::filterFromString(const QString& text)
{
    // Inverts toString by trying each filter, so the two cannot drift apart. The comparison is
    // exact: "Agents" gives none.
    for (Filter f : allFilters()) {
        if (toString(f) == text)
            return f;
    }
    return std::nullopt;
}

// Broken cuts across the kinds, so one item can be admitted by all, by broken and by the filter of
// its kind.
bool LoginItemsModel::admits(Filter filter, const LoginItem& item)
{
    switch (filter) {
    case Filter::all:
        return true;
    case Filter::broken:
        return item.brokenReason.has_value();
    case Filter::loginApps:
        return item.kind == LoginItem::Kind::loginApp;
    case Filter::agents:
        return item.kind == LoginItem::Kind::launchAgent;
    case Filter::daemons:
        break;
    }
    return item.kind == LoginItem::Kind::launchDaemon;
}

bool LoginItemsModel::matchesQuery(const LoginItem& item, const QString& query)
{
    if (query.isEmpty())
        return true;
    // An optional field that is unset simply does not match; the item can still be found through
    // its other fields.
    auto has = [&](const QString& text) { return text.contains(query, Qt::CaseInsensitive); };
    return has(item.name) || (item.appName && has(*item.appName)) || (item.label && has(*item.label))
        || (item.program && has(*item.program));
}

// ---- Services

LoginItemsModel::Services LoginItemsModel::Services::system()
{
    // The history pointer stays null here, which makes history() fall back to the shared store.
    Services s;
    s.loadAll = [] { return LoginItems::loadAll(); };
    s.dumpBackgroundTasks = [] { return runBackgroundDump(); };
    s.loadBackups = [] { return LoginItems::loadBackups(); };
    s.removeBackup = [](LoginItemBackup backup) { LoginItems::removeBackup(backup); };
    s.restore = [](LoginItemBackup backup) { return LoginItems::restore(std::move(backup)); };
    s.setEnabled = [](LoginItem item, bool on) { return LoginItems::setEnabled(std::move(item), on); };
    s.remove = [](LoginItem item) { return LoginItems::remove(std::move(item)); };
    s.removeLoginApp = [](QString name, std::optional<Path> entryFile) {
        return LoginItems::removeLoginApp(std::move(name), std::move(entryFile));
    };
    s.removeSystemItems = [](QList<LoginItem> items) { return LoginItems::removeSystemItems(std::move(items)); };
    s.addLoginApp = [](QString path) { return LoginItems::addLoginApp(std::move(path)); };
    return s;
}

bool LoginItemsModel::isAvailable(Operation operation) const
{
    switch (operation) {
    case Operation::toggle:
        return bool(m_services.setEnabled);
    case Operation::remove:
        // Both functions are required because the item's kind decides which one remove() calls.
        // The batch below needs its pair for the same reason: jobs go together, login applications
        // one by one.
        return m_services.remove && m_services.removeLoginApp;
    case Operation::removeAllBroken:
        return m_services.removeSystemItems && m_services.removeLoginApp;
    case Operation::addLoginApp:
        return bool(m_services.addLoginApp);
    case Operation::restore:
        return bool(m_services.restore);
    case Operation::deleteBackup:
        break;
    }
    return bool(m_services.removeBackup);
}

LoginItemsModel::LoginItemsModel(QObject* parent)
    : LoginItemsModel(Services::system(), parent)
{ }

LoginItemsModel::LoginItemsModel(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{ }

HistoryStore& LoginItemsModel::history() const
{
    return m_services.history ? *m_services.history : HistoryStore::shared();
}

// ---- State

void LoginItemsModel::setBackups(QList<LoginItemBackup> backups)
{
    // Signals on every call, even for an equal list, unlike the setters below that return early
    // when nothing changes.
    m_backups = std::move(backups);
    emit backupsChanged();
}

void LoginItemsModel::setFilter(Filter filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void LoginItemsModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

void LoginItemsModel::setErrorText(std::optional<QString> text)
{
    // No text and an empty text are different values here, so going from one to the other still
    // signals.
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    emit errorTextChanged();
}

void LoginItemsModel::setNotice(std::optional<QString> text)
{
    if (m_notice == text)
        return;
    m_notice = std::move(text);
    emit noticeChanged();
}

void LoginItemsModel::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void LoginItemsModel::insertBusy(const QString& id)
{
    m_busy.insert(id);
    emit busyChanged();
}

void LoginItemsModel::removeBusy(const QString& id)
{
    // Signals only if the key was really there, so releasing an absent key is silent.
    if (m_busy.remove(id))
        emit busyChanged();
}

QString LoginItemsModel::busyKey(const LoginItemBackup& backup)
{
    // Items and backups share the one busy set; the prefix keeps a backup's key apart from item
    // ids.
    return QStringLiteral("backup:") + backup.id.toString(QUuid::WithoutBraces);
}

QFuture<QList<LoginItemBackup>> LoginItemsModel::backupsOffThread() const
{
    // The lambda owns a copy of the function, so the worker thread never reaches into the model,
    // which may be gone by then. An unset service reads as an empty list.
    return QtConcurrent::run(
        ioPool(), [load = m_services.loadBackups] { return load ? load() : QList<LoginItemBackup> {}; });
}

QCoro::Task<> LoginItemsModel::readBackups()
{
    // The number is taken before the read starts. If this is read 3 and a refresh then starts read
    // 4, read 3 finds 3 != 4 on return and drops its list, whichever finishes first.
    const quint64 read = ++m_backupReads;
    QPointer<LoginItemsModel> self(this);
    QFuture<QList<LoginItemBackup>> pending = backupsOffThread();
    QList<LoginItemBackup> backups = co_await pending;
    // self must be tested first, since m_backupReads is itself a member of the model.
    if (self && read == m_backupReads)
        setBackups(std::move(backups));
}

// ---- Derived

QList<LoginItem> LoginItemsModel::filteredItems() const
{
    QList<LoginItem> out;
    for (const LoginItem& item : m_items) {
        if (admits(m_filter, item) && matchesQuery(item, m_query))
            out.append(item);
    }
    return out;
}

QList<LoginItemsModel::Group> LoginItemsModel::groups() const
{
    // Works on the filtered items, so both the filter and the search shape the groups.
    return SwitchableList::groupedByKind<Group>(filteredItems(),
        std::initializer_list<LoginItem::Kind> {
            LoginItem::Kind::loginApp, LoginItem::Kind::launchAgent, LoginItem::Kind::launchDaemon });
}

int LoginItemsModel::enabledCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const LoginItem& i) { return i.enabled; }));
}

int LoginItemsModel::brokenCount() const
{
    return int(
        std::count_if(m_items.cbegin(), m_items.cend(), [](const LoginItem& i) { return i.brokenReason.has_value(); }));
}

int LoginItemsModel::count(Filter filter) const
{
    // Counts of different filters overlap: with two agents, one of them broken, and one healthy
    // daemon, all gives 3, agents 2, broken 1 and daemons 1.
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [&](const LoginItem& i) { return admits(filter, i); }));
}

// ---- Prompts

std::optional<QString> LoginItemsModel::switchPrompt(const LoginItem& item)
{
    // Decided by kind alone, whereas removalPrompt goes by scope: a machine-wide agent is switched
    // without this notice but removed with one.
    if (item.kind != LoginItem::Kind::launchDaemon)
        return std::nullopt;
    return localized("需要管理员权限来调整后台服务。");
}

std::optional<QString> LoginItemsModel::removalPrompt(const QList<LoginItem>& items, bool batch)
{
    // Login applications never count, whatever their scope. One machine-wide job among many user
    // jobs is enough to bring up the prompt.
    const qsizetype machineWide = std::count_if(items.cbegin(), items.cend(),
        [](const LoginItem& i) { return i.kind != LoginItem::Kind::loginApp && i.scope == LoginItem::scopeMachine; });
    if (machineWide == 0)
        return std::nullopt;
    if (!batch)
        return localized(
            "Quillotaver 需要管理员权限来移除后台服务配置，将永久删除该 plist 文件（会在应用内保留备份）。");
    return localized(
        "Quillotaver 需要管理员权限来移除所选系统后台服务配置，将永久删除所选 plist 文件（会在应用内保留备份）。");
}

std::optional<QString> LoginItemsModel::restorePrompt(const LoginItemBackup& backup)
{
    const platform::Profile& profile = platform::Profile::current();
    const Path parent = pathFromUtf8(backup.originalPath).parent_path();
    for (const auto& folder : profile.launchJobFolders) {
        // The file's direct parent must equal an expanded user folder. A file in a subfolder of
        // one still gets the prompt.
        if (folder.scope == LoginItem::scopeUser && profile.expand(folder.folder) == parent)
            return std::nullopt;
    }
    return localized("Quillotaver 需要管理员权限来恢复系统后台服务配置。");
}

// ---- Operations

QCoro::Task<> LoginItemsModel::refresh()
{
    setLoading(true);
    QPointer<LoginItemsModel> self(this);
    // The list and the backups land in one turn, so the screen never shows one without the other.
    const quint64 read = ++m_backupReads;
    // Started before the inventory is awaited, so the two reads overlap and the total wait is
    // nearer the longer one than their sum.
    QFuture<QList<LoginItemBackup>> backupsRead = backupsOffThread();
    QCoro::Task<LoginItems::Inventory> pending = m_services.loadAll();
    LoginItems::Inventory inventory = co_await pending;
    QList<LoginItemBackup> backups = co_await backupsRead;
    // One check after both waits is enough, because only locals are used between them.
    if (!self)
        co_return;
    m_items = std::move(inventory.items);
    emit itemsChanged();
    // Replaces whatever error text stood before. An operation that wants its own error to remain
    // must set it after its refresh, as removeBroken does.
    setErrorText(inventory.message);
    // If a newer backup read began meanwhile, the backups are left to it; the items are still
    // applied.
    if (read == m_backupReads)
        setBackups(std::move(backups));
    setLoading(false);
}

QCoro::Task<> LoginItemsModel::loadBackgroundTasks()
{
    // The flag allows one dump at a time; a call made during a running dump returns at once.
    if (m_btmLoading || !m_services.dumpBackgroundTasks)
        co_return;
    m_btmLoading = true;
    emit btmLoadingChanged();
    QPointer<LoginItemsModel> self(this);
    QCoro::Task<Shell::Result> pending = m_services.dumpBackgroundTasks();
    const Shell::Result run = co_await pending;
    // Parsing runs on a worker thread and captures the result by value. A failed dump yields an
    // empty list, which then replaces the earlier items.
    QFuture<QList<BackgroundTaskItem>> parsed = QtConcurrent::run([run] {
        return run.status == 0 ? LoginItems::parseBackgroundTasks(run.output) : QList<BackgroundTaskItem> {};
    });
    QList<BackgroundTaskItem> items = co_await parsed;
    if (!self)
        co_return;
    // The items are in place before the loading flag falls, so a listener reacting to the end of
    // loading reads the new list.
    m_btmItems = std::move(items);
    emit btmItemsChanged();
    m_btmLoading = false;
    emit btmLoadingChanged();
}

QCoro::Task<> LoginItemsModel::restoreBackup(LoginItemBackup backup)
{
    // Guarded: a second restore of one backup would ask twice and then report the first one's file as in the way.
    const QString key = busyKey(backup);
    if (m_busy.contains(key) || !m_services.restore)
        co_return;
    insertBusy(key);
    // Kept so that a failed restore can put back the notice that the prompt displaced.
    const std::optional<QString> before = m_notice;
    const std::optional<QString> prompt = restorePrompt(backup);
    if (prompt)
        setNotice(prompt);
    QPointer<LoginItemsModel> self(this);
    QCoro::Task<LoginItems::RestoreResult> pending = m_services.restore(backup);
    const LoginItems::RestoreResult result = co_await pending;
    if (!self)
        co_return;
    removeBusy(key);
    if (!result.ok) {
        // The prompt is withdrawn only while it is still the text on show; a notice set by another
        // action during the wait is left alone.
        if (prompt && m_notice == prompt)
            setNotice(before);
        // A missing message and an empty one both fall back to the general text.
        setErrorText(result.message && !result.message->isEmpty() ? *result.message : localized("恢复失败"));
        co_return;
    }
    QCoro::Task<> backups = readBackups();
    co_await backups;
    if (!self)
        co_return;
    // On success this replaces the prompt. It comes before the reload, which sets the error text
    // but leaves the notice alone.
    setNotice(fill(localized("已恢复 {0}"), { fileName(backup.originalPath) }));
    QCoro::Task<> reload = refresh();
    co_await reload;
}

void LoginItemsModel::setEnabledLocally(const LoginItem& item, bool enabled)
{
    // Changes only the list in memory and calls no service. toggle() does not write the new state
    // on success, so this is the way to show it at once.
    if (SwitchableList::setEnabled(m_items, item.id, enabled))
        emit itemsChanged();
}

QCoro::Task<> LoginItemsModel::toggle(LoginItem item, bool enabled)
{
    if (m_busy.contains(item.id) || !m_services.setEnabled)
        co_return;
    const QString id = item.id;
    // The passed item must still carry the state from before the switch, since this is what a
    // failure puts back. With enabled true here, a failed switch-off sets the row to true again
    // even if setEnabledLocally had already turned it off.
    const bool before = item.enabled;
    insertBusy(id);
    const std::optional<QString> noticeBefore = m_notice;
    const std::optional<QString> prompt = switchPrompt(item);
    if (prompt)
        setNotice(prompt);
    QPointer<LoginItemsModel> self(this);
    QCoro::Task<LoginItems::ActionResult> pending = m_services.setEnabled(item, enabled);
    const LoginItems::ActionResult result = co_await pending;
    if (!self)
        co_return;
    if (result.ok) {
        setNotice(result.message);
        setErrorText(std::nullopt);
    } else {
        // Looks the item up again by id, because a refresh may have replaced the list during the
        // wait.
        if (SwitchableList::setEnabled(m_items, id, before))
            emit itemsChanged();
        if (prompt && m_notice == prompt)
            setNotice(noticeBefore);
        setErrorText(result.message.isEmpty() ? localized("操作失败") : result.message);
    }
    // Released last, so the row becomes usable only after its state and the messages are settled.
    removeBusy(id);
}

QCoro::Task<> LoginItemsModel::remove(LoginItem item)
{
    if (m_busy.contains(item.id) || !isAvailable(Operation::remove))
        co_return;
    const QString id = item.id;
    insertBusy(id);
    const std::optional<QString> noticeBefore = m_notice;
    const std::optional<QString> prompt = removalPrompt({ item }, false);
    if (prompt)
        setNotice(prompt);
    QPointer<LoginItemsModel> self(this);
    // A login application is identified to its service by name and, where it has one, its own
    // entry file; a job is handed over whole.
    QCoro::Task<LoginItems::ActionResult> pending = item.kind == LoginItem::Kind::loginApp
        ? m_services.removeLoginApp(item.name, item.entryFile)
        : m_services.remove(item);
    const LoginItems::ActionResult result = co_await pending;
    if (!self)
        co_return;
    removeBusy(id);
    if (!result.ok) {
        if (prompt && m_notice == prompt)
            setNotice(noticeBefore);
        setErrorText(result.message.isEmpty() ? localized("操作失败") : result.message);
        co_return;
    }
    // Takes the row away at once instead of leaving it until the reload below has finished.
    m_items.removeIf([&](const LoginItem& i) { return i.id == id; });
    emit itemsChanged();
    setNotice(result.message);
    setErrorText(std::nullopt);

    ActivityRecord record;
    record.id = QUuid::createUuid();
    record.date = QDateTime::currentDateTimeUtc();
    record.kind = ActivityRecord::Kind::loginItem;
    record.title = fill(localized("移除登录项 {0}"), { item.name });
    record.detail = item.kind == LoginItem::Kind::loginApp
        ? localized("从登录项中移除应用")
        : fill(localized("移除后台服务配置 {0}"), { item.label.value_or(QString()) });
    record.freed = 0;
    record.itemCount = 1;
    QMap<Path, Path> restoreMap;
    QMap<Path, platform::Trash::EntryIdentity> identities;
    addRestoreEntries(restoreMap, identities, item, result);
    setRestoreEntries(record, restoreMap, identities);
    // Recorded before the reload, so the entry is written even if the model goes away while the
    // list is being read.
    history().record(record);

    QCoro::Task<> reload = refresh();
    co_await reload;
}

QList<LoginItem> LoginItemsModel::removableBroken() const
{
    QList<LoginItem> out;
    for (const LoginItem& item : m_items) {
        // Busy items are left out, so a batch cannot take one that a single removal or switch is
        // already working on.
        if (item.brokenReason && !m_busy.contains(item.id))
            out.append(item);
    }
    return out;
}

QCoro::Task<> LoginItemsModel::removeAllBroken()
{
    // Fixes the set of ids at the moment of the call; removeBroken checks them against the list
    // once more.
    QSet<QString> ids;
    for (const LoginItem& item : removableBroken())
        ids.insert(item.id);
    return removeBroken(std::move(ids));
}

QCoro::Task<> LoginItemsModel::removeBroken(QSet<QString> ids)
{
    if (!isAvailable(Operation::removeAllBroken))
        co_return;
    QList<LoginItem> collected = removableBroken();
    // If a, b and c were confirmed, b has since been repaired and d has newly broken, only a and c
    // are taken.
    collected.removeIf([&](const LoginItem& item) { return !ids.contains(item.id); });
    if (collected.isEmpty())
        co_return;
    // Fills the set directly rather than through insertBusy, so the whole batch causes one signal.
    for (const LoginItem& item : collected)
        m_busy.insert(item.id);
    emit busyChanged();

    QList<LoginItem> jobs;
    for (const LoginItem& item : collected) {
        if (item.kind != LoginItem::Kind::loginApp)
            jobs.append(item);
    }
    const std::optional<QString> noticeBefore = m_notice;
    const std::optional<QString> prompt = removalPrompt(jobs, true);
    QPointer<LoginItemsModel> self(this);
    QHash<QString, LoginItems::ActionResult> results;
    // With only login applications collected, the job service is not called and no prompt appears.
    if (!jobs.isEmpty()) {
        if (prompt)
            setNotice(prompt);
        QCoro::Task<QHash<QString, LoginItems::ActionResult>> pending = m_services.removeSystemItems(jobs);
        results = co_await pending;
        if (!self)
            co_return;
        // Withdrawn whatever the outcome, since asking is over once the jobs are answered; the
        // batch's own result is announced after the reload.
        if (prompt && m_notice == prompt)
            setNotice(noticeBefore);
    }

    int removed = 0;
    int failed = 0;
    QMap<Path, Path> restoreMap;
    QMap<Path, platform::Trash::EntryIdentity> identities;
    // Walks the collected items in list order: login applications are removed here one at a time,
    // while jobs only look up their answer from the batch above. Each row is released as soon as
    // its own result is known.
    for (const LoginItem& item : collected) {
        LoginItems::ActionResult result;
        if (item.kind == LoginItem::Kind::loginApp) {
            QCoro::Task<LoginItems::ActionResult> pending = m_services.removeLoginApp(item.name, item.entryFile);
            result = co_await pending;
            if (!self)
                co_return;
        } else {
            result = results.value(item.id); // none: not ok
        }
        removeBusy(item.id);
        if (result.ok) {
            ++removed;
            addRestoreEntries(restoreMap, identities, item, result);
        } else {
            ++failed;
        }
    }
    // The batch leaves one record, and none if nothing was removed. With four items and one
    // failure, itemCount is 3 and the detail names 3 and 1.
    if (removed > 0) {
        ActivityRecord record;
        record.id = QUuid::createUuid();
        record.date = QDateTime::currentDateTimeUtc();
        record.kind = ActivityRecord::Kind::loginItem;
        record.title = localized("清理失效登录项");
        record.detail = fill(
            localized("移除 {0} 个失效登录项，失败 {1} 项"), { QString::number(removed), QString::number(failed) });
        record.freed = 0;
        record.itemCount = removed;
        setRestoreEntries(record, restoreMap, identities);
        history().record(record);
    }
    QCoro::Task<> reload = refresh();
    co_await reload;
    if (!self)
        co_return;
    // Set after the reload, because refresh() overwrites the error text. A partial success leaves
    // in place the error text that the reload produced; only a full success clears it.
    if (removed == 0) {
        setErrorText(localized("移除失效登录项失败"));
    } else if (failed > 0) {
        setNotice(fill(
            localized("已移除 {0} 个失效登录项，{1} 项失败"), { QString::number(removed), QString::number(failed) }));
    } else {
        setNotice(fill(localized("已移除 {0} 个失效登录项"), { QString::number(removed) }));
        setErrorText(std::nullopt);
    }
}

QCoro::Task<> LoginItemsModel::addLoginApp(Path path)
{
    if (!m_services.addLoginApp)
        co_return;
    QPointer<LoginItemsModel> self(this);
    // The native path bytes are read as UTF-8, which is how fromStdString decodes them.
    QCoro::Task<LoginItems::ActionResult> pending = m_services.addLoginApp(QString::fromStdString(path.native()));
    const LoginItems::ActionResult result = co_await pending;
    if (!self)
        co_return;
    if (!result.ok) {
        setErrorText(result.message.isEmpty() ? localized("添加失败") : result.message);
        co_return;
    }
    setNotice(result.message);
    setErrorText(std::nullopt);
    QCoro::Task<> reload = refresh();
    co_await reload;
}

QCoro::Task<> LoginItemsModel::deleteBackup(LoginItemBackup backup)
{
    const QString key = busyKey(backup);
    if (!m_services.removeBackup || m_busy.contains(key))
        co_return;
    insertBusy(key);
    QPointer<LoginItemsModel> self(this);
    // The function and the backup are copied into the lambda, so the deletion can finish even if
    // the model is destroyed meanwhile.
    QFuture<void> removing
        = QtConcurrent::run(ioPool(), [remove = m_services.removeBackup, backup] { remove(backup); });
    co_await removing;
    if (!self)
        co_return;
    // The key stays busy until this read has ended, so the deleted backup's row cannot be acted on
    // while the old list is still showing.
    QCoro::Task<> backups = readBackups();
    co_await backups;
    if (self)
        removeBusy(key);
}

} // namespace qv
