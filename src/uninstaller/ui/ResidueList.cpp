/*
 * Lists removable residue in one of two modes: the leftover files and login items of one
 * application, or orphans grouped by key. On each rebuild ResidueListModel copies the model's
 * lists and flattens them into typed items that point back into those copies by index.
 * ResidueListView paints the items and turns a press into a tick or a request to reveal a path.
 * Ticks are held by UninstallerModel alone: a press changes them there, and the signal that
 * follows repaints the rows. Painting and hit testing take their rectangles from the same
 * function, so what is drawn is also what can be pressed.
 */
#include "uninstaller/ui/ResidueList.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "uninstaller/OrphanScanner.h"
#include "uninstaller/ui/AppList.h"

#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>

namespace qv {

using Kind = ResidueListModel::Kind;

namespace {

// Side margin of each row. It is used in paint and in partRect, which must agree for marks and
// texts to line up.
constexpr qreal padH = 22;

// Adds the range from up to but not including to. Negative sizes count as zero, so 10, -1 and 5
// make 15.
qint64 sumOf(const EntryList& entries, int from, int to)
{
    qint64 s = 0;
    for (int i = from; i < to; ++i)
        s += qMax<qint64>(0, entries[i].size);
    return s;
}

QString mark(bool on)
{
    return on ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
}

} // namespace

// ---- ResidueListModel

ResidueListModel::ResidueListModel(UninstallerModel* model, Mode mode, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
    , m_mode(mode)
{
    // Signals that can add or remove rows lead to a rebuild; those that only alter ticks or tags
    // lead to a repaint, which keeps the scroll position. The loading signals belong to the first
    // kind because the row saying nothing was found depends on them.
    if (mode == Mode::leftovers) {
        for (auto signal : { &UninstallerModel::leftoversChanged, &UninstallerModel::loginItemsChanged,
                 &UninstallerModel::loadingLeftoversChanged, &UninstallerModel::intakePendingChanged })
            connect(model, signal, this, &ResidueListModel::rebuild);
        for (auto signal : { &UninstallerModel::selectedLeftoversChanged, &UninstallerModel::selectedLoginItemsChanged,
                 &UninstallerModel::sharedLeftoverIDsChanged })
            connect(model, signal, this, &ResidueListModel::repaint);
    } else {
        connect(model, &UninstallerModel::orphansChanged, this, &ResidueListModel::rebuild);
        connect(model, &UninstallerModel::selectedOrphansChanged, this, &ResidueListModel::repaint);
    }
    rebuild();
}

int ResidueListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ResidueListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return text(index.row());
    const Kind kind = m_items[index.row()].kind;
    // Only rows that stand for a path offer the reveal action; for other kinds the code falls
    // through to the empty value at the end.
    if (role == Qt::AccessibleDescriptionRole || role == kit::RowActionRole) {
        if (kind == Kind::leftover || kind == Kind::orphan)
            return ResidueListView::revealLabel();
    }
    if (role == Qt::CheckStateRole) {
        const int row = index.row();
        switch (kind) {
        case Kind::leftover:
            // Without checking enabled the answer is an empty value, not Unchecked, so the row
            // does not present itself as something that can be ticked.
            return m_checkable
                ? QVariant(m_model->selectedLeftovers().contains(entry(row).url) ? Qt::Checked : Qt::Unchecked)
                : QVariant();
        case Kind::loginItem:
            return m_checkable
                ? QVariant(m_model->selectedLoginItems().contains(loginItem(row).id()) ? Qt::Checked : Qt::Unchecked)
                : QVariant();
        case Kind::orphan:
            return m_model->selectedOrphans().contains(orphan(row).url) ? Qt::Checked : Qt::Unchecked;
        // A group has no tick of its own; its state is counted from its residues. With two of
        // three ticked it is partially checked.
        case Kind::groupHeader: {
            qsizetype ticked = 0;
            for (const OrphanResidue& r : group(row).residues)
                ticked += m_model->selectedOrphans().contains(r.url) ? 1 : 0;
            return ticked == 0                         ? Qt::Unchecked
                : ticked == group(row).residues.size() ? Qt::Checked
                                                       : Qt::PartiallyChecked;
        }
        default:
            break;
        }
    }
    return {};
}

void ResidueListModel::setCheckable(bool on)
{
    if (on == m_checkable)
        return;
    // No rows come or go, so a repaint is enough: the marks appear or vanish and the texts move
    // sideways.
    m_checkable = on;
    repaint();
}

// User and admin groups are both numbered from 0, so the index means nothing without the admin
// flag. Call it only for group header and orphan rows.
const OrphanGroup& ResidueListModel::group(int row) const
{
    const Item& it = m_items[row];
    return it.admin ? m_adminGroups[it.index] : m_userGroups[it.index];
}

// Drives three things together: the header shows a spinner instead of a count, the view's timer
// runs, and rebuild holds back the row saying nothing was found.
bool ResidueListModel::fileHeaderLoading() const
{
    // The intake's shared test is still out: the trashed application's list is not final yet.
    return m_model->loadingLeftovers() || (m_model->trashed() && !m_model->selectedID() && m_model->intakePending());
}

// Covers the file part alone, which is the first m_fileCount entries of m_leftovers.
QString ResidueListModel::fileHeaderCount() const
{
    return fill(
        localized("{0} 项 · {1}"), { QString::number(m_fileCount), formatBytes(sumOf(m_leftovers, 0, m_fileCount)) });
}

// Counts the startup entries behind the files plus the login items: 8 leftovers of which 5 are
// files, with 2 login items, give 3 + 2 = 5. Login items have no size, so when the entries add up
// to zero bytes only the count is shown.
QString ResidueListModel::startupHeaderCount() const
{
    const int startup = int(m_leftovers.size()) - m_fileCount;
    const QString count = QString::number(startup + m_loginItems.size());
    const qint64 bytes = sumOf(m_leftovers, m_fileCount, int(m_leftovers.size()));
    return bytes > 0 ? fill(localized("{0} 项 · {1}"), { count, formatBytes(bytes) })
                     : fill(localized("{0} 项"), { count });
}

// The plain text of a row for display and accessibility roles; the delegate composes its own
// drawing and does not use it.
QString ResidueListModel::text(int row) const
{
    const Item& it = m_items[row];
    switch (it.kind) {
    case Kind::fileHeader:
        return localized("残留文件") + u' ' + (fileHeaderLoading() ? QStringLiteral("…") : fileHeaderCount());
    case Kind::noLeftovers:
        return localized("没有发现残留文件");
    case Kind::startupHeader:
        return localized("启动项") + u' ' + startupHeaderCount();
    case Kind::leftover:
        return AppRow::homeTilde(displayPath(entry(row).url));
    case Kind::loginItem:
        return loginItem(row).name;
    case Kind::groupHeader:
        return OrphanScanner::lastComponent(group(row).key);
    case Kind::orphan:
        return AppRow::homeTilde(displayPath(orphan(row).url));
    case Kind::adminHeader:
        return localized("需要管理员权限");
    }
    return {};
}

void ResidueListModel::repaint()
{
    // An empty list has no last row to name in the signal.
    if (!m_items.isEmpty())
        emit dataChanged(index(0), index(int(m_items.size()) - 1));
}

// Rebuilds all rows from fresh copies. Items hold only indexes, so the lists and m_items must be
// replaced together, inside the reset.
void ResidueListModel::rebuild()
{
    beginResetModel();
    m_items.clear();
    if (m_mode == Mode::leftovers) {
        const EntryList files = m_model->fileLeftovers();
        // Files come first and startup entries after them, with m_fileCount as the border. Both
        // headers' counts and the loops below depend on this order.
        m_leftovers = files + m_model->startupLeftovers();
        m_fileCount = int(files.size());
        m_loginItems = m_model->loginItems();
        m_items.append({ Kind::fileHeader });
        for (int i = 0; i < m_fileCount; ++i)
            m_items.append({ Kind::leftover, i });
        // Said only once loading is over, as an empty list may still fill up before that.
        if (m_fileCount == 0 && !fileHeaderLoading())
            m_items.append({ Kind::noLeftovers });
        // Two files, one startup entry and one login item give: file header, leftover 0, leftover
        // 1, startup header, leftover 2, login item 0. With neither startup entries nor login
        // items the section is left out altogether.
        if (m_leftovers.size() > m_fileCount || !m_loginItems.isEmpty()) {
            m_items.append({ Kind::startupHeader });
            for (int i = m_fileCount; i < m_leftovers.size(); ++i)
                m_items.append({ Kind::leftover, i });
            for (int i = 0; i < m_loginItems.size(); ++i)
                m_items.append({ Kind::loginItem, i });
        }
    } else {
        m_userGroups = m_model->userOrphanGroups();
        m_adminGroups = m_model->adminOrphanGroups();
        // Each group's header is followed directly by its residues. The header has -1 where its
        // residues carry their place within the group.
        const auto addGroups = [this](const QList<OrphanGroup>& groups, bool admin) {
            for (int g = 0; g < groups.size(); ++g) {
                m_items.append({ Kind::groupHeader, g, -1, admin });
                for (int r = 0; r < groups[g].residues.size(); ++r)
                    m_items.append({ Kind::orphan, g, r, admin });
            }
        };
        addGroups(m_userGroups, false);
        // The admin heading appears only when there are groups to put under it.
        if (!m_adminGroups.isEmpty()) {
            m_items.append({ Kind::adminHeader, -1, -1, true });
            addGroups(m_adminGroups, true);
        }
    }
    // Ends in modelReset, on which the view starts or stops its spinner.
    endResetModel();
}

// ---- ResidueListView

namespace {

// Paints from the list model's typed accessors instead of data roles. The view is its parent and
// so outlives it in use.
class Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(ResidueListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ResidueListModel* rows = m_view->rows();
        const ResidueListModel::Item& it = rows->item(index.row());
        bool two = false;
        if (it.kind == Kind::loginItem) {
            // A login item is taller only if it has a path that is not empty. paint makes the same
            // test, and the two must agree or the second line would not fit.
            const auto& path = rows->loginItem(index.row()).path;
            two = path && !path->isEmpty();
        }
        return QSize(option.rect.width(), ResidueListView::itemHeight(it, two));
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const ResidueListModel* rows = m_view->rows();
        const UninstallerModel* model = rows->model();
        const ResidueListModel::Item& it = rows->item(index.row());
        const QWidget* w = m_view;
        const QRectF rect = option.rect;
        const int row = index.row();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF content = rect.adjusted(padH, 0, -padH, 0);
        const QColor tertiary = Theme::textTertiary().resolve(w);
        const QColor secondary = Theme::textSecondary().resolve(w);
        switch (it.kind) {
        case Kind::fileHeader:
        case Kind::startupHeader: {
            const bool file = it.kind == Kind::fileHeader;
            const QFont title = kit::systemFont(17, QFont::DemiBold);
            const QFont sub = kit::systemFont(12.5);
            const qreal th = QFontMetricsF(title).height();
            const qreal sh = QFontMetricsF(sub).height();
            // The header is laid out from the bottom up, which leaves the spare height above it as
            // a gap to the previous section. With a height of 64 and lines of 20 and 15, the title
            // starts at 54 - 15 - 2 - 20 = 17.
            const qreal bottom = rect.bottom() - 10;
            const qreal top = bottom - th - 2 - sh;
            kit::drawElidedText(*p, QRectF(content.left(), top, content.width() * 0.7, th),
                localized(file ? "残留文件" : "启动项"), title, Theme::textPrimary().resolve(w));
            kit::drawElidedText(*p, QRectF(content.left(), top + th + 2, content.width() * 0.7, sh),
                localized("勾选后与应用一起移除"), sub, tertiary);
            // The count shares the subtitle's line at the right edge; titles are limited to 70% of
            // the width.
            const QRectF countRect(content.left(), bottom - sh, content.width(), sh);
            if (file && rows->fileHeaderLoading()) {
                // The small progress indicator: an arc turning with the view's tick.
                const QRectF ring(countRect.right() - 14, countRect.center().y() - 7, 14, 14);
                QColor faint = tertiary;
                faint.setAlphaF(0.25);
                p->setPen(QPen(faint, 2));
                // Drawn 1 pixel inside the square so that the pen, 2 wide, is not cut off at its
                // edges.
                p->drawEllipse(ring.adjusted(1, 1, -1, -1));
                p->setPen(QPen(Theme::textSecondary().resolve(w), 2, Qt::SolidLine, Qt::RoundCap));
                // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the negated
                // start turns the arc clockwise. The span of 90 degrees is a quarter of the ring.
                p->drawArc(ring.adjusted(1, 1, -1, -1), -m_view->spinnerAngle() * 16, 90 * 16);
            } else {
                kit::drawElidedText(*p, countRect, file ? rows->fileHeaderCount() : rows->startupHeaderCount(),
                    kit::systemFont(11), tertiary, Qt::AlignRight | Qt::AlignVCenter);
            }
            break;
        }
        case Kind::noLeftovers:
            kit::drawElidedText(*p, content, localized("没有发现残留文件"), kit::systemFont(11), tertiary);
            break;
        case Kind::adminHeader: {
            const QColor warn = Theme::warning().resolve(w);
            // Of the row's 34 pixels, 10 above and 4 below stay empty, so the heading sits closer
            // to the groups it introduces.
            const QRectF band = content.adjusted(0, 10, 0, -4);
            const qreal side = Symbol::boxSide(11);
            Symbol(QStringLiteral("lock.shield"))
                .paint(*p, QRectF(band.left(), band.center().y() - side / 2, side, side), warn, 11);
            kit::drawElidedText(*p, band.adjusted(side + 6, 0, 0, 0), localized("需要管理员权限"),
                kit::systemFont(11, QFont::DemiBold), Theme::asText(Theme::warning()).resolve(w));
            break;
        }
        case Kind::groupHeader: {
            const OrphanGroup& g = rows->group(row);
            // Counted afresh at each paint, so a tick on a single residue shows on its group
            // without further bookkeeping.
            int ticked = 0;
            for (const OrphanResidue& r : g.residues)
                ticked += model->selectedOrphans().contains(r.url) ? 1 : 0;
            const bool all = ticked == g.residues.size();
            QString symbol = QStringLiteral("circle");
            QColor c = tertiary;
            if (all) {
                symbol = QStringLiteral("checkmark.circle.fill");
                c = Theme::success().resolve(w);
            } else if (ticked > 0) {
                symbol = QStringLiteral("minus.circle");
                c = Theme::success().resolve(w);
                c.setAlphaF(c.alphaF() * 0.8);
            }
            const QRectF m = ResidueListView::partRect(it, rect, ResidueListView::Hit::mark);
            Symbol(symbol).paint(*p, m, c, 12.5);
            qreal x = m.right() + 8;
            // The size is placed first, at the right edge, and the title, key and count then share
            // the space up to limit.
            const QString size = formatBytes(qMax<qint64>(0, g.totalSize()));
            const QFont sizeFont = kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced);
            const qreal sizeW = QFontMetricsF(sizeFont).horizontalAdvance(size) + 2;
            kit::drawElidedText(*p, QRectF(content.right() - sizeW, rect.top(), sizeW, rect.height()), size, sizeFont,
                secondary, Qt::AlignRight | Qt::AlignVCenter);
            const qreal limit = content.right() - sizeW - 8;
            const QString title = OrphanScanner::lastComponent(g.key);
            const QFont titleFont = kit::systemFont(11.5, QFont::DemiBold);
            // The title has first claim on the width; it is cut only when it alone would run into
            // the size.
            const qreal tw = qMin(QFontMetricsF(titleFont).horizontalAdvance(title) + 1, limit - x);
            kit::drawElidedText(
                *p, QRectF(x, rect.top(), tw, rect.height()), title, titleFont, Theme::textPrimary().resolve(w));
            x += tw + 8;
            const QFont small = kit::systemFont(9.5);
            const QString count = fill(localized("{0} 项"), { QString::number(g.residues.size()) });
            const qreal cw = QFontMetricsF(small).horizontalAdvance(count) + 1;
            // The key is repeated beside the title only if it says more than the title does; a
            // difference in case alone does not count.
            if (title.toLower() != g.key.toLower()) {
                // The key gives way so that the count still fits. With limit at 300, x at 120 and
                // a count 30 wide, it gets at most 300 - 30 - 8 - 120 = 142, and never less than
                // zero.
                const qreal kw
                    = qMax<qreal>(0, qMin(QFontMetricsF(small).horizontalAdvance(g.key) + 1, limit - cw - 8 - x));
                kit::drawElidedText(*p, QRectF(x, rect.top(), kw, rect.height()), g.key, small, tertiary,
                    Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
                x += kw + 8;
            }
            kit::drawElidedText(
                *p, QRectF(x, rect.top(), qMax<qreal>(0, limit - x), rect.height()), count, small, tertiary);
            break;
        }
        case Kind::leftover:
        case Kind::orphan:
        case Kind::loginItem: {
            qreal x = content.left();
            const bool orphan = it.kind == Kind::orphan;
            // Orphans always carry a mark, the other kinds only while checking is enabled. Without
            // one the text starts at the row's left margin.
            if (orphan || rows->checkable()) {
                bool on = false;
                if (orphan)
                    on = model->selectedOrphans().contains(rows->orphan(row).url);
                else if (it.kind == Kind::leftover)
                    on = model->selectedLeftovers().contains(rows->entry(row).url);
                else
                    on = model->selectedLoginItems().contains(rows->loginItem(row).id());
                const QRectF m = ResidueListView::partRect(it, rect, ResidueListView::Hit::mark);
                Symbol(mark(on)).paint(*p, m, (on ? Theme::success() : Theme::textTertiary()).resolve(w), 13);
                x = m.right() + 10;
            }
            if (it.kind == Kind::loginItem) {
                const AppLoginItem& li = rows->loginItem(row);
                const QFont nameFont = kit::systemFont(11);
                const QFont pathFont = kit::systemFont(9.5);
                const bool two = li.path && !li.path->isEmpty();
                const qreal nh = QFontMetricsF(nameFont).height();
                const qreal ph = two ? QFontMetricsF(pathFont).height() : 0;
                // Centres one line, or two lines with a gap of 2 between them.
                const qreal top = rect.center().y() - (nh + (two ? 2 + ph : 0)) / 2;
                kit::drawElidedText(*p, QRectF(x, top, content.right() - x, nh), li.name, nameFont, secondary);
                if (two)
                    kit::drawElidedText(*p, QRectF(x, top + nh + 2, content.right() - x, ph),
                        AppRow::homeTilde(*li.path), pathFont, tertiary, Qt::AlignLeft | Qt::AlignVCenter,
                        Qt::ElideMiddle);
                // Login items have no size, tag or reveal symbol, so the rest does not apply to
                // them.
                break;
            }
            const Path url = orphan ? rows->orphan(row).url : rows->entry(row).url;
            const qint64 bytes = orphan ? rows->orphan(row).size : rows->entry(row).size;
            // Placed from the right: the reveal symbol, then the size, and whatever remains goes
            // to the path and its tag.
            const QRectF reveal = ResidueListView::partRect(it, rect, ResidueListView::Hit::reveal);
            Symbol(QStringLiteral("arrow.up.forward.square")).paint(*p, reveal, tertiary, 10.5);
            const QString size = formatBytes(qMax<qint64>(0, bytes));
            const QFont sizeFont = kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced);
            const qreal sizeW = QFontMetricsF(sizeFont).horizontalAdvance(size) + 2;
            const QRectF sizeRect(reveal.left() - 10 - sizeW, rect.top(), sizeW, rect.height());
            kit::drawElidedText(*p, sizeRect, size, sizeFont, tertiary, Qt::AlignRight | Qt::AlignVCenter);
            // The tag: shared with another application, or how an orphan was recognised.
            QString tag;
            // Only two of the reasons get a tag; an orphan recognised in another way shows none.
            // The tag for sharing is for leftovers alone.
            if (orphan) {
                const auto reason = rows->orphan(row).reason;
                if (reason == OrphanResidue::Reason::nameOnly)
                    tag = localized("按名称推测");
                else if (reason == OrphanResidue::Reason::service)
                    tag = localized("服务残留");
            } else if (model->sharedLeftoverIDs().contains(url)) {
                tag = localized("其他应用共用");
            }
            const QSizeF tagSize = tag.isEmpty() ? QSizeF() : Tag::sizeFor(tag);
            const QFont pathFont = kit::systemFont(11);
            const QString path = AppRow::homeTilde(displayPath(url));
            // Room for the path once the tag is provided for. With the size starting at 400, x at
            // 60 and a tag 50 wide on a leftover, 400 - 10 - 60 - 60 = 270 remain.
            const qreal room = sizeRect.left() - 10 - x - (tag.isEmpty() ? 0 : tagSize.width() + (orphan ? 6 : 10));
            // A short path takes only its own width, so the tag follows right behind it; a long
            // one is cut in the middle and the tag stays whole.
            const qreal pw = qMax<qreal>(0, qMin(QFontMetricsF(pathFont).horizontalAdvance(path) + 1, room));
            kit::drawElidedText(*p, QRectF(x, rect.top(), pw, rect.height()), path, pathFont, secondary,
                Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
            if (!tag.isEmpty()) {
                const QRectF tr(x + pw + (orphan ? 6 : 10), rect.center().y() - tagSize.height() / 2, tagSize.width(),
                    tagSize.height());
                Tag::paint(*p, tr, tag, Theme::warning().resolve(w), Theme::asText(Theme::warning()).resolve(w));
            }
            break;
        }
        }
        p->restore();
    }

private:
    ResidueListView* m_view;
};

} // namespace

