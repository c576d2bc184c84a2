/*
 * Flattens the sections of a CleanupModel into one list of group, rule and finding rows. Rule and
 * finding rows hold indexes into the model's results, and data() looks the values up on each call,
 * so the rows are rebuilt whenever results or expansion change. A selection change keeps the rows
 * and only announces new values for them. The static helpers build the notes, names and labels
 * that data() hands out.
 */
#include "cleanup/RuleListModel.h"

#include "core/Format.h"

namespace qv {

RuleListModel::RuleListModel(CleanupModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    connect(model, &CleanupModel::resultsChanged, this, &RuleListModel::rebuild);
    connect(model, &CleanupModel::expandedChanged, this, &RuleListModel::rebuild);
    connect(model, &CleanupModel::selectionChanged, this, &RuleListModel::selectionChanged);
    connect(model, &CleanupModel::staleChanged, this, &RuleListModel::staleChanged);
    // The signals report only later changes, so the rows for the model's present state are built
    // here.
    rebuild();
}

// Each group row is followed by its rules, and each expanded rule by its findings. A section of
// two rules, the first expanded with three findings, gives six rows: group, rule, three findings,
// rule.
void RuleListModel::rebuild()
{
    beginResetModel();
    m_rows.clear();
    if (m_model) {
        const QList<RuleResult>& results = m_model->results();
        for (const CleanupModel::Section& s : m_model->sections()) {
            m_rows.append(Row { Kind::group, -1, -1, s.group, int(s.rules.size()) });
            for (int r : s.rules) {
                m_rows.append(Row { Kind::rule, r, -1, s.group, 0 });
                if (!m_model->isExpanded(results[r].id()))
                    continue;
                for (int e = 0; e < results[r].entries.size(); ++e)
                    m_rows.append(Row { Kind::entry, r, e, s.group, 0 });
            }
        }
    }
    endResetModel();
}

void RuleListModel::selectionChanged()
{
    // An empty list has no first or last index to report. Otherwise the whole range is announced,
    // since one finding's change can also alter its rule's tri-state box and label.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1), { Qt::CheckStateRole, CheckLabelRole, SizeRole });
}

void RuleListModel::staleChanged()
{
    rebuild(); // a rule's note line may appear, which changes its row's height
}

int RuleListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has rows only under the invalid root index; a row itself has no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RuleListModel::ruleRow(const QString& ruleId) const
{
    if (!m_model)
        return -1;
    for (int i = 0; i < m_rows.size(); ++i) {
        // The kind is tested first because a group row's result is -1, which must not index the
        // results, and finding rows share their rule's index.
        if (m_rows[i].kind == Kind::rule && m_model->results()[m_rows[i].result].id() == ruleId)
            return i;
    }
    return -1;
}

QString RuleListModel::skippedText(const RuleResult& result)
{
    if (result.skipped < 1)
        return {};
    return fill(localized(result.truncated ? "跳过 {0} 项无响应，其余条目未计入" : "跳过 {0} 项无响应或无权限"),
        { QString::number(result.skipped) });
}

qint64 RuleListModel::unlistedBytes(const RuleResult& result)
{
    qint64 listed = 0;
    for (const ScanEntry& e : result.entries)
        listed += e.size;
    // With a total of 100 bytes and listed findings of 70, 30 are unlisted; findings that add up
    // to more than the total give 0 instead of a negative size.
    return std::max<qint64>(result.totalSize - listed, 0);
}

QString RuleListModel::unlistedText(const RuleResult& result)
{
    const qint64 unlisted = unlistedBytes(result);
    if (unlisted < 1)
        return {};
    return fill(localized("只列出最大的 {0} 项，其余约 {1} 不在本次清理内，清理后重新扫描可继续"),
        { QString::number(result.entries.size()), formatBytes(unlisted) });
}

QString RuleListModel::noteText(const RuleResult& result, bool stale)
{
    QStringList parts;
    // Empty parts are dropped before joining, so the separator stands only between notes that are
    // present.
    for (const QString& part : { skippedText(result), unlistedText(result) }) {
        if (!part.isEmpty())
            parts << part;
    }
    if (stale)
        parts << localized("有条目在扫描后已变化，大小以清理时为准");
    return parts.join(localized("；"));
}

QString RuleListModel::ruleCheckLabel(const QString& ruleName, bool allSelected)
{
    return fill(localized(allSelected ? "取消选择 {0}" : "选择 {0}"), { ruleName });
}

QString RuleListModel::entryName(const ScanEntry& entry)
{
    Path p = entry.url;
    // A path ending in a separator has an empty last component: "/a/b/" becomes "/a/b" here, which
    // yields the name "b".
    if (!p.has_filename())
        p = p.parent_path();
    return displayPath(p.filename());
}

QVariant RuleListModel::data(const QModelIndex& index, int role) const
{
    if (!m_model || !index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& row = m_rows[index.row()];
    if (role == KindRole)
        return int(row.kind);
    // Group rows have to return here, before their result of -1 would be used as an index below.
    if (row.kind == Kind::group) {
        switch (role) {
        case Qt::DisplayRole:
            return localized(row.group).toUpper();
        case CountRole:
            return fill(localized("{0} 类"), { QString::number(row.ruleCount) });
        default:
            return {};
        }
    }

    // Relies on rebuild() having run since the results last changed, because row.result is a
    // position in that list.
    const RuleResult& result = m_model->results()[row.result];
    const CleanupModel::RuleSelection sel = m_model->ruleSelection(row.result);
    // These roles answer alike for a rule and its findings; a finding thus reports the expansion,
    // entry count and caution of its rule, while EntryRole is -1 on the rule's own row.
    switch (role) {
    case ResultRole:
        return row.result;
    case EntryRole:
        return row.entry;
    case ExpandedRole:
        return m_model->isExpanded(result.id());
    case EntryCountRole:
        return int(result.entries.size());
    case CautionRole:
        return result.rule.risk == Risk::caution;
    default:
        break;
    }

    if (row.kind == Kind::rule) {
        const QString name = localized(result.rule.name);
        switch (role) {
        case Qt::DisplayRole:
            return name;
        case SubtitleRole:
            return localized(result.rule.subtitle);
        case SkippedRole:
            return noteText(result, m_model->hasStaleEntries(row.result));
        case StaleRole:
            return m_model->hasStaleEntries(row.result);
        case SizeRole:
            return formatBytes(result.totalSize);
        case SymbolRole:
            return result.rule.icon;
        case AdminRole:
            return result.rule.requiresAdmin;
        case HasEntriesRole:
            return !result.entries.isEmpty();
        case Qt::CheckStateRole:
            return int(sel.all() ? Qt::Checked : sel.partial() ? Qt::PartiallyChecked : Qt::Unchecked);
        case CheckLabelRole:
            return ruleCheckLabel(name, sel.all());
        case ChevronLabelRole:
            return localized(m_model->isExpanded(result.id()) ? "收起条目" : "展开条目");
        default:
            return {};
        }
    }

    // Groups and rules have returned by now, so row.entry is a real position in the rule's
    // findings.
    const ScanEntry& entry = result.entries[row.entry];
    const bool checked = m_model->isSelected(entry.url);
    switch (role) {
    case Qt::DisplayRole:
        return entryName(entry);
    case PathRole:
        return displayPath(entry.url);
    case DateRole:
        if (m_model->isStale(entry.url))
            return formatDateTime(entry.modified) + localized(" · 扫描后已变化");
        return formatDateTime(entry.modified);
    case StaleRole:
        return m_model->isStale(entry.url);
    case SizeRole:
        return formatBytes(entry.size);
    case Qt::CheckStateRole:
        return int(checked ? Qt::Checked : Qt::Unchecked);
    case CheckLabelRole:
        return fill(localized(checked ? "取消选择 {0}" : "选择 {0}"), { entryName(entry) });
    // A rule's only finding is both first and last.
    case FirstEntryRole:
        return row.entry == 0;
    case LastEntryRole:
        return row.entry == result.entries.size() - 1;
    default:
        return {};
    }
}

} // namespace qv
