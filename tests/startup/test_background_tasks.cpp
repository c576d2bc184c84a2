/*
 * Tests the parser that turns a dump of background-task records into rows, and the helper program
 * that prints such a dump on Linux. The first two tests feed it hand-written text; the last runs
 * the helper on a made-up system root with a fake systemctl and parses what it prints. The
 * parser's rules depend on the current platform profile: init() sets macOS, and a test that wants
 * the Linux rules switches after that. The rows come back filtered, without duplicates and sorted,
 * so the expected lists check all three at once.
 */
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "startup/BackgroundTasks.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;
using namespace qv::test;

namespace {

// A null argument leaves its line out, while the text "(null)" is written as a value, so both
// forms of a missing field can be tested. Each line has its own arg() call: chained calls would
// take the "%20" in an encoded URL for a place marker.
QString record(int n, const QString& name, const QString& type, const QString& disposition, const QString& url)
{
    QString r = QStringLiteral(" #%1:\n                 UUID: 1234\n").arg(n);
    if (!name.isNull())
        r += QStringLiteral("                 Name: %1\n").arg(name);
    if (!type.isNull())
        r += QStringLiteral("                 Type: %1\n").arg(type);
    if (!disposition.isNull())
        r += QStringLiteral("          Disposition: %1\n").arg(disposition);
    if (!url.isNull())
        r += QStringLiteral("                  URL: %1\n").arg(url);
    return r;
}

// Some of these lines contain a colon like the fields of a record, but they come before the first
// "#n:" and must not produce a row.
const QString header
    = QStringLiteral("========================\n Records for UID 501 : user\n========================\n\n"
                     " ServiceManagement migrated: true\n\n");

QStringList names(const QList<BackgroundTaskItem>& items)
{
    QStringList out;
    for (const BackgroundTaskItem& i : items)
        out << i.name;
    return out;
}

} // namespace

class TestBackgroundTasks : public QObject {
    Q_OBJECT

private slots:
    void init() { platform::Profile::setCurrent(platform::Profile::macos()); }
    void cleanup() { platform::Profile::resetCurrent(); }

    void records()
    {
        TestTree tree;
        const QString apps = QString::fromStdString(tree.folder(QStringLiteral("Applications")).native());
        // The two bundles are created so that their records count as present; a missing target
        // would move them to the top of the list.
        tree.folder(QStringLiteral("Applications/Some App.app"));
        tree.folder(QStringLiteral("Applications/Other.app"));
        // Encoding turns the blank into "%20", and this URL ends in a slash. The row's path is
        // expected with the blank back and the slash gone.
        const QString some = QUrl::fromLocalFile(apps + QStringLiteral("/Some App.app/")).toString(QUrl::FullyEncoded);
        const QString other = QUrl::fromLocalFile(apps + QStringLiteral("/Other.app")).toString(QUrl::FullyEncoded);
        // Six of the fourteen records survive: 1, 2, 8, 11, 13 and 14. Dropped are those with no
        // usable file URL (3, 4, 5), the types "developer" and "smart card" (6, 7), targets under
        // /System and /usr (9, 10), and 12, which repeats the path and type of record 1. Record 13
        // has the same path but another type, so it stays.
        const QString text = header
            + record(1, "Some App", "app (0x2)", "[enabled, allowed, visible, notified] (0x3)", some)
            + record(2, "(null)", "login item (0x4)", "[enabled, allowed] (0x3)", other)
            + record(3, "No URL", "app", "[enabled]", {}) + record(4, "Null URL", "app", "[enabled]", "(null)")
            + record(5, "Relative", "app", "[enabled]", "Applications/X.app")
            + record(6, "Dev", "developer", "[enabled]", other)
            + record(7, "Card", "smart card (0x8)", "[enabled]", other)
            + record(8, "Capital", "Developer", "[disabled, allowed]", other)
            + record(9, "Sys", "agent", "[enabled]", "file:///System/Library/X.app")
            + record(10, "Usr", "agent", "[enabled]", "file:///usr/libexec/x")
            + record(11, "Lib", "daemon (0x10)", "[disabled] (0x2)", "file:///Library/PrivilegedHelperTools/helper")
            + record(12, "Some App again", "app (0x2)", "[enabled]", some)
            + record(13, "Some App as agent", "agent", "[enabled]", some) + record(14, {}, "agent", "[enabled]", other);
        const QList<BackgroundTaskItem> items = LoginItems::parseBackgroundTasks(text);
        // Missing first, then enabled, then names caselessly.
        QCOMPARE(names(items),
            (QStringList { "Lib", "Other.app", "Other.app", "Some App", "Some App as agent", "Capital" }));
        const BackgroundTaskItem& lib = items[0];
        // Holds as long as the machine running the test has no helper at that path.
        QVERIFY(lib.targetMissing);
        QVERIFY(!lib.enabled);
        QCOMPARE(lib.type, QStringLiteral("daemon"));
        // The id joins path and type, without the type's number in brackets. This pair is also
        // what makes two records duplicates here.
        QCOMPARE(lib.id, QStringLiteral("/Library/PrivilegedHelperTools/helper|daemon"));
        const BackgroundTaskItem& first = items[3];
        QCOMPARE(first.path, apps + QStringLiteral("/Some App.app"));
        QVERIFY(first.enabled);
        QVERIFY(!first.targetMissing);
        QCOMPARE(first.type, QStringLiteral("app"));
        // Only the lower-case "developer" is filtered out; the capitalised type passes and keeps
        // its spelling.
        QCOMPARE(items[5].type, QStringLiteral("Developer"));
        QVERIFY(!items[5].enabled);
        QVERIFY(LoginItems::parseBackgroundTasks(QStringLiteral("nothing here\n")).isEmpty());
    }