ResidueListView::ResidueListView(ResidueListModel* rows, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAsNeeded, parent)
    , m_rows(rows)
{
    setModel(rows);
    setItemDelegate(new Delegate(this));
    // Steps of 30 degrees every 80 milliseconds make a full turn in 12 steps, a little under a
    // second.
    m_spin.setInterval(80);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        // Only the header is redrawn at each step. In leftovers mode rebuild puts it first, so row
        // 0 is the one to test.
        if (m_rows->rowCount() > 0 && m_rows->item(0).kind == Kind::fileHeader)
            update(m_rows->index(0));
    });
    const auto spin = [this] {
        const bool on = m_rows->mode() == ResidueListModel::Mode::leftovers && m_rows->fileHeaderLoading();
        // An active timer is left alone, because starting it again would restart its interval and
        // delay the next step.
        if (on && !m_spin.isActive())
            m_spin.start();
        else if (!on)
            m_spin.stop();
    };
    connect(rows, &QAbstractItemModel::modelReset, this, spin);
    // The list model filled itself before this view was connected, so that first reset was missed
    // and the state has to be read once by hand.
    spin();
}

// The one source of row heights, used by sizeHint. twoLines matters only for login items; paint
// lays out its contents on the assumption of these values.
int ResidueListView::itemHeight(const ResidueListModel::Item& item, bool twoLines)
{
    switch (item.kind) {
    case Kind::fileHeader:
        return 64;
    case Kind::startupHeader:
        return 66;
    case Kind::noLeftovers:
        return 28;
    case Kind::adminHeader:
        return 34;
    case Kind::groupHeader:
        return 30;
    case Kind::orphan:
        return 28;
    case Kind::leftover:
        return 30;
    case Kind::loginItem:
        return twoLines ? 40 : 30;
    }
    return 30;
}

