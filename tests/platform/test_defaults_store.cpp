/*
 * Runs a JSON-backed settings store through typed reads, saving, recovery from unreadable files,
 * refused writes and competing writers. The tests build a TestTree before they ask for any path,
 * because the store's file lies under the home folder the tree provides. What the getters answer
 * is compared with what readObject finds on disk, and a second store object of the same suite
 * plays another program or a later start. The executable has two roles: main normally runs the
 * test class, but with "--write-keys" it becomes one of the child writers that the two-process
 * test launches.
 */
#include "platform/DefaultsStore.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtConcurrent>

#include <unistd.h>

using namespace qv;
using namespace qv::platform;

namespace {

// Reads the path's bytes as UTF-8, so it suits only paths whose names are valid UTF-8.
QString fileText(const Path& p)
{
    return QString::fromStdString(p.native());
}

// Plants file content behind the store's back, replacing what was there. By default a failed
// QVERIFY here returns from this helper alone, so the calling test carries on to its own checks.
void writeFile(const Path& p, const QByteArray& bytes)
{
    std::filesystem::create_directories(p.parent_path());
    QFile f(fileText(p));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file, broken JSON and a top-level array all come back as an empty object, so callers
// compare keys or values rather than take an empty result as proof of anything.
QJsonObject readObject(const Path& p)
{
    QFile f(fileText(p));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// The other program's part, run in a child process: "--write-keys shared|own <prefix> <count>" sets the keys
// "<prefix><n>" of the shared suite one by one, through the suite (re-read at each access) or through a store
// that read the file once.
int writeKeys(const QStringList& args)
{
    DefaultsStore own(QStringLiteral("com.quillotaver.shared"));
    // The argument list starts with the program's path, so the mode is at 2, the prefix at 3 and
    // the count at 4.
    DefaultsStore& store = args.value(2) == QLatin1String("shared") ? DefaultsStore::sharedSuite() : own;
    const int count = args.value(4).toInt();
    for (int i = 0; i < count; ++i) {
        // The first refused write ends the run with 1, which the parent test sees as the child's
        // exit code.
        if (!store.set(args.value(3) + QString::number(i), i))
            return 1;
    }
    return 0;
}

} // namespace

// QtTest runs a slot once for each row of the slot with the same name plus "_data". Trees and
// stores are locals, so tests share only the process-wide standard() and sharedSuite(), and these
// must follow the home folder from one tree to the next.
class TestDefaultsStore : public QObject {
    Q_OBJECT
private slots:
    void typedReads_data()
    {
        QTest::addColumn<QByteArray>("json"); // the stored value of key "k"
        QTest::addColumn<QString>("expect"); // which typed reads answer, with their value
        // The expected text lists the answers in the order typedReads asks: bool, int, double,
        // string, date, list, joined by spaces. An empty text means that no typed read answers.
        QTest::newRow("bool") << QByteArray("true") << "bool=1";
        // A whole number answers as int and as double, while 2.5 below answers only as double.
        QTest::newRow("int") << QByteArray("10") << "int=10 double=10";
        QTest::newRow("negative int") << QByteArray("-3") << "int=-3 double=-3";
        QTest::newRow("fraction") << QByteArray("2.5") << "double=2.5";
        // 1e300 is far outside the range of a 64-bit integer, so the int read must stay silent
        // rather than return a clipped value.
        QTest::newRow("huge number") << QByteArray("1e300") << "double=1e+300";
        // Text is not converted: "10" in quotes is no number.
        QTest::newRow("text") << QByteArray("\"10\"") << "string=10";
        // JSON has no date type, so a date is stored as text and the plain string read answers as
        // well.
        QTest::newRow("date text") << QByteArray("\"2024-03-01T08:30:00.000Z\"")
                                   << "string=2024-03-01T08:30:00.000Z date=2024-03-01T08:30:00.000Z";
        QTest::newRow("string list") << QByteArray("[\"a\",\"b\"]") << "list=a|b";
        // An empty list is still an answer, printed as "list=" with nothing behind it, unlike the
        // mixed list below, where one element that is not text rules out the whole list.
        QTest::newRow("empty list") << QByteArray("[]") << "list=";
        QTest::newRow("mixed list") << QByteArray("[\"a\",1]") << "";
        QTest::newRow("object") << QByteArray("{\"x\":1}") << "";
        QTest::newRow("null") << QByteArray("null") << "";
    }
    void typedReads()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, expect);
        test::TestTree tree;
        DefaultsStore store(QStringLiteral("com.example.typed"));
        // The file is written after the store was constructed, so this relies on the store reading
        // it at first access and not in the constructor.
        writeFile(store.filePath(), "{\"k\": " + json + "}");

        // Each row asks all six reads, so a read that answers when it should stay silent fails the
        // row just like a missing answer.
        QStringList got;
        if (auto v = store.boolValue("k"))
            got << QStringLiteral("bool=%1").arg(int(*v));
        if (auto v = store.intValue("k"))
            got << QStringLiteral("int=%1").arg(*v);
        if (auto v = store.doubleValue("k"))
            got << QStringLiteral("double=%1").arg(*v);
        if (auto v = store.stringValue("k"))
            got << QStringLiteral("string=") + *v;
        if (auto v = store.dateValue("k"))
            got << QStringLiteral("date=") + v->toString(Qt::ISODateWithMs);
        if (auto v = store.stringListValue("k"))
            got << QStringLiteral("list=") + v->join('|');
        QCOMPARE(got.join(' '), expect);
        // Presence does not depend on type: the rows "null", "object" and "mixed list" have no
        // typed answer, yet the key counts as there.
        QVERIFY(store.contains("k"));
        QVERIFY(!store.contains("missing"));
        QVERIFY(!store.boolValue("missing"));
    }

