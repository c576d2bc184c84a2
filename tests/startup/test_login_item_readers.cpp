/*
 * Feeds canned tool output to the login-item readers and compares the sets and hashes they return.
 * The parser and path tests pass text straight in, while the rest run a fake control tool from a
 * tools folder. init builds a fresh tree for each test and points two environment variables into
 * it. A test then sets its answers before it calls a reader. The calls file in the answers folder
 * shows which command lines were really run, and how many.
 */
#include "startup/LoginItemReaders.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using qv::platform::SystemdJobs::Manager;
using qv::test::TestTree;

class TestLoginItemReaders : public QObject {
    Q_OBJECT

    // The fake control tool in a tools folder of a fresh tree; its answers go into answers().
    std::unique_ptr<TestTree> m_tree;
    Path answers() const { return m_tree->path("answers"); }
    // Files are named after the verb, so "show" becomes show.out and show.status. Answering a verb
    // again replaces its earlier output, which the last test relies on.
    void answer(const QString& verb, const QByteArray& out, int status = 0)
    {
        m_tree->file(Path("answers") / (verb + ".out").toStdString(), out);
        m_tree->file(Path("answers") / (verb + ".status").toStdString(), QByteArray::number(status));
    }
    // One entry per run of the tool; empty parts are skipped so the final newline adds none.
    QStringList calls() const { return test::readText(answers() / "calls").split(u'\n', Qt::SkipEmptyParts); }

private slots:
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        const Path tool = m_tree->path("tools/systemctl");
        // The folder has to exist before the copy, since copy_file creates no parent directories.
        m_tree->folder("tools");
        m_tree->folder("answers");
        std::filesystem::copy_file((test::fixturesDir() + "/sched/systemctl").toStdString(), tool);
        m_tree->setMode(tool, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(m_tree->path("tools").native()));
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray::fromStdString(answers().native()));
    }
    void cleanup()
    {
        // The variables belong to the whole process, so they are dropped before the tree they
        // point into.
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("FAKE_SYSTEMCTL_DIR");
        m_tree.reset();
    }

    void readsTheJobList()
    {
        // A dash, zero or a negative number is no running process, and 99999999999 does not fit in
        // qint32. A line needs at least three fields, so "88 com.a.two" is dropped, while the line
        // with four takes its last field as the label.
        const QString out = "PID\tStatus\tLabel\n"
                            "-\t0\tcom.a.idle\n"
                            "120\t0\tcom.a.run\n"
                            "   77   0   com.a.lead\n"
                            "0\t0\tcom.a.zero\n"
                            "-5\t0\tcom.a.neg\n"
                            "88 com.a.two\n"
                            "91 0 extra com.a.four\n"
                            "99999999999 0 com.a.overflow\n"
                            "+130\t0\tcom.a.run\n";
        // com.a.run is listed twice, first with 120 and then with +130: the sign is accepted and
        // the later line wins.
        const QHash<QString, qint32> expected { { "com.a.run", 130 }, { "com.a.lead", 77 }, { "com.a.four", 91 } };
        QCOMPARE(LoginItems::parseJobList(out), expected);
    }

    void readsTheDisabledList()
    {
        // Only the value true puts a label in the set, quoted or bare, with or without a trailing
        // comma. The words enabled and disabled do not count, and a line with two arrows is
        // dropped.
        const QString out = "disabled services = {\n"
                            "\t\"com.a.on\" => true\n"
                            "\t\"com.a.comma\" => true,\n"
                            "\tcom.a.bare => true\n"
                            "\t\"com.a.off\" => false\n"
                            "\t\"com.a.en\" => enabled\n"
                            "\t\"com.a.dis\" => disabled\n"
                            "\t\"com.a.two\" => true => true\n"
                            "}\n";
        QCOMPARE(LoginItems::parseDisabledList(out), (QSet<QString> { "com.a.on", "com.a.comma", "com.a.bare" }));
    }

    void judgesLoginAppPaths()
    {
        // The folder made here is reached below as ~/Apps/Tool.app, so the tilde is expanded and
        // the blanks around the path are trimmed before the check. Empty text gives no reason at
        // all.
        const Path present = m_tree->folder("Apps/Tool.app");
        Q_UNUSED(present);
        using R = LoginItem::BrokenReason;
        QVERIFY(!LoginItems::loginAppBrokenReason(std::nullopt));
        QVERIFY(!LoginItems::loginAppBrokenReason(QString("  ")));
        QVERIFY(!LoginItems::loginAppBrokenReason(QString("Apps/Gone.app"))); // relative: never judged
        QVERIFY(!LoginItems::loginAppBrokenReason(QString(" ~/Apps/Tool.app\n")));
        QVERIFY(LoginItems::loginAppBrokenReason(QString("~/Apps/Gone.app")) == R::missingApp);
        QVERIFY(LoginItems::loginAppBrokenReason(QString::fromStdString(m_tree->path("nowhere").native()))
            == R::missingApp);
    }

    void readsDisabledUnitsOfEachManager()
    {
        // The second field decides. c.service is dropped although the tool was asked for disabled
        // and masked units only, and "bad name disabled" has "name" in that place.
        answer("list-unit-files",
            "a.service   disabled enabled\nb.timer masked -\nc.service enabled enabled\nbad name disabled\n\n");
        QCOMPARE(QCoro::waitFor(LoginItems::disabledLabels(Manager::user)), (QSet<QString> { "a.service", "b.timer" }));
        QCoro::waitFor(LoginItems::disabledLabels(Manager::system));
        QCOMPARE(calls(),
            (QStringList { "--user list-unit-files --state=disabled,masked --no-legend",
                "list-unit-files --state=disabled,masked --no-legend" }));
    }

    void readsRunningPidsInOneShowCall()
    {
        // The socket line is filtered out before the second command, which therefore names
        // a.service and b.service alone.
        answer("list-units",
            "a.service loaded active running A\nb.service loaded active running B\nc.socket loaded active running\n");
        // Blocks end at a blank line, and Id and MainPID may come in either order. A PID of 0 or
        // one that is no number gives no entry, so 41 for a.service is all that remains.
        answer("show", "MainPID=41\nId=a.service\n\nId=b.service\nMainPID=0\n\nId=x.service\nMainPID=junk\n");
        QCOMPARE(
            QCoro::waitFor(LoginItems::runningPIDs(Manager::system)), (QHash<QString, qint32> { { "a.service", 41 } }));
        QCOMPARE(calls(),
            (QStringList { "list-units --type=service --state=running --no-legend --plain",
                "show -p Id -p MainPID -- a.service b.service" }));
    }

    // The other platform's job manager: its own command lines, the same parsers, failures empty.
    void readsLaunchctlForms()
    {
        // The script logs its arguments first, then exits 1 if a file named fail exists, and
        // otherwise answers by its first argument.
        const QByteArray fake = "#!/bin/sh\necho \"$*\" >>\"$FAKE_SYSTEMCTL_DIR/calls\"\n"
                                "[ -f \"$FAKE_SYSTEMCTL_DIR/fail\" ] && exit 1\n"
                                "case \"$1\" in\n"
                                "list) printf 'PID\\tStatus\\tLabel\\n12\\t0\\tcom.a.run\\n-\\t0\\tcom.a.idle\\n' ;;\n"
                                "print-disabled) printf '\\t\"com.a.off\" => true\\n\\t\"com.a.on\" => false\\n' ;;\n"
                                "esac\n";
        const Path tool = m_tree->file(Path("tools/launchctl"), fake);
        m_tree->setMode(tool, 0755);
        QCOMPARE(QCoro::waitFor(LoginItems::runningPIDs()), (QHash<QString, qint32> { { "com.a.run", 12 } }));
        QCOMPARE(QCoro::waitFor(LoginItems::disabledLabels(QStringLiteral("gui/501"))), QSet<QString> { "com.a.off" });
        QCOMPARE(calls(), (QStringList { "list", "print-disabled gui/501" }));
        // From here on the script stops before it prints anything.
        m_tree->file(Path("answers/fail"), "");
        QVERIFY(QCoro::waitFor(LoginItems::runningPIDs()).isEmpty());
        QVERIFY(QCoro::waitFor(LoginItems::disabledLabels(QStringLiteral("system"))).isEmpty());
    }

    void failingOrMissingToolGivesEmptyResults()
    {
        // The output is well formed, so the empty result can only come from the exit status.
        answer("list-unit-files", "a.service disabled enabled\n", 1);
        QVERIFY(QCoro::waitFor(LoginItems::disabledLabels(Manager::user)).isEmpty());
        answer("list-units", "a.service loaded active running A\n");
        // The list succeeds and the second step fails; the units already listed give no partial
        // result.
        answer("show", "Id=a.service\nMainPID=41\n", 3);
        QVERIFY(QCoro::waitFor(LoginItems::runningPIDs(Manager::user)).isEmpty());
        answer("list-units", "", 0);
        QVERIFY(QCoro::waitFor(LoginItems::runningPIDs(Manager::user)).isEmpty());
        // One list-unit-files, then list-units with show, then list-units alone.
        QCOMPARE(calls().size(), 4); // nothing running: no show call
    }
};

QV_TEST_MAIN_CORE(TestLoginItemReaders)
#include "test_login_item_readers.moc"
