/*
 * Locates and contacts the main program over the session bus, and ends processes on request.
 * Opening is asynchronous: a query for the bus name leads either to an Activate call or to a
 * detached start, and both report through openCompleted and an optional callback. openSettings
 * builds on that callback, while quitAll and quitApp work without it. Stored keys are written
 * before any message goes out, so the receiver can already read them.
 */
#include "companion/panel/HelperPanelLinks.h"

#include "core/Format.h"
#include "platform/DefaultsStore.h"
#include "platform/RunningApps.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr int kQuitGraceMs = 800;

// Looks at the item itself without following links, so a dangling symbolic link counts as present.
// The error code overload keeps an unreadable path from throwing; it simply counts as absent.
bool itemExists(const Path& p)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Called by system call number; a failure gives -1 with the reason in errno, which quitApp relies
// on.
int pidfdOpen(pid_t pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

int pidfdSignal(int fd, int sig)
{
    return int(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0));
}

} // namespace

HelperPanelLinks::HelperPanelLinks(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_companionDir(QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString())
    , m_installedPath("/usr/bin/quillotaver")
    , m_quit([] { QCoreApplication::quit(); })
    , m_exit([](int code) { std::exit(code); })
{ }

void HelperPanelLinks::setQuitHandlers(std::function<void()> quit, std::function<void(int)> exit)
{
    m_quit = std::move(quit);
    m_exit = std::move(exit);
}

std::optional<Path> HelperPanelLinks::mainAppURL(const Path& companionDir, const Path& installedPath)
{
    const Path dir = companionDir.lexically_normal();
    const Path beside = dir / "quillotaver";
    if (itemExists(beside))
        return beside;
    // The companion is installed as a helper under the prefix's libexec folder.
    Path prefix;
    // A trailing slash leaves the normalized path without a file name, so "/usr/libexec/" is first
    // reduced to "/usr/libexec". From "/opt/q/libexec/quillotaver" the prefix becomes "/opt/q" and
    // the candidate "/opt/q/bin/quillotaver".
    const Path parent = dir.has_filename() ? dir : dir.parent_path();
    if (parent.filename() == "libexec")
        prefix = parent.parent_path();
    else if (parent.filename() == "quillotaver" && parent.parent_path().filename() == "libexec")
        prefix = parent.parent_path().parent_path();
    if (!prefix.empty() && itemExists(prefix / "bin" / "quillotaver"))
        return prefix / "bin" / "quillotaver";
    if (!installedPath.empty() && itemExists(installedPath))
        return installedPath;
    return std::nullopt;
}

std::optional<Path> HelperPanelLinks::mainAppURL() const
{
    return mainAppURL(m_companionDir, m_installedPath);
}

void HelperPanelLinks::open(std::function<void(bool)> completed)
{
    const auto program = mainAppURL();
    // Without a program file nothing is asked or started, and neither the callback nor
    // openCompleted follows.
    if (!program)
        return;
    const QString programText = QFile::decodeName(program->c_str());
    QDBusMessage query = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("NameHasOwner"));
    query << mainBusName;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(query, 3000), this);
    QPointer<HelperPanelLinks> self(this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [self, watcher, programText, completed] {
        watcher->deleteLater();
        if (!self)
            return;
        const QDBusPendingReply<bool> owned = *watcher;
        // A failed or timed-out query counts as not running and falls through to the start. Once
        // the name is owned, a failed Activate is reported as such and starts nothing.
        if (owned.isValid() && owned.value()) {
            const QDBusMessage activate
                = QDBusMessage::createMethodCall(mainBusName, mainObjectPath, mainBusName, QStringLiteral("Activate"));
            auto* call = new QDBusPendingCallWatcher(self->m_bus.asyncCall(activate, 5000), self);
            connect(call, &QDBusPendingCallWatcher::finished, self, [self, call, completed] {
                call->deleteLater();
                const bool ok = !call->isError();
                if (self)
                    emit self->openCompleted(ok);
                if (completed)
                    completed(ok);
            });
            return;
        }
        QProcess process;
        process.setProgram(programText);
        process.setStandardInputFile(QProcess::nullDevice());
        const bool ok = process.startDetached();
        emit self->openCompleted(ok);
        if (completed)
            completed(ok);
    });
}

void HelperPanelLinks::openMainApp()
{
    open({});
}

// The request is stored as seconds with a fraction: 1700000000500 ms becomes 1700000000.5.
void HelperPanelLinks::openSettings()
{
    // Written before the main program is looked for: one that is only now starting finds it when its window
    // appears; one already running gets the signal.
    platform::DefaultsStore::sharedSuite().set(
        settingsRequestKey, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    QPointer<HelperPanelLinks> self(this);
    open([self](bool) {
        // Sent whether or not the open succeeded.
        QTimer::singleShot(self ? self->m_settingsDelayMs : 600, self, [self] {
            if (!self)
                return;
            QDBusMessage signal = QDBusMessage::createSignal(signalPath, signalInterface, signalMember);
            self->m_bus.send(signal);
            emit self->settingsSignalSent();
        });
    });
}

void HelperPanelLinks::quitAll()
{
    // Before anything ends: the main program's keep-alive must not start the companion again.
    platform::DefaultsStore::sharedSuite().set(userQuitKey, true);
    const QDBusMessage quit
        = QDBusMessage::createMethodCall(mainBusName, mainObjectPath, mainBusName, QStringLiteral("Quit"));
    m_bus.send(quit);
    // The copy and the application as context keep this fallback alive even if this object is
    // destroyed first. It fires only while the event loop still runs, that is, when the ordinary
    // quit below has not ended it.
    auto exit = m_exit;
    QTimer::singleShot(kQuitGraceMs, QCoreApplication::instance(), [exit] {
        if (exit)
            exit(0);
    });
    if (m_quit)
        m_quit();
}

void HelperPanelLinks::quitApp(const HelperAppUsage& usage, PanelModelPort* model)
{
    if (usage.pid <= 0)
        return;
    // Opened before the identity check, so the signal later goes to the process that was checked,
    // even if the pid is reused meanwhile.
    const int fd = pidfdOpen(pid_t(usage.pid));
    if (fd < 0)
        return; // ended already
    // A start time of 0 skips the comparison. Otherwise a process listed with start time 100 and
    // now found with 250 is left alone.
    if (usage.startTime != 0) {
        // The descriptor pins the process; its start time tells whether it is the one that was listed. The
        // liveness check after the read makes sure the read was of that same process.
        const auto process = platform::RunningApps::processNow(pid_t(usage.pid), platform::RunningApps::Owner::anyone);
        // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists
        // but may not be signalled.
        const bool alive = pidfdSignal(fd, 0) == 0 || errno == EPERM;
        if (!process || process->startTime != usage.startTime || !alive) {
            ::close(fd);
            return;
        }
    }
    if (pidfdSignal(fd, SIGTERM) != 0) {
        // Saved before close, which may overwrite errno. Only a refused permission is shown; a
        // process that ended in the meantime passes silently.
        const int error = errno;
        ::close(fd);
        if (error == EPERM && model)
            model->showToast(fill(localized("无法退出 {0}"), { usage.name }));
        return;
    }
    ::close(fd);
    // SIGTERM is only a request, so success here does not mean that the application has ended.
    if (model)
        model->checkQuit(usage);
}

} // namespace qv
