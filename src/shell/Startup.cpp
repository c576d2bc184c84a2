#include "shell/Startup.h"

#include "shell/AppDelegate.h"

#include <QCoreApplication>

namespace qv {

bool isScheduledMode(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--scheduled-clean"));
}

bool isScheduledMode(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (qstrcmp(argv[i], "--scheduled-clean") == 0)
            return true;
    }
    return false;
}

void setApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quillotaver"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("quillotaver.com"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QV_SHORT_VERSION));
}

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    AppDelegate delegate(true);
    QObject::connect(&delegate, &AppDelegate::scheduledRunFinished, &app, [] { QCoreApplication::exit(0); });
    delegate.launch();
    app.exec();
    // Whatever the run found or removed, the scheduled start ends with status 0.
    return 0;
}

} // namespace qv