// Gives the place of the mark or the reveal symbol within a row. paint, hitAt and centreOf all
// rely on it, so a change here moves the drawing and the target together.
QRectF ResidueListView::partRect(const ResidueListModel::Item& item, const QRectF& rect, Hit part)
{
    const QRectF content = rect.adjusted(padH, 0, -padH, 0);
    const qreal cy = rect.center().y();
    if (part == Hit::mark) {
        // These symbol sizes repeat the ones paint draws with: 12.5 for a group, 13 for other
        // marks and 10.5 for reveal. Change both places together.
        const qreal side = Symbol::boxSide(item.kind == Kind::groupHeader ? 12.5 : 13);
        // Orphan rows sit their marks to the right of the group's.
        const qreal left = content.left() + (item.kind == Kind::orphan ? 14 : 0);
        return QRectF(left, cy - side / 2, side, side);
    }
    if (part == Hit::reveal) {
        const qreal side = Symbol::boxSide(10.5);
        return QRectF(content.right() - side, cy - side / 2, side, side);
    }
    return {};
}

ResidueListView::Hit ResidueListView::hitAt(int row, const QPoint& pos) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return Hit::none;
    const ResidueListModel::Item& it = m_rows->item(row);
    const QRectF rect = visualRect(m_rows->index(row));
    // Follows the rule paint uses for drawing marks, so a place without a visible mark cannot be
    // ticked.
    const bool markable = it.kind == Kind::groupHeader || it.kind == Kind::orphan
        || ((it.kind == Kind::leftover || it.kind == Kind::loginItem) && m_rows->checkable());
    // The target reaches 4 pixels beyond the symbol on each side, as the symbols are small.
    if (markable && partRect(it, rect, Hit::mark).adjusted(-4, -4, 4, 4).contains(pos))
        return Hit::mark;
    if ((it.kind == Kind::leftover || it.kind == Kind::orphan)
        && partRect(it, rect, Hit::reveal).adjusted(-4, -4, 4, 4).contains(pos))
        return Hit::reveal;
    return Hit::none;
}

