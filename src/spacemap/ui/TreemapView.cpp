/*
 * Shows folder entries as a treemap and turns mouse, keyboard and tooltip events into signals and
 * a current tile. setNodes() stores the entries and marks two caches stale: rects() lays the areas
 * out again when the nodes or the widget size changed, and tiles() builds paint data with
 * selection and labels from them. Painting, hit testing and arrow keys all start from rects(), so
 * they agree on the geometry. Nodes, rectangles, tiles and accessible ids share one index, which
 * is why setNodes() resets them together. The widget does not change the selection itself; it
 * emits clicks and is told the result through setSelection().
 */
#include "spacemap/ui/TreemapView.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Theme.h"
#include "spacemap/SpaceModel.h"
#include "spacemap/Treemap.h"
#include "spacemap/ui/TreemapAccess.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <array>
#include <vector>

namespace qv {

// Shares are fractions of the composition's own sum, not of node->size: entries of 300 and 100
// give 0.75 and 0.25. When the sum is zero, the node's own category takes the whole tile, which
// also avoids dividing by zero. Without a node the list is empty.
QList<QPair<SpaceCategory, double>> BlockView::segments() const
{
    QList<QPair<SpaceCategory, double>> out;
    if (!node)
        return out;
    const QList<QPair<SpaceCategory, qint64>> entries = node->composition.orderedEntries();
    qint64 sum = 0;
    for (const auto& e : entries)
        sum += e.second;
    if (sum > 0) {
        for (const auto& e : entries)
            out.append({ e.first, double(e.second) / double(sum) });
    } else {
        out.append({ node->category, 1.0 });
    }
    return out;
}

QList<qreal> BlockView::bandHeights() const
{
    QList<qreal> out;
    for (const auto& s : segments())
        out.append(std::max(tileSize.height() * s.second, 1.0));
    return out;
}

TreemapView::TreemapView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMouseTracking(false);
    setFocusPolicy(Qt::StrongFocus);
    kit::trackKeyboardFocus();
    TreemapAccess::install();
}

TreemapView::~TreemapView()
{
    forgetAccessibleTiles();
}

void TreemapView::setNodes(const QList<DirNode>& nodes)
{
    // Existing tile interfaces refer to the old nodes by index, so they go before the list is
    // replaced. m_selected is kept: it holds ids, and tiles() matches it against the new nodes.
    forgetAccessibleTiles();
    m_nodes = nodes;
    m_rectsValid = false;
    m_current = -1;
    m_tilesValid = false;
    update();
}

void TreemapView::forgetAccessibleTiles()
{
    // Ids of 0 belong to tiles nobody has asked for, which have no interface to delete.
    for (const QAccessible::Id id : std::as_const(m_accessibleIds))
        if (id)
            QAccessible::deleteAccessibleInterface(id);
    m_accessibleIds.clear();
}

qint64 TreemapView::totalSize() const
{
    qint64 sum = 0;
    for (const DirNode& n : m_nodes)
        sum += n.size;
    return sum;
}

void TreemapView::setCurrentTile(int index)
{
    // -1 is allowed and clears the current tile. An unchanged index stops here, so it causes
    // neither a repaint nor a second announcement.
    if (index < -1 || index >= m_nodes.size() || index == m_current)
        return;
    m_current = index;
    update();
    if (index >= 0 && hasFocus() && kit::accessibleEventsWanted()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        // The event names the map plus a child index, which the reader resolves through
        // TreemapAccessible::child(); both must count tiles the same way.
        event.setChild(index);
        kit::sendAccessibleEvent(event);
    }
}

void TreemapView::keyPressEvent(QKeyEvent* e)
{
    // Combinations with these modifiers are left to shortcuts and parent widgets. Shift is not in
    // the list, so Shift with an arrow moves as the plain arrow does.
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return QWidget::keyPressEvent(e);
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        setCurrentTile(TreemapAccess::neighbour(rects(), m_current, e->key()));
        return;
    case Qt::Key_Space:
        // The key is consumed even when there is no current tile, so it does not reach the parent.
        if (m_current >= 0)
            emit tileClicked(m_current);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (m_current >= 0 && m_nodes.at(m_current).isDirectory) {
            emit tileDoubleClicked(m_current);
            return;
        }
        // Return on a file, or without a current tile, goes on to QWidget, which ignores the event
        // so that the parent can use it.
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(e);
}