    // Here a record is a unit: units running one program are one row each, keyed by their file; the other
    // platform keeps its rule of one row per path and type.
    void keysUnitsByTheirFile()
    {
        // Records 1 and 2 share program and type but not the unit. Records 1 and 3 share unit and
        // type but not the program. Record 4 differs from 1 in type alone, and 5 has no unit at
        // all.
        const QString text = header
            + QStringLiteral(" #1:\n Name: Getty on %I\n Type: daemon (0x10)\n Disposition: [enabled]\n"
                             " URL: file:///opt/qv-none/agetty\n Identifier: getty@.service\n"
                             " #2:\n Name: Console Getty\n Type: daemon (0x10)\n Disposition: [disabled]\n"
                             " URL: file:///opt/qv-none/agetty\n Identifier: console-getty.service\n"
                             " #3:\n Name: Getty again\n Type: daemon\n Disposition: [disabled]\n"
                             " URL: file:///opt/qv-none/other\n Identifier: getty@.service\n"
                             " #4:\n Name: User getty\n Type: agent\n Disposition: [disabled]\n"
                             " URL: file:///opt/qv-none/agetty\n Identifier: getty@.service\n"
                             " #5:\n Name: No unit\n Type: daemon\n Disposition: [enabled]\n"
                             " URL: file:///opt/qv-none/plain\n Identifier: (null)\n");
        // By path and type, record 2 repeats record 1 and is dropped, while record 3 has its own
        // program and stays.
        QCOMPARE(names(LoginItems::parseBackgroundTasks(text)),
            (QStringList { "Getty on %I", "No unit", "Getty again", "User getty" }));

        platform::Profile::setCurrent(platform::Profile::linux());
        const QList<BackgroundTaskItem> items = LoginItems::parseBackgroundTasks(text);
        QStringList got;
        for (const BackgroundTaskItem& i : items)
            got << i.id + u'=' + i.name + u'|' + (i.enabled ? "on" : "off") + u'|' + i.identifier.value_or("-");
        // By unit and type it is the other way round: the console unit now has its row, and record
        // 3 gives way to record 1, which came first. Without an identifier the path takes its
        // place in the key.
        QCOMPARE(got,
            (QStringList { "getty@.service|daemon=Getty on %I|on|getty@.service",
                "/opt/qv-none/plain|daemon=No unit|on|-",
                "console-getty.service|daemon=Console Getty|off|console-getty.service",
                "getty@.service|agent=User getty|off|getty@.service" }));
    }

