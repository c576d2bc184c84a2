#include "shell/Startup.h"

#include "core/Format.h"
#include "shell/AppDelegate.h"
#include "shell/AppInfo.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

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
    QCoreApplication::setApplicationVersion(appShortVersion());
}

QString helpText()
{
    return localized("用法：quillotaver [选项]\n"
                     "\n"
                     "  --scheduled-clean  无界面运行一次计划清理（由每日定时任务启动），结果写入标准错误；\n"
                     "                     有项目失败或未能清理时以非零状态退出\n"
                     "  --help             显示此帮助并退出\n"
                     "  --version          显示版本并退出\n");
}

QString versionText()
{
    return fill(localized("Quillotaver {0}（{1}）\n"), { appShortVersion(), appBuildVersion() });
}

std::optional<int> answerInformationalArguments(int argc, char** argv)
{
    // Only the program's own words are answered here; every other argument is left to the application.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        QString text;
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)
            text = helpText();
        else if (std::strcmp(arg, "--version") == 0)
            text = versionText();
        else
            continue;
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    return std::nullopt;
}

int runHeadless(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    setApplicationIdentity();
    AppDelegate delegate(true);
    QObject::connect(&delegate, &AppDelegate::scheduledRunFinished, &app, [] { QCoreApplication::exit(0); });
    delegate.launch();
    app.exec();
    // One line per run for the journal; the status tells the timer whether the run did its work.
    const ScheduledRunResult& result = delegate.scheduledResult();
    const QByteArray line = result.line.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
    return result.exitCode;
}

} // namespace qv