void TreemapView::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // A current tile left from an earlier focus is kept. Otherwise the first drawn tile is chosen;
    // the key passed is arbitrary, since neighbour() ignores it when starting from -1. If nothing
    // is drawn, -1 comes back and nothing changes.
    if (m_current < 0)
        setCurrentTile(TreemapAccess::neighbour(rects(), -1, Qt::Key_Right));
    update();
}

void TreemapView::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    update();
}

void TreemapView::setSelection(const std::unordered_set<std::string>& ids)
{
    if (ids == m_selected)
        return;
    m_selected = ids;
    // Updates the flags in place instead of marking the tiles stale, because a rebuild would throw
    // away the cached labels. Stale tiles need nothing here: tiles() reads m_selected when it
    // builds them.
    if (m_tilesValid) {
        for (int i = 0; i < m_tiles.size(); ++i)
            m_tiles[i].selected = m_selected.contains(m_nodes.at(i).id());
    }
    update();
}

// Margins are 16 left and right, 8 above and 16 below: a 400x300 view gives an area of 368x276 at
// (16, 8). The minimum of 10 keeps the area positive in a very small widget.
QRectF TreemapView::layoutArea(const QSizeF& viewSize)
{
    return QRectF(16, 8, std::max(viewSize.width() - 32, 10.0), std::max(viewSize.height() - 24, 10.0));
}

const QList<QRectF>& TreemapView::rects() const
{
    // Comparing the size here replaces a resize handler: the first use after a resize lays the
    // tiles out again. Tiles are marked stale as well, since they hold rectangles and labels cut
    // to the old widths.
    if (!m_rectsValid || m_rectsFor != size()) {
        QList<double> values;
        values.reserve(m_nodes.size());
        for (const DirNode& n : m_nodes)
            values.append(double(n.size));
        m_rects = Treemap::layout(values, layoutArea(QSizeF(size())));
        m_rectsFor = size();
        m_rectsValid = true;
        m_tilesValid = false;
    }
    return m_rects;
}

const QList<TreemapView::Tile>& TreemapView::tiles() const
{
    // Has to run before m_tilesValid is tested, because rects() may clear that flag.
    const QList<QRectF>& all = rects();
    if (!m_tilesValid) {
        m_tiles.clear();
        m_tiles.reserve(all.size());
        for (int i = 0; i < all.size(); ++i) {
            Tile t;
            t.rect = tileRect(i);
            t.selected = !m_selected.empty() && m_selected.contains(m_nodes.at(i).id());
            m_tiles.append(std::move(t));
        }
        m_tilesValid = true;
    }
    return m_tiles;
}

// Takes one pixel off each side, which leaves a two-pixel gap between adjoining tiles. Areas up to
// 2 wide or high shrink to zero, not below. An index out of range yields an empty rectangle.
QRectF TreemapView::tileRect(int i) const
{
    const QRectF r = rects().value(i);
    return QRectF(r.x() + 1, r.y() + 1, std::max(r.width() - 2, 0.0), std::max(r.height() - 2, 0.0));
}

BlockView TreemapView::block(int i) const
{
    const DirNode& n = m_nodes.at(i);
    // The view points into m_nodes, so it must not be kept across setNodes().
    return BlockView { &n, SpaceCategories::color(n.category), m_selected.contains(n.id()), tileRect(i).size() };
}

// Tests the inset rectangles, so a click in the gap between two tiles hits neither and counts as
// background.
int TreemapView::nodeAt(const QPointF& point) const
{
    const QList<QRectF>& all = rects();
    for (int i = 0; i < all.size(); ++i) {
        const QRectF t = tileRect(i);
        if (t.width() > 0 && t.height() > 0 && t.contains(point))
            return i;
    }
    return -1;
}

