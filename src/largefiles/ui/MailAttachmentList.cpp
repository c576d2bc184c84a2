/*
 * Shows mail attachments as a painted list, under year headings or as one flat run when a filter
 * is set, and draws the two-line chips with a title, count and size. The list model turns the
 * attachment model's groups or visible files into rows that hold only positions, and rebuilds them
 * on visibleChanged. The delegate, the hit test and the row heights take their geometry from the
 * same static functions of the view, so a click lands on what was painted. Clicks and row actions
 * meet in activate, which toggles the selection in the attachment model or emits revealRequested;
 * the selection change then comes back as a repaint.
 */
#include "largefiles/ui/MailAttachmentList.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/Fonts.h"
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
#include <QStyledItemDelegate>

namespace qv {

namespace {

// These lengths feed both itemSize and contentRect. A length used in only one of them would shift
// the painted box against the row that holds it.
constexpr qreal insetH = 20; // around the column
constexpr qreal insetV = 12;
constexpr qreal childSpacing = 4; // between children
constexpr qreal headerTop = 6;
constexpr qreal headerText = 16;
constexpr qreal rowPadH = 12;
constexpr qreal rowPadV = 6;
constexpr qreal rowContent = 32;
// Fixed rather than measured per row, so the size column and the columns to its left line up down
// the list.
constexpr qreal sizeWidth = 70;

// Keeps no row data of its own: it reads the rows through the view on each call, so a model reset
// leaves nothing stale here.
class Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(MailAttachmentListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    // The height depends on the row's position as well as its kind, because the first and last
    // rows carry the outer margin.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return MailAttachmentListView::itemSize(*m_view->rows(), index.row(), option.rect.width());
    }

    // Draws a heading or a file row inside contentRect, so the margins and the gap below a row
    // stay unpainted. Both branches must end in restore to match the save at the top.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const MailAttachmentListModel& rows = *m_view->rows();
        const int row = index.row();
        const QWidget* w = m_view;
        const QRectF box = MailAttachmentListView::contentRect(rows, row, option.rect);
        // Long names and folders keep both their ends.
        constexpr Qt::TextElideMode mid = Qt::ElideMiddle;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);
        if (rows.item(row).header) {
            const MailAttachmentsModel::YearGroup* g = rows.group(row);
            const QRectF text = box.adjusted(4, headerTop, -4, 0);
            const QFont titleFont = kit::systemFont(10.5, QFont::DemiBold);
            const QString title = MailAttachmentListModel::yearTitle(g->year);
            // The extra unit keeps rounding of the measured width from eliding a title that fits
            // exactly. The detail text starts 6 after this width.
            const qreal tw = QFontMetricsF(titleFont).horizontalAdvance(title) + 1;
            kit::drawElidedText(*p, QRectF(text.left(), text.top(), tw, text.height()), title, titleFont,
                Theme::textSecondary().resolve(w), Qt::AlignLeft | Qt::AlignVCenter, mid);
            const qreal x = text.left() + tw + 6;
            kit::drawElidedText(*p, QRectF(x, text.top(), text.right() - x, text.height()),
                MailAttachmentListModel::groupDetail(*g), kit::systemFont(9.5), Theme::textTertiary().resolve(w),
                Qt::AlignLeft | Qt::AlignVCenter, mid);
            p->restore();
            return;
        }
        const MailAttachment& a = *rows.attachment(row);
        // Selection is looked up by path, not by row, so it does not depend on the row order or on
        // grouping.
        const bool selected = rows.model()->isSelected(a.url);
        if (selected)
            p->fillPath(kit::roundedRect(box, 9), Theme::neutral(0.045).resolve(w));
        using Hit = MailAttachmentListView::Hit;
        Symbol(selected ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
            .paint(*p, MailAttachmentListView::partRect(box, Hit::checkbox),
                (selected ? Theme::success() : Theme::textTertiary()).resolve(w), 13);
        const QRectF name = MailAttachmentListView::partRect(box, Hit::nameBlock);
        // The category glyph sits in the 16 wide slot that partRect leaves left of the name, with
        // 10 on either side. Changing these numbers means changing nameLeft there too.
        const QRectF glyph(name.left() - 10 - 16, name.top(), 16, name.height());
        Symbol(MailAttachmentListView::categorySymbol(a.category))
            .paint(*p, glyph, Theme::textSecondary().resolve(w), 11);
        const QFont nameFont = kit::systemFont(11.5, QFont::Medium);
        const QFont pathFont = kit::systemFont(9.5);
        const qreal nameH = QFontMetricsF(nameFont).height();
        const qreal pathH = QFontMetricsF(pathFont).height();
        // Centres the two lines and the gap of 1 as one block. With line heights of 14 and 12 the
        // block is 27 high, so in the 32 high content area it starts 2.5 from the top.
        const qreal top = name.center().y() - (nameH + 1 + pathH) / 2;
        kit::drawElidedText(*p, QRectF(name.left(), top, name.width(), nameH), MailAttachmentListView::nameLine(a.url),
            nameFont, Theme::textPrimary().resolve(w), Qt::AlignLeft | Qt::AlignVCenter, mid);
        kit::drawElidedText(*p, QRectF(name.left(), top + nameH + 1, name.width(), pathH),
            MailAttachmentListView::folderLine(a.url), pathFont, Theme::textTertiary().resolve(w),
            Qt::AlignLeft | Qt::AlignVCenter, mid);
        kit::drawElidedText(*p, MailAttachmentListView::partRect(box, Hit::date), formatDateTime(a.modified), pathFont,
            Theme::textTertiary().resolve(w), Qt::AlignRight | Qt::AlignVCenter, mid);
        kit::drawElidedText(*p, MailAttachmentListView::partRect(box, Hit::size), formatBytes(a.size),
            kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced), Theme::textSecondary().resolve(w),
            Qt::AlignRight | Qt::AlignVCenter, mid);
        Symbol(QStringLiteral("arrow.up.forward.square"))
            .paint(*p, MailAttachmentListView::partRect(box, Hit::reveal), Theme::textTertiary().resolve(w), 10.5);
        p->restore();
    }

