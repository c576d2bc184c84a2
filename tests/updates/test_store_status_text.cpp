/*
 * Checks the two static text helpers of UpdaterView: the status line of a store download and the
 * remaining-time phrase inside it. Qt Test runs each _data slot first, then calls the slot of the
 * same name once per row, so the tables hold the cases and the slots only compare. No state passes
 * between rows.
 */
#include "support/TestMain.h"
#include "updates/ui/UpdaterView.h"

#include <limits>

using namespace qv;
using State = UpdaterModel::StoreDownloadState;
using Phase = State::Phase;

Q_DECLARE_METATYPE(std::optional<double>)

class TestStoreStatusText : public QObject {
    Q_OBJECT
private slots:
    void status_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<std::optional<double>>("percent");
        QTest::addColumn<std::optional<double>>("remaining");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, Phase p, std::optional<double> pc, std::optional<double> rem, const char* t) {
            // The phase travels as int, matching its column; status() casts it back. Values must
            // be streamed in the order and with the types of the addColumn calls.
            QTest::newRow(name) << int(p) << pc << rem << QString::fromUtf8(t);
        };
        row("downloading", Phase::downloading, 45.2, std::nullopt, "下载中 45%");
        row("downloading with estimate", Phase::downloading, 45.2, 125.0, "下载中 45% · 剩余 2 分 5 秒");
        row("downloading without percent", Phase::downloading, std::nullopt, std::nullopt, "下载中 0%");
        row("over a hundred unchanged", Phase::downloading, 140.0, std::nullopt, "下载中 140%");
        // Starting hides both numbers even when they are set; paused shows a percentage but drops
        // the estimate.
        row("starting", Phase::starting, 10.0, 5.0, "准备下载…");
        row("paused at a percentage", Phase::paused, 12.3, std::nullopt, "已暂停 12%");
        row("paused without percent", Phase::paused, std::nullopt, 30.0, "已暂停");
        row("waiting", Phase::waiting, std::nullopt, std::nullopt, "等待中…");
    }
    void status()
    {
        QFETCH(int, phase);
        QFETCH(std::optional<double>, percent);
        QFETCH(std::optional<double>, remaining);
        QFETCH(QString, expected);
        QCOMPARE(UpdaterView::storeStatusText(State { Phase(phase), percent, remaining }), expected);
    }

    void remaining_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("expected");
        auto row = [](const char* name, double s, const char* t) { QTest::newRow(name) << s << QString::fromUtf8(t); };
        row("zero", 0, "1 秒");
        row("negative", -12, "1 秒");
        row("fraction rounds up", 0.2, "1 秒");
        row("59", 59, "59 秒");
        // Rounding up comes before the split into units: 59.2 becomes 60, hence 1 minute 0
        // seconds.
        row("59.2 becomes a minute", 59.2, "1 分 0 秒");
        row("125", 125, "2 分 5 秒");
        row("3599.5 becomes an hour", 3599.5, "1 小时 0 分");
        row("7322", 7322, "2 小时 2 分");
        row("nan", std::numeric_limits<double>::quiet_NaN(), "1 秒");
        row("minus infinity", -std::numeric_limits<double>::infinity(), "1 秒");
        // The result matches 2^63 - 1024 seconds, the largest double below 2^63: 784 seconds
        // remain after the whole hours, which is 13 minutes.
        row("infinity", std::numeric_limits<double>::infinity(), "2562047788015215 小时 13 分");
        row("beyond qint64", 1e30, "2562047788015215 小时 13 分");
    }
    void remaining()
    {
        QFETCH(double, seconds);
        QFETCH(QString, expected);
        QCOMPARE(UpdaterView::remainingText(seconds), expected);
    }
};

QV_TEST_MAIN_CORE(TestStoreStatusText)
#include "test_store_status_text.moc"
