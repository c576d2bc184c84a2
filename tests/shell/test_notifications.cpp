/*
 * Exercises desktop notifications over the session bus against a server object that lives in the
 * test and records what it receives. Status and posting are coroutines, so each call is waited for
 * before anything is compared. The first test counts on no server being on the bus. The last one
 * sets an environment variable that makes the authorization state come from a file.
 */
#include "NotificationServer.h"
#include "platform/Notifications.h"
#include "support/TestMain.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDir>
#include <QRegularExpression>

using namespace qv;
using namespace qv::platform;

namespace {

// waitFor runs an event loop until the task ends, so bus traffic is still handled while the test
// waits. A QCoro task can't be copied, hence the move.
template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

// Opening with WriteOnly empties the file, so a second call replaces the earlier state. The file
// is closed on return, which puts the content on disk before the next status query. A failed
// QVERIFY leaves just this helper, not the calling test.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestNotifications : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips the whole test class.
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("needs a session bus (run under dbus-run-session)");
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    void noServerMeansDeniedAndPostingStillReturns()
    {
        QCOMPARE(toString(await(notificationAuthorizationStatus())), toString(NotificationAuthorization::denied));
        QCoro::waitFor(postUserNotification(QStringLiteral("t"), QStringLiteral("b")));
    }

    void serverReceivesTitleBodySoundAndIdentifier()
    {
        test::NotificationServer server;
        QVERIFY(server.ready());
        QCOMPARE(toString(await(notificationAuthorizationStatus())), toString(NotificationAuthorization::authorized));
        QCoro::waitFor(postUserNotification(QStringLiteral("标题"), QStringLiteral("正文")));
        // The same title and body go out twice, so the identifiers compared below can differ only
        // through the act of posting.
        QCoro::waitFor(postUserNotification(QStringLiteral("标题"), QStringLiteral("正文")));
        const QList<QJsonObject> got = server.received();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0]["summary"].toString(), QStringLiteral("标题"));
        QCOMPARE(got[0]["body"].toString(), QStringLiteral("正文"));
        QCOMPARE(got[0]["app"].toString(), QStringLiteral("Quillotaver"));
        QVERIFY(got[0]["actions"].toArray().isEmpty());
        QCOMPARE(got[0]["hints"]["sound-name"].toString(), QStringLiteral("message-new-instant"));
        // The identifier is a fixed prefix and a UUID in upper case; lower-case hex digits would
        // fail.
        const QRegularExpression idForm(QStringLiteral("^quillotaver\\.[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
        const QString id0 = got[0]["hints"]["x-quillotaver-identifier"].toString();
        const QString id1 = got[1]["hints"]["x-quillotaver-identifier"].toString();
        QVERIFY2(idForm.match(id0).hasMatch(), qPrintable(id0));
        QVERIFY(id0 != id1);
    }

    void standinStates()
    {
        QTemporaryDir root;
        qputenv("QUILLOTAVER_STANDIN_ROOT", root.path().toUtf8());
        const QString folder = root.path() + QStringLiteral("/notifications");
        test::NotificationServer server;
        QVERIFY(server.ready());

        // The trailing newline is deliberate: the state must be recognised with it, and without it
        // in the next write.
        writeFile(folder + "/authorization", "provisional\n");
        QCOMPARE(toString(await(notificationAuthorizationStatus())), toString(NotificationAuthorization::provisional));
        writeFile(folder + "/authorization", "denied");
        QCOMPARE(toString(await(notificationAuthorizationStatus())), toString(NotificationAuthorization::denied));
        // Denied still hands the notification over; the desktop decides whether it shows.
        QCoro::waitFor(postUserNotification(QStringLiteral("a"), QStringLiteral("b")));
        QCOMPARE(server.received().size(), 1);
        // With the state denied, posting must not ask for permission again.
        QVERIFY(!QFile::exists(folder + "/permission-requests"));

        // Not yet determined: the permission request comes first, the notification follows.
        writeFile(folder + "/authorization", "notDetermined");
        QCoro::waitFor(postUserNotification(QStringLiteral("a"), QStringLiteral("b")));
        QFile requests(folder + "/permission-requests");
        QVERIFY(requests.open(QIODevice::ReadOnly));
        QCOMPARE(requests.readAll(), QByteArray("alert,sound\n"));
        // The count includes the notification posted while denied: one from then, one from now.
        QCOMPARE(server.received().size(), 2);
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }
};

QV_TEST_MAIN_CORE(TestNotifications)
#include "test_notifications.moc"
