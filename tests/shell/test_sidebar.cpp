/*
 * Drives the sidebar and its disk footer as real widgets and checks them against the application
 * state and the defaults store. A sidebar test builds a Rig, changes it by a mouse click or
 * through AppState::setModule, then compares the open groups, the selected row or the text a
 * second store reads back. The disk tests turn raw byte counts into DiskFigures and expect a
 * footer given the same counts to agree. Reduced motion is forced on once for the whole run, so a
 * test that lifts it must put it back.
 */
#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/NavEntry.h"
#include "shell/ui/Sidebar.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QLabel>
#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

// openGroups() reports in this order, so a list of two open groups has to name "clean" before
// "apps".
const QStringList groupIds { QStringLiteral("clean"), QStringLiteral("space"), QStringLiteral("apps"),
    QStringLiteral("perf") };

// A fixture HOME and a sidebar over a store of the program's domain inside it.
struct Rig {
    // Members are built from top to bottom and destroyed in reverse: the tree exists before the
    // store is opened, and the sidebar goes before the state and store it was given.
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    AppState state;
    std::unique_ptr<Sidebar> sidebar;

    explicit Rig(std::optional<QString> stored = std::nullopt)
    {
        // Written before the sidebar is built, so the sidebar meets the value as it would at
        // launch. Without an argument the key stays absent, which is not the same as a stored
        // empty string.
        if (stored)
            store.set(Sidebar::expandedGroupKey, *stored);
        sidebar = std::make_unique<Sidebar>(state, store);
        sidebar->resize(Sidebar::columnWidth, 700);
    }

    QString storedValue() const
    {
        // A second store over the same file: what survives a restart.
        platform::DefaultsStore reread { QStringLiteral("com.quillotaver.app") };
        // The marker tells a missing key from an empty one: closing a group by a click must read
        // back as "", not as "<absent>".
        return reread.stringValue(Sidebar::expandedGroupKey).value_or(QStringLiteral("<absent>"));
    }

    QStringList openGroups() const
    {
        QStringList open;
        for (const QString& id : groupIds) {
            const bool expanded = sidebar->groupHeader(id)->isExpanded();
            // isHidden() gives the widget's own flag, so it also answers for a sidebar that is not
            // on screen, where isVisible() would be false for every row. A header and rows that
            // disagree yield a marked id that matches no expected list, so every comparison of
            // open groups checks their agreement too.
            const bool rowsShown = !sidebar->groupRows(id)->isHidden();
            if (expanded != rowsShown)
                open << id + QStringLiteral("(inconsistent)");
            else if (expanded)
                open << id;
        }
        return open;
    }
};

} // namespace

