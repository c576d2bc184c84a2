/*
 * Flattens a LoginItemsModel into one list of typed rows and turns clicks, row actions and menus
 * on those rows into request signals. When one of the connected model signals fires, the view
 * rebuilds the row list from scratch and starts or stops the spinner clock. Hit testing works from
 * that list: a row has a part if partRect gives a non-empty rectangle for it, and the part may act
 * if partEnabled agrees. The view does not carry out an operation itself; it emits the row's data
 * and leaves the work to the receivers.
 */
#include "startup/ui/LoginList.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "startup/ui/LoginItemsView.h"
#include "startup/ui/LoginRowLayout.h"

#include <QMenu>

namespace qv {

using namespace loginrow;

namespace {

using RowKind = LoginRows::Kind;
using Part = LoginListView::Part;

} // namespace

// ---- Rows

LoginRows::LoginRows(LoginItemsModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    rebuild();
}

int LoginRows::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Display text exists for three kinds of row; headers, boxes and footnotes return nothing here and
// speak through accessibleData. The delegate reads Row directly, so painted text does not come
// from this method.
QVariant LoginRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    if (role != Qt::DisplayRole)
        return accessibleData(r, role);
    switch (r.kind) {
    case Kind::item:
        return r.item.appName.value_or(r.item.name);
    case Kind::btmRow:
        return r.task.name;
    case Kind::backupRow:
        return LoginListDelegate::backupName(r.backup);
    default:
        return {};
    }
}

// The conditions for a row action match those in partRect, which performRow consults. If they
// drifted apart, a row would announce an action that then fails.
QVariant LoginRows::accessibleData(const Row& r, int role) const
{
    // Login apps are painted with a trailing text in place of a switch, so they report no check
    // state, just as partRect gives them no toggle.
    const bool switchable = r.kind == Kind::item && r.item.kind != LoginItem::Kind::loginApp;
    if (role == Qt::CheckStateRole && switchable)
        return r.item.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == kit::RowActionRole && r.kind == Kind::btmHeader && !m_model->btmLoading()
        && m_model->btmItems().isEmpty())
        return LoginListDelegate::readTitle();
    if (role == kit::RowActionRole && r.kind == Kind::backupRow)
        return localized("恢复");
    if (role != Qt::AccessibleTextRole)
        return {};
    switch (r.kind) {
    case Kind::item: {
        QStringList parts;
        for (const LoginListDelegate::TitlePart& part : LoginListDelegate::titleParts(r.item))
            parts.append(part.text);
        parts.append(LoginListDelegate::detailLine(r.item));
        return kit::rowText(parts);
    }
    case Kind::kindHeader:
        return kit::rowText({ LoginItem::title(r.itemKind), LoginListDelegate::kindDescription(r.itemKind),
            fill(localized("{0} 项"), { QString::number(r.count) }) });
    case Kind::filteredEmpty: {
        const auto [title, detail] = LoginItemsView::filteredEmptyTexts(*m_model);
        return kit::rowText({ title, detail });
    }
    case Kind::nothingFound:
        return kit::rowText({ localized("没有找到登录项"), localized("当前没有第三方应用注册开机启动或后台服务") });
    case Kind::btmHeader:
        return localized("系统登录项与后台项（只读）");
    case Kind::btmBox:
        return LoginListDelegate::backgroundBoxText();
    case Kind::btmFootnote:
        return btmFootnote();
    case Kind::backupHeader:
        return localized("已移除的系统服务备份");
    case Kind::backupFootnote:
        return backupFootnote();
    case Kind::btmRow:
        return kit::rowText({ r.task.name, r.task.type, r.task.enabled ? localized("已启用") : localized("已停用") });
    case Kind::backupRow:
        return LoginListDelegate::backupName(r.backup);
    default:
        return {};
    }
}

int LoginRows::find(Kind kind) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == kind)
            return int(i);
    }
    return -1;
}

