// A notification server for tests: owns org.freedesktop.Notifications on the session bus and appends one JSON
// line per Notify call to the file named by its first argument. Prints "ready" once the name is owned.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>

// The D-Bus face of the server: the class info sets the interface name, and the public slots
// become its methods once main() exports the object. Notify writes its arguments to the log and
// keeps nothing but the id counter.
class FakeServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeServer(QString logPath)
        : m_logPath(std::move(logPath))
    { }

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
        const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout)
    {
        QJsonObject line {
            { "app", appName },
            { "replaces", int(replacesId) },
            { "icon", appIcon },
            { "summary", summary },
            { "body", body },
            { "actions", QJsonValue::fromVariant(actions) },
            { "hints", QJsonObject::fromVariantMap(hints) },
            { "timeout", expireTimeout },
        };
        // Opened and closed within the call, so the line is in the file before the caller gets its
        // reply.
        QFile f(m_logPath);
        if (f.open(QIODevice::Append))
            f.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        // Ids start at 1 and rise by one per call; replacesId is logged but does not influence the
        // returned id.
        return ++m_next;
    }
    QStringList GetCapabilities() { return { QStringLiteral("body"), QStringLiteral("sound") }; }
    // Qt sends the return value first and then the reference parameters, so the reply holds four
    // strings: name, vendor, version, spec version.
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }

private:
    QString m_logPath;
    uint m_next = 0;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    FakeServer server(QString::fromLocal8Bit(argv[1]));
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is exported before the name is claimed, so a client that sees the name finds the
    // object already there.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots))
        return 3;
    if (!bus.registerService(QStringLiteral("org.freedesktop.Notifications")))
        return 4;
    // Qt::endl flushes, which matters because the parent waits on this pipe for the word.
    QTextStream(stdout) << "ready" << Qt::endl;
    return app.exec();
}

#include "fake_notification_server.moc"