private:
    // Also the delegate's QObject parent, which deletes the delegate, so the pointer stays good
    // for the delegate's life.
    MailAttachmentListView* m_view;
};

} // namespace

// ---- MailAttachmentListModel

MailAttachmentListModel::MailAttachmentListModel(MailAttachmentsModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    rebuild();
    // The rebuild must sit between the begin and end calls, since the row count and the meaning of
    // every row may change at once.
    connect(model, &MailAttachmentsModel::visibleChanged, this, [this] {
        beginResetModel();
        rebuild();
        endResetModel();
    });
    // Row positions stay the same here, so a data change over the whole list is enough and avoids
    // a reset. An empty list has no last row to name, hence the check.
    connect(model, &MailAttachmentsModel::selectionChanged, this, [this] {
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
    });
}

// Items store positions, not attachments, so they hold only as long as the model's lists keep
// their shape. With a filter, group is -1 and index points into visibleFiles. Without one, a
// heading has index -1 and its files index into their own group: groups of 2 and 1 files give five
// rows, heading, 0, 1, heading, 0.
void MailAttachmentListModel::rebuild()
{
    m_items.clear();
    if (m_model->filter()) {
        const int n = int(m_model->visibleFiles().size());
        m_items.reserve(n);
        for (int i = 0; i < n; ++i)
            m_items.append(Item { false, -1, i });
        return;
    }
    const QList<MailAttachmentsModel::YearGroup>& groups = m_model->yearGroups();
    for (int g = 0; g < groups.size(); ++g) {
        m_items.append(Item { true, g, -1 });
        const int n = int(groups[g].files.size());
        for (int i = 0; i < n; ++i)
            m_items.append(Item { false, g, i });
    }
}

// A flat list: a valid parent has no children, as Qt expects of list models.
int MailAttachmentListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MailAttachmentListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const bool header = m_items[index.row()].header;
    if (role == Qt::DisplayRole) {
        if (header)
            return yearTitle(group(index.row())->year);
        return MailAttachmentListView::nameLine(attachment(index.row())->url);
    }
    // The spoken text of a file row adds the size and folder, which the display role leaves out.
    if (role == Qt::AccessibleTextRole) {
        if (header)
            return yearTitle(group(index.row())->year);
        const MailAttachment* a = attachment(index.row());
        return kit::rowText({ MailAttachmentListView::nameLine(a->url), formatBytes(a->size),
            MailAttachmentListView::folderLine(a->url) });
    }
    // Headings have neither a check state nor an action. Leaving here also means attachment cannot
    // return null for the roles below.
    if (header)
        return {};
    if (role == Qt::CheckStateRole)
        return m_model->isSelected(attachment(index.row())->url) ? Qt::Checked : Qt::Unchecked;
    if (role == kit::RowActionRole)
        return localized("在访达中显示");
    return {};
}