// The row is not checked here, so it must exist. A part other than the mark or reveal has an empty
// rectangle and yields the point 0, 0.
QPoint ResidueListView::centreOf(int row, Hit part) const
{
    return partRect(m_rows->item(row), visualRect(m_rows->index(row)), part).center().toPoint();
}

// Common end of mouse presses, keyboard actions and the context menu. It checks the row again,
// since the number may come from a menu opened earlier, and Hit::none does nothing.
void ResidueListView::activate(int row, Hit part)
{
    if (row < 0 || row >= m_rows->rowCount() || part == Hit::none)
        return;
    UninstallerModel* model = m_rows->model();
    const ResidueListModel::Item& it = m_rows->item(row);
    if (part == Hit::reveal) {
        emit revealRequested(it.kind == Kind::orphan ? m_rows->orphan(row).url : m_rows->entry(row).url);
        return;
    }
    switch (it.kind) {
    case Kind::leftover:
        model->toggleLeftover(m_rows->entry(row).url);
        break;
    case Kind::loginItem:
        model->toggleLoginItem(m_rows->loginItem(row));
        break;
    case Kind::orphan:
        model->toggleOrphan(m_rows->orphan(row).url);
        break;
    case Kind::groupHeader: {
        // A fully ticked group unticks; otherwise the rest of it is ticked.
        const OrphanGroup& g = m_rows->group(row);
        // Works on a copy that is set once at the end, so a group of many residues makes one
        // change of the selection instead of one for each.
        PathSet s = model->selectedOrphans();
        // The state is settled before anything is altered. With two of three ticked it is false
        // and the third is added; the next press finds all three and removes them.
        bool all = true;
        for (const OrphanResidue& r : g.residues)
            all = all && s.count(r.url) > 0;
        for (const OrphanResidue& r : g.residues) {
            if (all)
                s.erase(r.url);
            else
                s.insert(r.url);
        }
        model->setSelectedOrphans(std::move(s));
        break;
    }
    // Headings and the row saying nothing was found have nothing to tick.
    default:
        break;
    }
}

