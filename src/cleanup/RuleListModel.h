#pragma once

#include "cleanup/CleanupModel.h"

#include <QAbstractListModel>
#include <QPointer>

namespace qv {

// The rule list of the system-junk screen as one flat list: per section a group header, then each rule's
// header row and, while the rule is open, one row per finding. Rows only describe what to draw; the view's
// delegate paints the rows in view and nothing else. Rebuilt when results or open rules change; a change
// of the selection only marks the rows changed.
class RuleListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Kind { group, rule, entry };

    enum Role {
        KindRole = Qt::UserRole + 1,
        ResultRole, // index into CleanupModel::results()
        EntryRole, // index into the result's entries; -1 for other rows
        SubtitleRole,
        SkippedRole, // the note line (skipped, unlisted, stale); empty when there is none
        SizeRole, // the rule's or the finding's size as text
        DateRole,
        CountRole, // a group header's "{0} 类"
        SymbolRole,
        CautionRole,
        AdminRole,
        ExpandedRole,
        HasEntriesRole,
        CheckLabelRole, // accessibility label of the row's check button
        ChevronLabelRole,
        FirstEntryRole,
        LastEntryRole,
        EntryCountRole, // findings listed under the row's rule
        PathRole, // a finding's path as shown
        StaleRole, // a finding touched by a clean or a put-back since the scan; for a rule, any of its findings
    };

    explicit RuleListModel(CleanupModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    Kind kind(int row) const { return m_rows.at(row).kind; }
    int resultIndex(int row) const { return m_rows.at(row).result; }
    int entryIndex(int row) const { return m_rows.at(row).entry; }
    // The row of a rule's header, -1 when the rule is not listed.
    int ruleRow(const QString& ruleId) const;
    CleanupModel* cleanupModel() const { return m_model; }

    // The texts of a row, also used by tests and accessibility.
    static QString skippedText(const RuleResult& result);
    // The bytes a rule counted beyond its listed findings (a result lists only its largest ones): a clean
    // takes only what is listed.
    static qint64 unlistedBytes(const RuleResult& result);
    // "只列出最大的 {0} 项，其余约 {1} 不在本次清理内…", or empty when everything counted is listed.
    static QString unlistedText(const RuleResult& result);
    // The rule's note line: the skipped line, what is left unlisted, and the stale note when findings changed
    // since the scan; empty when there is none of them.
    static QString noteText(const RuleResult& result, bool stale);
    static QString ruleCheckLabel(const QString& ruleName, bool allSelected);
    static QString entryName(const ScanEntry& entry);

private:
    struct Row {
        Kind kind;
        int result = -1;
        int entry = -1;
        QString group;
        int ruleCount = 0;
    };
    void rebuild();
    void selectionChanged();
    void staleChanged();

    QPointer<CleanupModel> m_model;
    QList<Row> m_rows;
};

} // namespace qv
