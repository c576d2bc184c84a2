/*
 * Lays out, paints and hit-tests the cards of duplicate groups, all from one flat list of items.
 * The list model turns the model's visible groups into items that hold only indices, so an item
 * means something only against the group list it was built from, and a change of that list resets
 * the model. The view's static functions work out each part's rectangle; the delegate draws into
 * those rectangles and hitAt() tests the mouse against them, so both share one geometry. Clicks
 * and row actions end in activate(), which calls DuplicatesModel or emits a signal, and the
 * model's change signals come back as a reset or a repaint.
 */
#include "duplicates/ui/DuplicateGroupList.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/PaintedList.h"
#include "kit/QuickLookCoordinator.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "platform/Profile.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

namespace qv {

namespace {

constexpr qreal outerInset = 20; // around the column of cards
constexpr qreal cardSpacing = 10;
constexpr qreal headerHeight = 48; // 10 above and below a 28-point icon
constexpr qreal rowHeight = 26;
// Under each file row except a card's last, which gets rowsPadding instead.
constexpr qreal rowSpacing = 1;
constexpr qreal rowsPadding = 4; // above the first row and below the last
// Fixed, so that the sizes line up from row to row.
constexpr qreal sizeWidth = 70;
constexpr qreal iconSide = 28;

bool isHeader(const DuplicateGroupListModel::Item& item)
{
    return item.file < 0;
}

// The blank space at the top of an item before its header or row begins: 20 for the first card's
// header, 10 for a later one, 1 + 4 = 5 for a card's first file and 0 for the files after it.
// itemSize(), cardRect() and contentRect() all add it, so a change here moves height, card and
// content together.
qreal topGap(const DuplicateGroupListModel::Item& item)
{
    if (isHeader(item))
        return item.firstCard ? outerInset : cardSpacing;
    return item.file == 0 ? 1 + rowsPadding : 0; // the divider under the header, then the padding
}

// Kept in one place because paint() and tagText() must measure the same string to agree on where
// the tag and the path end.
QString keeperTag()
{
    return localized("保留");
}

// Keeps no state besides the view and reads the model while painting, so a dataChanged from the
// list model is enough to show a new selection or keeper.
class Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(DuplicateGroupListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return DuplicateGroupListView::itemSize(m_view->rows()->item(index.row()), option.rect.width());
    }

    // Draws the item's slice of the card first, then either the header or one file row on top of
    // it. The places come from partRect(), so a part moved there moves its click target as well.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        using Hit = DuplicateGroupListView::Hit;
        const DuplicateGroupListModel* rows = m_view->rows();
        const DuplicateGroupListModel::Item& item = rows->item(index.row());
        const DuplicatesModel* model = rows->model();
        const DuplicateGroup& group = rows->group(index.row());
        const QWidget* w = m_view;
        const QRectF rect = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);

        // The card, painted piecewise: each item draws the part of the one rounded card that it covers.
        const QRectF card = DuplicateGroupListView::cardRect(item, rect);
        // cardRect() reaches past the item, and without the clip the fill would run over the
        // neighbouring items. The matching restore lifts the clip before the texts and symbols are
        // drawn.
        p->save();
        p->setClipRect(rect);
        const QPainterPath shape = kit::roundedRect(card, 14);
        p->fillPath(shape, Theme::subtleFill().resolve(w));
        kit::strokeInside(*p, shape, 1, Theme::hairline().resolve(w));
        p->restore();

