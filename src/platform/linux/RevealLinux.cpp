/*
 * Shows files in the desktop's file manager through one D-Bus call, and opens their parent folders
 * when the bus is missing or the call fails. An empty list or a missing bus is answered before
 * showItems returns; otherwise the answer comes later, from the event loop. Whichever path is
 * taken, done gets one outcome.
 */
#include "platform/Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>

#include <memory>

namespace qv::platform::Reveal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");
const QString kInterface = QStringLiteral("org.freedesktop.FileManager1");
// Long enough for a file manager started by bus activation, short enough that a hung one falls back.
constexpr int kCallTimeoutMs = 10000;

Outcome openParents(const QList<Path>& paths)
{
    QList<Path> parents;
    for (const Path& p : paths) {
        Path parent = p.parent_path();
        // A bare name such as notes.txt has an empty parent, so it counts as the current
        // directory.
        if (parent.empty())
            parent = Path(".");
        if (!parents.contains(parent))
            parents.append(parent);
    }
    bool any = false;
    // The call stands left of || so that each folder is tried even after one has opened.
    for (const Path& parent : parents)
        any = openQuietly(fileUrl(parent)) || any;
    return any ? Outcome::parentOpened : Outcome::failed;
}

} // namespace

void showItems(const QList<Path>& paths, std::function<void(Outcome)> done)
{
    auto finish = [done = std::move(done), paths](Outcome outcome) {
        if (outcome == Outcome::failed && !paths.isEmpty())
            reportFailure(paths);
        if (done)
            done(outcome);
    };
    if (paths.isEmpty()) {
        finish(Outcome::failed);
        return;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        finish(openParents(paths));
        return;
    }
    QStringList uris;
    for (const Path& p : paths)
        uris.append(QString::fromLatin1(fileUrl(p).toEncoded()));
    // A plain method call: an interface object would introspect synchronously first.
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kInterface, QStringLiteral("ShowItems"));
    call << uris << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kCallTimeoutMs));
    // The watcher is its own context and deletes itself, since nothing else owns it; a timeout
    // arrives here as an error too.
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, paths, finish = std::move(finish)]() {
            watcher->deleteLater();
            finish(watcher->isError() ? openParents(paths) : Outcome::fileManager);
        });
}

} // namespace qv::platform::Reveal
