#include "core/HistoryStore.h"
#include "core/RecordedClean.h"
#include "support/Gate.h"
#include "support/TestMain.h"

#include <QCoroSignal>
#include <QCoroTask>
#include <QTemporaryDir>

using namespace qv;
using qv::test::Gate;

namespace {

QCoro::Task<CleanReport> gatedClean(Gate* gate, QList<ScanEntry> entries)
{
    co_await qCoro(gate, &Gate::opened);
    CleanReport report;
    for (const ScanEntry& e : entries) {
        report.removed.append(e.url);
        report.freed += e.size;
    }
    co_return report;
}

ActivityRecord describe(const CleanReport& report)
{
    return ActivityRecord::fromReport(
        ActivityRecord::Kind::cleanup, QStringLiteral("清理"), QString::number(report.removed.size()), report);
}

} // namespace

class TestRecordedClean : public QObject {
    Q_OBJECT
private slots:
    // The record is made once the removal is done, from the report the removal gave, and the report comes back.
    void recordsTheFinishedRun()
    {
        QTemporaryDir dir;
        HistoryStore history(Path(dir.path().toStdString()) / "history.json");
        Gate gate;
        ScanEntry a;
        a.url = "/h/a";
        a.size = 300;
        ScanEntry b;
        b.url = "/h/b";
        b.size = 200;
        QCoro::Task<RecordedClean> running = cleanAndRecord(
            [&gate](QList<ScanEntry> e) { return gatedClean(&gate, std::move(e)); }, { a, b }, &history, &describe);
        QVERIFY(history.records().isEmpty());
        gate.open();
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QCOMPARE(done.report.removed, (QList<Path> { "/h/a", "/h/b" }));
        QCOMPARE(done.historyNotice, QString());
        QCOMPARE(history.records().size(), 1);
        QCOMPARE(history.records().first().detail, QStringLiteral("2"));
        QCOMPARE(history.records().first().freed, 500);
    }

    // A history that cannot be written still gets the record in memory; the notice says why it was not saved.
    void unsavedHistoryIsNoticed()
    {
        QTemporaryDir dir;
        const Path blocker = Path(dir.path().toStdString()) / "file";
        QFile(QString::fromStdString(blocker.native())).open(QIODevice::WriteOnly);
        HistoryStore history(blocker / "history.json"); // its folder is a file
        Gate gate;
        ScanEntry a;
        a.url = "/h/a";
        a.size = 10;
        QCoro::Task<RecordedClean> running = cleanAndRecord(
            [&gate](QList<ScanEntry> e) { return gatedClean(&gate, std::move(e)); }, { a }, &history, &describe);
        gate.open();
        const RecordedClean done = QCoro::waitFor(std::move(running));
        QCOMPARE(done.report.removed.size(), 1);
        QVERIFY2(done.historyNotice.startsWith(QStringLiteral("无法保存活动记录")), qPrintable(done.historyNotice));
        QCOMPARE(history.records().size(), 1);
    }
};

QV_TEST_MAIN_CORE(TestRecordedClean)
#include "test_recorded_clean.moc"