QString TreemapView::toolTipFor(const DirNode& node)
{
    return fill(localized("{0}\n{1} · {2}"),
        { SpaceModel::displayName(node.url), formatBytes(node.size), SpaceCategories::title(node.category) });
}

// The two label fonts of each tile style, made once per frame.
struct TreemapView::Fonts {
    QFont name[2]; // regular, compact
    QFont size[2];
    qreal nameHeight[2] = { 0, 0 };
    qreal sizeHeight[2] = { 0, 0 };

    Fonts()
    {
        for (int compact = 0; compact < 2; ++compact) {
            name[compact] = kit::systemFont(compact ? 8.5 : 11, QFont::DemiBold);
            size[compact] = kit::systemFont(compact ? 7.5 : 9.5, QFont::DemiBold, kit::FontDesign::monospaced);
            nameHeight[compact] = QFontMetricsF(name[compact]).height();
            sizeHeight[compact] = QFontMetricsF(size[compact]).height();
        }
    }
};

namespace {

// Tiny tiles are plain rectangles: corners and gradients would not show.
bool isTiny(const QRectF& r)
{
    // One short side is enough: a tile 7 wide and 200 high is tiny.
    return r.width() < 8 || r.height() < 8;
}

} // namespace

void TreemapView::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    const QRectF dirty = QRectF(e->rect());
    const QList<Tile>& all = tiles();
    const Appearance appearance = Theme::appearanceOf(this);
    std::array<QColor, spaceCategoryCount> fills;
    // With category 2, the plain edge is at 4 and the selected one at 5.
    std::array<QColor, spaceCategoryCount * 2> edgeColors; // [category * 2 + selected]
    for (int c = 0; c < spaceCategoryCount; ++c) {
        const QColor base = SpaceCategories::color(SpaceCategory(c));
        fills[c] = base;
        fills[c].setAlphaF(0.3);
        edgeColors[c * 2] = base;
        edgeColors[c * 2].setAlphaF(0.4);
        edgeColors[c * 2 + 1] = base;
        edgeColors[c * 2 + 1].setAlphaF(1.0);
    }
    // Tiny tiles are filled on whole pixels, their edge as four one-pixel strips over the fill: a stroked
    // outline costs a blend per pixel, a strip one per row. Tiles never overlap, so the order does not matter.
    std::vector<int> large;
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < all.size(); ++i) {
        const QRectF& t = all[i].rect;
        if (t.width() < 1 || t.height() < 1 || !dirty.intersects(t))
            continue;
        if (!isTiny(t)) {
            large.push_back(i);
            continue;
        }
        // The category indexes both colour arrays, so a value outside the enum's range is held to
        // the nearest valid one.
        const int c = std::clamp(int(m_nodes.at(i).category), 0, spaceCategoryCount - 1);
        const int x = qRound(t.left()), y = qRound(t.top());
        // Rounds the far edges and subtracts, instead of rounding the width: 10.4 to 15.6 becomes
        // 10 to 16, a width of 6.
        const int w = qRound(t.right()) - x, h = qRound(t.bottom()) - y;
        if (w < 1 || h < 1)
            continue;
        p.fillRect(QRect(x, y, w, h), fills[c]);
        const QColor& edge = edgeColors[c * 2 + (all[i].selected ? 1 : 0)];
        p.fillRect(QRect(x, y, w, 1), edge);
        if (h > 1)
            p.fillRect(QRect(x, y + h - 1, w, 1), edge);
        // The side strips leave out the top and bottom rows. The edge colour is translucent when
        // not selected, so a corner painted twice would come out darker. A 5x4 tile gets two
        // strips of 5 and two of 2, which is 14 pixels, each painted once.
        if (h > 2) {
            p.fillRect(QRect(x, y + 1, 1, h - 2), edge);
            if (w > 1)
                p.fillRect(QRect(x + w - 1, y + 1, 1, h - 2), edge);
        }
    }
    if (!large.empty()) {
        const QColor text = Theme::textPrimary().resolve(appearance);
        const Fonts fonts;
        for (int i : large)
            paintTile(p, i, text, fonts);
    }
    // Painted last so that no tile covers the ring.
    if (m_current >= 0 && m_current < all.size())
        kit::paintFocusRing(p, this, kit::roundedRect(tileRect(m_current), 5));
}