        if (isHeader(item)) {
            const bool open = model->expanded().contains(group.hash);
            const QString tag = fill(localized("可回收 {0}"), { formatBytes(group.reclaimable()) });
            // The tag text goes into each call because its width decides where the name block
            // ends.
            const auto part = [&](Hit h) { return DuplicateGroupListView::partRect(item, rect, h, tag); };
            Symbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"))
                .paint(*p, part(Hit::chevron), Theme::textTertiary().resolve(w), 10);
            const bool all = model->allCopiesSelected(group);
            Symbol(all ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
                .paint(*p, part(Hit::groupCheckbox), (all ? Theme::success() : Theme::textTertiary()).resolve(w), 13);
            const QRectF name = part(Hit::nameBlock);
            // The icon has no Hit of its own. It sits in the 48 points that partRect() leaves
            // between checkbox and name (10 + 28 + 10), so a click on it finds no part.
            AppIcon::paint(*p,
                QRectF(name.left() - 10 - iconSide, name.center().y() - iconSide / 2, iconSide, iconSide),
                group.files.first().url, w);
            const QFont nameFont = kit::systemFont(12, QFont::Medium);
            const QFont detailFont = kit::systemFont(10);
            const qreal nameH = QFontMetricsF(nameFont).height();
            const qreal detailH = QFontMetricsF(detailFont).height();
            const qreal top = name.center().y() - (nameH + 2 + detailH) / 2;
            kit::drawElidedText(*p, QRectF(name.left(), top, name.width(), nameH),
                displayPath(group.files.first().url.filename()), nameFont, Theme::textPrimary().resolve(w));
            kit::drawElidedText(*p, QRectF(name.left(), top + nameH + 2, name.width(), detailH),
                fill(localized("{0} 份相同文件 · 每份 {1}"),
                    { QString::number(group.files.size()), formatBytes(group.size) }),
                detailFont, Theme::textTertiary().resolve(w));
            Tag::paint(
                *p, part(Hit::tag), tag, Theme::success().resolve(w), Theme::asText(Theme::success()).resolve(w));
            // The header branch leaves early, so it must undo the first save() itself.
            p->restore();
            return;
        }

        // Drawn by the first file, not by the header, in the one point that topGap() reserves for
        // it; a closed card therefore has no divider.
        if (item.file == 0) {
            const QRectF divider(card.left(), rect.top(), card.width(), 1);
            p->fillRect(divider, Theme::hairline().resolve(w));
        }
        const DuplicateFile& file = group.files[item.file];
        const bool keeper = model->isKeeper(group, file.url);
        const QString tag = keeper ? keeperTag() : QString();
        const auto part = [&](Hit h) { return DuplicateGroupListView::partRect(item, rect, h, tag); };
        // The keeper gets a lock in the checkbox's place, so no selected state is drawn for it.
        if (keeper) {
            Symbol(QStringLiteral("lock.fill")).paint(*p, part(Hit::checkbox), Theme::textTertiary().resolve(w), 10);
        } else {
            const bool selected = model->isSelected(file.url);
            Symbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
                .paint(*p, part(Hit::checkbox), (selected ? Theme::success() : Theme::textTertiary()).resolve(w), 13);
        }
        const QString pathText = DuplicateGroupListView::pathLine(file.url);
        const QRectF path = part(Hit::path);
        kit::drawElidedText(*p, path, pathText, kit::systemFont(10.5), Theme::textSecondary().resolve(w),
            Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        if (keeper) {
            // The tag follows the path itself; the flexible space comes after it.
            const qreal used = std::min(path.width(), QFontMetricsF(kit::systemFont(10.5)).horizontalAdvance(pathText));
            // partRect() puts the tag behind the whole path area, so it is shifted left to follow
            // the text. With an area 300 wide and a text of 120 the tag starts at 120 + 10 from
            // the path's left edge; a text of 400 is elided to 300 and the tag stays in its slot.
            const QRectF slot = part(Hit::tag);
            Tag::paint(*p, slot.translated(path.left() + used + 10 - slot.left(), 0), tag, Theme::info().resolve(w),
                Theme::asText(Theme::info()).resolve(w));
        }
        kit::drawElidedText(*p, part(Hit::date), formatDateTime(file.modified), kit::systemFont(9.5),
            Theme::textTertiary().resolve(w), Qt::AlignRight | Qt::AlignVCenter);
        kit::drawElidedText(*p, part(Hit::size), formatBytes(file.size),
            kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced), Theme::textTertiary().resolve(w),
            Qt::AlignRight | Qt::AlignVCenter);
        Symbol(QStringLiteral("arrow.up.forward.square"))
            .paint(*p, part(Hit::reveal), Theme::textTertiary().resolve(w), 10.5);
        p->restore();
    }

private:
    DuplicateGroupListView* m_view;
};

} // namespace

// ---- DuplicateGroupListModel

