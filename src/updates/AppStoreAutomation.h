#pragma once

#include "platform/StoreApp.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv::AppStoreAutomation {

// The state of one application's download as the row's button shows it.
struct DownloadStatus {
    enum class Phase { downloading, starting, paused, waiting, notStarted, installed };
    Phase phase = Phase::notStarted;
    double percent = 0; // downloading only: as the button shows it
    friend bool operator==(const DownloadStatus&, const DownloadStatus&) = default;
};

struct Snapshot {
    bool canQuery = false;
    QHash<QString, DownloadStatus> rows; // keyed by normalizedName of the row's name
};

enum class TriggerResult { started, alreadyInstalled, needsAccessibility, failed };

// One labelled element of the walk, in depth-first order.
struct AXItem {
    bool isButton = false;
    QString text;
    std::optional<platform::StoreElement> element; // buttons only
};

// One application row of the updates page: a name text, another text, then the button.
struct RowInfo {
    QString name;
    DownloadStatus phase;
    std::optional<platform::StoreElement> button;
};

// Where the automation runs: the store, the clock (ms) and the timed wait; tests put both on virtual time.
struct Environment {
    std::shared_ptr<platform::StoreApp> store;
    std::function<qint64()> nowMs;
    std::function<QCoro::Task<>(int ms)> sleep;
};

// The store of this system on the real clock.
Environment systemEnvironment();

inline constexpr int deepestLevel = 14;

QUrl updatesPageURL();
std::optional<QString> stringAttribute(platform::StoreApp& store, platform::StoreElement element, const QString& name);
void collectItems(platform::StoreApp& store, platform::StoreElement element, int depth, QList<AXItem>& items);
QList<RowInfo> rows(platform::StoreApp& store, platform::StoreElement application);
std::optional<DownloadStatus> phase(const QString& label);
QString normalizedName(const QString& name);
std::optional<RowInfo> findRow(
    platform::StoreApp& store, const QStringList& candidates, platform::StoreElement application);

// Every row at once; blocking reads, for a background thread.
Snapshot snapshotNow(platform::StoreApp& store);
// The same on the io pool.
QCoro::Task<Snapshot> snapshot(Environment env);

// Starts or resumes the update of the row found by the store name, then the application name; on the GUI thread.
QCoro::Task<TriggerResult> triggerUpdate(
    Environment env, std::optional<QString> storeName, std::optional<QString> appName, double timeLimit);
// Pauses the running download of that row; true once the row shows it paused.
QCoro::Task<bool> pauseDownload(
    Environment env, std::optional<QString> storeName, std::optional<QString> appName, double timeLimit);

} // namespace qv::AppStoreAutomation
