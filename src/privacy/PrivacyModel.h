#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanToken.h"
#include "privacy/PrivacyItem.h"
#include "privacy/PrivacyScanner.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

namespace qv {

class HistoryStore;

// The privacy screen's model: the trace scan and its result, the user's choice of traces and their removal
// (recorded in the activity history), the clipboard line, and the saved Wi-Fi networks with their choice and
// removal. Lives on the GUI thread; scans, removals and tool runs happen elsewhere while it waits.
class PrivacyModel : public QObject {
    Q_OBJECT

public:
    using PathSet = std::unordered_set<Path, PathHash>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        std::function<QCoro::Task<PrivacyScanResult>(ScanTokenPtr)> scan;
        std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)> clean;
        HistoryStore* history = nullptr;
        std::function<QString()> clipboardSummary;
        std::function<QCoro::Task<PrivacyScanner::WiFiListing>()> savedWiFi;
        std::function<QCoro::Task<PrivacyScanner::WiFiRemoval>(QStringList)> removeWiFi;
    };

    struct Group {
        PrivacyItem::Category category;
        QList<PrivacyItem> items;
    };

    explicit PrivacyModel(QObject* parent = nullptr);
    explicit PrivacyModel(Services services, QObject* parent = nullptr);
    ~PrivacyModel() override;

    const ScanTokenPtr& scanToken() const { return m_scanToken; }
    const PrivacyScanResult& result() const { return m_result; }
    const PathSet& selected() const { return m_selected; }
    bool isSelected(const Path& path) const { return m_selected.contains(path); }
    bool scanning() const { return m_scanning; }
    bool hasScanned() const { return m_hasScanned; }
    const std::optional<CleanReport>& report() const { return m_report; }
    const QString& clipboardSummary() const { return m_clipboardSummary; }
    const QStringList& wifiNetworks() const { return m_wifiNetworks; }
    const QSet<QString>& selectedWiFi() const { return m_selectedWiFi; }
    bool wifiLoading() const { return m_wifiLoading; }
    bool wifiBusy() const { return m_wifiBusy; }
    const std::optional<QString>& wifiNotice() const { return m_wifiNotice; }
    // Why the last listing failed ("无法读取已保存的网络：{0}"); none after a listing that worked.
    const std::optional<QString>& wifiError() const { return m_wifiError; }
    // What the latest removal's toast must add because its record could not be saved; empty when it was.
    const QString& historyNotice() const { return m_historyNotice; }

    // One group per category that has items, in display order, items in result order.
    QList<Group> groups() const;
    // The items whose paths are selected, in result order.
    QList<PrivacyItem> selectedItems() const;
    qint64 selectedSize() const;

    // A new scan unless one runs; the traces of running browsers and files that hold bookmarks start
    // unselected, every other trace selected.
    QCoro::Task<> scan();
    // Stops the running scan; what it found is kept.
    void stopScan();
    void toggle(const PrivacyItem& item);
    // Deselects them all when all are selected, else selects them all.
    void toggleGroup(const QList<PrivacyItem>& items);
    // Removes the selected traces with their companions, keeps the report, prunes the list, records it.
    QCoro::Task<> clean();
    void refreshClipboardSummary();

    QCoro::Task<> loadWiFi();
    void toggleWiFi(const QString& name);
    QCoro::Task<> removeSelectedWiFi();

    // The record of one removal of `items` (what was handed over) with its report: items count once however
    // many companions went with them.
    static ActivityRecord activityFor(const QList<PrivacyItem>& items, const CleanReport& report);
    // The selection a result starts with.
    static PathSet defaultSelection(const PrivacyScanResult& result);

    // What a trace holds, as a confirmation names it: "浏览历史", "浏览器 Cookie", "网站数据", "表单与搜索记录",
    // "最近使用记录" or "终端历史" (a browser's trace by its file's name).
    static QString traceKind(const PrivacyItem& item);
    // How many traces of each kind, in the order of the kinds above; kinds without traces left out.
    static QList<std::pair<QString, int>> traceKinds(const QList<PrivacyItem>& items);
    // "浏览历史 2 项、终端历史 1 项", in the order given.
    static QString countedKinds(const QList<std::pair<QString, int>>& kinds);
    // The sentences a confirmation adds for what goes with the traces: the bookmarks of a trace that holds them,
    // and the sign-ins that go with cookies. Empty when neither is among them.
    static QStringList consequences(const QList<PrivacyItem>& items);
    // The confirmation of removing `items`: how many and how much by kind, then the consequences.
    static QString confirmationMessage(const QList<PrivacyItem>& items);

signals:
    void resultChanged();
    void selectionChanged();
    void scanningChanged();
    void hasScannedChanged();
    void reportChanged();
    void clipboardSummaryChanged();
    void wifiNetworksChanged();
    void selectedWiFiChanged();
    void wifiLoadingChanged();
    void wifiBusyChanged();
    void wifiNoticeChanged();

private:
    void setWiFiNotice(std::optional<QString> notice);

    Services m_services;
    ScanTokenPtr m_scanToken;
    PrivacyScanResult m_result;
    PathSet m_selected;
    bool m_scanning = false;
    bool m_hasScanned = false;
    std::optional<CleanReport> m_report;
    QString m_historyNotice;
    QString m_clipboardSummary;
    QStringList m_wifiNetworks;
    QSet<QString> m_selectedWiFi;
    bool m_wifiLoading = false;
    bool m_wifiBusy = false;
    std::optional<QString> m_wifiNotice;
    std::optional<QString> m_wifiError;
};

} // namespace qv
