#pragma once

#include "updates/AppUpdate.h"

#include <QByteArray>
#include <QHash>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The store as an update source: its public lookup service, asked country by country, and its local update
// database, read with sqlite3. Also the one HTTPS GET of the update check. Every failure is a value.
namespace qv::UpdateChecker {

inline constexpr std::chrono::milliseconds fetchIdleTimeout { 12000 }; // no data for this long ends a transfer
inline constexpr std::chrono::milliseconds fetchTotalTimeout { 60000 };
inline constexpr qint64 maxFetchBytes = 8 * 1024 * 1024; // a larger body counts as nothing
inline constexpr double storeDatabaseTimeoutSeconds = 10;
inline constexpr qint64 storeVersionMaxAgeSeconds = 7 * 86400;

// GET with "User-Agent: Quillotaver/<version>", redirects only to equally safe schemes, and the system's trusted
// roots plus those of the PEM file named by QUILLOTAVER_CA_CERTS. The body of a 200 answer (possibly empty),
// else none. Call on the GUI thread, which owns the one network access manager.
QCoro::Task<std::optional<QByteArray>> fetch(QUrl url);
// The request of every transfer of the update check: that User-Agent and those roots, ended by `idle` without data.
QNetworkRequest updateRequest(const QUrl& url, std::chrono::milliseconds idle);
// The one network access manager of the update check (redirects only to equally safe schemes); GUI thread only.
QNetworkAccessManager& updateNetwork();

// The region's code in lower case when the locale has one, then "cn" and "us", each once.
QStringList lookupCountries(const QLocale& locale = QLocale::system());

// The store's lookup host ("https://host[:port]"): a stand-in root's appstore/lookup-base file when there is
// one, else the profile's; none unless it is https.
std::optional<QString> storeLookupBase();
// The local update database of the profile; none when the profile's place cannot be resolved.
std::optional<Path> storeDatabasePath();

// The application's verdict from the first country whose lookup returns a version; a non-empty local version
// takes the place of the looked-up one. "App Store 未返回版本信息" when no country answers.
QCoro::Task<AppUpdate> lookupAppStore(
    InstalledApp app, std::optional<QString> localVersion, QLocale locale = QLocale::system());

// Bundle identifier to version, from the local database's entries of the last seven days. Empty when there is
// no database, sqlite3 is missing, fails or takes longer than storeDatabaseTimeoutSeconds.
QCoro::Task<QHash<QString, QString>> loadStoreVersions();
// The parsing of the tool's output, at `now` (seconds since 2001-01-01 UTC).
QHash<QString, QString> parseStoreVersions(const QString& output, double now);

} // namespace qv::UpdateChecker
