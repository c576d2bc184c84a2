#include "core/TaskPool.h"
#include "performance/HardwareDiagnosticsModel.h"
#include "support/TestMain.h"

#include <QSemaphore>
#include <QSignalSpy>

#include <atomic>
#include <memory>

using namespace qv;

namespace {

// Blocking work that waits for the test to open its gate, counting how often it ran.
struct Gated {
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    HardwareDiagnosticsModel::Services services()
    {
        auto g = gate;
        auto n = runs;
        return {
            [g, n] {
                const int run = ++*n;
                g->acquire();
                HardwareSnapshot s;
                s.batteryTemperature = 30 + run;
                return s;
            },
            [g, n] {
                const int run = ++*n;
                g->acquire();
                return MemoryPurgeOutcome { run % 2 == 1, QString::number(run) };
            },
        };
    }
};

} // namespace

class TestHardwareDiagnosticsModel : public QObject {
    Q_OBJECT
private slots:
    void initialState()
    {
        HardwareDiagnosticsModel model;
        QCOMPARE(model.snapshot(), std::nullopt);
        QVERIFY(!model.loading());
        QCOMPARE(model.purgeOutcome(), std::nullopt);
    }

    // A load while one runs returns at once; the snapshot is stored before loading turns false.
    void loadGuard()
    {
        Gated work;
        HardwareDiagnosticsModel model(work.services());
        bool snapshotWhenDone = false;
        connect(&model, &HardwareDiagnosticsModel::loadingChanged, this, [&] {
            if (!model.loading())
                snapshotWhenDone = model.snapshot().has_value();
        });
        model.startLoad();
        QVERIFY(model.loading());
        model.startLoad();
        QTRY_COMPARE(work.runs->load(), 1);
        model.startLoad();
        // One permit: a second read let through by a broken guard would still be waiting, and the later load
        // below must not find a spare permit and finish before it is looked at.
        work.gate->release(1);
        QTRY_VERIFY(!model.loading());
        QVERIFY(snapshotWhenDone);
        QCOMPARE(work.runs->load(), 1);
        QCOMPARE(model.snapshot()->batteryTemperature, std::optional<double>(31));

        // A later load reads again; the earlier snapshot stays until the new one arrives.
        model.startLoad();
        QVERIFY(model.loading());
        QCOMPARE(model.snapshot()->batteryTemperature, std::optional<double>(31));
        work.gate->release(1);
        QTRY_VERIFY(!model.loading());
        QCOMPARE(model.snapshot()->batteryTemperature, std::optional<double>(32));
    }

    // Purges have no guard: two presses run two, and the later outcome replaces the earlier.
    void purgesAreNotGuarded()
    {
        Gated work;
        HardwareDiagnosticsModel model(work.services());
        QSignalSpy outcomes(&model, &HardwareDiagnosticsModel::purgeOutcomeChanged);
        model.startPurge();
        model.startPurge();
        QTRY_COMPARE(work.runs->load(), 2);
        work.gate->release(2);
        QTRY_COMPARE(outcomes.count(), 2);
        QVERIFY(model.purgeOutcome());
        QVERIFY(!model.loading());
    }

    // One authorised reading at a time fills the snapshot's drive; later readings keep it instead of asking
    // again; a refusal leaves its message and no drive.
    void authorisedDrive()
    {
        auto gate = std::make_shared<QSemaphore>(0);
        auto asked = std::make_shared<std::atomic<int>>(0);
        auto answers = std::make_shared<QList<DiskHealthAuthorization>>();
        DiskHealthInfo drive;
        drive.model = "ROOT READ";
        *answers = { { std::nullopt, "已取消授权" }, { drive, QString() } };
        HardwareDiagnosticsModel::Services services;
        services.capture = [] {
            HardwareSnapshot s;
            s.diskHealthNeedsAdministrator = true;
            return s;
        };
        services.purge = [] { return MemoryPurgeOutcome {}; };
        services.authorizeDiskHealth = [gate, asked, answers] {
            const int n = (*asked)++;
            gate->acquire();
            return answers->value(n);
        };
        HardwareDiagnosticsModel model(services);
        model.startLoad();
        QTRY_VERIFY(model.snapshot());
        QVERIFY(model.snapshot()->diskHealthNeedsAdministrator);

        model.startAuthorizeDiskHealth();
        QVERIFY(model.authorizing());
        model.startAuthorizeDiskHealth();
        gate->release(1);
        QTRY_VERIFY(!model.authorizing());
        QCOMPARE(asked->load(), 1);
        QCOMPARE(model.authorizationMessage(), QString("已取消授权"));
        QCOMPARE(model.snapshot()->diskHealth, std::nullopt);

        QSignalSpy snapshots(&model, &HardwareDiagnosticsModel::snapshotChanged);
        model.startAuthorizeDiskHealth();
        gate->release(1);
        QTRY_VERIFY(!model.authorizing());
        QCOMPARE(snapshots.count(), 1);
        QVERIFY(model.authorizationMessage().isEmpty());
        QCOMPARE(model.snapshot()->diskHealth->model, QString("ROOT READ"));
        QVERIFY(!model.snapshot()->diskHealthNeedsAdministrator);

        model.startLoad();
        QTRY_COMPARE(snapshots.count(), 2);
        QCOMPARE(model.snapshot()->diskHealth->model, QString("ROOT READ"));
        QCOMPARE(asked->load(), 2);
    }

    // The model may go away while its reading runs; the late result is dropped.
    void modelGoneDuringLoad()
    {
        Gated work;
        auto* model = new HardwareDiagnosticsModel(work.services());
        model->startLoad();
        model->startPurge();
        QTRY_COMPARE(work.runs->load(), 2);
        delete model;
        work.gate->release(2);
        // Both readings finish and their answers come back to this thread, where nothing takes them.
        QVERIFY(ioPool()->waitForDone(test::waitLimitMs));
        QCoreApplication::sendPostedEvents();
    }
};

QV_TEST_MAIN_CORE(TestHardwareDiagnosticsModel)
#include "test_hardware_diagnostics_model.moc"
