#pragma once

#include "core/AppEvents.h"
#include "core/InstalledApp.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>

namespace qv {

// Watches the home Trash's files folder while the program runs and announces every application that arrives
// there: AppEvents::trashDidReceiveApp with its UninstallRequest, and a user notification when it left
// leftovers behind. Applications already in the Trash at start are not announced; entries this process put
// there itself (platform::Trash notes their names) are skipped once. Volume Trashes are not watched. The
// listing and the leftover search run on the I/O pool; only the difference is applied on the GUI thread.
class TrashSentinel : public QObject {
    Q_OBJECT
public:
    // What the watcher calls; an empty member means the program's own. Record and leftovers run on the pool.
    struct Services {
        std::function<std::optional<InstalledApp>(const Path&)> trashedApp;
        std::function<QList<ScanEntry>(const InstalledApp&)> leftovers;
        std::function<QCoro::Task<>(QString title, QString body)> post;
        std::function<void(const UninstallRequest&)> announce; // AppEvents' post when empty
    };

    static TrashSentinel& shared();
    explicit TrashSentinel(Services services = {}, QObject* parent = nullptr);

    // Makes the Trash folders when missing, seeds what is there and starts the watch; later calls do nothing
    // once it watches (a failed start tries again).
    void start();
    // start() with the folders made and the first listing taken on the I/O pool: the watch begins on this
    // thread once they are done, and an arrival between that listing and the watch is checked for then.
    void startInBackground();
    bool watching() const { return m_watching; }
    Path folder() const { return m_folder; }
    // Checks run so far (each a listing of the folder compared with the last).
    int checkCount() const { return m_checks; }
    // GUI-thread time of the last check: its start and the applying of its difference, in nanoseconds.
    qint64 lastCheckGuiNs() const { return m_lastGuiNs; }
    static constexpr int debounceMs = 800;

    // The entries of a Trash files folder that are applications: ".app" folders, and regular files whose
    // original name (from the .trashinfo beside, else the entry's own) ends in one of the profile's suffixes.
    // Links, unreadable entries and entries gone meanwhile are left out. Blocking.
    static QSet<QString> trashedAppNames(const Path& files);
    static bool isTrashedApp(const Path& files, const std::string& name);

    // "{0} 已移到废纸篓" and "还发现 {0} 项残留（偏好、缓存等，共 {1}），可以一并清理。"
    static QString notificationTitle(const QString& appName);
    static QString notificationBody(const QList<ScanEntry>& leftovers);

signals:
    // A check ended with this many new applications (before the ones this process trashed were skipped).
    void checked(int arrivals);
    // Each request as it is announced.
    void announced(const qv::UninstallRequest& request);

private:
    // The Trash folders made when missing, and what their files folder holds.
    struct Seed {
        Path folder;
        qint64 stamp = -1; // the folder's modification time, taken before the listing
        QSet<QString> known;
    };
    static Seed seed();
    bool watchFrom(Seed seed);
    void scheduleCheck();
    void checkForNewApps();
    QCoro::Task<> announce(QStringList names);

    Services m_services;
    Path m_folder;
    QFileSystemWatcher m_watcher;
    QTimer m_pending;
    QSet<QString> m_known;
    bool m_watching = false;
    bool m_starting = false; // startInBackground's pool half is running
    bool m_checking = false;
    bool m_again = false;
    int m_checks = 0;
    qint64 m_startNs = 0;
    qint64 m_lastGuiNs = 0;
    quint64 m_generation = 0;
};

} // namespace qv
