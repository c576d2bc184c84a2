#include "largefiles/ui/LargeFileList.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/PaintedList.h"
#include "kit/QuickLookCoordinator.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace qv {

namespace {

constexpr qreal outerInset = 20; // around the column of groups
constexpr qreal groupSpacing = 14;
constexpr qreal headerHeight = 22;
constexpr qreal headerGap = 6; // between a header and its card
constexpr qreal cardPadding = 4; // above the first row and below the last
constexpr qreal rowHeight = 36;
constexpr qreal rowSpacing = 1;
constexpr qreal sizeWidth = 74;

QString groupSymbol(LargeFile::Category c)
{
    switch (c) {
    case LargeFile::Category::video:
        return QStringLiteral("film");
    case LargeFile::Category::image:
        return QStringLiteral("photo");
    case LargeFile::Category::audio:
        return QStringLiteral("music.note");
    case LargeFile::Category::document:
        return QStringLiteral("doc.text");
    case LargeFile::Category::archive:
        return QStringLiteral("archivebox");
    case LargeFile::Category::installer:
        return QStringLiteral("shippingbox");
    case LargeFile::Category::other:
        break;
    }
    return QStringLiteral("doc");
}

qint64 sumOf(const QList<LargeFile>& files)
{
    qint64 s = 0;
    for (const LargeFile& f : files)
        s += f.size;
    return s;
}

class Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(LargeFileListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return LargeFileListView::itemSize(m_view->rows()->item(index.row()), option.rect.width());
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const LargeFileListModel* rows = m_view->rows();
        const LargeFileListModel::Item& item = rows->item(index.row());
        const LargeFilesModel* model = rows->model();
        const QWidget* w = m_view;
        const QRectF rect = option.rect;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);
        const LargeFilesModel::Group& group = rows->group(index.row());
        if (item.header) {
            const QRectF content = LargeFileListView::contentRect(item, rect);
            const bool all = model->allSelected(group.files);
            const QRectF box = LargeFileListView::partRect(item, rect, LargeFileListView::Hit::groupCheckbox, 0);
            Symbol(all ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
                .paint(*p, box, (all ? Theme::success() : Theme::textTertiary()).resolve(w), 12.5);
            qreal x = box.right() + 8;
            const QRectF glyph(x, content.top(), Symbol::boxSide(11), content.height());
            Symbol(groupSymbol(group.category)).paint(*p, glyph, Theme::textSecondary().resolve(w), 11);
            x = glyph.right() + 8;
            const QFont titleFont = kit::systemFont(12, QFont::DemiBold);
            const QString title = LargeFile::title(group.category);
            const qreal tw = QFontMetricsF(titleFont).horizontalAdvance(title) + 1;
            kit::drawElidedText(*p, QRectF(x, content.top(), tw, content.height()), title, titleFont,
                Theme::textSecondary().resolve(w));
            x += tw + 8;
            kit::drawElidedText(*p, QRectF(x, content.top(), content.right() - x, content.height()),
                fill(localized("{0} 项 · {1}"),
                    { QString::number(group.files.size()), formatBytes(sumOf(group.files)) }),
                kit::systemFont(10.5), Theme::textTertiary().resolve(w));
            p->restore();
            return;
        }

        // The group's card, painted piecewise: each row draws the part of the one rounded card that it covers.
        const QRectF card = LargeFileListView::cardRect(item, rect);
        p->save();
        p->setClipRect(rect);
        const QPainterPath shape = kit::roundedRect(card, 12);
        p->fillPath(shape, Theme::subtleFill().resolve(w));
        kit::strokeInside(*p, shape, 1, Theme::hairline().resolve(w));
        p->restore();

        const LargeFile& file = group.files[item.index];
        const bool selected = model->isSelected(file.url);
        const qreal dateW = kit::dateTimeColumnWidth();
        using Hit = LargeFileListView::Hit;
        Symbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
            .paint(*p, LargeFileListView::partRect(item, rect, Hit::checkbox, dateW),
                (selected ? Theme::success() : Theme::textTertiary()).resolve(w), 13);
        const QRectF name = LargeFileListView::partRect(item, rect, Hit::nameColumn, dateW);
        const QRectF icon(name.left() - 10 - 24, name.center().y() - 12, 24, 24);
        AppIcon::paint(*p, icon, file.url, w);
        const QFont nameFont = kit::systemFont(11.5, QFont::Medium);
        const QFont pathFont = kit::systemFont(9.5);
        const qreal nameH = QFontMetricsF(nameFont).height();
        const qreal pathH = QFontMetricsF(pathFont).height();
        const qreal top = name.center().y() - (nameH + 1 + pathH) / 2;
        kit::drawElidedText(*p, QRectF(name.left(), top, name.width(), nameH), displayPath(file.url.filename()),
            nameFont, Theme::textPrimary().resolve(w));
        kit::drawElidedText(*p, QRectF(name.left(), top + nameH + 1, name.width(), pathH),
            LargeFileListView::detailLine(file), pathFont, Theme::textTertiary().resolve(w),
            Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        kit::drawElidedText(*p, LargeFileListView::partRect(item, rect, Hit::date, dateW),
            formatDateTime(file.modified), pathFont, Theme::textTertiary().resolve(w),
            Qt::AlignRight | Qt::AlignVCenter);
        kit::drawElidedText(*p, LargeFileListView::partRect(item, rect, Hit::size, dateW), formatBytes(file.size),
            kit::systemFont(11, QFont::DemiBold, kit::FontDesign::monospaced), Theme::textSecondary().resolve(w),
            Qt::AlignRight | Qt::AlignVCenter);
        Symbol(QStringLiteral("arrow.up.forward.square"))
            .paint(*p, LargeFileListView::partRect(item, rect, Hit::reveal, dateW), Theme::textTertiary().resolve(w),
                10.5);
        p->restore();
    }

private:
    LargeFileListView* m_view;
};

} // namespace

