/*
 * Exercises the backups of login units from end to end: the JSON index, the copies beside it, and
 * putting a copy back where it came from. Tests write units into a fixture tree, get a record for
 * each from backup(), list it with appendBackup(), then read the list again or pass the record to
 * restore(). A record can also be altered by hand and restored without being listed, which is how
 * the refusals are tested. A refused restore must leave no unit installed and no administrator
 * command run.
 */
#include "StartupFixture.h"
#include "startup/LoginBackups.h"
#include "support/TestMain.h"

#include <QDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <mutex>
#include <thread>

using namespace qv;
using namespace qv::LoginItems;
using qv::test::StartupFixture;

namespace {

// Reduces records to file names in list order, so one comparison checks both membership and order
// without spelling out the fixture's folders.
QStringList originals(const QList<LoginItemBackup>& list)
{
    QStringList out;
    for (const LoginItemBackup& b : list)
        out << QFileInfo(b.originalPath).fileName();
    return out;
}

QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

} // namespace

class TestLoginBackups : public QObject {
    Q_OBJECT

    std::unique_ptr<StartupFixture> m_fx;
    // The default body is repeated as text0 in restoresWithTheRightRights(), which compares
    // digests and restored bytes with it, so the two must change together.
    Path unit(const Path& folder, const char* name, const QByteArray& body = "[Service]\nExecStart=/bin/true\n")
    {
        return m_fx->tree->file(folder / name, body);
    }
    Path index() const { return backupDirectory() / "index.json"; }

private slots:
    // Qt Test calls this before each test function and each data row, so every run starts from a
    // new tree; the first check that loadBackups() is empty relies on that.
    void init() { m_fx = std::make_unique<StartupFixture>(); }
    void cleanup() { m_fx.reset(); }

    // The index as the format says: upper-case ids, whole-second UTC dates, members in order; a missing member
    // or a date of another form makes the whole list empty.
    void encodesAndDecodesTheIndex()
    {
        LoginItemBackup b { QUuid::createUuid(), "/etc/systemd/system/a.service", "/b/X-a.service", "a \"q\"",
            QDateTime(QDate(2025, 3, 1), QTime(8, 30, 0), Qt::UTC) };
        const QByteArray bytes = encodeBackups({ b });
        // QUuid::toString() gives lower-case digits, hence toUpper(). The space after the colon is
        // part of the match, so the writer's spacing is fixed here too.
        QVERIFY(bytes.contains("\"id\": \"" + b.id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\""));
        QVERIFY(bytes.contains("\"date\": \"2025-03-01T08:30:00Z\""));
        // A QJsonObject would sort its keys and put date before label, so the second comparison
        // fails if the writer ever builds its members that way.
        QVERIFY(bytes.indexOf("\"id\"") < bytes.indexOf("\"originalPath\"")
            && bytes.indexOf("\"label\"") < bytes.indexOf("\"date\""));
        // The quotes inside the label make this round trip cover escaping as well.
        QCOMPARE(decodeBackups(bytes), std::optional(QList<LoginItemBackup> { b }));
        QByteArray noLabel = bytes;
        // Renaming the key keeps the JSON well formed, so the refusal can only come from the
        // missing member and not from a syntax error.
        noLabel.replace("\"label\"", "\"labels\"");
        QVERIFY(!decodeBackups(noLabel));
        QByteArray fraction = bytes;
        // Half a second is still legal in ISO 8601, but the index holds whole seconds, so the date
        // is refused rather than rounded.
        fraction.replace("08:30:00Z", "08:30:00.5Z");
        QVERIFY(!decodeBackups(fraction));
        QVERIFY(!decodeBackups("{}"));

        // The digest, when the record has one, is the last member; as anything but text the list is empty.
        b.sha256 = sha256Hex("[Service]\n");
        const QByteArray withDigest = encodeBackups({ b });
        // The line break straight after the closing quote, with no comma, is what proves that the
        // digest is the last member.
        QVERIFY(withDigest.contains("\"sha256\": \"" + b.sha256.toLatin1() + "\"\n"));
        QCOMPARE(decodeBackups(withDigest), std::optional(QList<LoginItemBackup> { b }));
        // Turns the quoted digest into the bare number 7, again valid JSON. The temporary copy is
        // needed because replace() changes the array in place.
        QVERIFY(!decodeBackups(QByteArray(withDigest).replace("\"" + b.sha256.toLatin1() + "\"", "7")));
    }

