/*
 * Checks where the reduced-motion answer comes from: a KDE settings folder yields yes, no or no
 * answer, and an override replaces the current value, signalling only real changes. The parsing
 * cases each read their own temporary folder, while the override case works on the shared settings
 * object.
 */
#include "kit/Motion.h"
#include "platform/DesktopMotion.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QSignalSpy>

using namespace qv;

class TestMotion : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void kdeFactor_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<int>("expected"); // -1 none, 0 false, 1 true
        QTest::newRow("factor 0 reduces") << QByteArray("[KDE]\nAnimationDurationFactor=0\n") << 1;
        QTest::newRow("factor 0.5 animates") << QByteArray("[General]\nx=1\n[KDE]\nAnimationDurationFactor=0.5\n") << 0;
        QTest::newRow("key in another group") << QByteArray("[General]\nAnimationDurationFactor=0\n") << -1;
        QTest::newRow("no key") << QByteArray("[KDE]\nSingleClick=false\n") << -1;
        QTest::newRow("garbage value") << QByteArray("[KDE]\nAnimationDurationFactor=fast\n") << -1;
    }
    void kdeFactor()
    {
        QFETCH(QByteArray, contents);
        QFETCH(int, expected);
        QTemporaryDir dir;
        QFile f(dir.filePath("kdeglobals"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(contents);
        // Closing flushes the buffered bytes, so the reader, which opens the file by its folder,
        // sees them.
        f.close();
        const auto got = platform::kdeReducesMotion(Path(dir.path().toStdString()));
        // An empty optional becomes -1, so "no answer" stays distinct from a definite false:
        // factor 0.5 gives 0, a missing key -1.
        QCOMPARE(got.has_value() ? int(*got) : -1, expected);
    }

    void missingFileIsNoAnswer() { QVERIFY(!platform::kdeReducesMotion(Path("/nonexistent-folder")).has_value()); }

    void overrideWinsAndAnnouncesChanges()
    {
        // Starting from the live value makes the first override a change on any desktop.
        const bool start = kit::reduceMotion();
        QSignalSpy spy(&kit::MotionSettings::shared(), &kit::MotionSettings::reduceMotionChanged);
        kit::setReduceMotionOverride(!start);
        QCOMPARE(kit::reduceMotion(), !start);
        kit::setReduceMotionOverride(!start); // unchanged: no signal
        kit::setReduceMotionOverride(start);
        QCOMPARE(kit::reduceMotion(), start);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toBool(), !start);
        QCOMPARE(spy.at(1).at(0).toBool(), start);
        // Cleared after the counts, so a signal from this call cannot disturb them.
        kit::setReduceMotionOverride(std::nullopt);
    }
};

QV_TEST_MAIN_WIDGETS(TestMotion)
#include "test_motion.moc"
