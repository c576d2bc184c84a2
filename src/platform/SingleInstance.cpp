/*
 * Decides which process is the interactive copy: the bus name settles it when the bus is
 * connected, otherwise an flock on a file does. claim() registers the name, exports the slots and
 * takes the lock too, so that a copy without a bus finds it held. When the name is taken, it calls
 * Activate on the owner, whose slot passes the request on as a signal. The daily run's lock has a
 * descriptor of its own, and both descriptors stay open until the destructor.
 */
#include "platform/SingleInstance.h"

#include "platform/Profile.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::platform {

const QString SingleInstance::busName = QStringLiteral("com.quillotaver.app");
const QString SingleInstance::objectPath = QStringLiteral("/com/quillotaver/app");

namespace {

// A second start gives up on an owner that does not answer within this time.
constexpr int kActivateTimeoutMs = 3000;

// Asks for a shared lock without waiting: an exclusive holder makes this fail with EWOULDBLOCK,
// while two probes at once do not disturb each other. A lock file that cannot be opened counts as
// not held.
bool lockHeldElsewhere(const Path& lockPath)
{
    int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

Path SingleInstance::defaultLockPath()
{
    return expandTemplate(QStringLiteral("$XDG_RUNTIME_DIR/quillotaver.lock"));
}

Path SingleInstance::scheduledLockPath()
{
    return expandTemplate(QStringLiteral("$XDG_RUNTIME_DIR/quillotaver-scheduled.lock"));
}

SingleInstance::SingleInstance(QDBusConnection bus, Path lockPath, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_lockPath(std::move(lockPath))
{ }

SingleInstance::~SingleInstance()
{
    if (m_ownsName) {
        m_bus.unregisterObject(objectPath);
        m_bus.unregisterService(busName);
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    if (m_scheduledFd >= 0)
        ::close(m_scheduledFd);
}

bool SingleInstance::takeLock()
{
    if (m_lockFd >= 0)
        return true;
    // flock belongs to the open file description, so a child program that inherited the descriptor
    // would keep the lock after this process ended; O_CLOEXEC prevents that.
    int fd = ::open(m_lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true; // no runtime folder: the bus name alone decides
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

SingleInstance::Claim SingleInstance::claim()
{
    if (m_bus.isConnected()) {
        if (m_bus.registerService(busName)) {
            m_ownsName = true;
            m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
            takeLock();
            return Claim::owner;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(busName, objectPath, busName, QStringLiteral("Activate"));
        // Blocks the caller for up to 3000 ms. An error reply or a timeout gives otherRunning,
        // since the name is taken either way.
        QDBusMessage reply = m_bus.call(call, QDBus::Block, kActivateTimeoutMs);
        return reply.type() == QDBusMessage::ReplyMessage ? Claim::otherActivated : Claim::otherRunning;
    }
    return takeLock() ? Claim::owner : Claim::otherRunning;
}

bool SingleInstance::interactiveCopyRunning(QDBusConnection bus, const Path& lockPath)
{
    if (bus.isConnected()) {
        QDBusConnectionInterface* iface = bus.interface();
        if (iface && iface->isServiceRegistered(busName).value()) {
            const uint owner = iface->servicePid(busName).value();
            if (owner != uint(::getpid()))
                return true;
        }
    }
    return lockHeldElsewhere(lockPath);
}

bool SingleInstance::claimScheduledRun(const Path& lockPath)
{
    if (m_scheduledFd >= 0)
        return true;
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Keeping the descriptor open is what holds the lock; a later call on this object returns true
    // at once.
    m_scheduledFd = fd;
    return true;
}

void SingleInstance::Activate()
{
    emit activateRequested();
}

void SingleInstance::Quit()
{
    emit quitRequested();
}

} // namespace qv::platform
