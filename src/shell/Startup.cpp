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
                     "                     有项目失败或未能清理（包括因已有窗口或另一次计划清理在运行而跳过）时\n"
                     "                     以非零状态退出\n"
                     "  --help             显示此帮助并退出\n"
                     "  --version          显示版本并退出\n"
                     "\n"
                     "未知选项会显示此帮助，并以状态 2 退出。\n");
}

QString versionText()
{
    return fill(localized("Quillotaver {0}（{1}）\n"), { appShortVersion(), appBuildVersion() });
}

namespace {

// The toolkit's own options, which the application object takes off the command line: those that take a
// value ("-style fusion" or "-style=fusion") and plain switches. The toolkit reads "--name" as "-name".
constexpr const char* toolkitOptionsWithValue[] = { "platform", "platformpluginpath", "platformtheme", "plugin",
    "qwindowgeometry", "geometry", "qwindowicon", "icon", "qwindowtitle", "title", "name", "session", "display",
    "style", "stylesheet", "visual", "ncols", "qmljsdebugger" };
constexpr const char* toolkitSwitches[]
    = { "reverse", "widgetcount", "testability", "nograb", "dograb", "sync", "cmap" };

// How many arguments from argv[i] on belong to a toolkit option: 0 when it is none.
int toolkitOptionLength(int argc, char** argv, int i)
{
    QByteArray arg(argv[i]);
    if (arg.startsWith("--"))
        arg.remove(0, 1);
    if (!arg.startsWith('-') || arg.size() < 2)
        return 0;
    arg.remove(0, 1);
    const qsizetype equals = arg.indexOf('=');
    const QByteArray name = equals < 0 ? arg : arg.left(equals);
    for (const char* option : toolkitOptionsWithValue) {
        if (name == option)
            return equals < 0 && i + 1 < argc ? 2 : 1;
    }
    for (const char* option : toolkitSwitches) {
        if (equals < 0 && name == option)
            return 1;
    }
    return 0;
}

void write(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> answerInformationalArguments(int argc, char** argv)
{
    // The first word that is neither the program's nor the toolkit's stops the start: a mistyped option must
    // not open the window or run a clean the user did not ask for.
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            write(stdout, helpText());
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            write(stdout, versionText());
            return 0;
        }
        if (std::strcmp(arg, "--scheduled-clean") == 0)
            continue;
        if (const int length = toolkitOptionLength(argc, argv, i)) {
            i += length - 1;
            continue;
        }
        write(
            stderr, fill(localized("未知选项 {0}"), { QString::fromLocal8Bit(arg) }) + QLatin1Char('\n') + helpText());
        return 2;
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