DuplicateGroupListModel::DuplicateGroupListModel(DuplicatesModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // The first build needs no reset calls, since no view can be attached yet.
    rebuild();
    // These changes can add or remove items or shift the group indices. The items may only change
    // between beginResetModel() and endResetModel(), otherwise an attached view would go on using
    // indexes of the old list.
    const auto reset = [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    };
    connect(model, &DuplicatesModel::groupsChanged, this, reset);
    connect(model, &DuplicatesModel::ignoredGroupsChanged, this, reset);
    connect(model, &DuplicatesModel::expandedChanged, this, reset);
    // Selection and keeper are not stored in the items, so the list stays as it is and a repaint
    // is enough. A reset would also clear the view's current item.
    const auto repaint = [this] {
        // With no items the last row would be -1, which gives no valid index.
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
    };
    connect(model, &DuplicatesModel::selectionChanged, this, repaint);
    connect(model, &DuplicatesModel::keepersChanged, this, repaint);
}

// Item::group is the position in visibleGroups() at this moment. Example: a closed group followed
// by an open one with two files gives four items: header 0 with lastInCard set, header 1 without
// it, then file 0, and file 1 with lastInCard set. firstCard and lastCard are repeated on the
// files because the last file, not the header, carries the space below an open last card.
void DuplicateGroupListModel::rebuild()
{
    m_items.clear();
    const QList<DuplicateGroup>& groups = m_model->visibleGroups();
    for (int g = 0; g < groups.size(); ++g) {
        const bool first = g == 0;
        const bool last = g == groups.size() - 1;
        const bool open = m_model->expanded().contains(groups[g].hash);
        m_items.append(Item { g, -1, first, last, !open });
        if (!open)
            continue;
        const int n = int(groups[g].files.size());
        for (int i = 0; i < n; ++i)
            m_items.append(Item { g, i, first, last, i == n - 1 });
    }
}

// A valid parent is itself an item of this flat list and has no children.
int DuplicateGroupListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

// Describes the items in words and states for the roles below; the delegate takes nothing from
// here but reads the groups directly. A text changed in paint() must be changed here too.
QVariant DuplicateGroupListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& it = m_items[index.row()];
    const DuplicateGroup& g = group(index.row());
    // std::max turns the header's -1 into 0, so a header answers with the name of its group's
    // first file.
    if (role == Qt::DisplayRole)
        return displayPath(g.files[std::max(it.file, 0)].url.filename());
    const bool open = m_model->expanded().contains(g.hash);
    if (isHeader(it)) {
        switch (role) {
        case Qt::AccessibleTextRole:
            return kit::rowText({ displayPath(g.files.first().url.filename()),
                fill(localized("{0} 份相同文件 · 每份 {1}"), { QString::number(g.files.size()), formatBytes(g.size) }),
                fill(localized("可回收 {0}"), { formatBytes(g.reclaimable()) }) });
        // There is no partly checked state: a group with only some copies selected reads as
        // unchecked, like its painted circle.
        case Qt::CheckStateRole:
            return m_model->allCopiesSelected(g) ? Qt::Checked : Qt::Unchecked;
        // Names what performRow() does for an action other than toggle, here and for files below,
        // so the two must change together.
        case kit::RowActionRole:
            return open ? localized("收起") : localized("展开");
        case kit::RowExpandedRole:
            return open;
        default:
            return {};
        }
    }
    const DuplicateFile& f = g.files[it.file];
    const bool keeper = m_model->isKeeper(g, f.url);
    switch (role) {
    case Qt::AccessibleTextRole:
        return kit::rowText(
            { DuplicateGroupListView::pathLine(f.url), formatBytes(f.size), keeper ? keeperTag() : QString() });
    case Qt::CheckStateRole:
        return m_model->isSelected(f.url) ? Qt::Checked : Qt::Unchecked;
    case kit::RowKeptRole:
        return keeper;
    case kit::RowActionRole:
        return localized("在访达中显示");
    default:
        return {};
    }
}

// Looks the group up again at each call through the stored index. The row must be in range, as it
// is not checked here. Code that goes on to change the model should copy the group first, as
// activate() does.
const DuplicateGroup& DuplicateGroupListModel::group(int row) const
{
    return m_model->visibleGroups()[m_items[row].group];
}

