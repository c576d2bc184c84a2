/*
 * Builds the verdict values for installed applications and turns their enums into text. The Status
 * factories start from a default Status and fill in just the payload of their own case, so the
 * defaulted comparison never meets leftovers of another case. The switches have no default label:
 * the last case breaks to the return after the switch, so a compiler can warn about an enumerator
 * added later, and a value outside the enum still gets a result.
 */
#include "updates/AppUpdate.h"

#include "core/Format.h"

namespace qv {

AppUpdate::Status AppUpdate::Status::available(
    QString latest, std::optional<QUrl> url, std::optional<QString> signature)
{
    Status s;
    s.kind = Kind::available;
    s.latest = std::move(latest);
    s.url = std::move(url);
    s.signature = std::move(signature);
    return s;
}

AppUpdate::Status AppUpdate::Status::unknown(QString reason)
{
    Status s;
    s.kind = Kind::unknown;
    s.reason = std::move(reason);
    return s;
}

AppUpdate::Status AppUpdate::Status::upToDate()
{
    Status s;
    s.kind = Kind::upToDate;
    return s;
}

// The ranks don't follow the declaration order of Kind, where unknown comes before upToDate, so
// casting the enum would sort wrongly.
int AppUpdate::sortRank() const
{
    switch (status.kind) {
    case Status::Kind::available:
        return 0;
    case Status::Kind::upToDate:
        return 1;
    case Status::Kind::unknown:
        break;
    }
    return 2;
}

// The reason is a lookup key for localized, not finished text. The braces fill the fields in
// declaration order, so reordering AppUpdate's members changes what this line sets.
AppUpdate AppUpdate::unknown(const InstalledApp& app, const char* reason)
{
    return AppUpdate { app, Status::unknown(localized(reason)), {}, {}, {}, {} };
}

QString toString(UpdateSource::Kind kind)
{
    switch (kind) {
    case UpdateSource::Kind::package:
        return QStringLiteral("package");
    case UpdateSource::Kind::flatpak:
        return QStringLiteral("flatpak");
    case UpdateSource::Kind::snap:
        return QStringLiteral("snap");
    case UpdateSource::Kind::appImage:
        break;
    }
    return QStringLiteral("appImage");
}

QString sourceTitle(UpdateSource::Kind kind)
{
    switch (kind) {
    case UpdateSource::Kind::package:
        return localized("软件包");
    case UpdateSource::Kind::flatpak:
        return QStringLiteral("Flatpak");
    case UpdateSource::Kind::snap:
        return QStringLiteral("Snap");
    case UpdateSource::Kind::appImage:
        break;
    }
    return QStringLiteral("AppImage");
}

QString toString(AppUpdate::Status::Kind kind)
{
    switch (kind) {
    case AppUpdate::Status::Kind::available:
        return QStringLiteral("available");
    case AppUpdate::Status::Kind::upToDate:
        return QStringLiteral("upToDate");
    case AppUpdate::Status::Kind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace qv