class TestSidebar : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        kit::installFonts();
        // Lets a test compare the result of a click at once, without waiting for an animation.
        kit::setReduceMotionOverride(true);
    }

    void firstLaunchShowsEveryGroupClosed()
    {
        Rig rig;
        QCOMPARE(rig.sidebar->expandedGroup(), QString());
        QCOMPARE(rig.openGroups(), QStringList());
        QVERIFY(rig.sidebar->item(Module::dashboard)->isSelected());
        QVERIFY(!rig.sidebar->item(Module::careScan)->isSelected());
        QVERIFY(!rig.sidebar->item(Module::activity)->isHidden());
        for (Module m : allModules())
            QVERIFY2(rig.sidebar->item(m), qPrintable(toString(m)));
        QCOMPARE(rig.sidebar->item(Module::cleanup)->indent(), 14.0);
        QCOMPARE(rig.sidebar->item(Module::careScan)->indent(), 0.0);
        // Comparing with Sidebar::columnWidth would prove little here, since Rig resizes the
        // sidebar to it.
        QCOMPARE(rig.sidebar->width(), 212);
    }

    void headerClicksKeepOneGroupOpenAndStoreIt()
    {
        Rig rig;
        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("clean")), Qt::LeftButton);
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("clean") });
        QCOMPARE(rig.storedValue(), QStringLiteral("clean"));

        // A second click on the same header closes the group and stores an empty string; the key
        // is not removed.
        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("clean")), Qt::LeftButton);
        QCOMPARE(rig.openGroups(), QStringList());
        QCOMPARE(rig.storedValue(), QString());

        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("clean")), Qt::LeftButton);
        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("space")), Qt::LeftButton);
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("space") });
        QCOMPARE(rig.storedValue(), QStringLiteral("space"));
        // "clean" was closed by the click on "space", so its description must change without a
        // click of its own.
        QCOMPARE(rig.sidebar->groupHeader(QStringLiteral("clean"))->accessibleDescription(), QStringLiteral("已收起"));
        QCOMPARE(rig.sidebar->groupHeader(QStringLiteral("space"))->accessibleDescription(), QStringLiteral("已展开"));
    }

    void storedGroupSurvivesARestart()
    {
        Rig rig(QStringLiteral("apps"));
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });
    }

    // Two things are kept apart here: expandedGroup() names at most one group, while the groups on
    // show also include that of the selected module. So openGroups() can list a group when
    // expandedGroup() is empty, or list two.
    void moduleChangedFromOutsideOpensItsGroup()
    {
        Rig rig(QStringLiteral("clean"));
        rig.state.setModule(Module::uninstaller); // the Go menu, for one
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });
        QCOMPARE(rig.storedValue(), QStringLiteral("apps"));
        QVERIFY(rig.sidebar->item(Module::uninstaller)->isSelected());
        QVERIFY(!rig.sidebar->item(Module::dashboard)->isSelected());

        // Modules outside every group leave the open group alone.
        for (Module m : { Module::dashboard, Module::careScan, Module::activity }) {
            rig.state.setModule(m);
            QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });
        }

        // A row inside the open group selects it and the group stays open.
        QTest::mouseClick(rig.sidebar->item(Module::extensions), Qt::LeftButton);
        QCOMPARE(toString(rig.state.module()), QStringLiteral("extensions"));
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });

        // The group of the selected module stays open: closing it, or opening another group, never hides the
        // selected row.
        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("apps")), Qt::LeftButton);
        QCOMPARE(rig.sidebar->expandedGroup(), QString());
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });
        QTest::mouseClick(rig.sidebar->groupHeader(QStringLiteral("clean")), Qt::LeftButton);
        QCOMPARE(rig.sidebar->expandedGroup(), QStringLiteral("clean"));
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(rig.openGroups(), (QStringList { QStringLiteral("clean"), QStringLiteral("apps") }));
        // Asks whether the row would show if the sidebar did; isVisible() would be false because
        // this sidebar is never shown.
        QVERIFY(rig.sidebar->item(Module::extensions)->isVisibleTo(rig.sidebar.get()));
        QVERIFY(rig.sidebar->item(Module::extensions)->isSelected());
        // Another module of "apps": the change of module closes the extra group "clean".
        rig.state.setModule(Module::updater);
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("apps") });
    }

    // An id that matches no group is neither opened nor erased. Activity lies outside the groups
    // and leaves the old text in place; status belongs to "perf", whose id then replaces it.
    void staleStoredValueOpensNothingUntilReplaced()
    {
        Rig rig(QStringLiteral("collapsed-old"));
        QCOMPARE(rig.openGroups(), QStringList());
        QCOMPARE(rig.storedValue(), QStringLiteral("collapsed-old"));
        rig.state.setModule(Module::activity);
        QCOMPARE(rig.storedValue(), QStringLiteral("collapsed-old"));
        rig.state.setModule(Module::status);
        QCOMPARE(rig.openGroups(), QStringList { QStringLiteral("perf") });
        QCOMPARE(rig.storedValue(), QStringLiteral("perf"));
    }

    void chevronTurnsAtOnceUnderReducedMotionOnly()
    {
        Rig rig;
        rig.sidebar->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.sidebar.get()));
        SidebarGroupHeader* header = rig.sidebar->groupHeader(QStringLiteral("space"));
        QCOMPARE(header->chevronAngle(), -90.0);
        QTest::mouseClick(header, Qt::LeftButton);
        QCOMPARE(header->chevronAngle(), 0.0);

        kit::setReduceMotionOverride(false);
        QTest::mouseClick(header, Qt::LeftButton);
        // Must come before QTRY_COMPARE, which runs the event loop and lets the turn finish.
        QVERIFY(header->chevronAngle() > -90.0); // still turning
        QTRY_COMPARE(header->chevronAngle(), -90.0);
        kit::setReduceMotionOverride(true);
    }

    // The percentage is used / (used + free), cut to a whole number: 300 / 600 gives 50 and 999 /
    // 1000 gives 99. Full means strictly above 0.85 and is judged before the cut: 8500 and 8501 of
    // 10000 both show 85, but only the second is full.
    void diskFigures_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<qint64>("used");
        QTest::addColumn<int>("percent");
        QTest::addColumn<bool>("full");

        QTest::newRow("nothing readable") << qint64(0) << qint64(0) << qint64(0) << 0 << false;
        QTest::newRow("free beyond total") << qint64(1000) << qint64(1500) << qint64(0) << 0 << false;
        QTest::newRow("exactly 0.85") << qint64(10000) << qint64(1500) << qint64(8500) << 85 << false;
        QTest::newRow("0.8501") << qint64(10000) << qint64(1499) << qint64(8501) << 85 << true;
        QTest::newRow("0.999 truncates") << qint64(1000) << qint64(1) << qint64(999) << 99 << true;
        QTest::newRow("all used") << qint64(500) << qint64(0) << qint64(500) << 100 << true;
        QTest::newRow("negative total") << qint64(-5) << qint64(0) << qint64(0) << 0 << false;
        // Blocks kept for the administrator are neither used nor free: df's 50 %, not 70 %.
        QTest::newRow("reserved blocks") << qint64(1000) << qint64(300) << qint64(300) << 50 << false;
    }

    void diskFigures()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(qint64, used);
        QFETCH(int, percent);
        QFETCH(bool, full);

        const DiskFigures f = DiskFigures::from({ total, free, used });
        // The used column is both input and expected result, so the count has to pass through
        // unchanged.
        QCOMPARE(f.used, used);
        QCOMPARE(f.percent, percent);
        QCOMPARE(f.full, full);

        // The footer shows the same figures, in the state's colour and gradient.
        DiskFooter footer;
        footer.setDisk({ total, free, used });
        QCOMPARE(footer.percentLabel()->text(), QString::number(percent) + QLatin1Char('%'));
        QCOMPARE(footer.stateColor(), full ? Theme::warning() : Theme::success());
        QCOMPARE(footer.meterGradient(), full ? Theme::cautionGradient() : Theme::brandGradient());
        QCOMPARE(footer.meter()->value(), f.fraction);
        QCOMPARE(footer.capacityLabel()->text(),
            QStringLiteral("剩余 %1 / 共 %2").arg(formatBytes(free), formatBytes(total)));
    }

    void footerFollowsPublishedDiskFigures()
    {
        Rig rig;
        // Whatever the fixture volume holds, the footer shows exactly the state's figures.
        const DiskFigures f = DiskFigures::from(rig.state.disk());
        QCOMPARE(rig.sidebar->footer()->figures().percent, f.percent);
        DiskFooter zero;
        zero.setDisk({ 0, 0 });
        QCOMPARE(zero.capacityLabel()->text(), QStringLiteral("剩余 0 字节 / 共 0 字节"));
        // With nothing used the fill is still 2 wide, not 0.
        QCOMPARE(MeterBar::fillWidth(zero.meter()->value(), 180), 2.0);
    }
};

QV_TEST_MAIN_WIDGETS(TestSidebar)
#include "test_sidebar.moc"