// Checks the range before it touches the items, so unlike group() it takes any row. The pointer
// leads into the group's own file list and must not be kept across a change of the groups.
const DuplicateFile* DuplicateGroupListModel::file(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row].file < 0)
        return nullptr;
    return &group(row).files[m_items[row].file];
}

// Only headers are compared, so the result is the card's header and not one of its files, which
// share the group's hash.
int DuplicateGroupListModel::headerRow(const QString& hash) const
{
    for (int r = 0; r < m_items.size(); ++r)
        if (m_items[r].file < 0 && group(r).hash == hash)
            return r;
    return -1;
}

// A file in a closed group gives -1, because only open groups have file items; the group must be
// opened before its row can be found.
int DuplicateGroupListModel::fileRow(const Path& path) const
{
    for (int r = 0; r < m_items.size(); ++r)
        if (const DuplicateFile* f = file(r); f && f->url == path)
            return r;
    return -1;
}

// ---- DuplicateGroupListView

DuplicateGroupListView::DuplicateGroupListView(DuplicateGroupListModel* rows, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAsNeeded, parent)
    , m_rows(rows)
{
    setModel(rows);
    // The view does not take ownership of a delegate set on it, so the delegate is made the view's
    // child to be deleted with it.
    setItemDelegate(new Delegate(this));
}

// The height is the gap above, the body, the space below a file and, at the very end of the list,
// the outer inset. A single closed card takes 20 + 48 + 20 = 88. In a later open card with two
// files the header takes 10 + 48 = 58, the first file 5 + 26 + 1 = 32 and the second 26 + 4 = 30,
// plus 20 if it is the last card.
QSize DuplicateGroupListView::itemSize(const DuplicateGroupListModel::Item& item, int width)
{
    qreal h = topGap(item) + (isHeader(item) ? headerHeight : rowHeight);
    if (!isHeader(item))
        h += item.lastInCard ? rowsPadding : rowSpacing;
    if (item.lastInCard && item.lastCard)
        h += outerInset;
    return QSize(std::max(width, 1), int(std::ceil(h)));
}

// An edge that is not the card's real edge is pushed 60 points outside the item, so that the
// 14-point corners fall beyond the clip and only the straight sides show. A last file after the
// first, at top 100, gets a card from 40 to 100 + 26 + 4 = 130; the outer inset below the last
// card stays outside it.
QRectF DuplicateGroupListView::cardRect(const DuplicateGroupListModel::Item& item, const QRectF& rect)
{
    // Beyond the item's own rectangle the card goes on; the painter clips it to the item.
    const qreal top = isHeader(item) ? rect.top() + topGap(item) : rect.top() - 60;
    const qreal body = isHeader(item) ? headerHeight : rowHeight + rowsPadding;
    const qreal bottom = item.lastInCard ? rect.top() + topGap(item) + body : rect.bottom() + 60;
    return QRectF(rect.left() + outerInset, top, rect.width() - 2 * outerInset, bottom - top);
}

// The item without its gaps and inner margins. A header's 48 points split into 10 + 28 + 10 and a
// row's 26 into 4 + 18 + 4; the space below a row is not counted, so the parts stay centred on the
// row itself.
QRectF DuplicateGroupListView::contentRect(const DuplicateGroupListModel::Item& item, const QRectF& rect)
{
    const qreal top = rect.top() + topGap(item);
    if (isHeader(item))
        return QRectF(rect.left() + outerInset + 13, top + 10, rect.width() - 2 * (outerInset + 13), iconSide);
    return QRectF(rect.left() + outerInset + 14, top + 4, rect.width() - 2 * (outerInset + 14), rowHeight - 8);
}