// Builds the sections in screen order inside a model reset, which makes attached views drop their
// old indexes. References from row() die here as well. For example, groups of one and two items
// give header, item, header, item, item, and then the background header at index 5.
void LoginRows::rebuild()
{
    beginResetModel();
    m_rows.clear();
    // The gap depends on whether anything was added before, so the top row of the list gets none.
    // With no groups and no filtered-empty row, the background header is row 0 and sits flush.
    auto add = [this](Row r) {
        r.gapAbove = !m_rows.isEmpty()
            && (r.kind == Kind::kindHeader || r.kind == Kind::filteredEmpty || r.kind == Kind::btmHeader
                || r.kind == Kind::backupHeader || r.kind == Kind::nothingFound);
        m_rows.append(std::move(r));
    };
    const QList<LoginItemsModel::Group> groups = m_model->groups();
    for (const LoginItemsModel::Group& group : groups) {
        Row header;
        header.kind = Kind::kindHeader;
        header.itemKind = group.kind;
        header.count = int(group.items.size());
        add(header);
        for (qsizetype i = 0; i < group.items.size(); ++i) {
            Row r;
            r.kind = Kind::item;
            r.item = group.items[i];
            // A group of one sets both flags, so its single row carries the top and the bottom of
            // the card.
            r.first = i == 0;
            r.last = i == group.items.size() - 1;
            add(r);
        }
    }
    // Items exist but none made it into a group, so the filter or the search hides them all. While
    // loading, the message is held back.
    if (groups.isEmpty() && !m_model->loading() && !m_model->items().isEmpty())
        add({ Kind::filteredEmpty });

    add({ Kind::btmHeader });
    const QList<BackgroundTaskItem>& tasks = m_model->btmItems();
    if (tasks.isEmpty()) {
        add({ Kind::btmBox });
    } else {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            Row r;
            r.kind = Kind::btmRow;
            r.task = tasks[i];
            r.first = i == 0;
            r.last = i == tasks.size() - 1;
            add(r);
        }
        add({ Kind::btmFootnote });
    }

    const QList<LoginItemBackup>& backups = m_model->backups();
    if (!backups.isEmpty()) {
        Row header;
        header.kind = Kind::backupHeader;
        header.count = int(backups.size());
        add(header);
        for (qsizetype i = 0; i < backups.size(); ++i) {
            Row r;
            r.kind = Kind::backupRow;
            r.backup = backups[i];
            r.first = i == 0;
            r.last = i == backups.size() - 1;
            add(r);
        }
        add({ Kind::backupFootnote });
    }
    if (m_model->items().isEmpty() && backups.isEmpty())
        add({ Kind::nothingFound });
    endResetModel();
}

// ---- List

LoginListView::LoginListView(LoginItemsModel* model, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOn, parent)
    , m_model(model)
    , m_rows(new LoginRows(model, this))
{
    setModel(m_rows);
    setItemDelegate(new LoginListDelegate(this));
    // The clock runs while something is busy or background items are loading. With nothing busy
    // but loading true, the test is !(true && false), so it runs.
    auto rebuild = [this] {
        m_rows->rebuild();
        m_spin.setRunning(!(m_model->busy().isEmpty() && !m_model->btmLoading()));
    };
    // These signals share one type, which lets a braced list of member pointers drive a single
    // connect. With the view as context object, the connections end when it is destroyed.
    for (auto signal : { &LoginItemsModel::itemsChanged, &LoginItemsModel::filterChanged,
             &LoginItemsModel::queryChanged, &LoginItemsModel::busyChanged, &LoginItemsModel::btmItemsChanged,
             &LoginItemsModel::btmLoadingChanged, &LoginItemsModel::backupsChanged, &LoginItemsModel::loadingChanged })
        connect(model, signal, this, rebuild);
}

int LoginListView::spinnerAngle() const
{
    return m_spin.angle();
}

QString LoginListView::toggleLabel(const LoginItem& item)
{
    return toggleHelp(item) + u' ' + item.name;
}

QString LoginListView::toggleHelp(const LoginItem& item)
{
    return item.enabled ? localized("停用") : localized("启用");
}

