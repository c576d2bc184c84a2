/*
 * Exercises the actions on login items: switching jobs on and off, removing them singly or in a
 * batch, and adding or removing autostart applications. The fixture supplies the folders, records
 * service-manager calls and administrator command lines, and lets a test plan answers, a refusal
 * or a dismissed prompt. A test creates an item together with its file, waits for the action's
 * coroutine, then compares the result with the recorded calls and with what is left on disk. The
 * order of the calls is part of what is checked, since a unit has to be stopped or disabled in a
 * set sequence and privileges are asked for once per action.
 */
#include "StartupFixture.h"
#include "platform/Trash.h"
#include "platform/linux/DesktopEntry.h"
#include "startup/LoginActions.h"
#include "startup/LoginApps.h"
#include "startup/LoginBackups.h"
#include "support/TestMain.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::LoginItems;
using qv::test::StartupFixture;

namespace {

QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Quotes for a POSIX shell. Inside single quotes nothing can be escaped, so a quote closes the
// string, adds an escaped quote and opens it again: it's.service becomes 'it'\''s.service'. The
// copy is needed because replace changes the string in place.
QString q(const QString& s)
{
    return "'" + QString(s).replace("'", "'\\''") + "'";
}

} // namespace

class TestLoginActions : public QObject {
    Q_OBJECT

    std::unique_ptr<StartupFixture> m_fx;

    // Writes a real unit file and returns an item that points at it, with id and path both set to
    // the file's path. The name is the part before the first dot, so "sync.service" gives "sync",
    // which is what the result messages show.
    LoginItem job(const Path& folder, const char* file, LoginItem::Kind kind, const QString& scope)
    {
        const Path p = m_fx->tree->file(folder / file, "[Service]\nExecStart=/bin/true\n");
        LoginItem i;
        i.id = text(p);
        i.name = QString::fromUtf8(file).section('.', 0, 0);
        i.label = QString::fromUtf8(file);
        i.path = i.id;
        i.plistURL = p;
        i.kind = kind;
        i.scope = scope;
        return i;
    }
    LoginItem userAgent(const char* f) { return job(m_fx->userUnits, f, LoginItem::Kind::launchAgent, "用户"); }
    // A machine-wide agent mixes both worlds: it is switched in the user's own manager without a
    // password, but its file can be removed only with authorisation.
    LoginItem machineAgent(const char* f) { return job(m_fx->machineAgents, f, LoginItem::Kind::launchAgent, "本机"); }
    LoginItem daemon(const char* f) { return job(m_fx->machineDaemons, f, LoginItem::Kind::launchDaemon, "本机"); }

private slots:
    // A new fixture for each test, so recorded calls and planned answers do not carry over.
    void init() { m_fx = std::make_unique<StartupFixture>(); }
    void cleanup() { m_fx.reset(); }

    void refusesJobsWithoutServiceInfo()
    {
        LoginItem blank = userAgent("a.service");
        // A label of blanks counts as none.
        blank.label = "  ";
        LoginItem noFile = userAgent("b.service");
        noFile.plistURL.reset();
        // A login application has neither a label nor a unit file, so the job actions must turn it
        // down.
        LoginItem app;
        app.kind = LoginItem::Kind::loginApp;
        for (const LoginItem& i : { blank, noFile, app }) {
            QCOMPARE(QCoro::waitFor(setEnabled(i, true)).message, QStringLiteral("缺少服务信息"));
            QCOMPARE(QCoro::waitFor(remove(i)).message, QStringLiteral("缺少服务信息"));
        }
        LoginItem nested = userAgent("c.service");
        // The file lies in a subfolder of the units folder, not directly in it. It has a label and
        // a path, so it gets past the first check and is refused by the second, with another
        // message.
        nested.plistURL = m_fx->tree->file(m_fx->userUnits / "default.target.wants/c.service", "x");
        QCOMPARE(QCoro::waitFor(remove(nested)).message, QStringLiteral("安全校验未通过：不是合法的后台服务配置"));
        // The refusals come before any side effect: neither the service manager nor the
        // administrator step was reached.
        QVERIFY(m_fx->calls().isEmpty() && m_fx->adminLines().isEmpty());
    }

