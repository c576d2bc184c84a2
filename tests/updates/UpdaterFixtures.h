#pragma once

// Fakes for the update screen's model: verdicts made by hand, a services set that records what the model asked,
// and the simulated store on a virtual clock.
#include "core/HistoryStore.h"
#include "platform/DefaultsStore.h"
#include "platform/StoreApp.h"
#include "support/TestTree.h"
#include "updates/UpdaterModel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

namespace qv::test {

inline AppUpdate verdict(const QString& name, AppUpdate::Status status, std::optional<QString> storeName = {},
    std::optional<QString> notes = {}, std::optional<qint64> size = {})
{
    InstalledApp app;
    app.url = Path("/Applications") / (name.toStdString() + ".app");
    app.name = name;
    app.bundleID = QStringLiteral("com.example.") + name.toLower();
    app.version = QStringLiteral("1.0");
    return AppUpdate { app, std::move(status), std::move(storeName), std::move(notes), size };
}

inline AppUpdate available(const QString& name, const QString& latest, std::optional<QUrl> url = {},
    std::optional<QString> signature = {}, std::optional<QString> storeName = {})
{
    return verdict(name, AppUpdate::Status::available(latest, std::move(url), std::move(signature)), storeName);
}

// The simulated store in a folder of its own, on a clock that only waits move (each wait still yields once).
struct VirtualStore {
    QTemporaryDir root;
    std::shared_ptr<qint64> now = std::make_shared<qint64>(1'000'000);
    std::shared_ptr<platform::StoreApp> store;

    // rows: {name, label}; without state no store is installed.
    explicit VirtualStore(std::optional<QJsonObject> state)
    {
        if (state) {
            QDir(root.path()).mkpath(QStringLiteral("appstore"));
            QFile f(root.path() + QStringLiteral("/appstore/state.json"));
            f.open(QIODevice::WriteOnly);
            f.write(QJsonDocument(*state).toJson());
        }
        store = platform::simulatedStoreApp(root.path(), [n = now] { return *n; });
    }
    AppStoreAutomation::Environment env(std::shared_ptr<platform::StoreApp> over = {}) const
    {
        return { over ? over : store, [n = now] { return *n; },
            [n = now](int ms) -> QCoro::Task<> {
                *n += ms;
                // Back through the event loop, as a real wait is: the caller never runs on without a turn.
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            } };
    }
    // The store stands still (its clock never moves) while waits take real time: a screen test sees each state.
    AppStoreAutomation::Environment frozenEnv() const
    {
        return { store, [n = now] { return *n; },
            [](int ms) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::milliseconds(ms)); } };
    }
    // The same store with waits that never end in a test's time: the polling takes one pass and then rests.
    AppStoreAutomation::Environment restingEnv() const
    {
        return { store, [n = now] { return *n; },
            [](int) -> QCoro::Task<> { co_await QCoro::sleepFor(std::chrono::hours(1)); } };
    }
    QStringList events() const
    {
        QFile f(root.path() + QStringLiteral("/appstore/events.log"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int count(const QString& prefix) const
    {
        const QStringList all = events();
        return int(std::count_if(all.cbegin(), all.cend(), [&](const QString& e) { return e.startsWith(prefix); }));
    }
};

inline QJsonObject storeRow(const QString& name, const QString& label, double speed = 0, double percent = 0)
{
    return QJsonObject { { "name", name }, { "detail", QStringLiteral("版本 2.0") }, { "label", label },
        { "percent", percent }, { "speed", speed } };
}

inline QJsonObject storeState(const QJsonArray& rows, bool trusted = true)
{
    return QJsonObject { { "trusted", trusted }, { "running", true }, { "windows", 1 }, { "language", "zh" },
        { "rows", rows } };
}

// What the model asked of its services, and what they answer.
struct FakeServices {
    QList<InstalledApp> apps;
    QList<AppUpdate> results;
    int checkAllCalls = 0;
    int checkAllDelayMs = 0;
    bool holdCheck = false; // the check waits until this turns false
    QList<InstalledApp> checkedAgain;
    std::function<AppUpdate(const InstalledApp&)> recheck;
    QHash<QString, std::optional<InstalledApp>> bundles; // by path; absent keys read as unreadable
    QList<QUrl> downloads;
    std::function<UpdateDownloader::Result(const QUrl&)> downloadResult;
    int downloadDelayMs = 0;
    ScanTokenPtr lastDownloadToken;
    QList<QUrl> opened;
    bool openSucceeds = true; // false: no browser takes the link
    QList<Path> revealed;
    bool autoUpdate = false;
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'767'000'000, Qt::UTC);

    UpdaterModel::Services services(
        TestTree& tree, HistoryStore& history, platform::DefaultsStore& defaults, AppStoreAutomation::Environment store)
    {
        Q_UNUSED(tree);
        UpdaterModel::Services s;
        s.inventory = [this] { return apps; };
        s.checkAll = [this](QList<InstalledApp>, UpdateChecker::Progress progress) -> QCoro::Task<QList<AppUpdate>> {
            ++checkAllCalls;
            if (checkAllDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(checkAllDelayMs));
            while (holdCheck)
                co_await QCoro::sleepFor(std::chrono::milliseconds(10));
            if (progress)
                progress(int(results.size()), int(results.size()));
            QList<AppUpdate> out = results;
            co_return out;
        };
        s.checkOne = [this](InstalledApp app, QHash<QString, QString>) -> QCoro::Task<AppUpdate> {
            checkedAgain.append(app);
            AppUpdate out = recheck ? recheck(app) : AppUpdate { app, AppUpdate::Status::upToDate(), {}, {}, {} };
            co_return out;
        };
        s.loadStoreVersions = []() -> QCoro::Task<QHash<QString, QString>> { co_return QHash<QString, QString> {}; };
        s.readBundle = [this](const Path& p) -> std::optional<InstalledApp> {
            return bundles.value(QString::fromStdString(p.native()), std::nullopt);
        };
        s.download
            = [this](QUrl link, QString, AppUpdate, ScanTokenPtr token) -> QCoro::Task<UpdateDownloader::Result> {
            downloads.append(link);
            lastDownloadToken = token;
            if (downloadDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(downloadDelayMs));
            UpdateDownloader::Result r
                = downloadResult ? downloadResult(link) : UpdateDownloader::Result::saved(Path("/tmp/x"));
            co_return r;
        };
        s.store = std::move(store);
        s.openURL = [this](const QUrl& u) {
            opened.append(u);
            return openSucceeds;
        };
        s.revealFile = [this](const Path& p) { revealed.append(p); };
        s.autoUpdate = [this] { return autoUpdate; };
        s.history = &history;
        s.defaults = &defaults;
        s.now = [this] { return clock; };
        return s;
    }
};

} // namespace qv::test
