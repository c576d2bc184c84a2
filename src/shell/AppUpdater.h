#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// The newest release an appcast feed lists.
struct AppcastRelease {
    QString version; // the build or short version the feed states
    QString shortVersion;
};

// The first <item> of an RSS appcast with its enclosure's version attributes; none when the feed is malformed or
// lists nothing.
std::optional<AppcastRelease> newestAppcastRelease(const QByteArray& feed);
// Compares dotted version texts numerically, segment by segment ("1.10" is after "1.9"); -1, 0 or 1.
int compareVersions(const QString& a, const QString& b);

// The application's own update controller. Today it checks the appcast named by the standard defaults key
// "appcastURL" and says whether a newer version exists; it never downloads or runs anything.
class AppUpdater : public QObject {
    Q_OBJECT
public:
    enum class Outcome { noFeed, upToDate, newerAvailable, failed };
    Q_ENUM(Outcome)

    static AppUpdater& shared();
    explicit AppUpdater(QObject* parent = nullptr);

    // A user-initiated check; the answer arrives in checkFinished with the text to show.
    void checkForUpdates();
    bool isChecking() const { return m_checking; }

signals:
    void checkFinished(qv::AppUpdater::Outcome outcome, const QString& message);

private:
    void finish(Outcome outcome, const QString& message);

    QNetworkAccessManager* m_network = nullptr; // a child, made at the first check: its set-up reads plugin folders
    bool m_checking = false;
};

} // namespace qv
