#include "platform/VolumeSpace.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

#include <sys/statvfs.h>

using namespace qv;

class TestVolumeSpace : public QObject {
    Q_OBJECT
private slots:
    // df's figures of the volume under the fixture: size is all blocks, used is all blocks less the free ones,
    // available leaves out the blocks kept for the administrator.
    void readsDfsFigures()
    {
        test::TestTree tree;
        struct statvfs s { };
        QCOMPARE(::statvfs(tree.home().c_str(), &s), 0);
        const qint64 unit = qint64(s.f_frsize);
        const std::optional<platform::VolumeSpace> space = platform::volumeSpace(tree.home());
        QVERIFY(space);
        QCOMPARE(space->total, qint64(s.f_blocks) * unit);
        // Another writer may change the free blocks between two reads.
        const qint64 slack = 64 * unit + 1'000'000;
        QVERIFY(std::abs(space->used - qint64(s.f_blocks - s.f_bfree) * unit) <= slack);
        QVERIFY(std::abs(space->available - qint64(s.f_bavail) * unit) <= slack);
        QVERIFY(space->used + space->available <= space->total + slack);
        QVERIFY(!platform::volumeSpace(tree.path("missing")));
    }

    void usedShareIsDfs_data()
    {
        QTest::addColumn<qint64>("used");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<double>("share");
        QTest::addColumn<int>("percent");
        QTest::newRow("unread volume") << qint64(0) << qint64(0) << 0.0 << 0;
        QTest::newRow("empty") << qint64(0) << qint64(500) << 0.0 << 0;
        QTest::newRow("full") << qint64(500) << qint64(0) << 1.0 << 100;
        // A 264 GB volume with 31 GB used, 70 GB available and the rest kept: df says 30 %, not 74 %.
        QTest::newRow("large reserve") << qint64(30'757'524) << qint64(69'579'664) << 30'757'524.0 / 100'337'188.0
                                       << 30;
        QTest::newRow("just under full") << qint64(999) << qint64(1) << 0.999 << 99;
        QTest::newRow("negative available counts as none") << qint64(10) << qint64(-5) << 1.0 << 100;
        QTest::newRow("negative used counts as none") << qint64(-10) << qint64(5) << 0.0 << 0;
    }
    void usedShareIsDfs()
    {
        QFETCH(qint64, used);
        QFETCH(qint64, available);
        QTEST(platform::usedShare(used, available), "share");
        QTEST(platform::usedPercent(used, available), "percent");
    }
};

QV_TEST_MAIN_CORE(TestVolumeSpace)
#include "test_volume_space.moc"