// Null for a row out of range and for every row of the filtered list. A file row under a heading
// also gets its group, not just the heading itself.
const MailAttachmentsModel::YearGroup* MailAttachmentListModel::group(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row].group < 0)
        return nullptr;
    return &m_model->yearGroups()[m_items[row].group];
}

// Null for headings and rows out of range, so callers can use it as the test for a file row. The
// pointer goes into the attachment model's own lists; copy what you need before calling anything
// that may change them.
const MailAttachment* MailAttachmentListModel::attachment(int row) const
{
    if (row < 0 || row >= m_items.size() || m_items[row].header)
        return nullptr;
    const Item& it = m_items[row];
    if (it.group < 0)
        return &m_model->visibleFiles()[it.index];
    return &m_model->yearGroups()[it.group].files[it.index];
}

// A linear search that passes over headings, whose attachment is null. Gives the first match, or
// -1 if the path has no row.
int MailAttachmentListModel::rowOf(const Path& path) const
{
    for (int r = 0; r < m_items.size(); ++r)
        if (const MailAttachment* a = attachment(r); a && a->url == path)
            return r;
    return -1;
}

QString MailAttachmentListModel::yearTitle(int year)
{
    // Year 0 stands for attachments without a known date.
    return year == 0 ? localized("未知日期") : fill(localized("{0} 年"), { QString::number(year) });
}

QString MailAttachmentListModel::groupDetail(const MailAttachmentsModel::YearGroup& group)
{
    return fill(localized("{0} 项 · {1}"), { QString::number(group.files.size()), formatBytes(group.size) });
}

// ---- MailAttachmentListView

MailAttachmentListView::MailAttachmentListView(MailAttachmentListModel* rows, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOn, parent)
    , m_rows(rows)
{
    setModel(rows);
    setItemDelegate(new Delegate(this));
}

// The last row ends in the outer margin instead of the gap between rows. A file row is 6 + 32 + 6
// = 44 high, so it takes 48 in the middle of the list, 60 as the first of several and 68 when it
// is the only row.
QSize MailAttachmentListView::itemSize(const MailAttachmentListModel& rows, int row, int width)
{
    const bool header = rows.item(row).header;
    qreal h = header ? headerTop + headerText : rowPadV + rowContent + rowPadV;
    h += row == 0 ? insetV : 0;
    h += row == rows.rowCount() - 1 ? insetV : childSpacing;
    return QSize(std::max(width, 1), int(std::ceil(h)));
}

// The painted box within a row, without the outer margins or the gap below. Only the first row is
// pushed down, matching the extra height itemSize gives it. The width stops at zero in a view
// narrower than the two side margins.
QRectF MailAttachmentListView::contentRect(const MailAttachmentListModel& rows, int row, const QRectF& rect)
{
    const bool header = rows.item(row).header;
    const qreal top = rect.top() + (row == 0 ? insetV : 0);
    const qreal h = header ? headerTop + headerText : rowPadV + rowContent + rowPadV;
    return QRectF(rect.left() + insetH, top, std::max<qreal>(0, rect.width() - 2 * insetH), h);
}