void TreemapView::paintTile(QPainter& p, int i, const QColor& text, const Fonts& fonts) const
{
    const BlockView b = block(i);
    // Writes to the tile cache from a const method, so tiles() must have run in this frame, as
    // paintEvent() does first.
    Tile& tile = m_tiles[i];
    const QRectF r = tile.rect;
    const QList<QPair<SpaceCategory, double>> segs = b.segments();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QPainterPath shape = kit::roundedRect(r, 5);
    p.save();
    p.setClipPath(shape, Qt::IntersectClip);
    if (segs.size() > 1) {
        qreal y = r.top();
        const QList<qreal> heights = b.bandHeights();
        // Stops at the bottom edge, since the one-pixel minimum in bandHeights() can push later
        // bands past it.
        for (int s = 0; s < segs.size() && y < r.bottom(); ++s) {
            QColor c = SpaceCategories::color(segs[s].first);
            c.setAlphaF(0.34);
            p.fillRect(QRectF(r.left(), y, r.width(), heights[s]), c);
            y += heights[s];
        }
    } else {
        QColor top = b.color;
        top.setAlphaF(0.32);
        QColor bottom = b.color;
        bottom.setAlphaF(0.16);
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, top);
        g.setColorAt(1, bottom);
        p.fillRect(r, g);
    }
    QColor edge = b.color;
    if (!b.isSelected)
        edge.setAlphaF(0.4);
    kit::strokeInside(p, shape, b.isSelected ? 2 : 1, edge);
    if (b.showName()) {
        const int compact = b.compact() ? 1 : 0;
        const QMarginsF m = compact ? QMarginsF(3, 2, 3, 2) : QMarginsF(7, 5, 7, 5);
        const QRectF inner = r.marginsRemoved(m);
        // Measuring and eliding text is slow, so the strings are made at the first paint and
        // reused until tiles() rebuilds the entry. What they depend on, the name, size and width,
        // changes only along with such a rebuild.
        if (!tile.labelled) {
            tile.name = QFontMetricsF(fonts.name[compact])
                            .elidedText(SpaceModel::displayName(b.node->url), Qt::ElideMiddle, inner.width());
            tile.size = formatBytes(b.node->size);
            tile.labelled = true;
        }
        p.setFont(fonts.name[compact]);
        p.setPen(text);
        p.drawText(QRectF(inner.left(), inner.top(), inner.width(), fonts.nameHeight[compact]),
            Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, tile.name);
        if (b.showSize()) {
            QColor sizeColor = text;
            // Scales the text's own alpha instead of replacing it, so a theme colour that is
            // already translucent stays fainter than the name.
            sizeColor.setAlphaF(sizeColor.alphaF() * 0.6);
            p.setFont(fonts.size[compact]);
            p.setPen(sizeColor);
            const qreal top = inner.top() + fonts.nameHeight[compact] + (compact ? 0 : 2);
            p.drawText(QRectF(inner.left(), top, inner.width(), fonts.sizeHeight[compact]),
                Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, tile.size);
        }
    }
    p.restore();
}

void TreemapView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    const int i = nodeAt(e->position());
    if (i >= 0) {
        // Set before the signal, so that a slot already finds the clicked tile current and arrow
        // keys continue from there.
        setCurrentTile(i);
        emit tileClicked(i);
    } else
        emit backgroundClicked();
}

void TreemapView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseDoubleClickEvent(e);
    // Qt delivers an ordinary press first, so tileClicked has already gone out for this tile.
    // Unlike Return, this also fires for files, so receivers have to check for a directory
    // themselves.
    if (const int i = nodeAt(e->position()); i >= 0)
        emit tileDoubleClicked(i);
}

bool TreemapView::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = nodeAt(help->pos());
        // The rectangle, in this widget's coordinates, ties the tip to the tile: Qt hides it once
        // the pointer leaves that area.
        if (i >= 0)
            QToolTip::showText(help->globalPos(), toolTipFor(m_nodes.at(i)), this, tileRect(i).toRect());
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

} // namespace qv
