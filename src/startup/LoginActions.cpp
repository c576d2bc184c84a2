/*
 * Switches background jobs on and off, removes them, and adds or removes login applications,
 * through systemctl and autostart entries on Linux and launchctl and osascript elsewhere. The
 * public coroutines check the item first, then split on scope: a user's own job is stopped and its
 * file goes to the Trash, while machine-wide jobs are backed up, gathered into a plan and removed
 * in one privileged run. Order matters throughout: links and sizes are read while the unit file
 * still stands, and the manager is reloaded only after the file is gone. File work for login
 * applications and user jobs runs on the I/O pool.
 */
#include "startup/LoginActions.h"

#include "core/DeletionGuard.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/Autostart.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "platform/Trash.h"
#include "platform/linux/DesktopEntry.h"
#include "startup/LoginApps.h"
#include "startup/LoginBackups.h"

#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::LoginItems {

namespace {

using platform::DesktopEntry;

// In seconds. It bounds the systemctl calls to the user's manager and the launchctl calls that
// switch an agent; the bootout before a removal and the osascript runs pass no limit.
constexpr double userToolTimeout = 10;

// Decided at run time from the current profile, not by the preprocessor, so both the launchctl and
// the systemctl branches are compiled into every build and must both keep compiling.
bool linuxForm()
{
    return platform::Profile::current().kind == platform::Profile::Kind::linux;
}

// A blank label names no job: "system/" alone would be a whole domain.
bool hasServiceInfo(const LoginItem& item)
{
    // The code behind this check dereferences label and plistURL without testing them again, so
    // each public job operation has to pass here before it does anything else.
    return item.label && !item.label->trimmed().isEmpty() && item.plistURL;
}

// The last value is the trashed path: a failure built here reports no moved file. Code that fails
// after moving something builds its own result instead, so that the moved files are not lost.
ActionResult failed(const QString& message)
{
    return { false, message, std::nullopt };
}

ActionResult missingInfo()
{
    return failed(localized("缺少服务信息"));
}

QString userDomain()
{
    // With user id 501 this gives "gui/501", the launchctl domain of that user's graphical
    // session; a job in it is addressed as "gui/501/<label>".
    return QStringLiteral("gui/") + QString::number(getuid());
}

QString domainOf(const LoginItem& item)
{
    // Only daemons live in the system domain. A machine-wide agent still runs inside the user's
    // session, so it is addressed through the user's domain like the user's own.
    return item.kind == LoginItem::Kind::launchDaemon ? QStringLiteral("system") : userDomain();
}

bool present(const Path& p)
{
    // lstat does not follow links, so a link that leads nowhere still counts as present. Its name
    // is taken in the folder, which is what the callers ask about.
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

bool isLink(const Path& p)
{
    // False for a missing name as well as for a regular file, so an unlink guarded by this cannot
    // delete a real file that has taken the link's place.
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The user's own unit folder, where the user's manager reads its enablement links; empty when there is none.
Path userUnitFolder()
{
    const platform::Profile& profile = platform::Profile::current();
    for (const auto& f : profile.launchJobFolders)
        if (!f.daemon && f.scope == LoginItem::scopeUser)
            return profile.expand(f.folder);
    return {};
}

QCoro::Task<Shell::Result> runTool(QString tool, QStringList arguments, std::optional<double> timeout)
{
    // The parameters are taken by value because a coroutine outlives the call expression: they are
    // kept in its frame, where references to temporaries would dangle after the first suspension.
    const ToolCommand command = toolCommand(tool, arguments);
    co_return co_await Shell::run(command.program, command.arguments, timeout);
}

// The user's service manager; every call is limited to 10 s.
QCoro::Task<Shell::Result> userCtl(QStringList arguments)
{
    // "--user" comes before the verb in each call, so without it the same arguments would address
    // the system's manager.
    QCoro::Task<Shell::Result> run
        = runTool(QStringLiteral("systemctl"), QStringList { QStringLiteral("--user") } + arguments, userToolTimeout);
    co_return co_await run;
}

// Administrator lines name the control tool by its absolute path: the elevator clears PATH.
QString systemctlWord()
{
    return Shell::quote(toolCommand(QStringLiteral("systemctl")).program);
}

// Returns the refusal text, or nothing when the removal may go ahead. Only in the second case is
// guarded set, to the path the guard approved; callers go on with that path and not with the
// item's own. The item must have a plistURL. A batch lets many items share one guard object.
std::optional<QString> guardRefusal(const LoginItem& item, Path& guarded, DeletionGuard::Batch* batch = nullptr)
{
    const DeletionGuard::Verdict verdict
        = batch ? batch->validateLaunchPlist(*item.plistURL) : DeletionGuard::validateLaunchPlist(*item.plistURL);
    if (!verdict.allowed())
        return verdict.reason.value_or(localized("安全校验未通过：受保护路径"));
    guarded = *verdict.path;
    return std::nullopt;
}

QString removedText(const LoginItem& item)
{
    return fill(localized("已移除 {0}"), { item.name });
}

// One machine-wide job ready for removal: the approved path and the copy already made of it. The
// copy is recorded or deleted once the outcome for the file is known.
struct Planned {
    LoginItem item;
    Path file;
    LoginItemBackup backup;
};

// Removes the machine-wide jobs of a plan with one authorisation. Each entry is judged by its file being gone,
// not by the line's status (that of its last part); the status only tells a cancel. Backups of removed files
// are recorded in one write, the others deleted.
QCoro::Task<QHash<QString, ActionResult>> removeMachineWide(QList<Planned> plan, QString prompt)
{
    QHash<QString, ActionResult> results;
    // Returning here keeps an empty plan from asking for a password, for instance when every
    // selected job was a user's own or could not be backed up.
    if (plan.isEmpty())
        co_return results;
    const bool linux = linuxForm();
    QList<Path> paths;
    // Steps end up in the order daemons, machine-wide agents, reload. For daemons A and C and
    // agent B, planned as A, B, C, that is disableNow A, disableNow C, globalDisable B,
    // daemonReload.
    Shell::RootOptions options;
    options.serviceFiles = true;
    const Path userFolder = userUnitFolder();
    QHash<QString, QList<Path>> userLinks; // the user's own links to a machine-wide agent, by its id
    // Steps of one kind stand together: the root side runs each such group as one run of the manager.
    QList<Shell::RootStep> agentSteps;
    for (const Planned& p : plan) {
        paths << p.file;
        // A unit that is switched off and not running has no links to remove and nothing to stop; the
        // manager's work per unit is what the run costs. A state that could not be read reads as on.
        if (!linux || !(p.item.enabled || p.item.pid))
            continue;
        if (p.item.kind == LoginItem::Kind::launchDaemon) {
            options.steps << Shell::RootStep { Shell::RootStep::Kind::disableNow, *p.item.label };
        } else {
            agentSteps << Shell::RootStep { Shell::RootStep::Kind::globalDisable, *p.item.label };
            // The links must be looked up now: they are recognised by leading to the same inode as
            // the unit file, which can no longer be read after the removal.
            if (!userFolder.empty())
                userLinks.insert(p.item.id, enablementLinks(p.file, userFolder));
        }
    }
    options.steps += agentSteps;
    if (linux)
        options.steps << Shell::RootStep { Shell::RootStep::Kind::daemonReload, {} };
    QCoro::Task<Shell::RootRemoval> removing = Shell::removeAsRoot(paths, prompt, options);
    const Shell::RootRemoval removal = co_await std::move(removing);

    QList<LoginItemBackup> kept, dropped;
    QStringList goneAgents;
    for (qsizetype i = 0; i < plan.size(); ++i) {
        const Planned& p = plan.at(i);
        // Outcomes are matched by position, since paths were appended in plan order. value()
        // yields a default outcome when the list is shorter than the plan, instead of reading past
        // its end.
        const Shell::PathOutcome outcome = removal.paths.value(i);
        // Only what the root side reported removed is.
        if (outcome.removed) {
            kept << p.backup;
            results.insert(p.item.id, { true, removedText(p.item), std::nullopt });
            // The same condition that queued the agent's globalDisable step above. An agent that
            // was off and not running needs no stop, and if no other agent was removed the user's
            // manager is not called at all.
            if (linux && p.item.kind == LoginItem::Kind::launchAgent && (p.item.enabled || p.item.pid))
                goneAgents << *p.item.label;
        } else {
            // The file is still in place, so its copy would otherwise be offered as the backup of
            // a job that was never removed.
            dropped << p.backup;
            results.insert(p.item.id, failed(outcome.reason.isEmpty() ? localized("操作失败") : outcome.reason));
        }
    }
    appendBackups(kept);
    removeBackups(dropped);

    // The user's own manager lets go of an agent only once its file is gone: a cancel leaves it running. Its
    // links in the user's folder would now lead nowhere.
    if (!goneAgents.isEmpty()) {
        // Keyed by item id, so links of an agent whose removal failed are kept and the agent stays
        // enabled. The link test is repeated because time has passed since the lookup, including
        // the wait for the password.
        for (auto it = userLinks.cbegin(); it != userLinks.cend(); ++it)
            if (results.value(it.key()).ok)
                for (const Path& link : it.value())
                    if (isLink(link))
                        ::unlink(link.c_str());
        // The "--" ends the options, so a unit name that begins with a dash is not read as one.
        // Neither the stop nor the reload can change the results: the files are already gone.
        QCoro::Task<Shell::Result> stop
            = userCtl(QStringList { QStringLiteral("stop"), QStringLiteral("--") } + goneAgents);
        co_await stop;
        QCoro::Task<Shell::Result> reload = userCtl({ QStringLiteral("daemon-reload") });
        co_await reload;
    }
    co_return results;
}

// A machine-wide job joins a plan only with a verified copy: the prompt promises one. The copies of all are
// made in one batch; a job without one has its refusal in results.
QList<Planned> planned(const QList<LoginItem>& items, const QList<Path>& files, QHash<QString, ActionResult>& results)
{
    // items and files run in parallel: files[i] is the guarded path of items[i]. The copies come
    // back under the same index, which is how the loop below pairs them.
    QList<BackupRequest> requests;
    for (qsizetype i = 0; i < items.size(); ++i)
        requests.append({ files[i], *items[i].label });
    const QList<std::optional<LoginItemBackup>> copies = backup(requests);
    QList<Planned> plan;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (copies[i])
            plan.append({ items[i], files[i], *copies[i] });
        else
            results.insert(items[i].id, failed(fill(localized("无法备份 {0}，未移除"), { items[i].name })));
    }
    return plan;
}

TrashedFile trashedFile(const Path& former, const platform::Trash::MoveResult& moved, qint64 size)
{
    // The path in the Trash may be unknown even after a successful move; the record then holds an
    // empty path, and the former place, identity and size still stand.
    return TrashedFile { former, moved.trashedPath.value_or(Path()), moved.identity, size };
}

// The unit, then its enablement links, to the Trash: a unit that stays keeps its links.
struct UnitMove {
    platform::Trash::MoveResult unit;
    QList<TrashedFile> trashed;
};

UnitMove trashUnit(const Path& file)
{
    // Both lookups must come before the move. Afterwards the unit is no longer at this path, so
    // the link search would return nothing and the links would be left dangling.
    const QList<Path> links = enablementLinks(file);
    const qint64 size = allocatedSize(file);
    platform::Trash::MoveBatch batch;
    UnitMove out;
    out.unit = batch.move(file);
    // Leaves trashed empty and the links untouched, so a failed move changes nothing on disk and
    // the unit stays enabled.
    if (!out.unit.ok)
        return out;
    out.trashed.append(trashedFile(file, out.unit, size));
    out.trashed += trashLinks(links, batch);
    return out;
}

// Stopped, not disabled: disabling would delete the enablement links for good, and a put-back of the unit
// brings them back from the Trash instead.
QCoro::Task<ActionResult> removeUserJob(LoginItem item, Path file)
{
    const QString unit = *item.label;
    if (linuxForm()) {
        // The stop comes while the unit file still exists. Its result is dropped, so a unit that
        // is not running does not block the removal.
        QCoro::Task<Shell::Result> stop = userCtl({ QStringLiteral("stop"), QStringLiteral("--"), unit });
        co_await stop; // it may not be loaded
    } else {
        QCoro::Task<Shell::Result> bootout
            = runTool(QStringLiteral("launchctl"), { QStringLiteral("bootout"), domainOf(item) + u'/' + unit }, {});
        co_await bootout;
    }
    const bool withLinks = linuxForm();
    // The lambda holds copies, not references, since it runs on another thread. Sizes, links and
    // moves are handled there in one go, and the coroutine resumes with the finished UnitMove.
    QFuture<UnitMove> move = QtConcurrent::run(ioPool(), [file, withLinks] {
        if (withLinks)
            return trashUnit(file);
        UnitMove out;
        const qint64 size = allocatedSize(file);
        out.unit = platform::Trash::moveToTrash(file);
        if (out.unit.ok)
            out.trashed.append(trashedFile(file, out.unit, size));
        return out;
    });
    const UnitMove moved = co_await move;
    // The job was already stopped at this point, so a failure here leaves its file in place but
    // the job not running until it is started again.
    if (!moved.unit.ok)
        co_return failed(moved.unit.error);
    if (linuxForm()) {
        // The manager keeps loaded definitions in memory; the reload makes it notice that the unit
        // file and its links are gone.
        QCoro::Task<Shell::Result> reload = userCtl({ QStringLiteral("daemon-reload") });
        co_await reload;
    }
    std::optional<QString> trashed;
    // Stays empty when the Trash reported no path: the removal still counts as done, only without
    // a place to point to.
    if (moved.unit.trashedPath)
        trashed = QString::fromStdString(moved.unit.trashedPath->native());
    co_return ActionResult { true, removedText(item), trashed, moved.trashed };
}

QString scriptEscaped(QString text)
{
    // Backslashes must go first. The name a"b becomes a\"b; with the quote replaced first, its new
    // backslash would be doubled to a\\"b, and the quote would end the script's string early.
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'"', QStringLiteral("\\\""));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

QCoro::Task<ActionResult> runScript(QString script, QString success)
{
    QCoro::Task<Shell::Result> run = runTool(QStringLiteral("osascript"), { QStringLiteral("-e"), script }, {});
    const Shell::Result result = co_await run;
    // On failure the tool's own output is the message; the success text is prepared by the caller,
    // since the script prints nothing suited to the user.
    if (result.status != 0)
        co_return failed(result.output);
    co_return ActionResult { true, success, std::nullopt };
}

// The autostart entry of a listed login application and where it stands.
struct EntryPlace {
    QString id; // file name without ".desktop"
    Path file;
    // True when file lies in the first folder of loginAppFolders(), which the code treats as the
    // user's own.
    bool inUserFolder = false;
    bool shadowsSystem = false; // a system folder has an entry of the same file name
};

QList<EntryPlace> placesNamed(const QString& name)
{
    QList<EntryPlace> out;
    const QList<Path> folders = loginAppFolders();
    // Several entries may show the same name, so this returns a list. The name shown is not
    // unique; the file name is what tells entries apart.
    for (const LoginItem& item : readAutostartLoginApps().items) {
        if (item.name != name || !item.desktopId)
            continue;
        EntryPlace place;
        // Drops the 8 characters of ".desktop": "foo.desktop" gives "foo".
        place.id = item.desktopId->chopped(8);
        // The first folder that has the file name wins and later ones only set the flag. With
        // foo.desktop in folders 0 and 2, file is the one in folder 0, inUserFolder is true and
        // shadowsSystem is true. The flag matters only for a user entry, since a system entry is
        // hidden in any case.
        for (qsizetype i = 0; i < folders.size(); ++i) {
            const Path candidate = folders[i] / item.desktopId->toStdString();
            if (!present(candidate))
                continue;
            if (place.file.empty()) {
                place.file = candidate;
                place.inUserFolder = i == 0;
            } else {
                place.shadowsSystem = true;
            }
        }
        if (!place.file.empty())
            out.append(place);
    }
    return out;
}

ActionResult removeAutostartEntries(const QString& name, const std::optional<Path>& entryFile)
{
    QList<EntryPlace> places = placesNamed(name);
    // The comparison is textual after "." and ".." are resolved, without touching the disk, so two
    // paths that meet only through a link count as different. If nothing matches, the list is
    // empty and the call fails below.
    if (entryFile)
        places.removeIf(
            [&](const EntryPlace& p) { return p.file.lexically_normal() != entryFile->lexically_normal(); });
    if (places.isEmpty())
        return failed(fill(localized("找不到登录 App {0}"), { name }));
    // No trashedPath: it pairs with the item's path, which for a login application is its program's. Each
    // moved entry is in trashed, under its own place.
    QList<TrashedFile> trashed;
    for (const EntryPlace& place : places) {
        if (place.inUserFolder) {
            const qint64 size = allocatedSize(place.file);
            const platform::Trash::MoveResult moved = platform::Trash::moveToTrash(place.file);
            // Entries handled before this one stay removed. Their records go out with the failure,
            // so the caller can still account for what has been moved.
            if (!moved.ok)
                return { false, moved.error, std::nullopt, trashed };
            trashed.append(trashedFile(place.file, moved, size));
            // Nothing else has this file name, so the application is gone. Otherwise trashing the
            // user entry would bring the system entry back into effect, and it has to be hidden as
            // well.
            if (!place.shadowsSystem)
                continue;
        }
        const platform::Autostart::Result hidden = platform::Autostart::hide(place.id, name);
        if (!hidden.ok)
            return { false, hidden.message, std::nullopt, trashed };
    }
    return { true, fill(localized("已移除 {0}"), { name }), std::nullopt, trashed };
}

bool visibleEntry(const Path& file)
{
    // An entry that cannot be read counts as not visible, so adding the application replaces it. A
    // missing X-GNOME-Autostart-enabled key leaves the entry visible; only the exact value "false"
    // hides it.
    const auto entry = DesktopEntry::read(file);
    return entry && !entry->hidden()
        && entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) != QStringLiteral("false");
}

ActionResult addAutostartEntry(const QString& path)
{
    const Path source = pathFromUtf8(path);
    // Lower-cased so that "Tool.AppImage" is accepted like "tool.appimage". The id below is still
    // taken from the name as written.
    const QString ext = QString::fromStdString(source.extension().native()).toLower();
    QString id, name;
    Path program;
    QStringList args;
    if (ext == QStringLiteral(".desktop")) {
        const auto entry = DesktopEntry::read(source);
        const QStringList exec = entry ? entry->execArguments() : QStringList();
        if (!entry || exec.isEmpty())
            return failed(localized("无法读取该应用的启动信息"));
        // Keeping the source's own file name as id makes the new entry take the place of a system
        // autostart entry of that name instead of starting the program twice.
        id = QString::fromStdString(source.stem().native());
        name = entry->localized(QStringLiteral("Name"), { QStringLiteral("zh_CN"), QStringLiteral("zh") })
                   .value_or(id)
                   .trimmed();
        // The first word of the command is the program, the rest its arguments; exec was checked
        // not to be empty above, so first() is valid.
        program = pathFromUtf8(exec.first());
        args = exec.mid(1);
    } else if (ext == QStringLiteral(".appimage")) {
        id = name = QString::fromStdString(source.stem().native());
        program = source;
    } else {
        return failed(localized("只能添加应用的桌面文件或 AppImage"));
    }
    // Reached when the entry has a Name of blanks only: value_or covers a missing name, but
    // trimming can still leave nothing.
    if (name.isEmpty())
        name = id;
    for (const Path& folder : loginAppFolders()) {
        // The suffix is added to the text, not set as an extension: an id "Tool-1.2" must give
        // "Tool-1.2.desktop", while replacing the extension would cut it to "Tool-1.desktop".
        const Path existing = folder / (id.toStdString() + ".desktop");
        if (present(existing)) {
            if (visibleEntry(existing))
                return { true, localized("已添加登录项"), std::nullopt }; // already starts at login
            break; // the first entry of that name decides; a hidden one is replaced below
        }
    }
    const platform::Autostart::Result written = platform::Autostart::write(id, name, program, args);
    if (!written.ok)
        return failed(written.message);
    return { true, localized("已添加登录项"), std::nullopt };
}

} // namespace

