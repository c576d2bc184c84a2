#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qv {

class ExclusionStore;

namespace platform {
class DefaultsStore;
}

// One thing the main window must tell about the settings: a banner with its texts.
struct SettingsNotice {
    enum class Kind {
        setAside, // the file could not be read; the program runs on defaults
        unsaveable, // the last change did not reach the file
        exclusions, // a stored exclusion list had the wrong shape
    };
    Kind kind = Kind::setAside;
    QString title;
    QString detail;

    bool operator==(const SettingsNotice&) const = default;
};

// What the settings' stores say now, in the order the banners stand.
QList<SettingsNotice> settingsNotices(const platform::DefaultsStore& defaults, const ExclusionStore& exclusions);

// Why the unattended clean must not run: the user's exclusions are unknown. None when it may run.
std::optional<QString> scheduledCleanBlocker(const platform::DefaultsStore& defaults, const ExclusionStore& exclusions);

} // namespace qv
