// Stands in for the tray companion: claims "com.quillotaver.menu" on the session bus and runs until it is
// ended. A second copy finds the name taken and exits at once, as the real single-instance rule does. Each
// start appends "<pid> owner|duplicate" to the file named by FAKE_COMPANION_LOG.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool owner = QDBusConnection::sessionBus().registerService(QStringLiteral("com.quillotaver.menu"));
    QFile log(qEnvironmentVariable("FAKE_COMPANION_LOG"));
    if (log.open(QIODevice::Append)) {
        log.write(QByteArray::number(QCoreApplication::applicationPid()) + (owner ? " owner\n" : " duplicate\n"));
        log.close();
    }
    return owner ? app.exec() : 0;
}