    // The shim's records from a fixture root with a fake systemctl, read back by the parser under the Linux
    // profile (systemd's own programs left out, package services kept).
    void shimRecords()
    {
        TestTree tree;
        const Path root = tree.folder(QStringLiteral("host"));
        tree.file(root / "usr/lib/systemd/system/cron.service",
            QByteArray("[Unit]\nDescription=Regular background program processing daemon\n[Service]\n"
                       "ExecStart=/bin/sh -c true\n[Install]\nWantedBy=multi-user.target\n"));
        // A timer gets the record, under its own description, but the program comes from the
        // service of the same name. That service has no [Install] section and gets no record
        // itself.
        tree.file(root / "usr/lib/systemd/system/backup.timer",
            QByteArray(
                "[Unit]\nDescription=Nightly backup\n[Timer]\nOnCalendar=daily\n[Install]\nWantedBy=timers.target\n"));
        // The leading "-" is a systemd prefix, not part of the path, and the arguments are cut
        // off: the row shows /opt/backup/run.
        tree.file(root / "usr/lib/systemd/system/backup.service",
            QByteArray("[Service]\nType=oneshot\nExecStart=-/opt/backup/run --now\n"));
        // Has no [Install] section and no timer, so it must not appear in the dump.
        tree.file(root / "usr/lib/systemd/system/static.service", QByteArray("[Service]\nExecStart=/usr/bin/true\n"));
        // Counted in the dump but missing from the parsed rows, since its program is one of
        // systemd's own.
        tree.file(root / "usr/lib/systemd/system/journal.service",
            QByteArray("[Service]\nExecStart=/usr/lib/systemd/systemd-journald\n[Install]\nWantedBy=x\n"));
        // The user folder makes this an agent and not a daemon. With no description, the unit's
        // file name serves as the name.
        tree.file(root / "usr/lib/systemd/user/sync-agent.service",
            QByteArray("[Service]\nExecStart=/opt/sync/bin/sync\n[Install]\nWantedBy=default.target\n"));
        // Units that share a program, a oneshot unit that prepares first, a bare program name.
        const QByteArray install = "[Install]\nWantedBy=multi-user.target\n";
        tree.file(root / "usr/lib/systemd/system/getty@.service",
            "[Unit]\nDescription=Getty on %I\n[Service]\nExecStart=-/opt/qv-none/agetty -o '-p -- \\\\u' - $TERM\n"
                + install);
        tree.file(root / "usr/lib/systemd/system/console-getty.service",
            "[Unit]\nDescription=Console Getty\n[Service]\nExecStart=-/opt/qv-none/agetty --noclear console\n"
                + install);
        tree.file(root / "usr/lib/systemd/system/man-db.timer",
            "[Unit]\nDescription=Daily man-db regeneration\n[Timer]\nOnCalendar=daily\n" + install);
        // Of the three commands the row must show the last, mandb, and not the two that prepare
        // the cache folder.
        tree.file(root / "usr/lib/systemd/system/man-db.service",
            QByteArray("[Service]\nType=oneshot\nExecStart=+/usr/bin/install -d -o man /var/cache/man\n"
                       "ExecStart=/usr/bin/find /var/cache/man -delete\nExecStart=/opt/qv-none/mandb --quiet\n"));
        tree.file(root / "usr/lib/systemd/system/apt-daily.timer",
            "[Unit]\nDescription=Daily apt download activities\n[Timer]\nOnCalendar=daily\n" + install);
        tree.file(root / "usr/lib/systemd/system/apt-daily-upgrade.timer",
            "[Unit]\nDescription=Daily apt upgrade\n[Timer]\nOnCalendar=daily\n" + install);
        // Two timers lead to one program, and both must keep their own row.
        for (const char* service : { "apt-daily.service", "apt-daily-upgrade.service" })
            tree.file(root / "usr/lib/systemd/system" / service,
                QByteArray("[Service]\nType=oneshot\nExecStart=/opt/qv-none/apt.systemd.daily\n"));
        // A bare program name has to be looked up, which is why the tool is created below with its
        // execute bit set. The path is reported as /usr/bin/qv-fixture-tool, without the fixture
        // root in front.
        tree.file(root / "usr/lib/systemd/system/sysext.service",
            "[Unit]\nDescription=Merge images\n[Service]\nExecStart=qv-fixture-tool refresh\n" + install);
        tree.setMode(tree.file(root / "usr/bin/qv-fixture-tool", QByteArray("#!/bin/sh\n")), 0755);
        // The merged-/usr link: one folder, read once.
        std::filesystem::create_symlink("usr/lib", root / "lib");

        QTemporaryDir tools;
        QFile fake(tools.filePath("systemctl"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        // With --global the script answers for user units, otherwise for system units. The second
        // column is the state that counts: backup.timer is "disabled enabled" and must come out as
        // off. The sysext unit is not listed at all and is expected off too.
        fake.write(
            "#!/bin/sh\ncase \"$1\" in\n--global) printf 'sync-agent.service enabled enabled\\n' ;;\n"
            "*) printf 'cron.service enabled enabled\\nbackup.timer disabled enabled\\nstatic.service static -\\n"
            "getty@.service enabled enabled\\nconsole-getty.service disabled disabled\\nman-db.timer enabled enabled\\n"
            "apt-daily.timer enabled enabled\\napt-daily-upgrade.timer disabled enabled\\n' ;;\n"
            "esac\n");
        // The file must be closed before it is run: that writes out the text, and Linux refuses to
        // execute a file still open for writing.
        fake.close();
        fake.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set for the child process only. The parser below runs in this process and checks targets
        // on the real machine.
        env.insert("QUILLOTAVER_HOST_ROOT", QString::fromStdString(root.native()));
        env.insert("QUILLOTAVER_TOOLS_DIR", tools.path());
        p.setProcessEnvironment(env);
        // The helper's path comes from the environment; if it is unset, nothing starts and the
        // wait below fails the test.
        p.start(qEnvironmentVariable("QV_SYS_TOOL"), { "sfltool", "dumpbtm" });
        QVERIFY(p.waitForFinished(20'000));
        QCOMPARE(p.exitCode(), 0);
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        // cron, backup.timer, journal, sync agent and the six installable units above; each once.
        QCOMPARE(out.count(QLatin1String("\n #")), 10);

        platform::Profile::setCurrent(platform::Profile::linux());
        const QList<BackgroundTaskItem> items = LoginItems::parseBackgroundTasks(out);
        QStringList got;
        for (const BackgroundTaskItem& i : items)
            got << i.identifier.value_or("-") + u'|' + i.name + u'|' + i.type + u'|' + (i.enabled ? "on" : "off") + u'|'
                    + i.path.value_or(QString());
        // Nine rows from ten records. The programs under /opt and the fixture tool do not exist on
        // the machine itself, so they sort as missing, enabled ones first. cron runs /bin/sh,
        // which does exist, and so comes last although it is enabled.
        QCOMPARE(got,
            (QStringList { "apt-daily.timer|Daily apt download activities|daemon|on|/opt/qv-none/apt.systemd.daily",
                "man-db.timer|Daily man-db regeneration|daemon|on|/opt/qv-none/mandb",
                "getty@.service|Getty on %I|daemon|on|/opt/qv-none/agetty",
                "sync-agent.service|sync-agent.service|agent|on|/opt/sync/bin/sync",
                "console-getty.service|Console Getty|daemon|off|/opt/qv-none/agetty",
                "apt-daily-upgrade.timer|Daily apt upgrade|daemon|off|/opt/qv-none/apt.systemd.daily",
                "sysext.service|Merge images|daemon|off|/usr/bin/qv-fixture-tool",
                "backup.timer|Nightly backup|daemon|off|/opt/backup/run",
                "cron.service|Regular background program processing daemon|daemon|on|/bin/sh" }));
        QVERIFY(items[0].targetMissing);
        QVERIFY(!items.last().targetMissing);

        // A failing state read fails the dump.
        QFile broken(tools.filePath("systemctl"));
        // Truncating keeps the file's permissions, so the new script can be executed without
        // setting them again.
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("#!/bin/sh\necho 'Failed to connect' >&2\nexit 1\n");
        broken.close();
        p.start(qEnvironmentVariable("QV_SYS_TOOL"), { "sfltool", "dumpbtm" });
        QVERIFY(p.waitForFinished(20'000));
        // The error has to reach the caller: a dump printed without states could not be told from
        // one where everything is off.
        QCOMPARE(p.exitCode(), 1);
    }
};

QV_TEST_MAIN_CORE(TestBackgroundTasks)
#include "test_background_tasks.moc"