// Places the parts from both ends: fixed ones from the left and from the right, and the name or
// path takes what remains between them. A part that the kind of item does not have gives an empty
// rectangle. The tag must be the text that is really shown, since its width shortens the name or
// path.
QRectF DuplicateGroupListView::partRect(
    const DuplicateGroupListModel::Item& item, const QRectF& rect, Hit part, const QString& tag)
{
    const QRectF c = contentRect(item, rect);
    const auto square = [&c](qreal x, qreal side) { return QRectF(x, c.center().y() - side / 2, side, side); };
    const QSizeF tagSize = tag.isEmpty() ? QSizeF(0, 0) : Tag::sizeFor(tag);
    if (isHeader(item)) {
        const QRectF chevron(c.left(), c.top(), 14, c.height());
        // 13 is also the size paint() gives this symbol; the two must stay equal for the glyph to
        // fill its box.
        const QRectF box = square(chevron.right() + 10, Symbol::boxSide(13));
        const qreal nameLeft = box.right() + 10 + iconSide + 10;
        const QRectF tagRect(
            c.right() - tagSize.width(), c.center().y() - tagSize.height() / 2, tagSize.width(), tagSize.height());
        switch (part) {
        case Hit::chevron:
            return chevron;
        case Hit::groupCheckbox:
            return box;
        case Hit::nameBlock:
            // In a narrow window the tag can reach the name's left edge; the width then stops at 0
            // instead of turning negative.
            return QRectF(nameLeft, c.top(), std::max<qreal>(0, tagRect.left() - 10 - nameLeft), c.height());
        case Hit::tag:
            return tagRect;
        default:
            return {};
        }
    }
    // The same 14 points for the keeper's lock and for a checkbox, so the paths start at one x in
    // all rows.
    const QRectF box = square(c.left(), 14);
    const qreal revealSide = Symbol::boxSide(10.5);
    const QRectF reveal = square(c.right() - revealSide, revealSide);
    const QRectF size(reveal.left() - 10 - sizeWidth, c.top(), sizeWidth, c.height());
    // The column has one width for all dates, so the dates line up and the path's right limit does
    // not depend on the date.
    const QRectF date(size.left() - 10 - kit::dateTimeColumnWidth(), c.top(), kit::dateTimeColumnWidth(), c.height());
    const qreal pathLeft = box.right() + 10;
    // The path takes what is left; the keeper's tag follows it, before the flexible space.
    const qreal pathRight = date.left() - 6 - (tag.isEmpty() ? 0 : tagSize.width() + 10);
    const QRectF path(pathLeft, c.top(), std::max<qreal>(0, pathRight - pathLeft), c.height());
    switch (part) {
    case Hit::checkbox:
        return box;
    case Hit::path:
        return path;
    case Hit::tag:
        return tag.isEmpty()
            ? QRectF()
            : QRectF(path.right() + 10, c.center().y() - tagSize.height() / 2, tagSize.width(), tagSize.height());
    case Hit::date:
        return date;
    case Hit::size:
        return size;
    case Hit::reveal:
        return reveal;
    default:
        return {};
    }
}

QString DuplicateGroupListView::pathLine(const Path& file)
{
    return tildePath(file, platform::Profile::current().home());
}

// Must return exactly the text paint() uses for the same item, or the hit areas drift away from
// what is drawn.
QString DuplicateGroupListView::tagText(int row) const
{
    const DuplicateGroupListModel::Item& item = m_rows->item(row);
    const DuplicateGroup& g = m_rows->group(row);
    if (isHeader(item))
        return fill(localized("可回收 {0}"), { formatBytes(g.reclaimable()) });
    return m_rows->model()->isKeeper(g, g.files[item.file].url) ? keeperTag() : QString();
}

// Tries the parts of the item's kind in turn and returns the first that contains the point, which
// is in viewport coordinates like visualRect(). A row without a tag has an empty tag rectangle,
// which contains no point.
DuplicateGroupListView::Hit DuplicateGroupListView::hitAt(int row, const QPoint& pos) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return Hit::none;
    const QRectF rect = visualRect(m_rows->index(row));
    const DuplicateGroupListModel::Item& item = m_rows->item(row);
    const QString tag = tagText(row);
    const QList<Hit> parts = isHeader(item)
        ? QList<Hit> { Hit::chevron, Hit::groupCheckbox, Hit::nameBlock, Hit::tag }
        : QList<Hit> { Hit::checkbox, Hit::path, Hit::tag, Hit::date, Hit::size, Hit::reveal };
    // Neighbouring parts are 10 points apart, or 6 between path and date, so the slack of 4 on
    // each side never makes two of them overlap and the order of the list does not matter.
    for (Hit h : parts) {
        QRectF r = partRect(item, rect, h, tag);
        // Small targets get a few points of slack around their glyph.
        if (h == Hit::checkbox || h == Hit::groupCheckbox || h == Hit::reveal || h == Hit::chevron)
            r.adjust(-4, -4, 4, 4);
        if (r.contains(QPointF(pos)))
            return h;
    }
    return Hit::none;
}

