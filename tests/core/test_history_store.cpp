/*
 * Exercises HistoryStore, the saved list of cleanup activity records, against real files in
 * temporary trees. The main scenarios record something, then look at the result from several
 * sides: the records in memory, the bytes on disk, and a second store opened on the same file,
 * which shows what a restart would see. Others load in the background, let several stores or
 * processes share one file, or move trashed items back to where they came from. For the
 * multi-process cases the executable starts itself again with a --record argument, and main sends
 * that run to childProcess instead of the test runner.
 */
#include "core/FileSystem.h"
#include "core/HistoryStore.h"
#include "platform/Trash.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QThread>
#include <QTimeZone>
#include <QTimer>

#include <fstream>
#include <sys/stat.h>

using namespace qv;
using qv::test::TestTree;

namespace {

// Uses lstat, which does not follow links, so a dangling symlink counts as present.
// restoreOutcomes moves such a link around and would misjudge it with a check that follows the
// target.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// A missing or unopenable file yields empty bytes rather than an error, so a comparison with the
// expected content fails instead of the helper.
QByteArray readAll(const Path& p)
{
    std::ifstream in(p, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

void writeAll(const Path& p, const QByteArray& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the bytes have left the
    // program before the helper returns. The handshake files and the spoiled histories depend on
    // that.
    std::ofstream(p, std::ios::binary).write(bytes.constData(), bytes.size());
}

// Each call draws a new id, so two records with the same title are still different records. The
// restore map, the restored count and the unrestorable count are left unset, which is not the same
// as empty or zero.
ActivityRecord makeRecord(const QString& title, qint64 freed = 0)
{
    ActivityRecord r;
    r.id = QUuid::createUuid();
    r.date = QDateTime::currentDateTimeUtc();
    r.kind = ActivityRecord::Kind::cleanup;
    r.title = title;
    r.detail = QStringLiteral("清理系统垃圾与开发缓存，失败 0 项");
    r.freed = freed;
    r.itemCount = 1;
    return r;
}

// Stands in for the deletion guard: everything inside HOME except dot folders.
HistoryStore::Validator homeOnly(const TestTree& tree)
{
    // The trailing slash keeps a sibling such as /tmp/home2 from passing as part of /tmp/home.
    const std::string home = tree.home().native() + "/";
    return [home](const Path& p) -> std::optional<Path> {
        const std::string& s = p.native();
        // The index is reached only when the whole prefix matched, so it is at most the string's
        // length, where a const string yields a null character. Only the first name below home is
        // tested for a dot: .ssh/id is refused, Downloads/.x is accepted.
        if (s.compare(0, home.size(), home) != 0 || s[home.size()] == '.')
            return std::nullopt;
        return p;
    };
}

// Two levels above this file is .local/share, which also holds Trash; childProcess derives its
// Trash folder from that relation.
Path historyFile(const TestTree& tree)
{
    return tree.path(".local/share/Quillotaver/history.json");
}

// Undecodable or absent content becomes an empty list, so callers can compare sizes without
// checking an optional first.
QList<ActivityRecord> onDisk(const Path& file)
{
    return HistoryStore::decode(readAll(file)).value_or(QList<ActivityRecord> {});
}

// Another process's part, run as a child of the test with the test's HOME:
//   --record <file> <tag> <count>: records "<tag><n>" one by one, each with two restore entries;
//   --record-after <file> <ready> <go>: loads the history, creates <ready>, waits for <go>, records "late".
int childProcess(const QStringList& args)
{
    const Path file = pathFromUtf8(args.value(2));
    // The child accepts any path because it only records and does not put anything back.
    HistoryStore store(file, [](const Path& p) { return std::optional(p); });
    if (args.value(1) == QLatin1String("--record-after")) {
        // The store has been built by now, so its records are already read when the parent sees
        // this file. Signalling earlier would let the parent clear the history before the child
        // had loaded it, and the test would prove nothing.
        writeAll(pathFromUtf8(args.value(3)), "ready");
        for (int wait = 0; !lexists(pathFromUtf8(args.value(4))); ++wait) {
            // 6000 waits of 10 ms are about one minute, less than the two minutes finishes allows,
            // so a lost signal ends as exit code 2 rather than as a timeout. Code 1 means the save
            // failed.
            if (wait > 6000)
                return 2;
            QThread::msleep(10);
        }
        return store.record(makeRecord("late")).ok ? 0 : 1;
    }
    const QString tag = args.value(3);
    const Path trash = file.parent_path().parent_path() / "Trash/files";
    for (int i = 0; i < args.value(4).toInt(); ++i) {
        ActivityRecord r = makeRecord(tag + QString::number(i));
        r.restoreMap.emplace();
        for (const char* part : { "a", "b" }) {
            // The tag is part of the name, so two children running at once write different files:
            // A0a and A0b against B0a and B0b.
            const std::string name = tag.toStdString() + std::to_string(i) + part;
            // The copy has to exist when the record is made, because record drops entries whose
            // copy is gone. Without this write the parent would not find its 120 entries.
            writeAll(trash / name, "x");
            r.restoreMap->insert(file.parent_path().parent_path() / "former" / name, trash / name);
        }
        if (!store.record(r).ok)
            return 1;
    }
    return 0;
}

// A failing check returns from this helper only; the calling test goes on, though it is already
// marked as failed. The exit status comes before the exit code because the code means nothing
// after a crash.
void finishes(QProcess& child)
{
    QVERIFY(child.waitForFinished(120000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
}

} // namespace

// QtTest runs the private slots one by one and calls a slot ending in _data first to fill the
// table for the slot of the same name. The class has no fields: a slot that touches the disk
// builds its own TestTree, so the slots do not depend on each other's files.
class TestHistoryStore : public QObject {
    Q_OBJECT
private slots:
    void keepsThreeHundredNewestFirstAndReloads()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        QCOMPARE(store.totalFreed(), 0);
        // One record more than the cap of 300. Titles 0 to 300 go in, the first is pushed out, and
        // the total becomes 300 times 10, so a dropped record no longer counts as freed space.
        for (int i = 0; i < 301; ++i)
            QVERIFY(store.record(makeRecord(QString::number(i), 10)).ok);
        QCOMPARE(store.records().size(), 300);
        QCOMPARE(store.records().first().title, QStringLiteral("300"));
        QCOMPARE(store.records().last().title, QStringLiteral("1")); // "0", the oldest, went
        QCOMPARE(store.totalFreed(), 3000);

        const QJsonArray file = QJsonDocument::fromJson(readAll(historyFile(tree))).array();
        QCOMPARE(file.size(), 300);
        const QJsonObject first = file.first().toObject();
        QCOMPARE(first.value("title").toString(), QStringLiteral("300"));
        // Unset optional values are left out of the file altogether instead of being written as
        // null or 0.
        QVERIFY(!first.contains("restoreMap"));
        QVERIFY(!first.contains("restoredCount"));
        const QString id = first.value("id").toString();
        // The id is written in upper case and without braces: 32 hex digits and 4 hyphens make 36
        // characters.
        QCOMPARE(id, id.toUpper());
        QCOMPARE(id.size(), 36);
        // Dates are written in UTC with whole seconds, the form the decoder accepts; it refuses
        // fractions of a second.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(first.value("date").toString())
                    .hasMatch());

        HistoryStore reloaded(historyFile(tree), homeOnly(tree));
        QCOMPARE(reloaded.records(), store.records());
    }

    // A run past the bound of one record keeps the first entries of its map and says how many it cannot put back,
    // in the file, after a restart, and after the put-back of the rest; copies already gone are not counted.
    void runPastTheBoundSaysHowManyCannotBePutBack()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        // The first bound limits the entries of one record, the second those of the whole history.
        // Lowering the first to 1000 keeps the number of real files small while the second stays
        // at its normal value.
        store.setBounds({ 1000, HistoryStore::maxStoredRestoreEntries });
        ActivityRecord big = makeRecord("big");
        big.restoreMap.emplace();
        QList<Path> formers;
        for (int i = 0; i < 1500; ++i) {
            // The number is padded to four digits so that the map's sorted order is the order of
            // creation. Without padding f10 would sort before f2, and formers.at(999) would not be
            // the last entry kept.
            const Path former = tree.file(QStringLiteral("Downloads/f%1").arg(i, 4, 10, QChar('0')), 1);
            big.restoreMap->insert(former, *platform::Trash::moveToTrash(former).trashedPath);
            formers.append(former);
        }
        // This leaves 1499 entries with a copy in the Trash. 1000 of them are kept, so 499 are
        // reported, not 500.
        std::filesystem::remove(big.restoreMap->value(formers.last())); // emptied before the record: not counted
        ActivityRecord gone = makeRecord("gone");
        gone.restoreMap = QMap<Path, Path> { { tree.path("Downloads/x"), tree.path(".local/share/Trash/files/x") } };
        ActivityRecord empty = makeRecord("empty");
        // A map that is set but empty, as opposed to no map. The store is expected to turn it into
        // no map.
        empty.restoreMap.emplace();
        // recordForToast is a coroutine whose result is the text to add to the toast, while record
        // returns the same number as a field. waitFor runs it to its end, so big is stored before
        // the next two records.
        QCOMPARE(
            QCoro::waitFor(store.recordForToast(big)), QStringLiteral("其中 499 项超出活动记录上限，无法放回原处"));
        QCOMPARE(store.record(gone).unrestorable, 0);
        QCOMPARE(store.record(empty).unrestorable, 0);

        // Newest come first, so big, recorded first of the three, is at index 2, gone at 1 and
        // empty at 0.
        const ActivityRecord& kept = store.records().at(2);
        QCOMPARE(kept.restoreMap->size(), 1000);
        QCOMPARE(kept.unrestorableCount, 499);
        // The first 1000 in the map's order, which is sorted by former path.
        QCOMPARE(kept.restoreMap->firstKey(), formers.first());
        QCOMPARE(kept.restoreMap->lastKey(), formers.at(999));
        // When no copy is left the map is removed entirely, and the count stays unset rather than
        // 0, so neither key reaches the file.
        QVERIFY(!store.records().at(1).restoreMap && !store.records().at(1).unrestorableCount);
        QVERIFY(!store.records().at(0).restoreMap && !store.records().at(0).unrestorableCount);
        const QJsonArray file = QJsonDocument::fromJson(readAll(historyFile(tree))).array();
        QVERIFY(!file.at(0).toObject().contains("restoreMap"));
        QVERIFY(!file.at(0).toObject().contains("unrestorableCount"));
        QVERIFY(!file.at(1).toObject().contains("restoreMap"));
        QCOMPARE(file.at(2).toObject().value("restoreMap").toObject().size(), 1000);
        QCOMPARE(file.at(2).toObject().value("unrestorableCount").toInt(), 499);

        // A restart, then the put-back: what the record kept comes back, the rest stays in the Trash.
        HistoryStore restarted(historyFile(tree), homeOnly(tree));
        const ActivityRecord stored = restarted.records().at(2);
        QCOMPARE(stored, kept);
        const HistoryStore::RestoreResult back = restarted.restore(stored);
        QCOMPARE(back.restored, 1000);
        QCOMPARE(back.failed + back.missing, 0);
        QVERIFY(lexists(formers.at(999)));
        // Entry 1000 is the first one past the bound. The record no longer knows it, so its copy
        // has to be still in the Trash and its former place still free.
        QVERIFY(!lexists(formers.at(1000)));
        QVERIFY(lexists(big.restoreMap->value(formers.at(1000))));
        // Another store reads the file afresh, which shows that restore saved its result and did
        // not just change the records in memory.
        const ActivityRecord after = HistoryStore(historyFile(tree), homeOnly(tree)).records().at(2);
        // With nothing left to put back the map disappears. The 499 given up earlier stay counted,
        // since putting back the rest does not change their fate.
        QVERIFY(!after.restoreMap);
        QCOMPARE(after.restoredCount, 1000);
        QCOMPARE(after.unrestorableCount, 499);
    }

    // The whole history's bound: the newest records keep their entries, the oldest give theirs up, each counted
    // in its record; a list within the bound is left as it is, so the file read back is the one written.
    void historyBoundTakesEntriesFromTheOldest()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        // At most 4 entries for one record and 6 for the whole history. The three records bring 3,
        // 3 and 5 entries: c is cut to 4, which leaves 2 for b and none for a.
        store.setBounds({ 4, 6 });
        QMap<QString, QList<Path>> formers;
        // Makes a record of count files that really are in the Trash and notes their former paths
        // in order, so the checks below can name the entries expected to survive.
        auto trashed = [&](const QString& title, int count) {
            ActivityRecord r = makeRecord(title);
            r.restoreMap.emplace();
            for (int i = 0; i < count; ++i) {
                const Path former = tree.file(QStringLiteral("Documents/%1/%2").arg(title).arg(i), 1);
                r.restoreMap->insert(former, *platform::Trash::moveToTrash(former).trashedPath);
                formers[title].append(former);
            }
            return r;
        };
        QCOMPARE(store.record(trashed("a", 3)).unrestorable, 0);
        QCOMPARE(store.record(trashed("b", 3)).unrestorable, 0);
        QCOMPARE(store.records().at(1).restoreMap->size(), 3); // exactly at the bound: nothing given up
        // The result speaks of the new record alone. The entries that b and a lose in the same
        // save show up in their own counts, checked below.
        QCOMPARE(store.record(trashed("c", 5)).unrestorable, 1); // four kept of five

        HistoryStore restarted(historyFile(tree), homeOnly(tree));
        const QList<ActivityRecord> records = restarted.records();
        QCOMPARE(records, store.records());
        QCOMPARE(records.at(0).restoreMap->size(), 4);
        QCOMPARE(records.at(0).unrestorableCount, 1);
        // A record that is cut keeps the front of its map, here 2 of 3, just as it does under the
        // bound for one record.
        QCOMPARE(records.at(1).restoreMap->keys(), formers.value("b").first(2));
        QCOMPARE(records.at(1).unrestorableCount, 1);
        // a gives up its last entry and with it the map, leaving a count of 3 as the trace of what
        // it held.
        QVERIFY(!records.at(2).restoreMap);
        QCOMPARE(records.at(2).unrestorableCount, 3);

        QCOMPARE(restarted.restore(records.at(1)).restored, 2);
        QVERIFY(lexists(formers.value("b").at(1)));
        QVERIFY(!lexists(formers.value("b").at(2)));
        // Restoring a record without a map is allowed and reports nothing restored; a's files stay
        // in the Trash.
        QCOMPARE(restarted.restore(records.at(2)).restored, 0);
        QVERIFY(!lexists(formers.value("a").at(0)));
        const ActivityRecord b = HistoryStore(historyFile(tree), homeOnly(tree)).records().at(1);
        QCOMPARE(b.restoredCount, 2);
        QCOMPARE(b.unrestorableCount, 1);
    }

