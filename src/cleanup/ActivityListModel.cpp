/*
 * Presents the filtered activity records as a flat list and derives each row's texts on demand. It
 * holds its own copy of the records, replaced as a whole when the filter, the history or the
 * measured restore counts change. Put-back numbers are not stored here but asked from the activity
 * model in data(), so a change in them also needs a reload for views to notice.
 */
#include "cleanup/ActivityListModel.h"

#include "core/Format.h"

namespace qv {

ActivityListModel::ActivityListModel(ActivityModel& model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    connect(&m_model, &ActivityModel::filterChanged, this, &ActivityListModel::reload);
    connect(&m_model, &ActivityModel::restoreCountsChanged, this, &ActivityListModel::reload);
    connect(&m_model.history(), &HistoryStore::recordsChanged, this, &ActivityListModel::reload);
    m_records = m_model.filteredRecords();
}

void ActivityListModel::reload()
{
    // The copy may only change between these two calls, so that views drop their old indexes and
    // never ask for a row that has gone.
    beginResetModel();
    m_records = m_model.filteredRecords();
    endResetModel();
}

int ActivityListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

int ActivityListModel::rowOf(const QUuid& id) const
{
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records[i].id == id)
            return i;
    }
    return -1;
}

QVariant ActivityListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size())
        return {};
    const ActivityRecord& r = m_records[index.row()];
    // Says only that the record lists copies; whether some are still there is what putBackNumber
    // tells.
    const bool hadCopies = r.restoreMap && !r.restoreMap->isEmpty();
    const int unrestorable = r.unrestorableCount.value_or(0);
    // A record that never could put anything back says so by its note; one that can (or did) by a line.
    const bool putsBack = hadCopies || r.restoredCount.value_or(0) >= 1;
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case IdRole:
        return r.id;
    case DetailRole:
        return r.detail;
    case IconRole:
        return ActivityModel::kindIcon(r.kind);
    case CautionRole:
        return ActivityModel::usesCautionBadge(r.kind);
    case RestoredTextRole:
        return r.restoredCount && *r.restoredCount >= 1
            ? fill(localized("已还原 {0} 项"), { QString::number(*r.restoredCount) })
            : QString();
    case PutBackTextRole: {
        // With three listed copies of which two were found, the button reads 2. With none found
        // the text is empty and UnrestorableRole turns true instead.
        const int number = hadCopies ? m_model.putBackNumber(r) : 0;
        return number >= 1 ? fill(localized("放回原处（{0}）"), { QString::number(number) }) : QString();
    }
    case UnrestorableRole:
        return hadCopies && m_model.putBackNumber(r) < 1;
    case FreedTextRole:
        return r.freed >= 1 ? "+" + formatBytes(r.freed) : QString();
    case DateTextRole:
        return formatDateTime(r.date);
    case NoteRole:
        if (hadCopies)
            return m_model.putBackNumber(r) < 1 ? localized("已不可还原") : QString();
        // Reached only without listed copies. Items that cannot be put back get this note if
        // nothing was ever restored; otherwise UnrestorableTextRole reports them, so the same
        // count does not appear twice.
        return !putsBack && unrestorable >= 1 ? localized("无法放回") : QString();
    case NoteToolTipRole:
        if (hadCopies)
            return m_model.putBackNumber(r) < 1 ? localized("相关文件已不在废纸篓中") : QString();
        return !putsBack && unrestorable >= 1 ? localized("这次移除的条目没有可以放回的副本") : QString();
    case UnrestorableTextRole:
        // For a record with copies and two unrestorable items this line names the 2, even once the
        // copies themselves are gone.
        return putsBack && unrestorable >= 1 ? fill(localized("另有 {0} 项无法放回"), { QString::number(unrestorable) })
                                             : QString();
    default:
        return {};
    }
}

} // namespace qv
