#pragma once

#include "core/ScanToken.h"
#include "core/Shell.h"
#include "platform/Profile.h"
#include "platform/RunningApps.h"
#include "privacy/PrivacyItem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace qv::platform {
class Pasteboard;
}

// Finds the traces of the profile's privacy sources and tells which known browsers run; describes and reads
// the clipboard; lists and removes the saved Wi-Fi networks through the networksetup tool. It never removes a
// file, never reads one's contents and never asks for rights, except the one network removal that must.
namespace qv::PrivacyScanner {

struct Source {
    QString label; // looked up
    PrivacyItem::Category category = PrivacyItem::Category::browser;
    QStringList patterns;
    bool holdsBookmarks = false;
};

// The profile's sources in scan order (rows with an unknown category are left out).
QList<Source> sources();
// The profile's known browsers.
const QList<platform::Profile::Browser>& browsers();

// Every source in order, each path once (under the first source that found it), excluded paths left out, then
// the running browsers; items of size 0 dropped, largest first, stable. A cancelled token or the
// application-wide flag ends the walk early; what was found is still returned, and the browsers still named.
QCoro::Task<PrivacyScanResult> scan(ScanTokenPtr token = {});
PrivacyScanResult scanBlocking(const ScanTokenPtr& token = {});

// Display names of the browsers among the processes, in their order: a process whose parent runs the same
// browser is part of that copy, not another one.
QStringList runningBrowsers(
    const QList<platform::RunningApps::RunningProcess>& processes, const QList<platform::Profile::Browser>& known);
// Of this user's processes now.
QStringList runningBrowsers();

// What the deletion engine is handed for an item: the item itself, then its companions.
QList<ScanEntry> entries(const PrivacyItem& item);
QList<ScanEntry> entries(const QList<PrivacyItem>& items);

// ---- Clipboard (GUI thread)
// The plain text's bytes, else the first type's, else 0.
qint64 clipboardByteCount(const platform::Pasteboard& board);
qint64 clipboardByteCount();
// "剪贴板为空", or "剪贴板中有{0} · {1}" with the kind and the size.
QString clipboardSummary(const platform::Pasteboard& board);
QString clipboardSummary();

// ---- Saved Wi-Fi networks
struct WiFiRemoval {
    bool ok = true;
    std::optional<QString> message; // only when not ok
    int removed = 0; // names the tool confirmed removed

    bool operator==(const WiFiRemoval&) const = default;
};

// The saved networks, or why they could not be read: a tool that failed is no empty list.
struct WiFiListing {
    QStringList names;
    std::optional<QString> error; // the tool's own words; none when the list was read (or there is no Wi-Fi port)

    bool operator==(const WiFiListing&) const = default;
};

// "Quillotaver 需要管理员权限来移除已保存的 Wi-Fi 网络。"
QString wifiPrompt();
// The device of the first port whose name says Wi-Fi, AirPort or WLAN, in a hardware-port listing.
std::optional<QString> parseWiFiDevice(const QString& listing);
// The names of a preferred-network listing: the header and empty lines dropped.
QStringList parseSavedNetworks(const QString& listing);
// The outcome of one elevated removal run for `requested` names.
WiFiRemoval removalOutcome(const Shell::Result& result, int requested);

QCoro::Task<std::optional<QString>> wifiDevice();
// No names and no error without a Wi-Fi port; the tool's words as the error when a listing fails.
QCoro::Task<WiFiListing> savedWiFiNetworks();
// One elevated run of the tool with every name its own argument (one prompt, no shell).
QCoro::Task<WiFiRemoval> removeWiFiNetworks(QStringList names);

} // namespace qv::PrivacyScanner