    // Each row changes one key of an otherwise valid record and says whether the list still
    // decodes. Required keys must be present and of the right type, while the optional ones may
    // also be null, which reads like an absent key.
    void decodingIsStrict_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined removes the key
        QTest::addColumn<bool>("loads");
        QTest::newRow("as written") << "title" << QJsonValue("t") << true;
        QTest::newRow("unknown kind") << "kind" << QJsonValue("defrag") << false;
        QTest::newRow("fractional seconds") << "date" << QJsonValue("2025-01-31T08:30:00.5Z") << false;
        // Any offset is accepted as long as there is one: 16:30 at +08:00 is the same instant as
        // 08:30Z. A date without a zone is refused because it names no definite instant.
        QTest::newRow("offset date") << "date" << QJsonValue("2025-01-31T16:30:00+08:00") << true;
        QTest::newRow("date without zone") << "date" << QJsonValue("2025-01-31T08:30:00") << false;
        QTest::newRow("no title") << "title" << QJsonValue(QJsonValue::Undefined) << false;
        QTest::newRow("freed as text") << "freed" << QJsonValue("10") << false;
        QTest::newRow("freed fractional") << "freed" << QJsonValue(1.5) << false;
        QTest::newRow("bad id") << "id" << QJsonValue("not-a-uuid") << false;
        // Reading is more lenient than writing here, since the store itself writes ids in upper
        // case.
        QTest::newRow("lower-case id") << "id" << QJsonValue("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
        QTest::newRow("null map") << "restoreMap" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("map of numbers") << "restoreMap" << QJsonValue(QJsonObject { { "/a", 1 } }) << false;
        QTest::newRow("null count") << "restoredCount" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("count as text") << "restoredCount" << QJsonValue("2") << false;
        // One identity text per restore entry; the record built below has no restore map of its own.
        QTest::newRow("identities without a map")
            << "restoreIdentities" << QJsonValue(QJsonArray { "2049 7 2025-01-31T08:30:00" }) << false;
        QTest::newRow("null identities") << "restoreIdentities" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("identities as object") << "restoreIdentities" << QJsonValue(QJsonObject {}) << false;
        QTest::newRow("unrestorable count") << "unrestorableCount" << QJsonValue(12) << true;
        QTest::newRow("null unrestorable") << "unrestorableCount" << QJsonValue(QJsonValue::Null) << true;
        QTest::newRow("negative unrestorable") << "unrestorableCount" << QJsonValue(-1) << false;
        QTest::newRow("unrestorable as text") << "unrestorableCount" << QJsonValue("2") << false;
    }