QList<Path> enablementLinks(const Path& unitFile)
{
    // A unit's aliases and its ".wants" folders stand beside it when it was enabled in its own
    // folder; links kept elsewhere need the other overload.
    return enablementLinks(unitFile, unitFile.parent_path());
}

QList<Path> enablementLinks(const Path& unitFile, const Path& folder)
{
    struct stat unit { };
    // lstat, so a unit that is itself a link, such as an alias or a mask, is refused: following it
    // would gather the links of a different unit.
    if (::lstat(unitFile.c_str(), &unit) != 0 || !S_ISREG(unit.st_mode))
        return {};
    QList<Path> out;
    // The name must itself be a link, and following it to the end must reach the unit's device and
    // inode. Comparing the file instead of the link's text accepts relative links and chains
    // alike; a dangling link fails the second call and is left out.
    const auto leadsToUnit = [&](int dir, const char* name) {
        struct stat st { };
        if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
            return false;
        return ::fstatat(dir, name, &st, 0) == 0 && st.st_dev == unit.st_dev && st.st_ino == unit.st_ino;
    };
    // The names of a folder opened without following a link, or none.
    const auto children = [](int parent, const char* name, int& fd) {
        QList<std::string> names;
        // Opened relative to the parent's descriptor, so the entry looked at belongs to the folder
        // already held even if a path above it is renamed. O_NOFOLLOW makes a sub-folder that is a
        // link fail to open, and it is skipped.
        fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return names;
        // closedir also closes the descriptor it was given, so it gets a duplicate. The original
        // stays open for the fstatat calls that follow, and the caller must close it.
        DIR* d = ::fdopendir(::dup(fd));
        if (!d)
            return names;
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.append(n);
        }
        ::closedir(d);
        return names;
    };
    int top = -1;
    const QList<std::string> names = children(AT_FDCWD, folder.c_str(), top);
    // The descriptor is tested, not the list: an empty folder also gives no names but still has a
    // descriptor to close.
    if (top < 0)
        return {};
    for (const std::string& name : names) {
        // A link directly beside the unit is an alias, for example b.service leading to a.service.
        if (leadsToUnit(top, name.c_str())) {
            out.append(folder / name);
            continue;
        }
        const QString n = QString::fromStdString(name);
        // Other folders, such as the ".d" ones with drop-in settings, hold no enablement links and
        // are passed over.
        if (!n.endsWith(QLatin1String(".wants")) && !n.endsWith(QLatin1String(".requires"))
            && !n.endsWith(QLatin1String(".upholds")))
            continue;
        int sub = -1;
        const QList<std::string> entries = children(top, name.c_str(), sub);
        if (sub < 0)
            continue;
        for (const std::string& entry : entries)
            if (leadsToUnit(sub, entry.c_str()))
                out.append(folder / name / entry);
        ::close(sub);
    }
    ::close(top);
    // readdir gives names in no fixed order; sorting makes the result the same from run to run.
    std::sort(out.begin(), out.end());
    return out;
}