// ---- LargeFileListModel

LargeFileListModel::LargeFileListModel(LargeFilesModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    rebuild();
    connect(model, &LargeFilesModel::visibleChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    connect(model, &LargeFilesModel::selectionChanged, this, [this] {
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
    });
}

void LargeFileListModel::rebuild()
{
    m_items.clear();
    const QList<LargeFilesModel::Group>& groups = m_model->groupedFiles();
    for (int g = 0; g < groups.size(); ++g) {
        const bool first = g == 0;
        const bool last = g == groups.size() - 1;
        m_items.append(Item { true, g, -1, first, last, false, false });
        const int n = int(groups[g].files.size());
        for (int i = 0; i < n; ++i)
            m_items.append(Item { false, g, i, first, last, i == 0, i == n - 1 });
    }
}

int LargeFileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant LargeFileListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& it = m_items[index.row()];
    const LargeFilesModel::Group& g = group(index.row());
    if (role == Qt::DisplayRole) {
        if (it.header)
            return LargeFile::title(g.category);
        return displayPath(g.files[it.index].url.filename());
    }
    if (role == Qt::AccessibleTextRole) {
        if (it.header)
            return kit::rowText({ LargeFile::title(g.category),
                fill(localized("{0} 项 · {1}"), { QString::number(g.files.size()), formatBytes(sumOf(g.files)) }) });
        const LargeFile& f = g.files[it.index];
        return kit::rowText(
            { displayPath(f.url.filename()), formatBytes(f.size), LargeFileListView::folderLine(f.url) });
    }
    if (role == Qt::CheckStateRole) {
        const bool on = it.header ? m_model->allSelected(g.files) : m_model->isSelected(g.files[it.index].url);
        return on ? Qt::Checked : Qt::Unchecked;
    }
    if (role == kit::RowActionRole && !it.header)
        return localized("在访达中显示");
    return {};
}

const LargeFilesModel::Group& LargeFileListModel::group(int row) const
{
    return m_model->groupedFiles()[m_items[row].group];
}

const LargeFile* LargeFileListModel::file(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row].header)
        return nullptr;
    return &group(row).files[m_items[row].index];
}

int LargeFileListModel::rowOf(const Path& path) const
{
    for (int r = 0; r < m_items.size(); ++r)
        if (const LargeFile* f = file(r); f && f->url == path)
            return r;
    return -1;
}

// ---- LargeFileListView

LargeFileListView::LargeFileListView(LargeFileListModel* rows, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOn, parent)
    , m_rows(rows)
{
    setModel(rows);
    setItemDelegate(new Delegate(this));
}

QSize LargeFileListView::itemSize(const LargeFileListModel::Item& item, int width)
{
    qreal h = 0;
    if (item.header) {
        h = (item.firstGroup ? outerInset : groupSpacing) + headerHeight + headerGap;
    } else {
        h = rowHeight + (item.firstRow ? cardPadding : 0) + (item.lastRow ? cardPadding : rowSpacing);
        if (item.lastRow && item.lastGroup)
            h += outerInset;
    }
    return QSize(std::max(width, 1), int(std::ceil(h)));
}

QRectF LargeFileListView::cardRect(const LargeFileListModel::Item& item, const QRectF& rect)
{
    qreal top = item.firstRow ? rect.top() : rect.top() - 40;
    qreal bottom = rect.bottom() + 1;
    if (item.lastRow)
        bottom = rect.top() + (item.firstRow ? cardPadding : 0) + rowHeight + cardPadding;
    else
        bottom += 40;
    return QRectF(rect.left() + outerInset, top, rect.width() - 2 * outerInset, bottom - top);
}

