#include "core/HistoryStore.h"
#include "core/ScanModelBase.h"
#include "support/TestTree.h"

#include <QFuture>
#include <QPromise>
#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorofuture.h>

#include <memory>

using namespace qv;

namespace {

// A model whose scanner is the test: each scan hands out its progress callback and waits for a promise.
class ProbeModel : public ScanModelBase {
    Q_OBJECT
public:
    using ScanModelBase::ScanModelBase;
    int selectionCount() const override { return 0; }

    std::function<void(double)> progressCallback;
    std::shared_ptr<QPromise<int>> pending;
    int published = 0;
    bool scanningAtPublish = true;
    bool scannedAtPublish = false;

    QCoro::Task<> scan()
    {
        if (scanning())
            co_return;
        beginScan();
        clearReport();
        const ScanTokenPtr token = newScanToken();
        progressCallback = whileCurrent<double>(token, [this](double value) { setProgress(value); });
        pending = std::make_shared<QPromise<int>>();
        pending->start();
        QFuture<int> result = pending->future();
        QPointer<ProbeModel> self(this);
        const int found = co_await result;
        if (!self)
            co_return;
        finishScan([this, found, token] {
            published = found;
            scanningAtPublish = scanning();
            scannedAtPublish = hasScanned();
            setIncomplete(token->cancelled());
        });
    }

    void answer(int found)
    {
        pending->addResult(found);
        pending->finish();
    }

    QCoro::Task<> remove(HistoryStore* history)
    {
        CleanReport report;
        report.removed = { Path("/tmp/x") };
        setReport(report);
        QCoro::Task<> recording = recordRemoval(this, history,
            ActivityRecord::fromRemoval(
                ActivityRecord::Kind::largeFiles, QStringLiteral("t"), QStringLiteral("{0} {1}"), report),
            report);
        co_await recording;
    }
};

} // namespace

class TestScanModelBase : public QObject {
    Q_OBJECT

private slots:
    // A callback handed to an earlier scan never moves a later one; the current one does.
    void lateProgressOfAnEarlierScanIsDropped()
    {
        ProbeModel model;
        model.scan();
        const std::function<void(double)> first = model.progressCallback;
        first(0.3);
        QCOMPARE(model.progress(), 0.3);
        model.answer(1);
        QTRY_VERIFY(model.hasScanned());

        first(0.9); // no scan runs
        QCOMPARE(model.progress(), 0.3);
        model.scan();
        QCOMPARE(model.progress(), 0.0);
        first(0.9); // another scan runs
        QCOMPARE(model.progress(), 0.0);
        model.progressCallback(0.5);
        QCOMPARE(model.progress(), 0.5);
        model.answer(2);
        QTRY_VERIFY(!model.scanning());
    }

    // The result is published with the finished state in place, and the state's signals come after it.
    void finishPublishesBeforeItsSignals()
    {
        ProbeModel model;
        QSignalSpy scanning(&model, &ScanModelBase::scanningChanged);
        QSignalSpy scanned(&model, &ScanModelBase::hasScannedChanged);
        model.scan();
        QCOMPARE(scanning.count(), 1);
        QVERIFY(model.scanning());
        model.answer(7);
        QTRY_COMPARE(scanning.count(), 2);
        QCOMPARE(model.published, 7);
        QVERIFY(!model.scanningAtPublish);
        QVERIFY(model.scannedAtPublish);
        QCOMPARE(scanned.count(), 1);
        QVERIFY(!model.incomplete());

        // A new scan takes the finished mark away until it ends.
        model.scan();
        QVERIFY(!model.hasScanned());
        QCOMPARE(scanned.count(), 2);
        model.stopScan();
        model.answer(0);
        QTRY_VERIFY(model.hasScanned());
        QVERIFY(model.incomplete());
    }

    // A model that goes while scanning cancels the scan's token.
    void destroyingTheModelCancelsItsScan()
    {
        auto model = std::make_unique<ProbeModel>();
        model->scan();
        const ScanTokenPtr token = model->scanToken();
        QVERIFY(token && !token->cancelled());
        const std::shared_ptr<QPromise<int>> pending = model->pending;
        model.reset();
        QVERIFY(token->cancelled());
        pending->addResult(0);
        pending->finish();
        QCoreApplication::processEvents();
    }

    // A removal is recorded also when the model is gone before the record is written.
    void removalIsRecordedAfterTheModelWent()
    {
        test::TestTree tree;
        HistoryStore history(tree.path("history.json"));
        auto model = std::make_unique<ProbeModel>();
        QCoro::Task<> removing = model->remove(&history);
        QVERIFY(model->report().has_value());
        model.reset();
        QTRY_COMPARE(history.records().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestScanModelBase)
#include "test_scan_model_base.moc"