    void appendsNewestFirstAndReplacesTheSameFile()
    {
        QVERIFY(loadBackups().isEmpty());
        const Path a = unit(m_fx->machineDaemons, "a.service");
        const Path b = unit(m_fx->machineDaemons, "b.service");
        const auto first = backup(a, "a.service");
        QVERIFY(first);
        // The copy's name is the record's upper-case id, a hyphen and the unit's name. Two backups
        // of one unit therefore get different files, which the check on the first copy further
        // down depends on.
        QVERIFY(QFileInfo(first->backupPath)
                    .fileName()
                    .startsWith(first->id.toString(QUuid::WithoutBraces).toUpper() + "-a.service"));
        QCOMPARE(test::readText(pathFromUtf8(first->backupPath)), test::readText(a));
        appendBackup(*first);
        QVERIFY(std::filesystem::exists(index()));
        appendBackup(*backup(b, "b.service"));
        // This record has a new id but the original path of the first one, so it takes that
        // element's place and moves to the front: b, a becomes a, b.
        const auto again = backup(a, "a.service");
        appendBackup(*again);
        QCOMPARE(originals(loadBackups()), (QStringList { "a.service", "b.service" }));
        QCOMPARE(loadBackups().first().id, again->id);
        QVERIFY(QFileInfo::exists(first->backupPath)); // the replaced element's copy stays

        // A batch records as single appends would: the last one first.
        const Path c = unit(m_fx->machineDaemons, "c.service");
        const Path d = unit(m_fx->machineDaemons, "d.service");
        appendBackups({ *backup(c, "c"), *backup(d, "d") });
        QCOMPARE(originals(loadBackups()), (QStringList { "d.service", "c.service", "a.service", "b.service" }));
        QVERIFY(!backup(m_fx->machineDaemons / "none.service", "none"));

        // Also where a batch's records replace one another and the older ones, by id or by original path.
        const QList<LoginItemBackup> before = loadBackups();
        // Replacement looks at the id and the original path, so only these two vary; the other
        // fields are borrowed from an existing record.
        const auto record = [&](const QUuid& id, const QString& original) {
            LoginItemBackup r = before.first();
            r.id = id;
            r.originalPath = original;
            return r;
        };
        const QUuid x = QUuid::createUuid(), y = QUuid::createUuid();
        // Starting from d, c, a, b: three replaces one through id x, the second two replaces the
        // first by path, the fifth record replaces b by path, and four replaces d by id. The
        // result is four, b, two, three, c, a.
        const QList<LoginItemBackup> batch { record(x, "/u/one.service"), record(y, "/u/two.service"),
            record(x, "/u/three.service"), record(QUuid::createUuid(), "/u/two.service"),
            record(QUuid::createUuid(), before.last().originalPath), record(before.first().id, "/u/four.service") };
        for (const LoginItemBackup& r : batch)
            appendBackup(r);
        const QList<LoginItemBackup> oneByOne = loadBackups();
        {
            // Puts the list back to its earlier state so that the batch starts where the single
            // appends did. The lock is held while the whole index is overwritten, and the inner
            // block releases it before appendBackups() runs.
            std::scoped_lock lock(backupsLock());
            QVERIFY(saveBackups(before));
        }
        appendBackups(batch);
        QCOMPARE(loadBackups(), oneByOne);
        // Four old records and six new ones, less four replaced, leave six. Without this count,
        // two lists that were wrong in the same way would still compare equal.
        QCOMPARE(oneByOne.size(), 6);
    }

    void eightThreadsAppendWithoutLosingOne()
    {
        QList<LoginItemBackup> made;
        // The copies are made on this thread, so only the appends compete. Each unit needs its own
        // name, because records with the same original path would replace one another.
        for (int i = 0; i < 8; ++i)
            made << *backup(unit(m_fx->machineDaemons, ("t" + std::to_string(i) + ".service").c_str()), "t");
        std::vector<std::thread> threads;
        // Every append reads the index, changes it and writes it back; if two overlapped, one
        // record would vanish and the count below would fall short of eight.
        for (const LoginItemBackup& b : made)
            threads.emplace_back([b] { appendBackup(b); });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(loadBackups().size(), 8);
    }