QList<TrashedFile> trashLinks(const QList<Path>& links, platform::Trash::MoveBatch& batch)
{
    QList<TrashedFile> out;
    // Callers move the unit first and hand over links that now dangle, so this works on the links'
    // own paths and never looks at their target. Links are recorded with size 0, and an unlinked
    // one is not in the result, as there is nothing to put back.
    for (const Path& link : links) {
        const platform::Trash::MoveResult moved = batch.move(link);
        if (moved.ok)
            out.append(trashedFile(link, moved, 0));
        else if (isLink(link))
            ::unlink(link.c_str());
    }
    return out;
}

QCoro::Task<ActionResult> setEnabled(LoginItem item, bool on)
{
    if (!hasServiceInfo(item))
        co_return missingInfo();
    const QString label = *item.label;
    // A daemon is switched by one command line, so the whole sequence costs a single password
    // prompt.
    if (item.kind == LoginItem::Kind::launchDaemon) {
        QString command;
        if (linuxForm()) {
            const QString s = systemctlWord();
            const QString u = Shell::quote(label);
            // Unmask comes first because a masked unit cannot be enabled. As the shell reads the
            // line, its status is that of the last part: for on, start succeeding or else
            // is-enabled succeeding; for off, disable alone, so a failed stop is ignored. Only the
            // error text of start is merged into the output.
            command = on ? s + " unmask -- " + u + "; " + s + " enable -- " + u + "; " + s + " start -- " + u
                    + " 2>&1 || " + s + " is-enabled -- " + u + " >/dev/null 2>&1"
                         : s + " stop -- " + u + " 2>/dev/null; " + s + " disable -- " + u;
        } else {
            const QString t = Shell::quote(QStringLiteral("system/") + label);
            const QString p = Shell::quote(QString::fromStdString(item.plistURL->native()));
            // Enable precedes bootstrap because launchd refuses to load a disabled job. Bootstrap
            // also fails for a job that is already loaded; print then succeeds and turns that into
            // a success.
            command = on ? "launchctl enable " + t + "; launchctl bootstrap system " + p + " 2>&1 || launchctl print "
                    + t + " >/dev/null 2>&1"
                         : "launchctl bootout " + t + " 2>/dev/null; launchctl disable " + t;
        }
        QCoro::Task<Shell::Result> admin = Shell::runAdmin(command, localized("需要管理员权限来调整后台服务。"));
        const Shell::Result run = co_await admin;
        if (run.status != 0)
            co_return failed(run.output);
        co_return ActionResult { true, localized("已更新服务状态"), std::nullopt };
    }

    if (!linuxForm()) {
        const QString target = userDomain() + u'/' + label;
        if (on) {
            QCoro::Task<Shell::Result> enable = runTool("launchctl", { "enable", target }, userToolTimeout);
            const Shell::Result enabled = co_await enable;
            if (enabled.status != 0)
                co_return failed(enabled.output);
            QCoro::Task<Shell::Result> boot = runTool("launchctl",
                { "bootstrap", userDomain(), QString::fromStdString(item.plistURL->native()) }, userToolTimeout);
            const Shell::Result booted = co_await boot;
            // Loading a job that is already loaded is an error to launchctl. Output that says
            // "already" is accepted at once; for other failures print decides, and if it finds the
            // job the switch still counts as done.
            if (booted.status != 0 && !booted.output.contains(QStringLiteral("already"))) {
                QCoro::Task<Shell::Result> print = runTool("launchctl", { "print", target }, userToolTimeout);
                const Shell::Result printed = co_await print;
                if (printed.status != 0)
                    co_return failed(booted.output.isEmpty() ? localized("操作失败") : booted.output);
            }
            co_return ActionResult { true, fill(localized("已启用 {0}"), { item.name }), std::nullopt };
        }
        QCoro::Task<Shell::Result> bootout = runTool("launchctl", { "bootout", target }, userToolTimeout);
        // The result is dropped, as bootout fails for a job that is not loaded. The disable after
        // it is what keeps the job off at the next login, so its status alone decides.
        co_await bootout;
        QCoro::Task<Shell::Result> disable = runTool("launchctl", { "disable", target }, userToolTimeout);
        const Shell::Result disabled = co_await disable;
        if (disabled.status != 0)
            co_return failed(disabled.output);
        co_return ActionResult { true, fill(localized("已停用 {0}"), { item.name }), std::nullopt };
    }

    // Agents, the user's and the machine-wide ones, in the user's own manager.
    if (on) {
        // In this order, since enable is refused while a mask is in place, including the one set
        // further down when a machine-wide agent is switched off. The first failure ends the
        // operation before anything is started.
        for (const char* verb : { "unmask", "enable" }) {
            QCoro::Task<Shell::Result> step = userCtl({ QLatin1String(verb), QStringLiteral("--"), label });
            const Shell::Result done = co_await step;
            if (done.status != 0)
                co_return failed(done.output);
        }
        QCoro::Task<Shell::Result> start = userCtl({ QStringLiteral("start"), QStringLiteral("--"), label });
        const Shell::Result started = co_await start;
        if (started.status != 0 && !started.output.contains(QStringLiteral("already"))) {
            // Without a running manager nothing starts; an enabled unit will at the next login.
            QCoro::Task<Shell::Result> check = userCtl({ QStringLiteral("is-enabled"), QStringLiteral("--"), label });
            const Shell::Result checked = co_await check;
            if (checked.status != 0)
                co_return failed(started.output.isEmpty() ? localized("操作失败") : started.output);
        }
        co_return ActionResult { true, fill(localized("已启用 {0}"), { item.name }), std::nullopt };
    }
    // Stop and disable stay two runs: "disable --now" fails without a running manager once the links went.
    QCoro::Task<Shell::Result> stop = userCtl({ QStringLiteral("stop"), QStringLiteral("--"), label });
    // The result is ignored: a unit that is not running, or no manager to ask, must not keep the
    // links from being removed.
    co_await stop;
    QCoro::Task<Shell::Result> disable = userCtl({ QStringLiteral("disable"), QStringLiteral("--"), label });
    const Shell::Result disabled = co_await disable;
    if (disabled.status != 0)
        co_return failed(disabled.output);
    // The check has to follow the disable: with the user's own links gone, what still reads as
    // enabled comes from the machine's side.
    if (item.scope == LoginItem::scopeMachine) {
        // Enabled for every user by the machine's own links, which the user's manager cannot remove.
        QCoro::Task<Shell::Result> check = userCtl({ QStringLiteral("is-enabled"), QStringLiteral("--"), label });
        const Shell::Result checked = co_await check;
        // is-enabled also exits with 0 for states such as "static", so the first line must be
        // exactly "enabled" before a mask is set. The output "enabled\n" passes; "static\n" leaves
        // the unit as it is.
        if (checked.status == 0 && checked.output.trimmed().section(u'\n', 0, 0) == QStringLiteral("enabled")) {
            QCoro::Task<Shell::Result> mask = userCtl({ QStringLiteral("mask"), QStringLiteral("--"), label });
            const Shell::Result masked = co_await mask;
            if (masked.status != 0)
                co_return failed(masked.output);
        }
    }
    co_return ActionResult { true, fill(localized("已停用 {0}"), { item.name }), std::nullopt };
}

