#include "StartupFixture.h"
#include "startup/LoginBackups.h"
#include "support/TestMain.h"

#include <QDir>
#include <QtTest>

#include <qcoro/qcorotask.h>

#include <thread>

using namespace qv;
using namespace qv::LoginItems;
using qv::test::StartupFixture;

namespace {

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
    Path unit(const Path& folder, const char* name, const QByteArray& body = "[Service]\nExecStart=/bin/true\n")
    {
        return m_fx->tree->file(folder / name, body);
    }
    Path index() const { return backupDirectory() / "index.json"; }

private slots:
    void init() { m_fx = std::make_unique<StartupFixture>(); }
    void cleanup() { m_fx.reset(); }

    // The index as the format says: upper-case ids, whole-second UTC dates, members in order; a missing member
    // or a date of another form makes the whole list empty.
    void encodesAndDecodesTheIndex()
    {
        LoginItemBackup b { QUuid::createUuid(), "/etc/systemd/system/a.service", "/b/X-a.service", "a \"q\"",
            QDateTime(QDate(2025, 3, 1), QTime(8, 30, 0), Qt::UTC) };
        const QByteArray bytes = encodeBackups({ b });
        QVERIFY(bytes.contains("\"id\": \"" + b.id.toString(QUuid::WithoutBraces).toUpper().toUtf8() + "\""));
        QVERIFY(bytes.contains("\"date\": \"2025-03-01T08:30:00Z\""));
        QVERIFY(bytes.indexOf("\"id\"") < bytes.indexOf("\"originalPath\"")
            && bytes.indexOf("\"label\"") < bytes.indexOf("\"date\""));
        QCOMPARE(decodeBackups(bytes), std::optional(QList<LoginItemBackup> { b }));
        QByteArray noLabel = bytes;
        noLabel.replace("\"label\"", "\"labels\"");
        QVERIFY(!decodeBackups(noLabel));
        QByteArray fraction = bytes;
        fraction.replace("08:30:00Z", "08:30:00.5Z");
        QVERIFY(!decodeBackups(fraction));
        QVERIFY(!decodeBackups("{}"));
    }

    void appendsNewestFirstAndReplacesTheSameFile()
    {
        QVERIFY(loadBackups().isEmpty());
        const Path a = unit(m_fx->machineDaemons, "a.service");
        const Path b = unit(m_fx->machineDaemons, "b.service");
        const auto first = backup(a, "a.service");
        QVERIFY(first);
        QVERIFY(QFileInfo(first->backupPath)
                    .fileName()
                    .startsWith(first->id.toString(QUuid::WithoutBraces).toUpper() + "-a.service"));
        QCOMPARE(test::readText(pathFromUtf8(first->backupPath)), test::readText(a));
        appendBackup(*first);
        QVERIFY(std::filesystem::exists(index()));
        appendBackup(*backup(b, "b.service"));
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
    }

    void eightThreadsAppendWithoutLosingOne()
    {
        QList<LoginItemBackup> made;
        for (int i = 0; i < 8; ++i)
            made << *backup(unit(m_fx->machineDaemons, ("t" + std::to_string(i) + ".service").c_str()), "t");
        std::vector<std::thread> threads;
        for (const LoginItemBackup& b : made)
            threads.emplace_back([b] { appendBackup(b); });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(loadBackups().size(), 8);
    }

    // An index that does not decode reads as empty and is kept aside before anything is written over it.
    void keepsACorruptIndex()
    {
        m_fx->tree->file(index(), "[{\"id\": 1}]");
        QVERIFY(loadBackups().isEmpty());
        appendBackup(*backup(unit(m_fx->machineDaemons, "a.service"), "a"));
        QCOMPARE(loadBackups().size(), 1);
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
        std::filesystem::remove(original);
        const Path outside = m_fx->tree->file(Path("elsewhere.service"), "[Service]\nExecStart=/bin/evil\n");
        const QString invalid = QStringLiteral("备份记录无效，已拒绝");

        LoginItemBackup foreign = good;
        foreign.backupPath = text(outside);
        LoginItemBackup link = good;
        link.id = QUuid::createUuid();
        link.backupPath
            = text(backupDirectory()) + "/" + link.id.toString(QUuid::WithoutBraces).toUpper() + "-a.service";
        std::filesystem::create_symlink(outside, pathFromUtf8(link.backupPath));
        LoginItemBackup target = good;
        target.originalPath = text(m_fx->tree->root() / "etc/cron.d/a.service");
        LoginItemBackup nested = good;
        nested.originalPath = text(m_fx->machineDaemons / "multi-user.target.wants/a.service");
        LoginItemBackup otherId = good;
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

        LoginItemBackup gone = good;
        std::filesystem::remove(pathFromUtf8(gone.backupPath));
        QCOMPARE(QCoro::waitFor(restore(gone)).message, QStringLiteral("备份文件不存在"));
    }

    // Into a machine-wide folder with one authorisation, never over a file; into the user's own with the user's
    // rights. Success drops the backup; a cancel keeps everything as it was.
    void restoresWithTheRightRights()
    {
        const Path daemon = unit(m_fx->machineDaemons, "it's.service");
        const LoginItemBackup b = *backup(daemon, "it's.service");
        appendBackup(b);

        QCOMPARE(QCoro::waitFor(restore(b)).message, QStringLiteral("目标位置已存在同名文件"));
        std::filesystem::remove(daemon);

        m_fx->tree->file(Path("admin/cancel"), "");
        auto result = QCoro::waitFor(restore(b));
        QVERIFY(!result.ok);
        QCOMPARE(result.message, QStringLiteral("已取消授权"));
        QCOMPARE(loadBackups().size(), 1);
        std::filesystem::remove(m_fx->tree->path("admin/cancel"));

        // The tests run as root, so the line itself runs; the reload fails as it does without a running manager.
        m_fx->answer("daemon-reload", "System has not been booted with systemd\n", 1);
        m_fx->clearCalls();
        result = QCoro::waitFor(restore(b));
        QVERIFY(result.ok); // judged by the file put back, not by the reload's status
        QCOMPARE(test::readText(daemon), QStringLiteral("[Service]\nExecStart=/bin/true\n"));
        const QString o = "'" + QString(b.originalPath).replace("'", "'\\''") + "'";
        const QString parent = "'" + text(m_fx->machineDaemons) + "'";
        QCOMPARE(m_fx->adminLines(),
            QStringList { "mkdir -p -- " + parent + " && test ! -e " + o + " && test ! -L " + o
                + " && install -m 0644 -o root -g root -- '" + QString(b.backupPath).replace("'", "'\\''") + "' " + o
                + "; '" + m_fx->systemctl() + "' daemon-reload" });
        QVERIFY(loadBackups().isEmpty());
        QVERIFY(!QFileInfo::exists(b.backupPath));

        const Path mine = unit(m_fx->userUnits, "mine.service");
        const LoginItemBackup u = *backup(mine, "mine.service");
        appendBackup(u);
        std::filesystem::remove(mine);
        m_fx->clearCalls();
        QVERIFY(QCoro::waitFor(restore(u)).ok);
        QCOMPARE(test::readText(mine), QStringLiteral("[Service]\nExecStart=/bin/true\n"));
        QVERIFY(m_fx->adminLines().isEmpty());
        QCOMPARE(m_fx->calls(), QStringList { "--user daemon-reload" });
        QVERIFY(loadBackups().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestLoginBackups)
#include "test_login_backups.moc"