    // An index that does not decode reads as empty and is kept aside before anything is written over it.
    void keepsACorruptIndex()
    {
        // Well-formed JSON, but the id is a number and the other members are missing, so it is the
        // decoding of the record that fails.
        m_fx->tree->file(index(), "[{\"id\": 1}]");
        QVERIFY(loadBackups().isEmpty());
        appendBackup(*backup(unit(m_fx->machineDaemons, "a.service"), "a"));
        QCOMPARE(loadBackups().size(), 1);
        // Exactly one file is set aside although the index was loaded several times, and it holds
        // the old bytes unchanged.
        const QStringList aside = QDir(text(backupDirectory())).entryList({ "index.json.bad-*" });
        QCOMPARE(aside.size(), 1);
        QCOMPARE(test::readText(backupDirectory() / aside.first().toStdString()), QStringLiteral("[{\"id\": 1}]"));
    }

    // The index is the user's file: a record whose copy lies elsewhere, is a link, or whose original is not a
    // direct child of a service folder is refused, and deleting it leaves the file it names alone.
    void refusesATamperedIndex()
    {
        const Path original = unit(m_fx->machineDaemons, "a.service");
        const LoginItemBackup good = *backup(original, "a.service");
        // With the unit gone, a file already at the target cannot be the reason for any refusal
        // below.
        std::filesystem::remove(original);
        const Path outside = m_fx->tree->file(Path("elsewhere.service"), "[Service]\nExecStart=/bin/evil\n");
        const QString invalid = QStringLiteral("备份记录无效，已拒绝");

        LoginItemBackup foreign = good;
        foreign.backupPath = text(outside);
        LoginItemBackup link = good;
        link.id = QUuid::createUuid();
        // The path is just what a real copy of this record would have, in the right folder and
        // under the right id, so only the symbolic link gives it away.
        link.backupPath
            = text(backupDirectory()) + "/" + link.id.toString(QUuid::WithoutBraces).toUpper() + "-a.service";
        std::filesystem::create_symlink(outside, pathFromUtf8(link.backupPath));
        LoginItemBackup target = good;
        target.originalPath = text(m_fx->tree->root() / "etc/cron.d/a.service");
        LoginItemBackup nested = good;
        // This one does lie below a service folder, but one level too deep.
        nested.originalPath = text(m_fx->machineDaemons / "multi-user.target.wants/a.service");
        LoginItemBackup otherId = good;
        // The copy's file name still begins with the old id, so the record and its copy no longer
        // belong together.
        otherId.id = QUuid::createUuid();
        for (const LoginItemBackup& bad : { foreign, link, target, nested, otherId }) {
            const auto result = QCoro::waitFor(restore(bad));
            QVERIFY(!result.ok);
            QCOMPARE(result.message, invalid);
        }
        QVERIFY(m_fx->adminLines().isEmpty());
        QVERIFY(!std::filesystem::exists(original));

        appendBackup(foreign);
        removeBackup(foreign);
        QVERIFY(std::filesystem::exists(outside));
        QVERIFY(loadBackups().isEmpty());

        // A sound record whose copy has disappeared gets a message of its own, distinct from that
        // of an invalid record.
        LoginItemBackup gone = good;
        std::filesystem::remove(pathFromUtf8(gone.backupPath));
        QCOMPARE(QCoro::waitFor(restore(gone)).message, QStringLiteral("备份文件不存在"));
    }

