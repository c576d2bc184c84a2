#pragma once

#include "core/ActivityRecord.h"
#include "core/EntrySet.h"
#include "core/ScanEngine.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"
#include "duplicates/DuplicateGroup.h"
#include "largefiles/LargeFile.h"
#include "privacy/PrivacyItem.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace qv {

class HistoryStore;
class SafeScanCache;

// One result tile of a check-up: what one scanner found, and for the safe ones what a clean hands over.
struct CareScanItem {
    QString id; // "junk", "privacy", "large" or "duplicates": also the id of the screen's tile
    QString title;
    QString detail;
    QString icon;
    QList<ScanEntry> entries; // empty for the large-file and duplicate items
    qint64 size = 0;
    bool safe = false;
    std::optional<QString> module; // text id of the module that handles the item in detail
    // What the confirmation names: the privacy item's traces (each with its kind; a trace still goes while its
    // path is among `entries`), and the junk item's findings of rules that need administrator rights.
    QList<PrivacyItem> traces;
    QList<Path> needsAdmin;

    bool operator==(const CareScanItem&) const = default;

    static CareScanItem junk(const QList<RuleResult>& results);
    // Leaves out the traces of running browsers and those that hold bookmarks; companions go with their trace.
    static CareScanItem privacy(const PrivacyScanResult& result);
    static CareScanItem large(const QList<LargeFile>& files);
    static CareScanItem duplicates(const QList<DuplicateGroup>& groups);
};

// The one-press check-up: system junk, privacy traces, large files and duplicates one after the other on one
// token, then a clean of the safe findings. Lives on the GUI thread; the scanners work elsewhere.
//
// While a scan runs `items` stays empty: the screen follows `activeTileID` and `progress`. A stop keeps the
// stages that ran, the stopped one with what it found so far.
class CareScanModel : public QObject {
    Q_OBJECT

public:
    using RuleScan = std::function<QCoro::Task<QList<RuleResult>>(
        QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>)>;
    using FractionScan = std::function<void(double)>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        std::function<QList<ScanRule>()> rules; // the whole table; the junk stage keeps the safe default ones
        RuleScan scanRules;
        SafeScanCache* cache = nullptr;
        std::function<QCoro::Task<PrivacyScanResult>(ScanTokenPtr)> scanPrivacy;
        std::function<QCoro::Task<QList<LargeFile>>(ScanTokenPtr, FractionScan)> scanLarge;
        std::function<QCoro::Task<QList<DuplicateGroup>>(ScanTokenPtr, FractionScan)> scanDuplicates;
        std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)> clean;
        HistoryStore* history = nullptr;
    };

    explicit CareScanModel(QObject* parent = nullptr);
    explicit CareScanModel(Services services, QObject* parent = nullptr);
    ~CareScanModel() override;

    const ScanTokenPtr& scanToken() const { return m_scanToken; }
    const QList<CareScanItem>& items() const { return m_items; }
    const QSet<QString>& selected() const { return m_selected; }
    bool scanning() const { return m_scanning; }
    bool hasScanned() const { return m_hasScanned; }
    const QString& phase() const { return m_phase; }
    const std::optional<QString>& activeTileID() const { return m_activeTileID; }
    double progress() const { return m_progress; }
    const std::optional<CleanReport>& report() const { return m_report; }
    const QMap<QString, qint64>& cleanedFreed() const { return m_cleanedFreed; }
    // What the last clean's toast adds because its record could not be saved; empty when it was.
    const QString& historyNotice() const { return m_historyNotice; }

    const CareScanItem* item(const QString& id) const;
    bool isSelectable(const QString& id) const;
    void toggle(const QString& id);
    qint64 selectedSize() const;
    // What a clean hands to the deletion engine: the selected safe items' entries, junk first, each path once
    // and none inside another sent folder.
    QList<ScanEntry> selectedEntries() const;
    int selectedEntryCount() const { return int(selectedEntries().size()); }
    // Whether anything sent lies inside a Trash (its removal is for good).
    bool selectionIncludesTrash() const;

    // What the confirmation of a clean tells: how many items of each kind go (system junk, then the privacy
    // traces by kind; a trace's journal files go with it uncounted), how many are deleted for good and why,
    // and what goes with the traces (bookmarks, sign-ins).
    struct Confirmation {
        int count = 0;
        qint64 bytes = 0; // of everything sent
        QList<std::pair<QString, int>> kinds;
        int erased = 0; // inside a Trash
        int admin = 0; // of a rule that needs administrator rights
        QStringList consequences;
    };
    Confirmation confirmation() const;
    static QString confirmationMessage(const Confirmation& confirmation);

    // The whole check-up; nothing while one runs.
    QCoro::Task<> scan();
    void stop();
    // Removes the selection, credits each item, records it; nothing when the selection sends nothing.
    QCoro::Task<> clean();
    void reset();

    static ActivityRecord activityFor(const CleanReport& report);

signals:
    void changed();

private:
    void finishScan(QList<CareScanItem> items);
    void applyReport(const CleanReport& report);
    void setProgress(double value);

    Services m_services;
    ScanTokenPtr m_scanToken;
    QList<CareScanItem> m_items;
    QSet<QString> m_selected;
    bool m_scanning = false;
    bool m_hasScanned = false;
    QString m_phase;
    std::optional<QString> m_activeTileID;
    double m_progress = 0;
    std::optional<CleanReport> m_report;
    QMap<QString, qint64> m_cleanedFreed;
    QString m_historyNotice;
};

} // namespace qv
