/*
 * Checks the CSV export of the activity history, from a single field up to the written file. Two
 * tables pin how fields are quoted and how formula-like text is defused, then a mixed history goes
 * to disk and is compared byte for byte with a golden file. The later tests cover the restorable
 * count, an empty history, replacing a longer file and a write that fails. Records carry fixed
 * dates but random ids, so the golden comparison holds only while ids stay out of the export.
 */
#include "ActivityFixtures.h"
#include "cleanup/ActivityExport.h"
#include "platform/Trash.h"
#include "support/TestMain.h"

#include <QFile>

using namespace qv;
using namespace qv::test;
using Kind = ActivityRecord::Kind;

namespace {

// The marker returned on failure makes a missing file fail a comparison, where an empty result
// could pass for an empty file.
QByteArray readAll(const Path& p)
{
    QFile f(QString::fromStdString(p.native()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Its failure marker differs from the one in readAll, so a missing export and a missing golden
// file never compare as equal.
QByteArray golden(const QString& name)
{
    QFile f(fixturesDir() + "/cleanup/" + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing golden>");
}

// Every quoting case in one history, newest first, as the store holds it.
QList<ActivityRecord> mixedHistory()
{
    // activityRecord would derive an item count of 2 from this map; the first record sets 3 below,
    // so item count and stored entries differ.
    const QMap<Path, Path> two { { Path("/h/a"), Path("/t/a") }, { Path("/h/b"), Path("/t/b") } };
    QList<ActivityRecord> records;
    ActivityRecord r = activityRecord(
        Kind::cleanup, "系统垃圾清理", 1234567, two, QDateTime(QDate(2025, 1, 5), QTime(2, 3, 4), Qt::UTC));
    // The ASCII comma forces quotes around this field, while the full-width comma in the second
    // record does not.
    r.detail = "清理 3 项, 2 个规则";
    r.itemCount = 3;
    records << r;
    // 23:59:59 at UTC+8 is 15:59:59 UTC, so the golden file also pins how a date with an offset is
    // written.
    r = activityRecord(Kind::uninstall, "卸载 \"Foo\"", 0, std::nullopt,
        QDateTime(QDate(2025, 1, 4), QTime(23, 59, 59), Qt::OffsetFromUTC, 8 * 3600));
    r.detail = "应用本体，残留 2 项";
    r.itemCount = 3;
    records << r;
    // The restore map is present but empty here, unlike the absent map of the records before and
    // after it.
    r = activityRecord(
        Kind::careScan, "智能扫描", 42, QMap<Path, Path> {}, QDateTime(QDate(2024, 12, 31), QTime(0, 0, 0), Qt::UTC));
    r.detail = "第一行\n第二行";
    r.itemCount = 0;
    records << r;
    r = activityRecord(
        Kind::loginItem, "登录项\r停用", 0, std::nullopt, QDateTime(QDate(2024, 12, 30), QTime(8, 0, 0), Qt::UTC));
    r.detail = "plain";
    r.itemCount = 1;
    records << r;
    return records;
}

} // namespace

// Qt Test runs a slot once for each row filled in by the slot of the same name plus _data, so such
// a pair must be renamed together.
class TestActivityExport : public QObject {
    Q_OBJECT
private slots:
    void quoting_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "plain"
                               << "plain";
        QTest::newRow("full-width comma") << "a，b"
                                          << "a，b";
        QTest::newRow("comma") << "a,b"
                               << "\"a,b\"";
        // Inner quotes are doubled first, then the whole is wrapped.
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void quoting()
    {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(ActivityExport::quoteField(field), written);
    }

    // Text a spreadsheet would run as a formula is shown as text; a dash or sign inside a text is left alone.
    void textFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        // Both steps meet here: the apostrophe goes in front, and the quotes inside the text then
        // cause the result to be quoted. A text such as +1 gets the apostrophe alone.
        QTest::newRow("equals") << "=HYPERLINK(\"http://x\")"
                                << "\"'=HYPERLINK(\"\"http://x\"\")\"";
        QTest::newRow("plus") << "+1"
                              << "'+1";
        QTest::newRow("minus") << "-2+3"
                               << "'-2+3";
        QTest::newRow("at") << "@SUM(A1)"
                            << "'@SUM(A1)";
        QTest::newRow("tab") << "\t=1"
                             << "'\t=1";
        QTest::newRow("carriage return") << "\r=1"
                                         << "\"'\r=1\"";
        // The first character decides, so these signs stay as they are.
        QTest::newRow("sign inside") << "卸载 =x -y"
                                     << "卸载 =x -y";
        QTest::newRow("empty") << ""
                               << "";
    }
    void textFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(ActivityExport::textField(field), written);
        // The same text serves as title and detail, so both columns must pass through the text
        // rule.
        ActivityRecord r = activityRecord(Kind::uninstall, field, 5);
        r.detail = field;
        r.itemCount = 2;
        const QString line = ActivityExport::line(r, [](const ActivityRecord&) { return 0; });
        // Compares the tail of the line: title, detail, freed, items, restorable. For +1 that is
        // ,'+1,'+1,5,2,0.
        QVERIFY2(line.endsWith(QStringLiteral(",%1,%1,5,2,0").arg(written)), qPrintable(line));
    }

    void matchesGoldenFile()
    {
        TestTree tree;
        const Path target = tree.path("out/activity.csv");
        tree.folder("out");
        const ActivityExport::Result result = ActivityExport::write(mixedHistory(), target);
        QVERIFY(result.ok);
        const QByteArray bytes = readAll(target);
        QCOMPARE(bytes, golden("activity.csv"));
        // These two hold even if the golden file is regenerated: no line feed at the end and no
        // byte order mark at the start.
        QVERIFY(!bytes.endsWith('\n'));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(ActivityExport::toastText(result, 4), QStringLiteral("已导出 4 条记录"));
    }

    // restorable_count counts what the screen offers to put back: entries still in the Trash as the record made
    // them, not a stored entry whose copy was emptied or whose Trash name now holds another item.
    void restorableCountIsTheScreensTest()
    {
        TestTree tree;
        const auto own = trashed(tree, "Downloads/own.zip");
        const auto emptied = trashed(tree, "Downloads/emptied.zip");
        const auto reused = trashed(tree, "Downloads/fontconfig");
        QVERIFY(platform::Trash::eraseForGood(emptied.second).ok && platform::Trash::eraseForGood(reused.second).ok);
        const auto other = trashed(tree, "Documents/fontconfig");
        // A precondition of the test: unless the name is taken again, the reused entry would
        // merely repeat the emptied one.
        QCOMPARE(other.second, reused.second); // the freed name went to an item from another folder
        const ActivityRecord r = activityRecord(Kind::cleanup, "t", 1,
            QMap<Path, Path> {
                { own.first, own.second }, { emptied.first, emptied.second }, { reused.first, reused.second } });
        QCOMPARE(HistoryStore::restorableCount(r), 1);
        QVERIFY(ActivityExport::line(r).endsWith(",1"));
        // A counter passed in replaces the look into the Trash, so its 7 is written although one
        // entry is restorable.
        QVERIFY(ActivityExport::line(r, [](const ActivityRecord&) { return 7; }).endsWith(",7"));
        QVERIFY(ActivityExport::line(activityRecord(Kind::cleanup, "t")).endsWith(",0"));
    }

    void oneRecordIsTwoLinesAndEmptyIsHeaderOnly()
    {
        QCOMPARE(ActivityExport::csv({}), QString::fromLatin1(ActivityExport::header));
        // Picks the login item record, whose title holds a carriage return but no line feed. The
        // record before it has a line feed in its detail and would split into more than two parts.
        const QString one = ActivityExport::csv(mixedHistory().mid(3, 1));
        QCOMPARE(one.split('\n').size(), 2);
        QVERIFY(!one.endsWith('\n'));
    }

    void replacesExistingFileWhole()
    {
        TestTree tree;
        // Longer than the header, so an overwrite that did not truncate would leave a tail of x
        // behind.
        const Path target = tree.file("old.csv", QByteArray(5000, 'x'));
        QVERIFY(ActivityExport::write({}, target).ok);
        QCOMPARE(readAll(target), QByteArray(ActivityExport::header));
    }

    void failedWriteIsReportedAndLeavesNothing()
    {
        TestTree tree;
        // A plain file where the target's folder should be makes the write fail whatever the
        // user's permissions are.
        tree.file("blocker", 1);
        const ActivityExport::Result result = ActivityExport::write(mixedHistory(), tree.path("blocker/a.csv"));
        QVERIFY(!result.ok);
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(ActivityExport::toastText(result, 4), "导出失败：" + result.error);
    }
};

QV_TEST_MAIN_CORE(TestActivityExport)
#include "test_activity_export.moc"