    // Into a machine-wide folder with one authorisation, never over a file, the copy's checked bytes handed to
    // the root side's installer (never the copy's path); into the user's own with the user's rights. Success
    // drops the backup; a cancel keeps everything as it was.
    void restoresWithTheRightRights()
    {
        const QByteArray text0 = "[Service]\nExecStart=/bin/true\n";
        // The apostrophe would break a command line pasted together for a shell; the administrator
        // line checked below must carry the path unchanged.
        const Path daemon = unit(m_fx->machineDaemons, "it's.service");
        const LoginItemBackup b = *backup(daemon, "it's.service");
        QCOMPARE(b.sha256, sha256Hex(text0));
        appendBackup(b);
        QCOMPARE(loadBackups().first().sha256, b.sha256);

        QCOMPARE(QCoro::waitFor(restore(b)).message, QStringLiteral("目标位置已存在同名文件"));
        std::filesystem::remove(daemon);

        // While this file exists the fixture's authorisation counts as cancelled, so it has to be
        // removed before the next restore.
        m_fx->tree->file(Path("admin/cancel"), "");
        auto result = QCoro::waitFor(restore(b));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("已取消授权"));
        QCOMPARE(loadBackups().size(), 1);
        QVERIFY(!std::filesystem::exists(daemon));
        std::filesystem::remove(m_fx->tree->path("admin/cancel"));

        // Makes the reload fail with status 1. Clearing the calls afterwards leaves only the
        // coming restore in the administrator log.
        m_fx->answer("daemon-reload", "System has not been booted with systemd\n", 1);
        m_fx->clearCalls();
        result = QCoro::waitFor(restore(b));
        QVERIFY(result.ok); // judged by the unit installed, not by the reload's status
        QCOMPARE(test::readText(daemon).toUtf8(), text0);
        // One line means one authorisation. The target follows "--", so it cannot be taken for an
        // option, and the path of the copy does not appear.
        QCOMPARE(m_fx->adminLines(), QStringList { m_fx->tool("install-unit") + " -- " + text(daemon) });
        QVERIFY(loadBackups().isEmpty());
        QVERIFY(!QFileInfo::exists(b.backupPath));

        const Path mine = unit(m_fx->userUnits, "mine.service");
        const LoginItemBackup u = *backup(mine, "mine.service");
        appendBackup(u);
        std::filesystem::remove(mine);
        m_fx->clearCalls();
        QVERIFY(QCoro::waitFor(restore(u)).ok);
        QCOMPARE(test::readText(mine).toUtf8(), text0);
        QVERIFY(m_fx->adminLines().isEmpty());
        // A unit of the user's own is reloaded through the user's service manager, without any
        // administrator line.
        QCOMPARE(m_fx->calls(), QStringList { "--user daemon-reload" });
        QVERIFY(loadBackups().isEmpty());
    }

    // A copy that is not what was backed up, or a record without a digest, is never installed as root.
    void refusesACopyItCannotVouchFor_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("edited") << "edit"
                                << "备份文件已被改动，与备份时的校验值不符，已拒绝恢复";
        QTest::newRow("made a link") << "link"
                                     << "备份记录无效，已拒绝";
        QTest::newRow("no digest") << "old"
                                   << "此备份没有记录校验值，无法确认内容未被改动，已拒绝恢复";
    }
    void refusesACopyItCannotVouchFor()
    {
        QFETCH(QString, change);
        QFETCH(QString, message);
        const Path daemon = unit(m_fx->machineDaemons, "a.service");
        LoginItemBackup b = *backup(daemon, "a.service");
        std::filesystem::remove(daemon);
        const Path copy = pathFromUtf8(b.backupPath);
        const Path secret = m_fx->tree->file(Path("secret"), "[Service]\nExecStart=/bin/evil\n");
        if (change == "edit") {
            m_fx->tree->file(copy, "[Service]\nExecStart=/bin/evil\n");
        } else if (change == "link") {
            std::filesystem::remove(copy);
            std::filesystem::create_symlink(secret, copy);
        } else {
            // restore() is given this record directly, so clearing the field here is enough to act
            // as a record without a digest.
            b.sha256.clear();
        }
        const auto result = QCoro::waitFor(restore(b));
        QVERIFY(!result.ok);
        // The message is optional; value_or() turns a missing one into an empty text, which fails
        // the check instead of reading an empty optional.
        QVERIFY2(result.message.value_or(QString()).contains(message), qPrintable(result.message.value_or("")));
        QVERIFY(!std::filesystem::exists(daemon));
        QVERIFY(m_fx->adminLines().isEmpty());
    }
};

// The Q_OBJECT class is declared in a .cpp file, so the moc output has to be included here, after
// the class.
QV_TEST_MAIN_CORE(TestLoginBackups)
#include "test_login_backups.moc"