    void decodingIsStrict()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, loads);
        // The untouched record stands beside the changed one to show that a single bad record
        // makes the whole list undecodable. Skipping just that record would lose it silently at
        // the next save.
        QJsonObject good = makeRecord("good").toJson();
        QJsonObject other = makeRecord("other").toJson();
        if (value.isUndefined())
            other.remove(key);
        else
            other.insert(key, value);
        const QByteArray doc = QJsonDocument(QJsonArray { good, other }).toJson();
        std::optional<QList<ActivityRecord>> decoded = HistoryStore::decode(doc);
        QCOMPARE(bool(decoded), loads);
        if (decoded)
            QCOMPARE(decoded->size(), 2);
    }

    void identityTextsAreStrict_data()
    {
        QTest::addColumn<QJsonValue>("identities");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("kept"); // identities read back
        // An identity text is a number, an inode and a remainder, separated by spaces. The
        // remainder may contain spaces itself, as in "x y". 18446744073709551615 is the largest
        // unsigned 64-bit value and must load; one more, in the last row, must not.
        QTest::newRow("both") << QJsonValue(QJsonArray { "2049 18446744073709551615 2025-01-31T08:30:00", "1 2 x y" })
                              << true << 2;
        QTest::newRow("one empty slot") << QJsonValue(QJsonArray { "", "1 2 2025-01-31T08:30:00" }) << true << 1;
        // The map built by the test has two entries, so a list with one text cannot be matched to
        // it and the decode fails.
        QTest::newRow("too few") << QJsonValue(QJsonArray { "1 2 2025-01-31T08:30:00" }) << false << 0;
        QTest::newRow("number") << QJsonValue(QJsonArray { 1, "1 2 d" }) << false << 0;
        QTest::newRow("no inode") << QJsonValue(QJsonArray { "2049 2025-01-31T08:30:00", "" }) << false << 0;
        QTest::newRow("inode past 64 bits") << QJsonValue(QJsonArray { "1 18446744073709551616 d", "" }) << false << 0;
    }
    void identityTextsAreStrict()
    {
        QFETCH(QJsonValue, identities);
        QFETCH(bool, loads);
        QFETCH(int, kept);
        QJsonObject o = makeRecord("r").toJson();
        // Two entries, so a list of identities has to hold exactly two texts to be accepted.
        o.insert("restoreMap", QJsonObject { { "/h/a", "/t/a" }, { "/h/b", "/t/b" } });
        o.insert("restoreIdentities", identities);
        const std::optional<QList<ActivityRecord>> decoded
            = HistoryStore::decode(QJsonDocument(QJsonArray { o }).toJson());
        QCOMPARE(bool(decoded), loads);
        if (!decoded)
            return;
        const ActivityRecord& r = decoded->first();
        // Unset identities count as 0, so the row's number can be compared without a separate
        // case.
        QCOMPARE(r.restoreIdentities ? int(r.restoreIdentities->size()) : 0, kept);
        // Writing and reading once more must change nothing, which shows that the encoder also
        // keeps what the decoder accepted in unusual forms.
        QCOMPARE(HistoryStore::decode(HistoryStore::encode(*decoded)), decoded);
    }

    // The hand-written encoder agrees with the JSON reader on texts and paths that need escaping or the byte form.
    void encodingReadsBackExactly()
    {
        // Holds characters JSON must escape (quote, backslash, control characters), Chinese text,
        // and an emoji that takes two UTF-16 units.
        ActivityRecord odd = makeRecord(QStringLiteral("quote \" back \\ tab \t nl \n bell \a 清理 \U0001F600"), 7);
        odd.detail = QString(QChar(0x1F)) + QStringLiteral("/");
        // The second path is not valid UTF-8, so a JSON string cannot hold it as it is and it
        // needs the byte form. The names starting with a percent sign check the opposite: text
        // that merely looks marked or encoded must come back as written, so %41 must not turn into
        // the letter A.
        odd.restoreMap = QMap<Path, Path> {
            { Path("/home/u/Downloads/plain.txt"), Path("/home/u/.local/share/Trash/files/plain.txt") },
            { Path("/home/u/raw-\xff\xfe"), Path("/home/u/.local/share/Trash/files/raw-\xff\xfe") },
            { Path("/home/u/%bytes:looks-marked"), Path("/home/u/\"quoted\"\\and\x01control") },
            { Path("/home/u/%41 percent"), Path("/home/u/.local/share/Trash/files/%41 percent") },
        };
        odd.restoredCount = 2;
        odd.unrestorableCount = 3;
        // Two of the four entries have an identity, so the encoder must cope with gaps. The inode
        // is the 64-bit maximum, which a reader that keeps numbers as doubles would round.
        odd.restoreIdentities = QMap<Path, platform::Trash::EntryIdentity> {
            { Path("/home/u/raw-\xff\xfe"), { 2049, 18446744073709551615ull, "2025-01-31T08:30:00" } },
            { Path("/home/u/Downloads/plain.txt"), { 0, 1, "odd \" date\n" } },
        };
        ActivityRecord emptyMap = makeRecord(QString());
        emptyMap.restoreMap = QMap<Path, Path> {};
        // The zone is 3600 seconds ahead of UTC, so 08:30 local time has to be written as 07:30Z.
        emptyMap.date = QDateTime(QDate(2025, 1, 31), QTime(8, 30), QTimeZone(3600));
        const QList<ActivityRecord> records { odd, emptyMap, makeRecord(QStringLiteral("plain")) };

        const QByteArray bytes = HistoryStore::encode(records);
        QJsonParseError error {};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QJsonArray expected;
        for (const ActivityRecord& r : records)
            expected.append(r.toJson());
        // There are two ways to JSON, the hand-written encode and toJson for a single record. They
        // must give the same keys and values, so a new field has to be added to both.
        QCOMPARE(doc.array(), expected);
        QCOMPARE(doc.array().at(1).toObject().value(QStringLiteral("date")).toString(),
            QStringLiteral("2025-01-31T07:30:00Z"));

        const std::optional<QList<ActivityRecord>> back = HistoryStore::decode(bytes);
        QVERIFY(back);
        QCOMPARE(back->at(0).restoreMap, odd.restoreMap);
        QCOMPARE(back->at(0).restoreIdentities, odd.restoreIdentities);
        QCOMPARE(back->at(0).unrestorableCount, 3);
        // The third record has no count, and it must read back as unset, not as 0.
        QVERIFY(!back->at(2).unrestorableCount);
        QCOMPARE(back->at(0).title, odd.title);
        // The encoder keeps an empty map apart from no map. Dropping empty maps is the work of the
        // store when it records, not of the file format.
        QCOMPARE(back->at(1).restoreMap, std::optional(QMap<Path, Path> {}));
        // An empty history is still a valid array, with this exact layout.
        // clearingDuringTheLoadWins compares the file with the same bytes.
        QCOMPARE(HistoryStore::encode({}), QByteArray("[\n]\n"));
        QCOMPARE(HistoryStore::decode(HistoryStore::encode({})), std::optional(QList<ActivityRecord> {}));
    }

    void optionalKeysStayAbsentOnRewrite()
    {
        TestTree tree;
        // A hand-made file with the seven required keys and none of the optional ones.
        writeAll(historyFile(tree),
            R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","date":"2025-01-31T08:30:00Z","kind":"privacy",
                     "title":"t","detail":"d","freed":5,"itemCount":2}])");
        HistoryStore store(historyFile(tree), homeOnly(tree));
        QCOMPARE(store.records().size(), 1);
        const ActivityRecord r = store.records().first();
        QVERIFY(r.kind == ActivityRecord::Kind::privacy);
        QCOMPARE(r.date, QDateTime(QDate(2025, 1, 31), QTime(8, 30), Qt::UTC));
        QVERIFY(!r.restoreMap && !r.restoredCount && !r.unrestorableCount);
        QVERIFY(store.save().ok);
        const QJsonObject o = QJsonDocument::fromJson(readAll(historyFile(tree))).array().first().toObject();
        // Still seven after a load and a save: rewriting does not add the optional keys as null or
        // zero.
        QCOMPARE(o.keys().size(), 7);
        QCOMPARE(o.value("date").toString(), QStringLiteral("2025-01-31T08:30:00Z"));
    }

    void undecodableFileIsSetAside()
    {
        TestTree tree;
        // Valid JSON but not a valid history, because the kind is unknown and other required keys
        // are absent.
        const QByteArray broken = R"([{"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","kind":"defrag"}])";
        writeAll(historyFile(tree), broken);
        HistoryStore store(historyFile(tree), homeOnly(tree));
        QVERIFY(store.records().isEmpty());
        QVERIFY(store.setAsidePath());
        QVERIFY(store.setAsidePath()->filename().native().starts_with("history.json.bad-"));
        // The original bytes are kept under the new name, and recording afterwards starts a new
        // file without touching them.
        QCOMPARE(readAll(*store.setAsidePath()), broken);
        QVERIFY(store.record(makeRecord("new")).ok);
        QCOMPARE(readAll(*store.setAsidePath()), broken);
        QCOMPARE(HistoryStore::decode(readAll(historyFile(tree)))->size(), 1);

        // A folder in the file's place cannot be read either (reading it once threw out of the load).
        TestTree folder;
        // Creating a folder below the history path makes history.json itself a directory.
        std::filesystem::create_directories(historyFile(folder) / "inside");
        HistoryStore odd(historyFile(folder), homeOnly(folder), HistoryStore::LoadMode::background);
        QTRY_VERIFY(odd.isLoaded());
        QVERIFY(odd.setAsidePath());
        // The directory is moved aside whole, with its content, which frees the name for the next
        // save.
        QVERIFY(std::filesystem::is_directory(*odd.setAsidePath() / "inside"));
        QVERIFY(odd.record(makeRecord("new")).ok);

        TestTree fresh; // no file at all: nothing is set aside
        HistoryStore none(historyFile(fresh), homeOnly(fresh));
        QVERIFY(!none.setAsidePath());
    }

    void failedSaveIsReported()
    {
        TestTree tree;
        // A plain file takes the folder's name, so the folder cannot be created and each save
        // fails until the file is removed.
        tree.file(".local/share/Quillotaver", 1); // a file where the folder should be
        HistoryStore store(historyFile(tree), homeOnly(tree));
        QSignalSpy spy(&store, &HistoryStore::saveFailed);
        HistoryStore::SaveResult r = store.record(makeRecord("x"));
        QVERIFY(!r.ok);
        QVERIFY(r.message.startsWith(QStringLiteral("无法保存活动记录：")));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.first().first().toString(), r.message);
        // A failed save does not lose the record: it stays in memory and goes out with the next
        // save that works.
        QCOMPARE(store.records().size(), 1);
        // The toast text is the message that the signal carried. An empty text, as further down,
        // means there is nothing to report.
        QCOMPARE(QCoro::waitFor(store.recordForToast(makeRecord("y"))), spy.last().first().toString());
        // withNotice joins the two parts with a full-width semicolon and leaves the text alone
        // when there is no notice.
        QCOMPARE(HistoryStore::withNotice("清理完成，释放 1 MB", spy.last().first().toString()),
            "清理完成，释放 1 MB；" + r.message);
        QCOMPARE(HistoryStore::withNotice("清理完成", QString()), QStringLiteral("清理完成"));
        // A run past the bound whose record is not saved either: the toast says both.
        store.setBounds({ 1, HistoryStore::maxStoredRestoreEntries });
        ActivityRecord past = makeRecord("past");
        // Both copies exist, so both entries count. With a bound of 1 one is kept and one
        // reported, and the save failure follows in the same text.
        past.restoreMap = QMap<Path, Path> { { tree.path("Downloads/p0"), tree.file(".local/share/Trash/files/p0", 1) },
            { tree.path("Downloads/p1"), tree.file(".local/share/Trash/files/p1", 1) } };
        QCOMPARE(QCoro::waitFor(store.recordForToast(past)), "其中 1 项超出活动记录上限，无法放回原处；" + r.message);

        // Once the folder can be written again the next save keeps what failed before.
        std::filesystem::remove(tree.path(".local/share/Quillotaver"));
        QCOMPARE(QCoro::waitFor(store.recordForToast(makeRecord("z"))), QString());
        const std::optional<QList<ActivityRecord>> file = HistoryStore::decode(readAll(historyFile(tree)));
        QVERIFY(file);
        // x, y, past and z. The three that could not be written were held in memory and are saved
        // together with z.
        QCOMPARE(file->size(), 4);
        QCOMPARE(file->last().title, QStringLiteral("x"));
        // The order is z, past, y, x. The count for past has survived the failed save as well.
        QCOMPARE(file->at(1).unrestorableCount, 1);
    }

    // Another program replaced the file with something unreadable while this store was open: not written over.
    void aFileSpoiledMeanwhileIsNotWrittenOver()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        QVERIFY(store.record(makeRecord("a")).ok);
        writeAll(historyFile(tree), "{ spoiled");
        // A save looks at what the file holds now, not just at what was loaded earlier. Finding it
        // unreadable, it refuses to write, while the record is kept in memory.
        const HistoryStore::SaveResult r = store.record(makeRecord("b"));
        QVERIFY(!r.ok);
        QCOMPARE(r.message, QStringLiteral("无法保存活动记录：活动记录文件的内容无法识别"));
        QCOMPARE(readAll(historyFile(tree)), QByteArray("{ spoiled"));
        QCOMPARE(store.records().size(), 2);
        // The damaged file is moved aside by the next load, not by the save that refused it. After
        // that the name is free again.
        HistoryStore next(historyFile(tree), homeOnly(tree));
        QVERIFY(next.setAsidePath());
        QCOMPARE(readAll(*next.setAsidePath()), QByteArray("{ spoiled"));
    }

    // The load of a full history runs on the pool; what is recorded meanwhile is kept in memory, never written
    // over the unread file, and joins the loaded records (newest first, within the cap) once the load is done.
    void recordWhileLoading()
    {
        TestTree tree;
        QList<ActivityRecord> old;
        // A full history with 200 entries per record makes the file large enough for the
        // background load to take real work. With the cap of 300 that is 60,000 entries.
        for (int i = 0; i < HistoryStore::maxRecords; ++i) {
            ActivityRecord r = makeRecord(QStringLiteral("old %1").arg(i), 1);
            r.restoreMap.emplace();
            for (int j = 0; j < 200; ++j)
                r.restoreMap->insert(tree.path(QStringLiteral("Downloads/%1/%2").arg(i).arg(j)),
                    tree.path(QStringLiteral(".local/share/Trash/files/%1-%2").arg(i).arg(j)));
            old << r;
        }
        const QByteArray bytes = HistoryStore::encode(old);
        writeAll(historyFile(tree), bytes);
        // makeRecord takes the time with milliseconds, which the file does not keep. Without this
        // round trip the comparisons with old would fail on the dates.
        old = *HistoryStore::decode(bytes); // as the file keeps them: whole seconds

        HistoryStore store(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        QSignalSpy changed(&store, &HistoryStore::recordsChanged);
        QVERIFY(!store.isLoaded());
        QVERIFY(store.records().isEmpty());
        const HistoryStore::SaveResult during = store.record(makeRecord("new", 5));
        // Accepted, but the write is put off: the file has not been read yet, and writing now
        // would replace the old records with this one.
        QVERIFY(during.ok && during.deferred);
        QCOMPARE(store.records().size(), 1);
        QCOMPARE(readAll(historyFile(tree)), bytes);

        // Waits for the load first, so its answer is the real save's.
        QCOMPARE(QCoro::waitFor(store.recordForToast(makeRecord("newer", 7))), QString());
        QVERIFY(store.isLoaded());
        // A lower limit, because the exact number of change signals is not part of what is
        // promised.
        QVERIFY(changed.size() >= 2);
        QCOMPARE(store.records().size(), HistoryStore::maxRecords);
        QCOMPARE(store.records().at(0).title, QStringLiteral("newer"));
        QCOMPARE(store.records().at(1).title, QStringLiteral("new"));
        // None of the copies named in these maps exists, yet the loaded record keeps all its
        // entries. Copies are checked for a record being added, not for those read from the file.
        QCOMPARE(store.records().at(2), old.first());
        // The two new records push out the two oldest. With 300 places, index 2 holds old 0 and
        // index 299 holds old 297, which is maxRecords minus 3.
        QCOMPARE(store.records().last(), old.at(HistoryStore::maxRecords - 3));
        QCOMPARE(HistoryStore(historyFile(tree), homeOnly(tree)).records(), store.records());
    }

    void clearingDuringTheLoadWins()
    {
        TestTree tree;
        writeAll(historyFile(tree), HistoryStore::encode({ makeRecord("a"), makeRecord("b") }));
        HistoryStore store(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        store.record(makeRecord("c"));
        // Clears both what was recorded during the load and what the load has yet to deliver.
        // Merging a and b in afterwards would undo the user's clearing.
        store.setRecords({});
        QVERIFY(store.save().deferred);
        QTRY_VERIFY(store.isLoaded());
        QVERIFY(store.records().isEmpty());
        // Read as soon as the load is reported done and without another save call, so the deferred
        // save must have been carried out by then.
        QCOMPARE(readAll(historyFile(tree)), QByteArray("[\n]\n"));
    }

    // Told once: on the activity screen until dismissed; the diagnostics read setAsidePath themselves.
    void setAsideIsToldAfterABackgroundLoad()
    {
        TestTree tree;
        writeAll(historyFile(tree), "{ not json");
        HistoryStore store(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        QSignalSpy told(&store, &HistoryStore::setAsideNoticeChanged);
        // Before the load ends the store does not know that the file is unreadable, so there is
        // nothing to tell yet.
        QVERIFY(store.setAsideNotice().isEmpty());
        QTRY_VERIFY(store.isLoaded());
        QVERIFY(store.setAsidePath());
        // One signal for the notice appearing; dismissing it gives the second.
        QCOMPARE(told.size(), 1);
        QCOMPARE(store.setAsideNotice(), "活动记录无法读取，已另存为 " + tildePath(*store.setAsidePath()));
        store.dismissSetAsideNotice();
        QVERIFY(store.setAsideNotice().isEmpty());
        QCOMPARE(told.size(), 2);
        // Dismissing clears the text shown to the user but not the path, which the diagnostics
        // still need.
        QVERIFY(store.setAsidePath());
    }

    // A watch asked during the load of a fresh home (no folder yet) follows the saves made after the load; one
    // started after the load also reads the save it came too late to hear.
    void watchFollowsSavesMadeElsewhere()
    {
        TestTree tree;
        HistoryStore window(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        // Asked before the load is done and before the folder exists, so the store has to remember
        // the request and set up the watch later.
        window.watchFile();
        QTRY_VERIFY(window.isLoaded());
        HistoryStore other(historyFile(tree), homeOnly(tree));
        QVERIFY(other.record(makeRecord("elsewhere")).ok);
        // The QTRY macros run the event loop while they wait, which is what lets the change notice
        // reach the window.
        QTRY_COMPARE(window.records().size(), 1);

        HistoryStore late(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        QTRY_VERIFY(late.isLoaded());
        QCOMPARE(late.records().size(), 1);
        QVERIFY(other.record(makeRecord("before the watch")).ok);
        // The save above was made before this watch, so no change notice will come for it.
        // Starting the watch must compare the file with what was loaded, or this store would stay
        // at one record.
        late.watchFile();
        QTRY_COMPARE(late.records().size(), 2);
        QCOMPARE(late.records().first().title, QStringLiteral("before the watch"));
        // The first watch still works after a second save, so it is not used up by one change.
        QTRY_COMPARE(window.records().size(), 2);
    }

    // A window and two other processes (daily runs) keep the same history at the same time.
    void processesRecordingAtOnceKeepEveryRecord()
    {
        TestTree tree;
        HistoryStore window(historyFile(tree), homeOnly(tree), HistoryStore::LoadMode::background);
        window.watchFile();
        QTRY_VERIFY(window.isLoaded());
        const QString file = QString::fromStdString(historyFile(tree).native());
        QProcess first, second;
        // The same executable serves as the other process; main recognises the argument. Both
        // children start before either is waited for, so their saves can overlap.
        first.start(QCoreApplication::applicationFilePath(), { "--record", file, "A", "30" });
        second.start(QCoreApplication::applicationFilePath(), { "--record", file, "B", "30" });
        finishes(first);
        finishes(second);

        const QList<ActivityRecord> saved = onDisk(historyFile(tree));
        QCOMPARE(saved.size(), 60);
        QSet<QString> titles;
        int entries = 0;
        for (const ActivityRecord& r : saved) {
            titles.insert(r.title);
            entries += r.restoreMap ? int(r.restoreMap->size()) : 0;
        }
        // 60 records could also be some doubled and others lost, so each title is looked up.
        for (int i = 0; i < 30; ++i)
            QVERIFY(titles.contains(QStringLiteral("A%1").arg(i)) && titles.contains(QStringLiteral("B%1").arg(i)));
        // Two children, 30 records each, two entries per record: no map was lost when the saves
        // were merged.
        QCOMPARE(entries, 120);

        // The window shows what the others saved, and its own record joins them.
        QTRY_COMPARE_WITH_TIMEOUT(window.records().size(), 60, 30000);
        QVERIFY(window.record(makeRecord("window")).ok);
        QCOMPARE(onDisk(historyFile(tree)).size(), 61);
        QCOMPARE(onDisk(historyFile(tree)).first().title, QStringLiteral("window"));
    }

    // A process that still holds records in memory does not bring back what another one removed.
    void removedRecordsStayRemoved()
    {
        TestTree tree;
        HistoryStore here(historyFile(tree), homeOnly(tree));
        for (const char* title : { "old 1", "old 2", "old 3" })
            QVERIFY(here.record(makeRecord(title)).ok);
        // Two files order the steps between the processes: the child creates ready once it has
        // loaded, the parent clears the history and then creates go, and only then does the child
        // record.
        const Path ready = tree.path("ready"), go = tree.path("go");
        QProcess other;
        other.start(QCoreApplication::applicationFilePath(),
            { "--record-after", QString::fromStdString(historyFile(tree).native()),
                QString::fromStdString(ready.native()), QString::fromStdString(go.native()) });
        QTRY_VERIFY_WITH_TIMEOUT(lexists(ready), 30000); // it has read the three records

        here.setRecords({});
        QVERIFY(here.save().ok);
        writeAll(go, "go");
        finishes(other);
        QList<ActivityRecord> saved = onDisk(historyFile(tree));
        // The child loaded three records and finds them gone from the file when it saves. It has
        // to take that as a removal and write its own record alone.
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().title, QStringLiteral("late"));

        // The opposite case: late is in the file but unknown to this store, so it counts as added
        // elsewhere and is kept. A merge has to tell these two apart.
        QVERIFY(here.record(makeRecord("after")).ok);
        saved = onDisk(historyFile(tree));
        QCOMPARE(saved.size(), 2);
        QCOMPARE(saved.at(0).title, QStringLiteral("after"));
        QCOMPARE(saved.at(1).title, QStringLiteral("late"));
        QCOMPARE(here.records(), saved);
    }

    // A put-back through one store, while another holds an older copy of the same record.
    void putBackIsNotUndoneByAnOlderCopy()
    {
        TestTree tree;
        HistoryStore a(historyFile(tree), homeOnly(tree));
        // Both stores open before any file exists, so each learns of the other's records through
        // the file.
        HistoryStore b(historyFile(tree), homeOnly(tree));
        ActivityRecord r = makeRecord("two files", 20);
        r.restoreMap.emplace();
        for (const char* name : { "Downloads/one.txt", "Downloads/two.txt" }) {
            const Path item = tree.file(name, 10);
            r.restoreMap->insert(item, *platform::Trash::moveToTrash(item).trashedPath);
        }
        QVERIFY(a.record(r).ok);
        QVERIFY(b.record(makeRecord("other")).ok); // b never saw r: it stays all the same
        QCOMPARE(onDisk(historyFile(tree)).size(), 2);
        // Saving also brought r into b's memory with both entries, the older copy that matters
        // below.
        QCOMPARE(b.records().size(), 2);

        // r is the oldest record, so it is the last one in a.
        QCOMPARE(a.restore(a.records().last()).restored, 2);
        QVERIFY(b.record(makeRecord("third")).ok); // b still holds r with both entries
        const QList<ActivityRecord> saved = onDisk(historyFile(tree));
        QCOMPARE(saved.size(), 3);
        const ActivityRecord& putBack = saved.last();
        QCOMPARE(putBack.id, r.id);
        // The file's newer restore state wins over b's copy. Otherwise the record would again
        // offer two items whose copies have left the Trash.
        QVERIFY(!putBack.restoreMap);
        QCOMPARE(putBack.restoredCount, 2);
        QCOMPARE(b.records(), saved);
    }

    void restoreOutcomes()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        namespace T = qv::platform::Trash;
        const Path back = tree.file("Downloads/deep/folder/back.bin", 8192);
        const Path missing = tree.file("Downloads/missing.txt", 10);
        const Path occupied = tree.file("Documents/occupied.txt", 10);
        // The target does not exist on purpose: the link itself has to be moved and restored
        // without being followed.
        const Path link = tree.symlink("Downloads/link", tree.path("nowhere"));
        // Below a dot folder, which homeOnly refuses, so it must not be put back even though its
        // copy is in the Trash.
        const Path refused = tree.path(".ssh/id_demo");
        const Path outside = tree.path("Documents/outside.txt");
        // The former path of this entry is acceptable to homeOnly, but the copy lies outside the
        // Trash. That alone has to stop the move.
        const Path copyOutside = tree.file("Desktop/not-in-trash.txt", 10);

        QMap<Path, Path> map;
        for (const Path& p : { back, missing, occupied, link })
            map.insert(p, *T::moveToTrash(p).trashedPath);
        // Copy and info file are made by hand, since nothing was ever trashed from the refused
        // path.
        const Path refusedCopy = tree.file(".local/share/Trash/files/id_demo", 5);
        tree.file(Path(".local/share/Trash/info/id_demo.trashinfo"),
            T::encodeTrashInfo(refused, QDateTime::currentDateTime()));
        map.insert(refused, refusedCopy);
        map.insert(outside, copyOutside);
        std::filesystem::remove_all(tree.path("Downloads/deep")); // the folder chain is gone too
        tree.file("Documents/occupied.txt", 3); // something new took the place
        const Path missingCopy = map.value(missing);

        ActivityRecord r = makeRecord("restore", 100);
        r.restoreMap = map;
        store.record(r);
        // Removed only after recording, because record would have dropped an entry whose copy was
        // already gone and there would be nothing to count as missing.
        std::filesystem::remove(missingCopy); // emptied from the Trash after recording
        const ActivityRecord stored = store.records().first();

        HistoryStore::RestoreResult res = store.restore(stored);
        QCOMPARE(res.restored, 2); // back and link
        QCOMPARE(res.missing, 1);
        // occupied, refused and outside. A missing copy is counted separately and is not a
        // failure.
        QCOMPARE(res.failed, 3);
        QMap<Path, QString> reasons;
        for (const CleanFailure& f : res.failures)
            reasons.insert(f.path, f.reason);
        QCOMPARE(reasons.value(occupied), QStringLiteral("目标位置已存在同名文件"));
        QCOMPARE(reasons.value(refused), QStringLiteral("安全校验未通过：受保护路径"));
        QCOMPARE(reasons.value(outside), QStringLiteral("安全校验未通过：受保护路径"));

        QCOMPARE(std::filesystem::file_size(back), 8192u);
        // Checked as a link, since its target does not exist.
        QVERIFY(std::filesystem::is_symlink(link));
        // The info file goes together with the copy. Left behind, it would describe an item no
        // longer in the Trash.
        QVERIFY(!lexists(*T::infoFileFor(map.value(back))));
        QVERIFY(lexists(map.value(occupied)));
        QVERIFY(lexists(copyOutside));
        // Still the 3 bytes of the newcomer, so the restore did not write over it.
        QCOMPARE(std::filesystem::file_size(occupied), 3u);

        const ActivityRecord after = store.records().first();
        // Entries that failed stay for another try, while those restored or missing are dropped.
        // The keys are in path order, and .ssh sorts before Documents.
        QCOMPARE(after.restoreMap->keys(), (QList<Path> { refused, occupied, outside }));
        QCOMPARE(after.restoredCount, 2);
        QCOMPARE(after.freed, 0); // restored 8 KiB of a record that freed 100 bytes
        QCOMPARE(HistoryStore(historyFile(tree), homeOnly(tree)).records().first(), after);

        std::filesystem::remove(occupied);
        HistoryStore::RestoreResult second = store.restore(after);
        // With the newcomer gone the occupied entry succeeds. The restored count adds up across
        // attempts, 2 and then 1, while the two refused entries fail again.
        QCOMPARE(second.restored, 1);
        QCOMPARE(second.failed, 2);
        QCOMPARE(store.records().first().restoredCount, 3);
        QCOMPARE(std::filesystem::file_size(occupied), 10u);
    }

    // While a record's folders are still measured, a put-back takes nothing off a figure that does not hold them
    // yet; once the figure comes, the record holds what was known, plus every folder measured (one emptied from
    // the Trash meanwhile included), less what came back.
    void putBackBeforeTheFolderFigure()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        namespace T = qv::platform::Trash;
        tree.file("Downloads/back/a.bin", 8192);
        tree.file("Downloads/gone/b.bin", 4096);
        const Path back = tree.path("Downloads/back");
        const Path gone = tree.path("Downloads/gone");
        QMap<Path, Path> map;
        for (const Path& p : { back, gone })
            map.insert(p, *T::moveToTrash(p).trashedPath);
        ActivityRecord r = makeRecord("late", 100); // the loose files known when the record was made
        r.restoreMap = map;
        QVERIFY(store.record(r).ok);
        const QUuid id = store.records().first().id;
        // Marks the record's folder sizes as still to come, which makes restore leave the freed
        // figure alone for now.
        store.expectFigure(id);
        std::filesystem::remove_all(map.value(gone)); // emptied from the Trash before the figure came

        QCOMPARE(store.restore(store.records().first()).restored, 1);
        // Taking the folder's size off here would reduce the 100 bytes of loose files, which never
        // included it.
        QCOMPARE(store.records().first().freed, 100);
        const qint64 backBytes = allocatedSize(back); // as the put-back measured it
        QVERIFY(backBytes > 0);
        // The sizes come per folder so the store can tell which have been put back: 100 plus back
        // plus 5000, less back, gives 5100. The 5000 is used as handed in, since the folder no
        // longer exists to be measured.
        QVERIFY(store.addFreed(id, { { back, backBytes }, { gone, 5000 } }, 0).ok);
        QCOMPARE(store.records().first().freed, 100 + 5000);
        QCOMPARE(HistoryStore(historyFile(tree), homeOnly(tree)).records().first().freed, 100 + 5000);
    }

    // Quitting waits for a figure still measured, and only within its bound when it never comes.
    void waitingForTheFigures()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        // With nothing pending the answer is true at once, even with no time allowed.
        QVERIFY(store.waitForFigures(0));
        QVERIFY(store.record(makeRecord("late", 100)).ok);
        const QUuid id = store.records().first().id;
        store.expectFigure(id);
        QVERIFY(store.figuresPending());
        QVERIFY(!store.waitForFigures(1));
        // The figure arrives through the event loop, so the wait has to keep processing events. A
        // plain blocking wait would run into its bound.
        QTimer::singleShot(0, &store, [&store, id] { store.addFreed(id, {}, 900); });
        QVERIFY(store.waitForFigures(60'000));
        QVERIFY(!store.figuresPending());
        // The third argument adds bytes not tied to a folder: 100 plus 900. Reading it through
        // another store shows that it was saved too.
        QCOMPARE(HistoryStore(historyFile(tree), homeOnly(tree)).records().first().freed, 1000);
    }

    void restoreOfAClearedRecordMovesButDoesNotSave()
    {
        TestTree tree;
        HistoryStore store(historyFile(tree), homeOnly(tree));
        const Path item = tree.file("Downloads/a.txt", 10);
        ActivityRecord r = makeRecord("cleared");
        r.restoreMap = QMap<Path, Path> { { item, *platform::Trash::moveToTrash(item).trashedPath } };
        store.record(r);
        // A copy taken before the clearing, like one that a caller still holds while the history
        // is emptied.
        const ActivityRecord stored = store.records().first();
        store.setRecords({});
        store.save();
        const QByteArray before = readAll(historyFile(tree));
        QCOMPARE(store.restore(stored).restored, 1);
        QVERIFY(lexists(item));
        // The file is unchanged to the byte: the item moves back, but the cleared record is not
        // brought back to note it.
        QCOMPARE(readAll(historyFile(tree)), before);

        ActivityRecord nothing = makeRecord("nothing");
        HistoryStore::RestoreResult none = store.restore(nothing);
        QCOMPARE(none.restored + none.failed + none.missing, 0);
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The prefix covers both child modes. This comes before the scratch home is set up, so the
    // child keeps the HOME it inherited from the test that started it.
    if (app.arguments().value(1).startsWith(QLatin1String("--record")))
        return childProcess(app.arguments());
    qv::test::ScratchHome scratchHome;
    TestHistoryStore tc;
    // The result is the number of failed tests, so 0 means success.
    return QTest::qExec(&tc, argc, argv);
}
#include "test_history_store.moc"