bool ResidueListView::performRow(int row, RowAction action)
{
    // A toggle acts like a press on the mark; any other action acts like a press on the reveal
    // symbol.
    activate(row, action == RowAction::toggle ? Hit::mark : Hit::reveal);
    return true;
}

// One text for the tooltip, the menu entry and the accessible action, so they cannot drift apart.
QString ResidueListView::revealLabel()
{
    return localized("在访达中显示");
}

QMenu* ResidueListView::contextMenuAt(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return nullptr;
    const Kind kind = m_rows->item(row).kind;
    if (kind != Kind::leftover && kind != Kind::orphan)
        return nullptr;
    // The menu has no parent, so whoever receives it is responsible for deleting it. The view is
    // the action's context object, so the action is not run once the view is gone.
    auto* menu = new QMenu;
    menu->addAction(revealLabel(), this, [this, row] { activate(row, Hit::reveal); });
    return menu;
}

QString ResidueListView::toolTipAt(int row, const QPoint& pos) const
{
    // Only the reveal symbol has a tooltip; over the rest of the row the empty string means none.
    return hitAt(row, pos) == Hit::reveal ? revealLabel() : QString();
}

void ResidueListView::clickAt(int row, const QPoint& pos)
{
    // A press beside both symbols arrives as Hit::none and is ignored, unlike in the application
    // list, where the whole row reacts.
    activate(row, hitAt(row, pos));
}

bool ResidueListView::clickableAt(int row, const QPoint& pos) const
{
    return hitAt(row, pos) != Hit::none;
}

} // namespace qv