    // Agents in the user's manager without a password: a unit that will not start but is enabled counts; a
    // machine-wide agent still enabled for every user is masked for this one.
    void switchesAgentsInTheUsersManager()
    {
        const LoginItem a = userAgent("sync.service");
        // The start fails, as it does without a session bus, but the unit is enabled and will run
        // at the next login. The closing is-enabled call decides, so the action succeeds.
        m_fx->answer("start", "Failed to connect to bus\n", 1);
        ActionResult r = QCoro::waitFor(setEnabled(a, true));
        QVERIFY(r.ok);
        QCOMPARE(r.message, QStringLiteral("已启用 sync"));
        // The "--" ends the options, so a unit name that starts with a dash cannot be taken for
        // one.
        QCOMPARE(m_fx->calls(),
            (QStringList { "--user unmask -- sync.service", "--user enable -- sync.service",
                "--user start -- sync.service", "--user is-enabled -- sync.service" }));

        m_fx->clearCalls();
        // Now both the start and the is-enabled check fail. The start printed nothing that could
        // be shown, so the message is the general one.
        m_fx->answer("start", "", 1);
        m_fx->answer("is-enabled", "disabled\n", 1);
        r = QCoro::waitFor(setEnabled(a, true));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("操作失败"));

        m_fx->clearCalls();
        m_fx->answer("enable", "Failed to enable unit: Unit file sync.service does not exist.\n", 1);
        r = QCoro::waitFor(setEnabled(a, true));
        QCOMPARE(r.message, QStringLiteral("Failed to enable unit: Unit file sync.service does not exist.\n"));
        // A failing enable ends the sequence: unmask and enable were called, start and is-enabled
        // were not. Its output becomes the message unchanged, line break included.
        QCOMPARE(m_fx->calls().size(), 2);

        m_fx->clearCalls();
        // Stopping a unit that is not loaded fails, and that must not end the sequence. After the
        // disable the unit still reports enabled, through the setting for all users, so a mask has
        // to follow.
        m_fx->answer("stop", "not loaded\n", 5);
        m_fx->answer("is-enabled", "enabled\n", 0);
        r = QCoro::waitFor(setEnabled(machineAgent("shared.service"), false));
        QVERIFY(r.ok);
        QCOMPARE(r.message, QStringLiteral("已停用 shared"));
        QCOMPARE(m_fx->calls(),
            (QStringList { "--user stop -- shared.service", "--user disable -- shared.service",
                "--user is-enabled -- shared.service", "--user mask -- shared.service" }));

