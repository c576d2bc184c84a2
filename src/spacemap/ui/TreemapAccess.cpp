/*
 * Works out arrow-key movement over a list of rectangles, words a tile's label, and shows a
 * TreemapView to assistive technology as a list whose items are its tiles. Qt asks the factory for
 * the map's interface, and that list creates a tile interface when a child is first asked for,
 * keeping its id in the map's accessibleIds(). Tile interfaces hold no copy of the data but read
 * the map by index, so they must be dropped when the nodes change. Their actions go back through
 * the signals that mouse and keyboard also emit.
 */
#include "spacemap/ui/TreemapAccess.h"

#include "core/Format.h"
#include "spacemap/SpaceModel.h"
#include "spacemap/ui/TreemapView.h"

#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <cmath>
#include <mutex>
#include <tuple>

namespace qv {

namespace {

// Both sides must reach a pixel: a strip 0.4 wide and 200 high does not count as drawn.
bool drawn(const QRectF& r)
{
    return r.width() >= 1 && r.height() >= 1;
}

// A tile has no QObject behind it, so object() is null and TreemapAccessible::child() has to
// register the interface by hand. It stands for a position, not for a node: once the node list is
// replaced, the same index would name another node.
class TileAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TileAccessible(TreemapView* map, int index)
        : m_map(map)
        , m_index(index)
    { }

    int index() const { return m_index; }
    // m_map turns null when the map is destroyed. The index is not checked for being negative
    // here, because child() refuses negative ones before creating a tile interface.
    bool isValid() const override { return m_map && m_index < m_map->nodes().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_map ? m_map->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_map.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    void setText(QAccessible::Text, const QString&) override { }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const DirNode& node = m_map->nodes().at(m_index);
        if (t == QAccessible::Name)
            return TreemapAccess::tileText(node, m_map->totalSize());
        if (t == QAccessible::Description)
            return SpaceCategories::title(node.category);
        return {};
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // Rounds outwards to whole pixels, so a tile spanning 10.4 to 20.6 is reported as 10 to
        // 21.
        const QRect r = m_map->tileRect(m_index).toAlignedRect();
        return QRect(m_map->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State st;
        if (!isValid()) {
            st.invalid = true;
            return st;
        }
        // A tile squeezed below one pixel stays in the list, marked invisible and not focusable,
        // so that child indexes keep matching nodes().
        st.invisible = !m_map->isVisible() || !drawn(m_map->tileRect(m_index));
        st.offscreen = st.invisible;
        st.selectable = true;
        st.selected = m_map->block(m_index).isSelected;
        st.focusable = drawn(m_map->tileRect(m_index));
        st.focused = m_map->hasFocus() && m_map->currentTile() == m_index;
        return st;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid())
            return {};
        QStringList names { toggleAction(), setFocusAction() };
        if (m_map->nodes().at(m_index).isDirectory)
            names.prepend(pressAction());
        return names;
    }

    QString localizedActionDescription(const QString& name) const override
    {
        if (name == pressAction())
            return localized("打开");
        if (name == toggleAction())
            return localized("选择");
        return QAccessibleActionInterface::localizedActionDescription(name);
    }

    void doAction(const QString& name) override
    {
        if (!isValid())
            return;
        TreemapView* map = m_map.data();
        // Copies are used from here on because a slot that calls setNodes() deletes this
        // interface. No member may be touched after an emit.
        const int i = m_index;
        // Comes before setFocus(): focusInEvent() picks the first drawn tile when there is no
        // current one, and would otherwise override the tile asked for.
        map->setCurrentTile(i);
        if (name == setFocusAction())
            map->setFocus(Qt::OtherFocusReason);
        else if (name == toggleAction())
            emit map->tileClicked(i);
        else if (name == pressAction() && map->nodes().at(i).isDirectory)
            emit map->tileDoubleClicked(i);
    }

    QStringList keyBindingsForAction(const QString& name) const override
    {
        // These names must stay in step with the keys handled in TreemapView::keyPressEvent().
        if (name == toggleAction())
            return { QStringLiteral("Space") };
        if (name == pressAction())
            return { QStringLiteral("Return") };
        return {};
    }

private:
    QPointer<TreemapView> m_map;
    int m_index;
};

class TreemapAccessible : public QAccessibleWidget {
public:
    explicit TreemapAccessible(TreemapView* map)
        : QAccessibleWidget(map, QAccessible::List)
    { }