// The delegate paints into this height and clips to it, so the gaps and paddings added here have
// to match the ones paint leaves out again. Change both together.
qreal LoginListView::rowHeight(const Row& row) const
{
    const qreal width = std::max(100, viewport()->width());
    switch (row.kind) {
    case RowKind::kindHeader:
    case RowKind::btmHeader:
    case RowKind::backupHeader:
        return (row.gapAbove ? kGap : 0) + kHeaderLine;
    case RowKind::item: {
        if (m_heightsWidth != int(width)) {
            m_itemHeights.clear();
            m_heightsWidth = int(width);
        }
        auto it = m_itemHeights.constFind(row.item.id);
        // The title flow, a space of 2 and the 13 high detail line need at least 30, with 5.5
        // above and below. A title height of 14 gives 29, so 30 wins and the result is 41; a title
        // height of 36 gives 51 and a result of 62.
        if (it == m_itemHeights.constEnd()) {
            const ItemGeometry g = itemGeometry(QRectF(0, 0, width, 100), row, m_model->busy().contains(row.item.id));
            it = m_itemHeights.insert(
                row.item.id, 5.5 + std::max<qreal>(30, titleHeight(row.item, g.textWidth) + 2 + 13) + 5.5);
        }
        // Card padding stays out of the stored height, because the same item can be first in its
        // card under one filter and in the middle under another.
        return (row.first ? kStack + kCardPad : 0) + *it + (row.last ? kCardPad : 1);
    }
    case RowKind::btmRow:
    case RowKind::backupRow:
        return (row.first ? kStack + kCardPad : 0) + kSmallRow + (row.last ? kCardPad : 1);
    case RowKind::btmBox:
        return kStack + 9 + wrappedHeight(boxFont(), LoginListDelegate::backgroundBoxText(), width - 20) + 9;
    case RowKind::btmFootnote:
        return kStack + wrappedHeight(footnoteFont(), btmFootnote(), width - 8);
    case RowKind::backupFootnote:
        return kStack + wrappedHeight(footnoteFont(), backupFootnote(), width - 8);
    case RowKind::filteredEmpty:
        return (row.gapAbove ? kGap : 0) + 150;
    case RowKind::nothingFound:
        return (row.gapAbove ? kGap : 0) + 190;
    }
    return 0;
}

// The rectangle is in viewport coordinates, so it holds only until the next scroll, resize or
// rebuild. Empty means a bad index or a row without that part, and partAt, performRow and
// contextMenuAt rely on this. The geometry helpers are the ones paint uses, so targets lie where
// things are drawn.
QRectF LoginListView::partRect(int index, Part part) const
{
    if (index < 0 || index >= m_rows->rowCount())
        return {};
    const Row& row = m_rows->row(index);
    QRectF r = QRectF(visualRect(m_rows->index(index)));
    if (row.kind == RowKind::item) {
        const ItemGeometry g = itemGeometry(r, row, m_model->busy().contains(row.item.id));
        if (part == Part::trash)
            return g.trash;
        if (part == Part::toggle && row.item.kind != LoginItem::Kind::loginApp)
            return g.control;
    } else if (row.kind == RowKind::btmHeader && part == Part::read) {
        if (!m_model->btmLoading() && m_model->btmItems().isEmpty())
            return headerButton(headerLine(r, row), LoginListDelegate::readTitle());
    } else if (row.kind == RowKind::backupRow && (part == Part::restore || part == Part::deleteBackup)) {
        const QRectF line = smallLine(r, row);
        return part == Part::restore ? restoreButton(line) : deleteButton(line);
    }
    return {};
}

// Neither the index nor the presence of the part is checked here, so callers go through partRect
// or partAt first. That is also why read can simply be true: partRect drops the button while
// loading.
bool LoginListView::partEnabled(int index, Part part) const
{
    using Op = LoginItemsModel::Operation;
    const Row& row = m_rows->row(index);
    switch (part) {
    case Part::toggle:
        return m_model->isAvailable(Op::toggle) && !m_model->busy().contains(row.item.id);
    case Part::trash:
        return m_model->isAvailable(Op::remove) && !m_model->busy().contains(row.item.id);
    case Part::restore:
        return m_model->isAvailable(Op::restore) && !m_model->busy().contains(LoginItemsModel::busyKey(row.backup));
    case Part::deleteBackup:
        return m_model->isAvailable(Op::deleteBackup)
            && !m_model->busy().contains(LoginItemsModel::busyKey(row.backup));
    case Part::read:
        return true;
    case Part::none:
        break;
    }
    return false;
}