// Places the fixed columns from the right edge inwards and gives the name what is left. For a box
// from 20 to 580 the content runs from 32 to 568; with a reveal glyph 14 wide, that glyph starts
// at 554 and the size column spans 474 to 544. Hit::none gives an empty rectangle.
QRectF MailAttachmentListView::partRect(const QRectF& box, Hit part)
{
    const QRectF c = box.adjusted(rowPadH, rowPadV, -rowPadH, -rowPadV);
    const auto square = [&c](qreal x, qreal side) { return QRectF(x, c.center().y() - side / 2, side, side); };
    const qreal check = Symbol::boxSide(13);
    const qreal revealSide = Symbol::boxSide(10.5);
    const QRectF reveal = square(c.right() - revealSide, revealSide);
    const QRectF size(reveal.left() - 10 - sizeWidth, c.top(), sizeWidth, c.height());
    const QRectF date(size.left() - 10 - kit::dateTimeColumnWidth(), c.top(), kit::dateTimeColumnWidth(), c.height());
    // Checkbox, gap of 10, category glyph of 16, gap of 10.
    const qreal nameLeft = c.left() + check + 10 + 16 + 10;
    const QRectF name(nameLeft, c.top(), std::max<qreal>(0, date.left() - 8 - nameLeft), c.height());
    switch (part) {
    case Hit::checkbox:
        return square(c.left(), check);
    case Hit::nameBlock:
        return name;
    case Hit::date:
        return date;
    case Hit::size:
        return size;
    case Hit::reveal:
        return reveal;
    case Hit::none:
        break;
    }
    return {};
}

QString MailAttachmentListView::folderLine(const Path& file)
{
    return tildePath(file.parent_path(), platform::Profile::current().home());
}

// For display only: bytes that are not valid UTF-8 are replaced in the result, so identify a file
// by its path, never by this text.
QString MailAttachmentListView::nameLine(const Path& file)
{
    return QString::fromUtf8(file.filename().native());
}

QString MailAttachmentListView::categorySymbol(MailAttachment::Category category)
{
    switch (category) {
    case MailAttachment::Category::image:
        return QStringLiteral("photo");
    case MailAttachment::Category::document:
        return QStringLiteral("doc.text");
    case MailAttachment::Category::archive:
        return QStringLiteral("archivebox");
    // Falls out to the paperclip below. Without a default label, compilers can warn when a new
    // category is not handled here.
    case MailAttachment::Category::other:
        break;
    }
    return QStringLiteral("paperclip");
}

// Headings, the gaps between rows and the category glyph give Hit::none. The box is computed from
// the row's current visual rectangle, so scrolling is already accounted for.
MailAttachmentListView::Hit MailAttachmentListView::hitAt(int row, const QPoint& pos) const
{
    if (row < 0 || row >= m_rows->rowCount() || m_rows->item(row).header)
        return Hit::none;
    const QRectF box = contentRect(*m_rows, row, visualRect(m_rows->index(row)));
    const QPointF p(pos);
    for (Hit h : { Hit::checkbox, Hit::nameBlock, Hit::date, Hit::size, Hit::reveal }) {
        QRectF r = partRect(box, h);
        // Small targets get a few points of slack around their glyph.
        if (h == Hit::checkbox || h == Hit::reveal)
            r.adjust(-4, -4, 4, 4);
        if (r.contains(p))
            return h;
    }
    return Hit::none;
}

// The reverse of hitAt, in the same coordinates as visualRect. The row must exist, as it is not
// checked here.
QPoint MailAttachmentListView::centreOf(int row, Hit part) const
{
    const QRectF box = contentRect(*m_rows, row, visualRect(m_rows->index(row)));
    return partRect(box, part).center().toPoint();
}

// The single place where a part becomes an action. Headings, the date, the size and Hit::none do
// nothing.
void MailAttachmentListView::activate(int row, Hit part)
{
    const MailAttachment* a = m_rows->attachment(row);
    if (!a)
        return;
    // Copied because the attachment lives in the model's lists, and the calls below hand control
    // to other code that may change them.
    const Path path = a->url;
    if (part == Hit::checkbox || part == Hit::nameBlock)
        m_rows->model()->toggle(path);
    else if (part == Hit::reveal)
        emit revealRequested(path);
}

// Null for a heading. The actions capture the path by value because they run after this returns,
// when the row may have moved or gone. The menu belongs to the given parent.
QMenu* MailAttachmentListView::rowMenu(int row, QWidget* parent)
{
    const MailAttachment* a = m_rows->attachment(row);
    if (!a)
        return nullptr;
    const Path path = a->url;
    auto* menu = new QMenu(parent);
    menu->addAction(localized("快速查看"), menu, [path] { QuickLookCoordinator::shared().preview(path); });
    menu->addAction(localized("在访达中显示"), this, [this, path] { emit revealRequested(path); });
    return menu;
}