// The row must exist. A part the item lacks has an empty rectangle, and the result is then (0, 0).
QPoint DuplicateGroupListView::centreOf(int row, Hit part) const
{
    return partRect(m_rows->item(row), visualRect(m_rows->index(row)), part, tagText(row)).center().toPoint();
}

// The single place where a part turns into an effect, used for the mouse by clickAt() and for row
// actions by performRow(). Parts without an effect, such as path, date, size, tag and none, fall
// through silently.
void DuplicateGroupListView::activate(int row, Hit part)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    DuplicatesModel* model = m_rows->model();
    // Copies: what follows may rebuild the list.
    const DuplicateGroup group = m_rows->group(row);
    if (const DuplicateFile* f = m_rows->file(row)) {
        // Copied like the group, because the pointer leads into the model's list and the signal
        // passes the path on by reference.
        const DuplicateFile file = *f;
        if (part == Hit::checkbox)
            model->toggle(file, group);
        else if (part == Hit::reveal)
            emit revealRequested(file.url);
        return;
    }
    if (part == Hit::chevron || part == Hit::nameBlock)
        emit expandToggled(group.hash);
    else if (part == Hit::groupCheckbox)
        model->toggleGroup(group);
}

// Maps the row action to the part a click would use: toggle to the checkbox, anything else to
// opening or closing the group or revealing the file. The row must exist, since its item is read
// before activate() checks the range.
bool DuplicateGroupListView::performRow(int row, RowAction action)
{
    const bool header = isHeader(m_rows->item(row));
    if (action == RowAction::toggle)
        activate(row, header ? Hit::groupCheckbox : Hit::checkbox);
    else
        activate(row, header ? Hit::chevron : Hit::reveal);
    return true;
}

// The menu belongs to the given parent. The actions run later, when the list may have been
// rebuilt, so they hold copies of the file and group and not the row.
QMenu* DuplicateGroupListView::menuFor(int row, QWidget* parent)
{
    if (row < 0 || row >= m_rows->rowCount())
        return nullptr;
    const DuplicateGroup group = m_rows->group(row);
    auto* menu = new QMenu(parent);
    const DuplicateFile* f = m_rows->file(row);
    if (!f) {
        // The action's context is the menu, which does not follow the model's lifetime, so the
        // pointer is checked when the action runs.
        QPointer<DuplicatesModel> model(m_rows->model());
        menu->addAction(localized("忽略此组"), menu, [model, group] {
            if (model)
                model->ignore(group);
        });
        return menu;
    }
    const DuplicateFile file = *f;
    menu->addAction(localized("快速查看"), menu, [path = file.url] { QuickLookCoordinator::shared().preview(path); });
    menu->addAction(localized("在访达中显示"), this, [this, path = file.url] { emit revealRequested(path); });
    // Not offered for the file that is the keeper already.
    if (!m_rows->model()->isKeeper(group, file.url))
        menu->addAction(localized("设为保留"), this, [this, file, group] { emit keeperRequested(file, group); });
    return menu;
}

void DuplicateGroupListView::clickAt(int row, const QPoint& pos)
{
    activate(row, hitAt(row, pos));
}

// Reports which points react to a click. A checkbox counts only on a copy, because on the keeper
// that place shows the lock; path, tag, date and size do not react at all.
bool DuplicateGroupListView::clickableAt(int row, const QPoint& pos) const
{
    const Hit h = hitAt(row, pos);
    if (h == Hit::checkbox)
        if (const DuplicateFile* f = m_rows->file(row))
            return !m_rows->model()->isKeeper(m_rows->group(row), f->url);
    return h == Hit::chevron || h == Hit::groupCheckbox || h == Hit::nameBlock || h == Hit::reveal;
}

QMenu* DuplicateGroupListView::contextMenuAt(int row)
{
    return menuFor(row, this);
}

} // namespace qv
