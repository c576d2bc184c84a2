#include "NotificationServer.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "platform/SingleInstance.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using namespace qv;

namespace {

QString text(const Path& path)
{
    return QString::fromStdString(path.native());
}

// The daily start as the timer makes it: the real program with "--scheduled-clean", in the fixture's home and
// runtime folder, on the test's private session bus.
struct ScheduledStart {
    int exitCode = -1;
    bool exitedNormally = false;
    QByteArray errors;
};

ScheduledStart startScheduled(const test::TestTree& tree, bool display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment(); // HOME and XDG_* of the fixture
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), text(tree.root() / "run"));
    if (!display) {
        for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
            env.remove(QString::fromLatin1(name));
    }
    QProcess p;
    p.setProgram(qEnvironmentVariable("QV_APP"));
    p.setArguments({ QStringLiteral("--scheduled-clean") });
    p.setProcessEnvironment(env);
    p.start();
    ScheduledStart out;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return out;
    }
    out.exitedNormally = p.exitStatus() == QProcess::NormalExit;
    out.exitCode = p.exitCode();
    out.errors = p.readAllStandardError();
    return out;
}

QList<ActivityRecord> historyOf(const test::TestTree& tree)
{
    QFile f(text(tree.path(".local/share/Quillotaver/history.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return HistoryStore::decode(f.readAll()).value_or(QList<ActivityRecord> {});
}

QJsonObject defaultsOf(const test::TestTree& tree)
{
    QFile f(text(tree.path(".config/Quillotaver/com.quillotaver.app.json")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

class TestScheduledProcess : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "runs under a private session bus");
        QVERIFY(QFile::exists(qEnvironmentVariable("QV_APP")));
    }

    void cleansRecordsAndNotifiesOnce_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("with a display") << true;
        QTest::newRow("without any display") << false;
    }
    void cleansRecordsAndNotifiesOnce()
    {
        QFETCH(bool, display);
        test::TestTree tree;
        tree.folder("run");
        const Path normal = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000).parent_path();
        const Path large = tree.file(".cache/thumbnails/large/9c1d.png", 50'000).parent_path();
        const Path kept = tree.file(".cache/other-app/state.db", 4000);
        test::NotificationServer server;
        QVERIFY(server.ready());

        const ScheduledStart run = startScheduled(tree, display);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 0);

        // The junk went to the fixture's Trash, with its place recorded for put-back; nothing else moved.
        QVERIFY(!std::filesystem::exists(normal) && !std::filesystem::exists(large));
        QVERIFY(std::filesystem::exists(tree.path(".local/share/Trash/files/normal/3f2a.png")));
        QVERIFY(std::filesystem::exists(tree.path(".local/share/Trash/files/large/9c1d.png")));
        QVERIFY(std::filesystem::exists(kept));

        const QList<ActivityRecord> records = historyOf(tree);
        QCOMPARE(records.size(), 1);
        const ActivityRecord& r = records.first();
        QCOMPARE(r.title, QStringLiteral("计划清理"));
        QCOMPARE(r.itemCount, 2);
        QVERIFY(r.freed >= 70'000);
        QVERIFY(r.restoreMap);
        QCOMPARE(r.restoreMap->size(), 2);
        QVERIFY(r.restoreMap->contains(normal));

        const QList<QJsonObject> sent = server.received();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].value("summary").toString(), QStringLiteral("Quillotaver 计划清理完成"));
        QCOMPARE(sent[0].value("body").toString(),
            fill(QStringLiteral("已释放 {0}，移除 {1} 项"), { formatBytes(r.freed), QStringLiteral("2") }));

        QVERIFY(defaultsOf(tree).contains(QStringLiteral("lastScheduledRun")));
    }

    void interactiveCopyRunningMeansNothingHappens()
    {
        test::TestTree tree;
        tree.folder("run");
        const Path junk = tree.file(".cache/thumbnails/normal/3f2a.png", 20'000);
        test::NotificationServer server;
        QVERIFY(server.ready());
        // This process plays the interactive copy: it owns the application's bus name.
        platform::SingleInstance interactive(QDBusConnection::sessionBus(), tree.root() / "run" / "quillotaver.lock");
        QCOMPARE(int(interactive.claim()), int(platform::SingleInstance::Claim::owner));

        const ScheduledStart run = startScheduled(tree, false);
        QVERIFY2(run.exitedNormally, run.errors.constData());
        QCOMPARE(run.exitCode, 0);
        QVERIFY(std::filesystem::exists(junk));
        QVERIFY(!std::filesystem::exists(tree.path(".local/share/Trash")));
        QVERIFY(historyOf(tree).isEmpty());
        QVERIFY(server.received().isEmpty());
        QVERIFY(!defaultsOf(tree).contains(QStringLiteral("lastScheduledRun")));
    }
};

QV_TEST_MAIN_CORE(TestScheduledProcess)
#include "test_scheduled_process.moc"
