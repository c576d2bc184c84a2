/*
 * Starts the tray companion as a detached process and tells from its session-bus name, not from a
 * process handle, whether it is alive. start() begins watching for the loss of that name, clears
 * the stored quit flag and goes through registerIfNeeded() and ensureRunning() to launch(); a lost
 * name comes back in through relaunchIfNeeded(). m_launchInFlight admits one launch at a time, and
 * finishLaunch() clears it once the name appears or the timer runs out.
 */
#include "shell/MenuBarHelper.h"

#include "core/Format.h"
#include "platform/Autostart.h"
#include "platform/DefaultsStore.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <system_error>

namespace qv {

namespace {

// How long a started companion may take to claim its bus name before another launch is allowed.
constexpr std::chrono::milliseconds kArrivalWait { 5000 };

platform::DefaultsStore& suite()
{
    return platform::DefaultsStore::sharedSuite();
}

Path pathOf(const QString& text)
{
    return Path(QFile::encodeName(text).toStdString());
}

} // namespace

MenuBarHelper::MenuBarHelper(QObject* parent)
    : QObject(parent)
    , m_bus(QDBusConnection::sessionBus())
{
    m_launchTimeout.setSingleShot(true);
    m_launchTimeout.setInterval(kArrivalWait);
    connect(&m_launchTimeout, &QTimer::timeout, this, &MenuBarHelper::finishLaunch);
    // A launch is over once the companion owns its name.
    m_arrivalWatcher
        = new QDBusServiceWatcher(companionBusName, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_arrivalWatcher, &QDBusServiceWatcher::serviceRegistered, this, &MenuBarHelper::finishLaunch);
}

MenuBarHelper::~MenuBarHelper() = default;

MenuBarHelper& MenuBarHelper::shared()
{
    static MenuBarHelper* instance = new MenuBarHelper(QCoreApplication::instance());
    return *instance;
}

// An override is returned without checking that it exists, so registerIfNeeded() and launch() test
// the path again before using it.
std::optional<Path> MenuBarHelper::companionPath() const
{
    if (m_companionOverride)
        return m_companionOverride;
    const QDir here(QCoreApplication::applicationDirPath());
    const QStringList candidates {
        here.filePath(companionExecutable),
        here.filePath(QStringLiteral("../libexec/") + companionExecutable),
        here.filePath(QStringLiteral("../libexec/quillotaver/") + companionExecutable),
    };
    for (const QString& candidate : candidates) {
        std::error_code ec;
        // cleanPath folds the ".." as text: from /opt/q/bin the second candidate becomes
        // /opt/q/libexec/quillotaver-menu.
        const Path p = pathOf(QDir::cleanPath(candidate));
        if (std::filesystem::exists(p, ec))
            return p;
    }
    return std::nullopt;
}

bool MenuBarHelper::userQuit() const
{
    return suite().boolValue(userQuitKey).value_or(false);
}

QString MenuBarHelper::launchFailureLine(const QString& description)
{
    return localized("Quillotaver: 无法启动菜单栏组件：") + description;
}

void MenuBarHelper::start()
{
    // A repeated start() keeps the first watcher; a second one would ask for two relaunches each
    // time the name is lost.
    if (!m_terminationWatcher) {
        m_terminationWatcher
            = new QDBusServiceWatcher(companionBusName, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
        connect(m_terminationWatcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this](const QString&) { relaunchIfNeeded(); });
    }
    // A launch of the main program cancels an earlier quit-all.
    suite().set(userQuitKey, false);
    // The pointer is a parameter, not a capture, because parameters are copied into the coroutine
    // frame while captures would die with the temporary lambda at the end of this statement.
    [](QPointer<MenuBarHelper> self) -> QCoro::Task<> {
        self->registerIfNeeded();
        co_await self->ensureRunning(false);
    }(this);
}

// An entry that is already enabled returns at once, before the companion is looked up, and is not
// rewritten. Code 1 means there is no program to register, code 2 that the entry could not be
// written.
std::optional<MenuBarHelper::Failure> MenuBarHelper::registerIfNeeded()
{
    if (platform::Autostart::isEnabled(autostartId))
        return std::nullopt;
    const auto program = companionPath();
    std::error_code ec;
    if (!program || !std::filesystem::exists(*program, ec))
        return Failure { QStringLiteral("Quillotaver.MenuBarHelper"), 1, localized("找不到内嵌的菜单栏组件") };
    const auto written = platform::Autostart::write(autostartId, QStringLiteral("Quillotaver Menu"), *program);
    if (!written.ok)
        return Failure { QStringLiteral("Quillotaver.MenuBarHelper"), 2, written.message };
    return std::nullopt;
}

QCoro::Task<> MenuBarHelper::ensureRunning(bool registerLoginItem)
{
    QPointer<MenuBarHelper> self(this);
    if (userQuit())
        co_return;
    if (registerLoginItem)
        registerIfNeeded();
    co_await QCoro::sleepFor(m_delay);
    // During the delay the object may be destroyed or the user may quit everything, so both are
    // tested again, the pointer first.
    if (!self || userQuit())
        co_return;
    co_await launch();
}

// A Failure comes back only when the program is missing. An empty result covers a launch already
// under way, a companion already running, a start that failed and was logged, and a real start,
// which companionLaunched alone tells apart.
QCoro::Task<std::optional<MenuBarHelper::Failure>> MenuBarHelper::launch()
{
    QPointer<MenuBarHelper> self(this);
    if (m_launchInFlight)
        co_return std::nullopt;
    // Held across the bus query too, so two quick requests never both start a copy.
    m_launchInFlight = true;
    const bool running = co_await isCompanionRunning();
    if (!self)
        co_return std::nullopt;
    if (running) {
        m_launchInFlight = false;
        co_return std::nullopt;
    }
    const auto program = companionPath();
    std::error_code ec;
    if (!program || !std::filesystem::exists(*program, ec)) {
        m_launchInFlight = false;
        co_return Failure { QStringLiteral("Quillotaver.MenuBarHelper"), 1, localized("找不到内嵌的菜单栏组件") };
    }
    // The local QProcess only describes the start; a detached child outlives it.
    QProcess process;
    process.setProgram(QFile::decodeName(program->c_str()));
    process.setStandardInputFile(QProcess::nullDevice());
    qint64 pid = 0;
    if (!process.startDetached(&pid)) {
        m_launchInFlight = false;
        qWarning().noquote() << launchFailureLine(process.errorString());
        co_return std::nullopt;
    }
    // The flag stays set after a successful start. If the name is claimed after 0.8 s it clears
    // then; if it never is, it clears after 5 s and another launch may try.
    m_launchTimeout.start();
    emit companionLaunched(pid);
    co_return std::nullopt;
}

void MenuBarHelper::finishLaunch()
{
    // Without the stop, an old time-out could clear the flag while a later launch is still waiting
    // on its bus query and has not restarted the timer.
    m_launchTimeout.stop();
    m_launchInFlight = false;
}

QCoro::Task<> MenuBarHelper::relaunchIfNeeded()
{
    if (userQuit())
        co_return;
    co_await ensureRunning(false);
}

// An error or a time-out after 5000 ms counts as not running, so launch() goes on to start a copy.
QCoro::Task<bool> MenuBarHelper::isCompanionRunning() const
{
    QDBusMessage query = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    query << companionBusName;
    QDBusPendingCall call = m_bus.asyncCall(query, 5000);
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    }
    const QDBusPendingReply<bool> reply = call;
    co_return reply.isValid() && reply.value();
}

bool MenuBarHelper::consumeOpenSettingsRequest(double maxAgeSeconds)
{
    const auto stored = suite().value(openSettingsKey);
    if (!stored || !stored->isDouble())
        return false;
    // Removed before the age is tested, so a stale request is used up too. With a limit of 10, a
    // request stored at 1000.0 is accepted at 1004.5 and refused at 1012.0, and is gone either
    // way.
    suite().remove(openSettingsKey);
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    // A time in the future counts as fresh.
    return now - stored->toDouble() <= maxAgeSeconds;
}

} // namespace qv
