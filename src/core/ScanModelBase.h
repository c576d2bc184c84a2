#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class HistoryStore;

// What every screen model that scans and then removes publishes: whether a scan runs, whether one finished since
// the last start, its progress (0...1), whether it is incomplete, its token, the last removal's report and what
// that removal's toast must add about its record. A derived model opens a scan with beginScan(), hands the scanner
// callbacks made by whileCurrent() (so a late report of an earlier scan never reaches a later one) and closes it
// with finishScan(). The token is cancelled when the model goes, so a scan still running ends at its next check.
// GUI thread only.
class ScanModelBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool scanning READ scanning NOTIFY scanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(bool incomplete READ incomplete NOTIFY incompleteChanged)

public:
    ~ScanModelBase() override;

    const ScanTokenPtr& scanToken() const { return m_scanToken; }
    bool scanning() const { return m_scanning; }
    bool hasScanned() const { return m_hasScanned; }
    double progress() const { return m_progress; }
    // The last scan did not see everything (stopped, or folders it could not read).
    bool incomplete() const { return m_incomplete; }
    const std::optional<CleanReport>& report() const { return m_report; }
    // What the latest removal's toast must add from its record (HistoryStore::recordForToast); empty for nothing.
    const QString& historyNotice() const { return m_historyNotice; }

    // How many items the user has selected.
    virtual int selectionCount() const = 0;

    // Stops the running scan; what it found so far is kept.
    void stopScan();

signals:
    void scanningChanged();
    void hasScannedChanged();
    void progressChanged();
    void incompleteChanged();
    void reportChanged();
    void selectionChanged();

protected:
    explicit ScanModelBase(QObject* parent = nullptr);

    // Opens a scan: scanning on, then the finished mark, the incompleteness and the progress reset. No token yet.
    void beginScan();
    // A new token for the scan that runs now; the previous one is dropped uncancelled (no scan runs meanwhile).
    ScanTokenPtr newScanToken();
    // Closes a scan: not scanning and scanned; then `publish` runs (the model's own result signals, with this
    // state already in place), then hasScannedChanged and scanningChanged.
    void finishScan(const std::function<void()>& publish = {});

    void setProgress(double progress);
    void setIncomplete(bool incomplete);
    // Emits reportChanged also when the report is equal: a new removal is news. A report with a pending Trash
    // figure is replaced by its settled form (reportChanged again) when that is known, unless replaced before.
    void setReport(std::optional<CleanReport> report);
    // Drops the report, telling only when there was one.
    void clearReport();
    void setHistoryNotice(QString notice) { m_historyNotice = std::move(notice); }

    // A scanner's progress callback that applies `apply` only while this model lives, scans, and `token` is its
    // current one.
    template <class Progress>
    std::function<void(Progress)> whileCurrent(const ScanTokenPtr& token, std::function<void(Progress)> apply)
    {
        QPointer<ScanModelBase> self(this);
        std::weak_ptr<ScanToken> weak = token;
        return [self, weak, apply = std::move(apply)](Progress progress) {
            if (!self || !self->m_scanning || self->m_scanToken != weak.lock())
                return;
            apply(progress);
        };
    }

    // Records a removal in `history` (null: the shared one) whether or not the model is still there, since the
    // removal happened; the toast's notice goes to the model while it lives. Static: the model may be gone; the
    // record is taken by value so that it lives in the coroutine's frame.
    // The report's pending Trash figure reaches the record when it is known.
    static QCoro::Task<> recordRemoval(
        QPointer<ScanModelBase> model, HistoryStore* history, ActivityRecord record, CleanReport report);

private:
    ScanTokenPtr m_scanToken;
    bool m_scanning = false;
    bool m_hasScanned = false;
    double m_progress = 0;
    bool m_incomplete = false;
    std::optional<CleanReport> m_report;
    quint64 m_reportGeneration = 0; // counts setReport and clearReport, so a late figure meets only its own report
    QString m_historyNotice;
};

// The summed size of the items whose key is selected (`selected.contains(key(item))`).
template <class Items, class Selection, class Key>
qint64 selectedSizeOf(const Items& items, const Selection& selected, Key key)
{
    qint64 sum = 0;
    if (selected.empty())
        return sum;
    for (const auto& item : items)
        if (selected.contains(key(item)))
            sum += item.size;
    return sum;
}

} // namespace qv