Part LoginListView::partAt(int row, const QPoint& pos) const
{
    // Targets grow by 4 at the sides and 5 above and below, so a part from x 100 to 130 accepts 96
    // to 134. Where two grown targets overlap, the earlier part in this order wins. The empty test
    // has to come before growing, or a missing part would become an 8 by 10 target at the origin.
    for (Part part : { Part::toggle, Part::trash, Part::read, Part::restore, Part::deleteBackup }) {
        const QRectF r = partRect(row, part);
        if (!r.isEmpty() && r.adjusted(-4, -5, 4, 5).contains(pos))
            return part;
    }
    return Part::none;
}

QPoint LoginListView::partCenter(int row, Part part) const
{
    return partRect(row, part).center().toPoint();
}

void LoginListView::clickAt(int index, const QPoint& pos)
{
    runPart(index, partAt(index, pos));
}

// Toggle maps to the switch; any other action maps to restore on a backup row and to read
// elsewhere. False means the row lacks that part. A disabled part still yields true, and runPart
// then does nothing.
bool LoginListView::performRow(int index, RowAction action)
{
    const RowKind kind = m_rows->row(index).kind;
    const Part part = action == RowAction::toggle ? Part::toggle
        : kind == RowKind::backupRow              ? Part::restore
                                                  : Part::read;
    if (partRect(index, part).isEmpty())
        return false;
    runPart(index, part);
    return true;
}

QMenu* LoginListView::contextMenuAt(int index)
{
    if (index < 0 || index >= m_rows->rowCount())
        return nullptr;
    // Rows that are neither items nor backups ask for the trash part too, get an empty rectangle
    // and so end up without a menu.
    const Part part = m_rows->row(index).kind == RowKind::backupRow ? Part::deleteBackup : Part::trash;
    if (partRect(index, part).isEmpty() || !partEnabled(index, part))
        return nullptr;
    // The row as it is now: the list may be rebuilt while the menu is open.
    const Row row = m_rows->row(index);
    auto* menu = new QMenu(this);
    if (part == Part::trash)
        menu->addAction(localized("移除"), this, [this, row] { emit removeRequested(row.item); });
    else
        menu->addAction(localized("删除备份"), this, [this, row] { emit deleteBackupRequested(row.backup); });
    return menu;
}

void LoginListView::runPart(int index, Part part)
{
    // The none test comes first because partAt also returns it for a bad index, which partEnabled
    // would use unchecked.
    if (part == Part::none || !partEnabled(index, part))
        return;
    // A copy, since a receiver may change the model during the emit, and the rebuild that follows
    // would destroy the row the signal arguments refer to.
    const Row row = m_rows->row(index);
    switch (part) {
    case Part::toggle:
        emit toggleRequested(row.item, !row.item.enabled);
        break;
    case Part::trash:
        emit removeRequested(row.item);
        break;
    case Part::read:
        emit readRequested();
        break;
    case Part::restore:
        emit restoreRequested(row.backup);
        break;
    case Part::deleteBackup:
        emit deleteBackupRequested(row.backup);
        break;
    case Part::none:
        break;
    }
}

bool LoginListView::clickableAt(int row, const QPoint& pos) const
{
    const Part part = partAt(row, pos);
    return part != Part::none && partEnabled(row, part);
}

QString LoginListView::toolTipAt(int index, const QPoint& pos) const
{
    if (index < 0)
        return {};
    const Row& row = m_rows->row(index);
    const Part part = partAt(index, pos);
    // The part under the cursor goes before the row's own text, so a broken item explains itself
    // everywhere except over its trash button and switch.
    if (part == Part::trash)
        return localized("移除");
    if (part == Part::toggle)
        return toggleHelp(row.item);
    if (row.kind == RowKind::item && row.item.brokenReason)
        return LoginListDelegate::brokenHelpText(*row.item.brokenReason);
    return {};
}

} // namespace qv