        m_fx->clearCalls();
        // Unlike a failed stop, a failed disable fails the action, and its output is passed on.
        m_fx->answer("disable", "Access denied\n", 1);
        r = QCoro::waitFor(setEnabled(a, false));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("Access denied\n"));
        QVERIFY(m_fx->adminLines().isEmpty());
    }

    // Each switch has to reach the administrator step as one shell line, so that the user is asked
    // once and not for every command. The apostrophe in the unit name checks the quoting.
    void switchesDaemonsWithOneAuthorisation()
    {
        const LoginItem d = daemon("it's.service");
        const QString s = q(m_fx->systemctl());
        const QString u = q("it's.service");
        QVERIFY(QCoro::waitFor(setEnabled(d, true)).ok);
        QVERIFY(QCoro::waitFor(setEnabled(d, false)).ok);
        // The exit status of the last command is the result. When enabling, a failed start is
        // forgiven if is-enabled succeeds, the same rule as for agents. When disabling, the stop's
        // errors are thrown away and the disable decides.
        QCOMPARE(m_fx->adminLines(),
            (QStringList { s + " unmask -- " + u + "; " + s + " enable -- " + u + "; " + s + " start -- " + u
                    + " 2>&1 || " + s + " is-enabled -- " + u + " >/dev/null 2>&1",
                s + " stop -- " + u + " 2>/dev/null; " + s + " disable -- " + u }));
        // The presence of this file makes the administrator step behave like a dismissed prompt.
        m_fx->tree->file(Path("admin/cancel"), "");
        const ActionResult r = QCoro::waitFor(setEnabled(d, true));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("已取消授权"));
    }

    void removesAUserUnitToTheTrash()
    {
        const LoginItem a = userAgent("mine.service");
        const ActionResult r = QCoro::waitFor(remove(a));
        QVERIFY(r.ok);
        QCOMPARE(r.message, QStringLiteral("已移除 mine"));
        // The result names the place in the Trash, so that the file can be found again, and the
        // original must be gone.
        QVERIFY(r.trashedPath && QFileInfo::exists(*r.trashedPath));
        QVERIFY(!std::filesystem::exists(*a.plistURL));
        // The unit is stopped while its file still exists, and the manager reloads afterwards to
        // forget it. No backup is recorded for a unit that went to the Trash.
        QCOMPARE(m_fx->calls(), (QStringList { "--user stop -- mine.service", "--user daemon-reload" }));
        QVERIFY(loadBackups().isEmpty());
    }

    // One privileged run for the machine-wide set: the files as its paths, service files only, the units let go
    // of as its steps; each entry judged by what the root side reported; backups kept for those removed and
    // deleted for the others. The user's manager lets go of an agent only afterwards.
    void removesMachineWideUnitsInOneRun()
    {
        const LoginItem d1 = daemon("d1.service");
        const LoginItem ag = machineAgent("ag.service");
        const LoginItem mine = userAgent("mine.service");
        LoginItem off = daemon("off.service"); // switched off and not running: nothing to disable
        off.enabled = false;
        LoginItem broken = daemon("x.service");
        broken.label.reset();
        // The user's own link to the machine-wide agent would lead nowhere once it is gone.
        const Path agentLink
            = m_fx->tree->symlink(text(m_fx->userUnits / "default.target.wants/ag.service"), *ag.plistURL);
        // Five items of different sorts in one call. The results are keyed by item id, and the
        // broken item gets its own error without holding up the others.
        auto results = QCoro::waitFor(removeSystemItems({ d1, mine, ag, off, broken }));
        QCOMPARE(results.size(), 5);
        QVERIFY(results[d1.id].ok && results[ag.id].ok && results[mine.id].ok && results[off.id].ok);
        // The user's unit went to the Trash and has a path there; a machine-wide one has none and
        // is covered by its backup.
        QVERIFY(results[mine.id].trashedPath && !results[d1.id].trashedPath);
        QCOMPARE(results[broken.id].message, QStringLiteral("缺少服务信息"));
        // off.service is among the paths to delete but has no disable step. mine.service needs no
        // privileges and the item without a label was refused, so neither appears.
        QCOMPARE(m_fx->adminLines(),
            QStringList { m_fx->tool("remove") + " --service-file --disable-now d1.service --global-disable ag.service "
                + "--daemon-reload -- " + d1.id + " " + ag.id + " " + off.id });
        // Calls made earlier for the user's own unit are skipped; the comparison starts at the
        // first step of the root side and runs to the end.
        QStringList calls = m_fx->calls();
        QCOMPARE(calls.mid(calls.indexOf("disable --now -- d1.service")),
            (QStringList { "disable --now -- d1.service", "--global disable -- ag.service", "daemon-reload",
                "--user stop -- ag.service", "--user daemon-reload" }));
        QVERIFY(!std::filesystem::exists(*d1.plistURL) && !std::filesystem::exists(*ag.plistURL));
        // is_symlink looks at the link itself. exists would follow it and report false for a
        // dangling link as well, so it could not show that the link was removed.
        QVERIFY(!std::filesystem::is_symlink(agentLink));
        QStringList kept;
        for (const LoginItemBackup& b : loadBackups())
            kept << b.originalPath;
        QCOMPARE(kept, (QStringList { off.id, ag.id, d1.id })); // as single appends in plan order would leave them

        // No machine-wide item: no authorisation.
        m_fx->clearCalls();
        // A batch with only a user unit goes through without authorisation, and an empty batch
        // gives an empty result.
        QVERIFY(QCoro::waitFor(removeSystemItems({ userAgent("other.service") }))
                    .value(text(m_fx->userUnits / "other.service"))
                    .ok);
        QVERIFY(m_fx->adminLines().isEmpty());
        QVERIFY(QCoro::waitFor(removeSystemItems({})).isEmpty());
    }

    // Only what the root side reported removed counts: a refused file keeps its unit and loses its backup.
    void judgesEachEntryByTheRootSidesReport()
    {
        const LoginItem a = daemon("a.service");
        const LoginItem b = daemon("b.service");
        // Lists the path that the root side is to refuse, so one run ends with one file removed
        // and one kept.
        m_fx->tree->file(Path("admin/refuse"), QByteArray::fromStdString(b.plistURL->native()) + "\n");
        const auto results = QCoro::waitFor(removeSystemItems({ a, b }));
        QVERIFY(results[a.id].ok);
        QVERIFY(!results[b.id].ok);
        QVERIFY(!results[b.id].message.isEmpty());
        QVERIFY(std::filesystem::exists(*b.plistURL));
        const QList<LoginItemBackup> backups = loadBackups();
        QCOMPARE(backups.size(), 1);
        QCOMPARE(backups.first().originalPath, a.id);
        // The backups are made before the removal, so the refused unit had one too. Both its
        // record and its copied file must be gone.
        QCOMPARE(QDir(text(backupDirectory())).entryList({ "*-*.service" }).size(), 1); // the other copy deleted
    }

    // A dismissed prompt changes nothing: no file, no backup, and no service-manager call at all (the agents
    // are stopped only once authorised).
    void cancelLeavesEverythingAsItWas()
    {
        const LoginItem a = daemon("a.service");
        const LoginItem b = machineAgent("b.service");
        m_fx->tree->file(Path("admin/cancel"), "");
        const auto results = QCoro::waitFor(removeSystemItems({ a, b }));
        QCOMPARE(results[a.id].message, QStringLiteral("已取消授权"));
        QCOMPARE(results[b.id].message, QStringLiteral("已取消授权"));
        QVERIFY(std::filesystem::exists(*a.plistURL) && std::filesystem::exists(*b.plistURL));
        QVERIFY(loadBackups().isEmpty());
        // Not just the records: no copied unit file may stay behind in the backup folder either.
        QVERIFY(QDir(text(backupDirectory())).entryList({ "*.service" }).isEmpty());
        QVERIFY(m_fx->calls().isEmpty());
        // Removing a single item has to follow the same rule as the batch.
        const ActionResult single = QCoro::waitFor(remove(a));
        QCOMPARE(single.message, QStringLiteral("已取消授权"));
        QVERIFY(std::filesystem::exists(*a.plistURL));
        QVERIFY(m_fx->calls().isEmpty());
    }

    // The backup is a precondition for removing a machine-wide unit. If it cannot be written, the
    // action stops before asking for authorisation and the unit stays.
    void noBackupNoRemoval()
    {
        const LoginItem a = daemon("a.service");
        std::filesystem::create_directories(backupDirectory().parent_path());
        // A plain file at the folder's own path blocks its creation. The parent must exist first
        // for this file to be written.
        m_fx->tree->file(backupDirectory(), "in the way"); // the backup folder cannot be made
        const ActionResult r = QCoro::waitFor(remove(a));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("无法备份 a，未移除"));
        QVERIFY(std::filesystem::exists(*a.plistURL));
        QVERIFY(m_fx->adminLines().isEmpty());
    }

    // A user entry goes to the Trash; a system entry, or a user entry shadowing one, is hidden by a user entry.
    void removesLoginAppsByName()
    {
        // Three file names carry the name Tool: own only for the user, sys only for the system,
        // both in either folder. other.desktop must survive.
        const QByteArray entry = "[Desktop Entry]\nType=Application\nName=Tool\nExec=/bin/true\n";
        m_fx->tree->file(m_fx->autostart / "own.desktop", entry);
        m_fx->tree->file(m_fx->systemAutostart / "sys.desktop", entry);
        m_fx->tree->file(m_fx->autostart / "both.desktop", entry);
        m_fx->tree->file(m_fx->systemAutostart / "both.desktop", entry);
        m_fx->tree->file(m_fx->autostart / "other.desktop", QByteArray(entry).replace("Tool", "Other"));
        const ActionResult r = QCoro::waitFor(removeLoginApp("Tool"));
        QVERIFY(r.ok);
        QCOMPARE(r.message, QStringLiteral("已移除 Tool"));
        // Several files may go to the Trash in one removal, so they are reported in the list and
        // not in the single path.
        QVERIFY(!r.trashedPath);
        QVERIFY(!std::filesystem::exists(m_fx->autostart / "own.desktop"));
        // The user's entries that went to the Trash, each under its own place (the shadowing one is then hidden).
        QStringList trashed;
        for (const TrashedFile& t : r.trashed) {
            QVERIFY(std::filesystem::exists(t.trashed) && t.identity);
            trashed << text(t.former);
        }
        trashed.sort();
        QCOMPARE(
            trashed, (QStringList { text(m_fx->autostart / "both.desktop"), text(m_fx->autostart / "own.desktop") }));
        // The system's files stay in place. A hidden entry of the same file name in the user's
        // folder covers each; for both.desktop it takes the place of the user's entry that was
        // just moved away.
        for (const char* hidden : { "sys.desktop", "both.desktop" }) {
            const auto e = platform::DesktopEntry::read(m_fx->autostart / hidden);
            QVERIFY(e && e->hidden());
        }
        QStringList names;
        for (const LoginItem& i : readAutostartLoginApps().items)
            names << i.name;
        QCOMPARE(names, QStringList { "Other" });
        // No visible entry is called Tool any more, so a second removal has nothing to act on and
        // fails.
        QVERIFY(!QCoro::waitFor(removeLoginApp("Tool")).ok);
    }

    // A desktop entry under its own file name without field codes; an AppImage as "<stem>.desktop"; a visible
    // entry already there is kept; a name with a line break stays one value.
    void addsLoginApps()
    {
        // The source holds the two characters \n in its Name, which the format reads as a line
        // break. Written back without escaping, "Lines" would land on a line of its own.
        const Path source = m_fx->tree->file(Path("apps/org.x.Two.desktop"),
            "[Desktop Entry]\nType=Application\nName=Two\\nLines\nExec=/opt/two --open %U\n");
        ActionResult r = QCoro::waitFor(addLoginApp(text(source)));
        QVERIFY(r.ok);
        QCOMPARE(r.message, QStringLiteral("已添加登录项"));
        const auto written = platform::DesktopEntry::read(m_fx->autostart / "org.x.Two.desktop");
        QVERIFY(written);
        QCOMPARE(written->value("Name"), std::optional<QString>("Two\nLines"));
        // %U is a field code for files to open. An autostart has none, so it is dropped while
        // "--open" stays.
        QCOMPARE(written->execArguments(), (QStringList { "/opt/two", "--open" }));
        QVERIFY(!written->value("Lines"));

        const Path image = m_fx->tree->file(Path("Applications/Tool-1.2.AppImage"), "x");
        QVERIFY(QCoro::waitFor(addLoginApp(text(image))).ok);
        // Only the last suffix is cut: Tool-1.2.AppImage becomes Tool-1.2.desktop, and the version
        // keeps its dot.
        const auto imageEntry = platform::DesktopEntry::read(m_fx->autostart / "Tool-1.2.desktop");
        QVERIFY(imageEntry);
        QCOMPARE(imageEntry->execArguments(), QStringList { text(image) });

        const QByteArray kept = "[Desktop Entry]\nType=Application\nName=Kept\nExec=/bin/kept\n";
        m_fx->tree->file(m_fx->systemAutostart / "org.x.Kept.desktop", kept);
        const Path keptSource
            = m_fx->tree->file(Path("apps/org.x.Kept.desktop"), QByteArray(kept).replace("kept", "new"));
        // The replacement is case-sensitive, so only Exec differs from the system's entry. Adding
        // succeeds without writing anything, because a user file of that name would cover the
        // system's.
        QVERIFY(QCoro::waitFor(addLoginApp(text(keptSource))).ok);
        QVERIFY(!std::filesystem::exists(m_fx->autostart / "org.x.Kept.desktop"));

        // Neither a desktop entry nor an AppImage, so it is refused.
        r = QCoro::waitFor(addLoginApp(text(m_fx->tree->file(Path("apps/readme.txt"), "x"))));
        QVERIFY(!r.ok);
    }
};

// The moc include has to follow the class, since a Q_OBJECT class defined in a .cpp file gets its
// meta-object code compiled into that same file.
QV_TEST_MAIN_CORE(TestLoginActions)
#include "test_login_actions.moc"