    void writesThroughAndPersists()
    {
        test::TestTree tree;
        // The 10 milliseconds are deliberate: a text form with whole seconds only would make the
        // comparison with the reread date fail.
        const QDateTime when = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 10), Qt::UTC);
        {
            // The inner block ends this store's life, so what is read below can come only from the
            // file.
            DefaultsStore store(QStringLiteral("com.example.persist"));
            QVERIFY(store.set("flag", true));
            QVERIFY(store.set("hour", 7));
            QVERIFY(store.setStringList("paths", { "/b", "/a" }));
            QVERIFY(store.setDate("when", when));
            QVERIFY(store.set("gone", "x"));
            QVERIFY(store.remove("gone"));
            // Removing a key that is absent counts as success.
            QVERIFY(store.remove("never-there"));
            QCOMPARE(store.filePath(), tree.path("~/.config/Quillotaver/com.example.persist.json"));
        }
        const QJsonObject onDisk = readObject(tree.path("~/.config/Quillotaver/com.example.persist.json"));
        // QJsonObject returns its keys sorted, hence the alphabetical list. The removed key must
        // leave no entry at all, not even a null one.
        QCOMPARE(onDisk.keys(), QStringList({ "flag", "hour", "paths", "when" }));

        DefaultsStore again(QStringLiteral("com.example.persist"));
        QCOMPARE(again.boolValue("flag"), std::optional(true));
        QCOMPARE(again.intValue("hour"), std::optional<qint64>(7));
        QCOMPARE(again.stringListValue("paths"), std::optional(QStringList({ "/b", "/a" })));
        QCOMPARE(again.dateValue("when"), std::optional(when));
        QVERIFY(!again.contains("gone"));
    }

    void corruptFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("broken json") << QByteArray("{\"flag\": tru");
        QTest::newRow("array, not object") << QByteArray("[1, 2]");
        // The length is given because the first byte is zero, and without it the array would end
        // before it began.
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
        // What a save that lost its bytes once left behind: not an empty set of settings.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("blank") << QByteArray(" \n");
    }
    void corruptFileIsSetAside()
    {
        QFETCH(QByteArray, bytes);
        test::TestTree tree;
        DefaultsStore store(QStringLiteral("com.example.bad"));
        const Path file = store.filePath();
        writeFile(file, bytes);

        // This first access is what reads the file and sets it aside, so it has to come before the
        // folder is listed.
        QVERIFY(!store.contains("flag"));
        const QStringList aside
            = QDir(fileText(file.parent_path())).entryList({ "com.example.bad.json.bad-*" }, QDir::Files);
        QCOMPARE(aside.size(), 1);
        const Path copy = file.parent_path() / aside.first().toStdString();
        QFile kept(fileText(copy));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy keeps the exact bytes, so even the empty and blank rows leave a file that can
        // be examined.
        QCOMPARE(kept.readAll(), bytes);
        // The fresh file names the copy, so a later start (the unattended one) knows too.
        QCOMPARE(store.values().keys(), QStringList { DefaultsStore::setAsideKey });
        QCOMPARE(store.setAsideFile(), std::optional(copy));
        // A new store object learns of the copy from the key saved in the fresh file, not from
        // memory.
        QCOMPARE(DefaultsStore(QStringLiteral("com.example.bad")).setAsideFile(), std::optional(copy));

        // An ordinary write must leave the set-aside key in place, or the next start would no
        // longer know of the copy.
        QVERIFY(store.set("flag", false));
        QCOMPARE(readObject(file).value("flag"), QJsonValue(false));
        QCOMPARE(DefaultsStore(QStringLiteral("com.example.bad")).setAsideFile(), std::optional(copy));

        // Once the user has been told, later starts run on the new file alone; the copy stays.
        QVERIFY(store.acknowledgeSetAside());
        QVERIFY(!store.setAsideFile());
        QVERIFY(!DefaultsStore(QStringLiteral("com.example.bad")).setAsideFile());
        // Acknowledging takes the set-aside key out of the file and leaves the user's own "flag"
        // untouched.
        QCOMPARE(readObject(file).keys(), QStringList { "flag" });
        QVERIFY(std::filesystem::exists(copy));
    }

    // The two ordinary cases, no file yet and a file that parses, must not be mistaken for damage.
    void readableFileHasNothingSetAside()
    {
        test::TestTree tree;
        DefaultsStore missing(QStringLiteral("com.example.none"));
        QVERIFY(!missing.setAsideFile());
        QVERIFY(!std::filesystem::exists(missing.filePath())); // reading alone writes nothing
        DefaultsStore good(QStringLiteral("com.example.good"));
        writeFile(good.filePath(), "{\"flag\": true}");
        QVERIFY(!good.setAsideFile());
        QCOMPARE(good.boolValue("flag"), std::optional(true));
    }

    void folderInPlaceOfTheFileIsSetAside()
    {
        test::TestTree tree;
        DefaultsStore store(QStringLiteral("com.example.dir"));
        const Path file = store.filePath();
        // The nested folder makes the obstacle non-empty, so it has to be moved whole; merely
        // removing an empty folder would not pass.
        std::filesystem::create_directories(file / "inside");
        const std::optional<Path> copy = store.setAsideFile();
        QVERIFY(copy);
        QVERIFY(std::filesystem::is_directory(*copy / "inside"));
        // A regular file already stands in the folder's place after the first access, before
        // anything is set.
        QVERIFY(std::filesystem::is_regular_file(file));
        QVERIFY(store.set("flag", true));
    }

    void unwritablePathIsReportedUntilAWriteSucceeds()
    {
        test::TestTree tree;
        // A file where the settings folder should be: no write can succeed, whatever the rights.
        const Path folder = tree.path("~/.config/Quillotaver");
        writeFile(folder, "not a folder");
        DefaultsStore store(QStringLiteral("com.example.nowrite"));
        int told = 0;
        const int handle = store.addObserver([&told] { ++told; });
        // No failure is reported before a write has been tried, even though none could succeed
        // here.
        QVERIFY(!store.writeFailure());
        QVERIFY(!store.setAsideFile()); // nothing to read is not an unreadable file

        QVERIFY(!store.set("flag", true));
        QCOMPARE(store.boolValue("flag"), std::optional(true)); // kept for this run
        const std::optional<DefaultsWriteFailure> failure = store.writeFailure();
        QVERIFY(failure);
        QCOMPARE(failure->file, store.filePath());
        QVERIFY(!failure->reason.isEmpty());
        // The counter follows the two sets: 1 after the refused one, 2 after the one that
        // succeeds. The remove after removeObserver leaves it at 2.
        QCOMPARE(told, 1);

        // With the obstacle gone the next write can create the folder. It saves "flag" too, which
        // until now lived only in memory, so both keys are expected on disk.
        std::filesystem::remove(folder);
        QVERIFY(store.set("other", 1));
        QVERIFY(!store.writeFailure());
        QCOMPARE(told, 2);
        QCOMPARE(readObject(store.filePath()).keys(), QStringList({ "flag", "other" }));
        store.removeObserver(handle);
        QVERIFY(store.remove("other"));
        QCOMPARE(told, 2);
    }

    // standard() has no tree of its own: once the first tree is gone and a second one provides the
    // home folder, nothing read or set under the first may show through.
    void standardFollowsHome()
    {
        {
            test::TestTree first;
            QVERIFY(DefaultsStore::standard().set("onlyInFirst", 1));
            QCOMPARE(DefaultsStore::standard().intValue("onlyInFirst"), std::optional<qint64>(1));
            QVERIFY(std::filesystem::exists(first.path("~/.config/Quillotaver/com.quillotaver.app.json")));
        }
        test::TestTree second;
        QVERIFY(!DefaultsStore::standard().contains("onlyInFirst"));
    }

    void sharedSuiteSeesOtherWriters()
    {
        test::TestTree tree;
        DefaultsStore& suite = DefaultsStore::sharedSuite();
        // The suite is read once here, before the other store writes. The later answer is
        // therefore right only if the suite reads the file again instead of relying on this first
        // look.
        QVERIFY(!suite.contains("menuBarHelperUserQuit"));
        // Another program writes the same file.
        DefaultsStore other(QStringLiteral("com.quillotaver.shared"));
        QVERIFY(other.set("menuBarHelperUserQuit", true));
        QCOMPARE(suite.boolValue("menuBarHelperUserQuit"), std::optional(true));
        // A write through the suite keeps what the other program wrote.
        writeFile(suite.filePath(), "{\"menuBarHelperUserQuit\": true, \"fromElsewhere\": 3}");
        QVERIFY(suite.set("menuBarHelperOpenSettingsRequest", 5.5));
        const QJsonObject onDisk = readObject(suite.filePath());
        QCOMPARE(onDisk.value("fromElsewhere"), QJsonValue(3));
        QCOMPARE(onDisk.value("menuBarHelperOpenSettingsRequest"), QJsonValue(5.5));
    }

    void concurrentWritersLoseNothing()
    {
        test::TestTree tree;
        DefaultsStore store(QStringLiteral("com.example.threads"));
        QList<int> keys;
        for (int i = 0; i < 40; ++i)
            keys << i;
        // blockingMap returns only after the last call has finished, so the reread needs no
        // further waiting. The results of set are not looked at here; a lost write shows up as
        // fewer than 40 keys.
        QtConcurrent::blockingMap(keys, [&](int i) { store.set(QStringLiteral("k%1").arg(i), i); });
        DefaultsStore reread(QStringLiteral("com.example.threads"));
        QCOMPARE(reread.values().size(), 40);
        QCOMPARE(reread.intValue("k39"), std::optional<qint64>(39));
    }

    // Changes merge key by key: what another writer saved meanwhile stays, unless this store changed that key.
    void aWriteKeepsOtherWritersKeys()
    {
        test::TestTree tree;
        DefaultsStore mine(QStringLiteral("com.example.merge"));
        QVERIFY(mine.set("shared", 1));
        DefaultsStore other(QStringLiteral("com.example.merge"));
        QVERIFY(other.set("shared", 2));
        QVERIFY(other.set("theirs", 3));

        // At this point "mine" still remembers shared=1 while the file says 2. Only the key being
        // set is carried over, so the file keeps 2 and gains "mine"; writing the whole remembered
        // state would bring back the old 1.
        QVERIFY(mine.set("mine", 4));
        QCOMPARE(readObject(mine.filePath()), QJsonObject({ { "shared", 2 }, { "theirs", 3 }, { "mine", 4 } }));
        // The write also works in the other direction: the store now knows the keys it met in the
        // file.
        QCOMPARE(mine.intValue("theirs"), std::optional<qint64>(3));
        // A key this store changes itself does win, so 5 replaces the other writer's 2, and its
        // remove deletes a key that the other writer had added.
        QVERIFY(mine.set("shared", 5));
        QVERIFY(mine.remove("theirs"));
        QCOMPARE(readObject(mine.filePath()), QJsonObject({ { "shared", 5 }, { "mine", 4 } }));
        // The lock file lies beside the settings file and remains after the writes are done.
        QVERIFY(std::filesystem::exists(tree.path("~/.config/Quillotaver/com.example.merge.json.lock")));
    }

    // The main program and the companion writing the shared suite at the same time, as real processes.
    void twoProgramsWritingAtOnceKeepEveryKey()
    {
        test::TestTree tree;
        QProcess main, menu;
        // No path is passed to the children, so both must arrive at this tree's home by
        // themselves. One uses a store that read the file once, the other the suite that reads it
        // again, so both kinds of writer compete.
        main.start(QCoreApplication::applicationFilePath(), { "--write-keys", "own", "main", "200" });
        menu.start(QCoreApplication::applicationFilePath(), { "--write-keys", "shared", "menu", "200" });
        for (QProcess* p : { &main, &menu }) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
        }
        const QJsonObject onDisk = readObject(DefaultsStore::sharedSuite().filePath());
        // The prefixes keep the two sets of 200 keys apart, so any overwritten save makes the
        // total fall below 400.
        QCOMPARE(onDisk.size(), 400);
        for (int i = 0; i < 200; ++i) {
            QCOMPARE(onDisk.value(QStringLiteral("main%1").arg(i)), QJsonValue(i));
            QCOMPARE(onDisk.value(QStringLiteral("menu%1").arg(i)), QJsonValue(i));
        }
    }

    void unwritableFolderReportsFailure()
    {
        test::TestTree tree;
        tree.folder("~/.config/Quillotaver");
        // Mode 0500 lets the owner enter and list the folder but create nothing in it. Unlike the
        // case with a plain file in its place, the folder itself exists here.
        tree.setMode(tree.path("~/.config/Quillotaver"), 0500);
        if (::access(tree.path("~/.config/Quillotaver").c_str(), W_OK) == 0)
            QSKIP("running with rights that ignore folder modes");
        DefaultsStore store(QStringLiteral("com.example.ro"));
        QVERIFY(!store.set("flag", true));
        QCOMPARE(store.boolValue("flag"), std::optional(true));
    }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Checked before qExec, which would reject the unknown option. value(1) gives an empty string
    // when there is no argument, so a plain start goes on to the tests.
    if (app.arguments().value(1) == QLatin1String("--write-keys"))
        return writeKeys(app.arguments());
    TestDefaultsStore tc;
    return QTest::qExec(&tc, argc, argv);
}
#include "test_defaults_store.moc"
