#pragma once

#include "cleanup/ActivityModel.h"

#include <QAbstractListModel>

namespace qv {

// The activity screen's records under the current kind filter, one row each, with the texts of its card.
// Follows the filter, the history and the measured restore counts; the activity model outlives it.
class ActivityListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // QUuid
        DetailRole,
        IconRole, // symbol of the kind's badge
        CautionRole, // bool: the badge uses the caution gradient
        RestoredTextRole, // "已还原 {0} 项", empty when nothing was put back
        PutBackTextRole, // "放回原处（{0}）", empty when the row has no put-back button
        UnrestorableRole, // bool: the row had Trash copies and none is left
        FreedTextRole, // "+" and the bytes, empty when nothing was freed
        DateTextRole,
        // Where the row has no put-back button: "已不可还原" (its Trash copies are gone) or "无法放回" (nothing it
        // removed can be put back); else empty.
        NoteRole,
        NoteToolTipRole, // the note's tooltip
        // "另有 {0} 项无法放回" beside a put-back (possible or done) that cannot cover every item; else empty.
        UnrestorableTextRole,
    };

    explicit ActivityListModel(ActivityModel& model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    ActivityModel& activityModel() const { return m_model; }
    const ActivityRecord& record(int row) const { return m_records.at(row); }
    // -1 when the record is not listed.
    int rowOf(const QUuid& id) const;

private:
    void reload();

    ActivityModel& m_model;
    QList<ActivityRecord> m_records;
};

} // namespace qv