    TreemapView* map() const { return static_cast<TreemapView*>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        // An accessible name set on the widget wins; the summary of count and total size is used
        // when there is none.
        QString out = QAccessibleWidget::text(t);
        if (t == QAccessible::Name && out.isEmpty())
            out = fill(localized("空间分布，{0} 项，共 {1}"),
                { QString::number(map()->nodes().size()), formatBytes(map()->totalSize()) });
        return out;
    }
    int childCount() const override { return int(map()->nodes().size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        // One interface per tile until the tiles change; the map forgets them with its nodes.
        QList<QAccessible::Id>& ids = map()->accessibleIds();
        // The list is empty after setNodes(), so the first request sizes it to the tiles. An id of
        // 0 means that no interface has been created for that tile yet.
        if (ids.size() != childCount())
            ids = QList<QAccessible::Id>(childCount(), 0);
        if (ids[index])
            if (QAccessibleInterface* known = QAccessible::accessibleInterface(ids[index]))
                return known;
        auto* iface = new TileAccessible(map(), index);
        // Registering hands the interface to Qt's cache, which keeps it until the map deletes it
        // by id in forgetAccessibleTiles().
        ids[index] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // The cast below has no check of its own. It relies on the role and on the parent being
        // this list, which together mark the interfaces made by child().
        if (!child || child->role() != QAccessible::ListItem || child->parent() != this)
            return -1;
        return static_cast<const TileAccessible*>(child)->index();
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const int i = map()->nodeAt(QPointF(map()->mapFromGlobal(QPoint(x, y))));
        return i >= 0 ? child(i) : nullptr;
    }
    QAccessibleInterface* focusChild() const override
    {
        return map()->hasFocus() && map()->currentTile() >= 0 ? child(map()->currentTile()) : nullptr;
    }
};

// Returning null for other objects lets Qt go on to its other factories.
QAccessibleInterface* treemapFactory(const QString&, QObject* object)
{
    if (auto* map = qobject_cast<TreemapView*>(object))
        return new TreemapAccessible(map);
    return nullptr;
}

} // namespace

int TreemapAccess::neighbour(const QList<QRectF>& tiles, int from, int key)
{
    // With no valid starting tile the key is not looked at; the result is the first drawn tile in
    // list order, or -1 if none is drawn.
    if (from < 0 || from >= tiles.size()) {
        for (int i = 0; i < tiles.size(); ++i)
            if (drawn(tiles[i]))
                return i;
        return -1;
    }
    const QRectF a = tiles[from];
    // Touching edges computed in floating point may overlap by a fraction. Half a pixel of
    // tolerance keeps such a neighbour on the right side of the edge.
    constexpr qreal slack = 0.5;
    int best = from;
    // Scores compare left to right and the smallest wins. Real scores start with 0 or 1, so the 2
    // here loses to any candidate, and from is returned when there is none.
    std::tuple<int, qreal, qreal> bestScore { 2, 0, 0 };
    for (int j = 0; j < tiles.size(); ++j) {
        const QRectF b = tiles[j];
        if (j == from || !drawn(b))
            continue;
        qreal gap = 0;
        qreal overlap = 0;
        qreal offset = 0;
        switch (key) {
        case Qt::Key_Right:
        case Qt::Key_Left:
            if (key == Qt::Key_Right ? b.left() < a.right() - slack : b.right() > a.left() + slack)
                continue;
            gap = key == Qt::Key_Right ? b.left() - a.right() : a.left() - b.right();
            overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
            offset = std::abs(b.center().y() - a.center().y());
            break;
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (key == Qt::Key_Down ? b.top() < a.bottom() - slack : b.bottom() > a.top() + slack)
                continue;
            gap = key == Qt::Key_Down ? b.top() - a.bottom() : a.top() - b.bottom();
            overlap = std::min(a.right(), b.right()) - std::max(a.left(), b.left());
            offset = std::abs(b.center().x() - a.center().x());
            break;
        default:
            return from;
        }
        // Example for the right key: from a tile at (0,0) sized 100x100, one at (100,0) sized
        // 50x40 scores {0, 0, 30} and one at (100,40) sized 50x60 scores {0, 0, 20}, so the second
        // wins. A gap made negative by the slack counts as 0, the same as touching.
        const std::tuple<int, qreal, qreal> score { overlap > 0 ? 0 : 1, std::max<qreal>(gap, 0), offset };
        // Strictly smaller, so on a full tie the tile earlier in the list stays.
        if (score < bestScore) {
            bestScore = score;
            best = j;
        }
    }
    return best;
}

QString TreemapAccess::tileText(const DirNode& node, qint64 total)
{
    QString share;
    if (total > 0) {
        const double percent = 100.0 * double(node.size) / double(total);
        // 0.99 percent still gives "<1%", and 1.5 percent rounds to "2%". With a total of zero or
        // less the share is left out of the text.
        share = percent < 1 ? QStringLiteral("<1%") : QString::number(qint64(std::llround(percent))) + u'%';
    }
    QString text = SpaceModel::displayName(node.url) + QStringLiteral("，") + formatBytes(node.size);
    if (!share.isEmpty())
        text += QStringLiteral("，") + fill(localized("占 {0}"), { share });
    return text;
}

void TreemapAccess::install()
{
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(treemapFactory); });
}

} // namespace qv
