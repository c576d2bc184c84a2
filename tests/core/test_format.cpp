/*
 * Pins down the exact text produced for dates, counts, byte sizes and numbered placeholders. Sizes
 * and placeholders are table driven: the slot ending in _data adds the rows, and Qt Test runs the
 * slot of the same name once for each. Dates depend on the time zone of the process and counts on
 * its default locale, so both must be settled before the comparison.
 */
#include "core/Format.h"
#include "support/TestMain.h"

#include <QLocale>
#include <QTimeZone>

using namespace qv;

class TestFormat : public QObject {
    Q_OBJECT
private slots:
    void dateTime()
    {
        QCOMPARE(formatDateTime(std::nullopt), QStringLiteral("—"));
        // The 59 seconds are cut off, not rounded up to 14:06.
        QDateTime local(QDate(2024, 3, 1), QTime(14, 5, 59), Qt::LocalTime);
        QCOMPARE(formatDateTime(local), QStringLiteral("2024-03-01 14:05"));
        // Stored in UTC, shown in local time (TZ=Asia/Shanghai for this test).
        QDateTime utc(QDate(2024, 3, 1), QTime(6, 5), Qt::UTC);
        // Shanghai is eight hours ahead of UTC, so 06:05 becomes 14:05. In another zone this
        // comparison fails while the one above still holds.
        QCOMPARE(formatDateTime(utc), QStringLiteral("2024-03-01 14:05"));
    }

    void count()
    {
        // Fixes the grouping mark to a comma whatever the machine's language. The default holds
        // for the whole process, so it also stays for tests that run later.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        QCOMPARE(formatCount(1234567), QStringLiteral("1,234,567"));
        QCOMPARE(formatCount(0), QStringLiteral("0"));
        QCOMPARE(formatCount(-42), QStringLiteral("-42"));
    }

    void bytes_data()
    {
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("text");
        // Negative sizes are shown as zero.
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("0 字节");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 字节");
        QTest::newRow("one") << qint64(1) << QStringLiteral("1 字节");
        QTest::newRow("999") << qint64(999) << QStringLiteral("999 字节");
        // Units step by 1000, not 1024.
        QTest::newRow("1000") << qint64(1000) << QStringLiteral("1 KB");
        QTest::newRow("1499") << qint64(1499) << QStringLiteral("1 KB");
        // KB has no decimals and rounds to the nearest: 1.499 gives 1 and 1.5 gives 2.
        QTest::newRow("1500") << qint64(1500) << QStringLiteral("2 KB");
        QTest::newRow("999499") << qint64(999'499) << QStringLiteral("999 KB");
        // 999.5 KB would round to 1000 KB, so the value moves on to the next unit.
        QTest::newRow("999500 carries") << qint64(999'500) << QStringLiteral("1 MB");
        QTest::newRow("1.5MB") << qint64(1'500'000) << QStringLiteral("1.5 MB");
        QTest::newRow("2MB drops zero") << qint64(2'000'000) << QStringLiteral("2 MB");
        // MB keeps one decimal, and a zero after the point is dropped, as in the row above.
        QTest::newRow("12.34MB") << qint64(12'340'000) << QStringLiteral("12.3 MB");
        // At one decimal 999.96 rounds to 1000.0, so this carries as well.
        QTest::newRow("999.96MB carries") << qint64(999'960'000) << QStringLiteral("1 GB");
        // GB keeps two decimals: 1.2345 becomes 1.23, while 1.50 loses its last zero in the next
        // row.
        QTest::newRow("1.23GB") << qint64(1'234'567'890) << QStringLiteral("1.23 GB");
        QTest::newRow("1.5GB") << qint64(1'500'000'000) << QStringLiteral("1.5 GB");
        QTest::newRow("2TB") << qint64(2'000'000'000'000) << QStringLiteral("2 TB");
        // The largest qint64, about 9.22 times 10 to the 18th, must format without overflowing.
        QTest::newRow("max") << std::numeric_limits<qint64>::max() << QStringLiteral("9.22 EB");
    }
    void bytes()
    {
        QFETCH(qint64, value);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(value), text);
    }

    void fillPlaceholders_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("result");
        QTest::newRow("two") << QStringLiteral("将清理 {0} 项，约 {1}。") << QStringList { "3", "3.5 KB" }
                             << QStringLiteral("将清理 3 项，约 3.5 KB。");
        // Replacing {0} and then {1} in separate passes would give "b/b". Inserted text must be
        // left as it is.
        QTest::newRow("value holding a placeholder is not rescanned")
            << QStringLiteral("{0}/{1}") << QStringList { "{1}", "b" } << QStringLiteral("{1}/b");
        QTest::newRow("repeated and reversed")
            << QStringLiteral("{1}{0}{1}") << QStringList { "a", "b" } << QStringLiteral("bab");
        // Index 2 has no value in a list of one, so the placeholder stays visible.
        QTest::newRow("missing value left")
            << QStringLiteral("{0} {2}") << QStringList { "a" } << QStringLiteral("a {2}");
        QTest::newRow("not a placeholder") << QStringLiteral("{x} {") << QStringList { "a" } << QStringLiteral("{x} {");
    }
    void fillPlaceholders()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, values);
        QFETCH(QString, result);
        QCOMPARE(fill(text, values), result);
    }
};

QV_TEST_MAIN_CORE(TestFormat)
#include "test_format.moc"