QCoro::Task<ActionResult> remove(LoginItem item)
{
    if (!hasServiceInfo(item))
        co_return missingInfo();
    Path file;
    // From here on only file is used for the removal, the path the guard approved, not the item's
    // plistURL.
    if (const auto refusal = guardRefusal(item, file))
        co_return failed(*refusal);
    if (item.scope != LoginItem::scopeMachine) {
        QCoro::Task<ActionResult> removal = removeUserJob(item, file);
        const ActionResult result = co_await removal;
        co_return result;
    }
    QHash<QString, ActionResult> refusals;
    // A batch of one. An empty plan means that the copy failed, and refusals then holds the
    // message under this item's id.
    const QList<Planned> plan = planned({ item }, { file }, refusals);
    if (plan.isEmpty())
        co_return refusals.value(item.id);
    QCoro::Task<QHash<QString, ActionResult>> removal = removeMachineWide(plan,
        localized("Quillotaver 需要管理员权限来移除后台服务配置，将永久删除该 plist 文件（会在应用内保留备份）。"));
    const QHash<QString, ActionResult> results = co_await removal;
    const ActionResult result = results.value(item.id);
    co_return result;
}

QCoro::Task<QHash<QString, ActionResult>> removeSystemItems(QList<LoginItem> items)
{
    QHash<QString, ActionResult> results;
    QList<LoginItem> machineWide;
    QList<Path> files;
    // One pass judges every item; a user's own job removed meanwhile is judged again by remove().
    DeletionGuard::Batch guard;
    // User jobs are removed one at a time during this pass and machine-wide ones are only
    // collected, so a declined password prompt later does not undo or prevent the user's part.
    for (const LoginItem& item : items) {
        if (!hasServiceInfo(item)) {
            results.insert(item.id, missingInfo());
            continue;
        }
        Path file;
        if (const auto refusal = guardRefusal(item, file, &guard)) {
            results.insert(item.id, failed(*refusal));
            continue;
        }
        if (item.scope != LoginItem::scopeMachine) {
            QCoro::Task<ActionResult> removal = remove(item);
            const ActionResult result = co_await removal;
            results.insert(item.id, result);
            continue;
        }
        // The two lists must grow together, because planned() pairs them by index.
        machineWide.append(item);
        files.append(file);
    }
    // Jobs without a backup get their refusal written into results here and are missing from the
    // plan, so the merge below does not overwrite them. One failed copy does not hold up the
    // others.
    const QList<Planned> plan = planned(machineWide, files, results);
    QCoro::Task<QHash<QString, ActionResult>> removal = removeMachineWide(plan,
        localized(
            "Quillotaver 需要管理员权限来移除所选系统后台服务配置，将永久删除所选 plist 文件（会在应用内保留备份）。"));
    const QHash<QString, ActionResult> planResults = co_await removal;
    for (auto it = planResults.cbegin(); it != planResults.cend(); ++it)
        results.insert(it.key(), it.value());
    co_return results;
}