// Activating a row reveals the file; the other action toggles its selection. Both go through
// activate, so the keyboard and the mouse share one behaviour.
bool MailAttachmentListView::performRow(int row, RowAction action)
{
    activate(row, action == RowAction::activate ? Hit::reveal : Hit::checkbox);
    return true;
}

void MailAttachmentListView::clickAt(int row, const QPoint& pos)
{
    activate(row, hitAt(row, pos));
}

// Must agree with activate: the date and size are plain text that does nothing when clicked.
bool MailAttachmentListView::clickableAt(int row, const QPoint& pos) const
{
    const Hit h = hitAt(row, pos);
    return h != Hit::none && h != Hit::date && h != Hit::size;
}

QMenu* MailAttachmentListView::contextMenuAt(int row)
{
    return rowMenu(row, this);
}

// ---- MailCategoryChip

MailCategoryChip::MailCategoryChip(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is never made checkable, so its checked state is reported by hand, here at first
    // and in setActive on each change.
    kit::setAccessibleRole(this, QAccessible::RadioButton);
    kit::setAccessibleChecked(this, false);
}

// Returns early when both lines are unchanged, sparing a layout pass. The size hint is measured
// from these lines, so new text needs updateGeometry as well as a repaint.
void MailCategoryChip::setContent(const QString& title, qint64 count, qint64 size)
{
    const QString line = title + QStringLiteral(" · ") + formatCount(count);
    const QString bytes = formatBytes(size);
    if (line == m_titleLine && bytes == m_sizeLine)
        return;
    m_titleLine = line;
    m_sizeLine = bytes;
    setText(line);
    setAccessibleName(line + QLatin1Char(' ') + bytes);
    updateGeometry();
    update();
}

// Only colours depend on this state, so a repaint is enough and the chip keeps its size.
void MailCategoryChip::setActive(bool on)
{
    if (on == m_active)
        return;
    m_active = on;
    kit::setAccessibleChecked(this, on);
    update();
}

QSize MailCategoryChip::sizeHint() const
{
    const QFontMetricsF title(kit::systemFont(10.5, QFont::Medium));
    const QFontMetricsF size(kit::systemFont(11.5, QFont::DemiBold, kit::FontDesign::monospaced));
    const qreal w = std::max(title.horizontalAdvance(m_titleLine), size.horizontalAdvance(m_sizeLine));
    // Has to match paintEvent: 24 is the side margins of 12 twice, 14 the top and bottom margins
    // of 7 twice, and 2 the gap between the lines. The extra 1 leaves room for rounding.
    return QSize(qCeil(w + 24 + 1), qCeil(title.height() + 2 + size.height() + 14));
}

void MailCategoryChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = kit::roundedRect(r, 10);
    if (m_active) {
        p.fillPath(shape, Theme::brandGradient().diagonal(r, Theme::appearanceOf(this)));
    } else {
        p.fillPath(shape, Theme::neutral(0.05).resolve(this));
        kit::strokeInside(p, shape, 1, Theme::neutral(0.1).resolve(this));
    }
    const QFont titleFont = kit::systemFont(10.5, QFont::Medium);
    const QFont sizeFont = kit::systemFont(11.5, QFont::DemiBold, kit::FontDesign::monospaced);
    const qreal titleH = QFontMetricsF(titleFont).height();
    const qreal sizeH = QFontMetricsF(sizeFont).height();
    // The text rectangles below run one unit past this area, so that a line measured a fraction
    // too narrow is not clipped.
    const QRectF inner = r.adjusted(12, 7, -12, -7);
    p.setFont(titleFont);
    p.setPen(m_active ? QColor(Qt::white) : Theme::textSecondary().resolve(this));
    p.drawText(
        QRectF(inner.left(), inner.top(), inner.width() + 1, titleH), Qt::AlignLeft | Qt::AlignVCenter, m_titleLine);
    p.setFont(sizeFont);
    p.setPen(m_active ? QColor(Qt::white) : Theme::textPrimary().resolve(this));
    p.drawText(QRectF(inner.left(), inner.top() + titleH + 2, inner.width() + 1, sizeH),
        Qt::AlignLeft | Qt::AlignVCenter, m_sizeLine);
}

} // namespace qv
