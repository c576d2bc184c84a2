#pragma once

#include "core/ActivityRecord.h"
#include "core/ScanModelBase.h"
#include "largefiles/MailAttachment.h"

#include <QList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <unordered_set>

namespace qv {

class HistoryStore;

// The mail attachments screen's model: the attachments of the last scan, a category filter, the selection and
// the removal of the selection through the deletion engine, recorded in the activity history. Lives on the GUI
// thread; the scanner and the deletion engine work elsewhere. The visible list, the year groups and the sums
// are computed once per change of what they depend on, since a list can hold the scanner's 5,000 rows.
class MailAttachmentsModel : public ScanModelBase {
    Q_OBJECT

public:
    using Category = MailAttachment::Category;
    using Selection = std::unordered_set<Path, PathHash>;
    using ScanFunction
        = std::function<QCoro::Task<QList<MailAttachment>>(ScanTokenPtr token, std::function<void(double)> progress)>;
    using CleanFunction = std::function<QCoro::Task<CleanReport>(QList<ScanEntry>)>;

    // What the model calls; an empty member means the program's own.
    struct Services {
        ScanFunction scan; // the mail attachment scanner
        CleanFunction clean; // the deletion engine
        HistoryStore* history = nullptr; // the shared history
    };

    struct YearGroup {
        int year = 0; // 0: without a modification date
        QList<MailAttachment> files; // largest first, equal sizes in the order of `files`
        qint64 size = 0;
    };

    explicit MailAttachmentsModel(QObject* parent = nullptr);
    explicit MailAttachmentsModel(Services services, QObject* parent = nullptr);
    const QList<MailAttachment>& files() const { return m_files; }
    const Selection& selected() const { return m_selected; }
    int selectionCount() const override { return int(m_selected.size()); }
    bool isSelected(const Path& path) const { return m_selected.contains(path); }
    std::optional<Category> filter() const { return m_filter; }

    void setFilter(std::optional<Category> filter);
    void setSelected(Selection selected);

    // `files` under the filter, in the order of `files`.
    const QList<MailAttachment>& visibleFiles() const;
    // The visible attachments by the year of their date in the local calendar, newest first, undated last.
    const QList<YearGroup>& yearGroups() const;
    // The attachments whose path is selected, in `files` order, also those the filter hides.
    QList<MailAttachment> selectedFiles() const;
    qint64 selectedSize() const;
    // Over all of `files`, whatever the filter.
    qint64 totalSize() const { return m_totalSize; }
    qint64 size(Category category) const { return m_sizes.value(int(category)); }
    int count(Category category) const { return m_counts.value(int(category)); }

    // Scans unless a scan runs: clears the report, the selection and the filter at once, keeps the previous
    // attachments until the result arrives. Finishes when the result is stored.
    QCoro::Task<> scan();
    void toggle(const Path& path);
    // The selection becomes exactly the visible attachments.
    void selectAllVisible();
    // Removes the selected attachments and records the removal, also when nothing could be removed; nothing at
    // all when nothing is selected. Failed attachments stay listed, unselected.
    QCoro::Task<> clean();

    // The activity written for one removal.
    static ActivityRecord activityFor(const CleanReport& report);
    // The year groups of a list, in the order described at yearGroups().
    static QList<YearGroup> groupByYear(const QList<MailAttachment>& files);

signals:
    void filesChanged();
    void filterChanged();
    // The visible list or its groups changed (files or filter).
    void visibleChanged();

private:
    void setFiles(QList<MailAttachment> files);
    void invalidate();
    void rebuild() const;

    Services m_services;
    QList<MailAttachment> m_files;
    Selection m_selected;
    std::optional<Category> m_filter;

    qint64 m_totalSize = 0;
    QList<qint64> m_sizes; // per category, of all files
    QList<int> m_counts;
    mutable bool m_dirty = true;
    mutable QList<MailAttachment> m_visible;
    mutable QList<YearGroup> m_groups;
};

} // namespace qv