QCoro::Task<ActionResult> removeLoginApp(QString name, std::optional<Path> entryFile)
{
    // entryFile matters only in this branch; the script below can address a login item by its name
    // alone.
    if (linuxForm()) {
        QFuture<ActionResult> work
            = QtConcurrent::run(ioPool(), [name, entryFile] { return removeAutostartEntries(name, entryFile); });
        const ActionResult result = co_await work;
        co_return result;
    }
    // The name goes inside a quoted script string, so it must pass through scriptEscaped; a bare
    // quote in it would end the string and the rest would be read as script.
    const QString script = QStringLiteral("tell application \"System Events\"\n    delete login item \"")
        + scriptEscaped(name) + QStringLiteral("\"\nend tell");
    QCoro::Task<ActionResult> run = runScript(script, fill(localized("已移除 {0}"), { name }));
    const ActionResult result = co_await run;
    co_return result;
}

QCoro::Task<ActionResult> addLoginApp(QString path)
{
    // Reading the desktop file and writing the entry both touch the disk, so they run on the pool;
    // path is copied into the lambda for that thread.
    if (linuxForm()) {
        QFuture<ActionResult> work = QtConcurrent::run(ioPool(), [path] { return addAutostartEntry(path); });
        const ActionResult result = co_await work;
        co_return result;
    }
    const QString script
        = QStringLiteral("tell application \"System Events\"\n    make login item at end with properties {path:\"")
        + scriptEscaped(path) + QStringLiteral("\", hidden:false}\nend tell");
    QCoro::Task<ActionResult> run = runScript(script, localized("已添加登录项"));
    const ActionResult result = co_await run;
    co_return result;
}

} // namespace qv::LoginItems