QRectF LargeFileListView::contentRect(const LargeFileListModel::Item& item, const QRectF& rect)
{
    if (item.header) {
        const qreal top = rect.top() + (item.firstGroup ? outerInset : groupSpacing);
        return QRectF(rect.left() + outerInset + 4, top, rect.width() - 2 * (outerInset + 4), headerHeight);
    }
    const qreal top = rect.top() + (item.firstRow ? cardPadding : 0);
    return QRectF(rect.left() + outerInset + 12, top + 5, rect.width() - 2 * (outerInset + 12), rowHeight - 10);
}

QRectF LargeFileListView::partRect(const LargeFileListModel::Item& item, const QRectF& rect, Hit part, qreal dateWidth)
{
    const QRectF c = contentRect(item, rect);
    const auto square = [&c](qreal x, qreal side) { return QRectF(x, c.center().y() - side / 2, side, side); };
    if (item.header)
        return part == Hit::groupCheckbox ? square(c.left(), Symbol::boxSide(12.5)) : QRectF();
    const qreal box = Symbol::boxSide(13);
    const qreal revealSide = Symbol::boxSide(10.5);
    const QRectF reveal = square(c.right() - revealSide, revealSide);
    const QRectF size(reveal.left() - 10 - sizeWidth, c.top(), sizeWidth, c.height());
    const QRectF date(size.left() - 10 - dateWidth, c.top(), dateWidth, c.height());
    const qreal nameLeft = c.left() + box + 10 + 24 + 10;
    const QRectF name(nameLeft, c.top(), std::max<qreal>(0, date.left() - 8 - nameLeft), c.height());
    switch (part) {
    case Hit::checkbox:
        return square(c.left(), box);
    case Hit::nameColumn:
        return name;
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

QString LargeFileListView::folderLine(const Path& file)
{
    return tildePath(file.parent_path(), platform::Profile::current().home());
}

QString LargeFileListView::detailLine(const LargeFile& file)
{
    if (file.otherNames.isEmpty())
        return folderLine(file.url);
    return folderLine(file.url) + QStringLiteral(" · ") + file.otherNamesLine(platform::Profile::current().home());
}

LargeFileListView::Hit LargeFileListView::hitAt(int row, const QPoint& pos) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return Hit::none;
    const QRectF rect = visualRect(m_rows->index(row));
    const LargeFileListModel::Item& item = m_rows->item(row);
    const QPointF p(pos);
    const QList<Hit> parts = item.header
        ? QList<Hit> { Hit::groupCheckbox }
        : QList<Hit> { Hit::checkbox, Hit::nameColumn, Hit::date, Hit::size, Hit::reveal };
    for (Hit h : parts) {
        // Small targets get a few points of slack around their glyph.
        QRectF r = partRect(item, rect, h, kit::dateTimeColumnWidth());
        if (h == Hit::checkbox || h == Hit::groupCheckbox || h == Hit::reveal)
            r.adjust(-4, -4, 4, 4);
        if (r.contains(p))
            return h;
    }
    return Hit::none;
}

QPoint LargeFileListView::centreOf(int row, Hit part) const
{
    const QRectF rect = visualRect(m_rows->index(row));
    return partRect(m_rows->item(row), rect, part, kit::dateTimeColumnWidth()).center().toPoint();
}

void LargeFileListView::activate(int row, Hit part)
{
    LargeFilesModel* model = m_rows->model();
    if (part == Hit::groupCheckbox && m_rows->item(row).header) {
        const QList<LargeFile> files = m_rows->group(row).files;
        model->toggleGroup(files);
        return;
    }
    const LargeFile* f = m_rows->file(row);
    if (!f)
        return;
    const LargeFile file = *f; // the toggle rebuilds nothing, but keep a copy for what follows
    if (part == Hit::checkbox || part == Hit::nameColumn)
        model->toggleSelection(file);
    else if (part == Hit::reveal)
        emit revealRequested(file.url);
}

QMenu* LargeFileListView::rowMenu(int row, QWidget* parent)
{
    const LargeFile* f = m_rows->file(row);
    if (!f)
        return nullptr;
    const Path path = f->url;
    auto* menu = new QMenu(parent);
    menu->addAction(localized("快速查看"), menu, [path] { QuickLookCoordinator::shared().preview(path); });
    menu->addAction(localized("在访达中显示"), this, [this, path] { emit revealRequested(path); });
    return menu;
}

bool LargeFileListView::performRow(int row, RowAction action)
{
    const bool header = m_rows->item(row).header;
    activate(row, action == RowAction::activate ? Hit::reveal : header ? Hit::groupCheckbox : Hit::checkbox);
    return true;
}

void LargeFileListView::clickAt(int row, const QPoint& pos)
{
    activate(row, hitAt(row, pos));
}

bool LargeFileListView::clickableAt(int row, const QPoint& pos) const
{
    const Hit h = hitAt(row, pos);
    return h != Hit::none && h != Hit::date && h != Hit::size;
}

QMenu* LargeFileListView::contextMenuAt(int row)
{
    return rowMenu(row, this);
}

} // namespace qv
