#pragma once

#include "spacemap/SpaceScanner.h"

#include <QAccessible>
#include <QColor>
#include <QList>
#include <QPair>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <unordered_set>

namespace qv {

// One treemap tile as drawn: the label rules and the category bands follow from these four values.
struct BlockView {
    const DirNode* node = nullptr;
    QColor color;
    bool isSelected = false;
    QSizeF tileSize;

    bool showName() const { return tileSize.width() >= 26 && tileSize.height() >= 16; }
    bool showSize() const { return tileSize.width() >= 36 && tileSize.height() >= 28; }
    bool compact() const { return tileSize.width() < 46 || tileSize.height() < 34; }
    // The node's positive categories as fractions of their sum, larger first (category order on ties); the
    // node's own category alone when it has none.
    QList<QPair<SpaceCategory, double>> segments() const;
    // The band heights top to bottom: tile height × fraction, never under 1.
    QList<qreal> bandHeights() const;
};

// The painted treemap of one folder's entries (tiles are not widgets). The layout, each tile's colours and its
// elided labels are computed once per entries and size; a frame only paints: tiles under one pixel are skipped,
// and the edges of the tiny tiles (most of a folder of thousands) go out as one-pixel strips. A click on a tile asks
// to select it, a double click to open it, a click beside the tiles to clear the selection; the tooltip names the tile
// under the pointer. By keyboard the map is one Tab stop with a current tile: arrows move it, Space selects it,
// Return opens a folder.
class TreemapView : public QWidget {
    Q_OBJECT
public:
    explicit TreemapView(QWidget* parent = nullptr);
    ~TreemapView() override;

    void setNodes(const QList<DirNode>& nodes);
    void setSelection(const std::unordered_set<std::string>& ids);
    const QList<DirNode>& nodes() const { return m_nodes; }

    // The area the layout fills in a view of this size: 16 in from the left, 8 from the top, never under 10.
    static QRectF layoutArea(const QSizeF& viewSize);
    // Layout rectangles for the current size, in node order.
    const QList<QRectF>& rects() const;
    // The tile drawn for node i (its rectangle less 1 on every side).
    QRectF tileRect(int i) const;
    BlockView block(int i) const;
    // The node under a point, -1 for none.
    int nodeAt(const QPointF& point) const;
    // "name\nsize · category".
    static QString toolTipFor(const DirNode& node);
    // The sum of the nodes' sizes (the shares readers hear).
    qint64 totalSize() const;
    // The keyboard's tile, -1 for none; it shows the focus ring while the keyboard leads.
    int currentTile() const { return m_current; }
    void setCurrentTile(int index);
    // The tiles' accessible ids, kept by the map's interface until the nodes change.
    QList<QAccessible::Id>& accessibleIds() const { return m_accessibleIds; }

    QSize sizeHint() const override { return { 600, 400 }; }
    QSize minimumSizeHint() const override { return { 40, 40 }; }

signals:
    void tileClicked(int index);
    void tileDoubleClicked(int index);
    void backgroundClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    void forgetAccessibleTiles();

    // What a frame needs of one tile, kept with the layout it was made for.
    struct Tile {
        QRectF rect; // the tile as drawn
        bool selected = false;
        bool labelled = false; // name and size below have been elided for this rectangle
        QString name;
        QString size;
    };
    struct Fonts;

    const QList<Tile>& tiles() const;
    void paintTile(QPainter& p, int i, const QColor& text, const Fonts& fonts) const;

    QList<DirNode> m_nodes;
    std::unordered_set<std::string> m_selected;
    mutable QList<QRectF> m_rects;
    mutable QSize m_rectsFor;
    mutable bool m_rectsValid = false;
    int m_current = -1;
    mutable QList<QAccessible::Id> m_accessibleIds;
    mutable QList<Tile> m_tiles; // one per node while m_tilesValid, for the layout in m_rects
    mutable bool m_tilesValid = false;
};

} // namespace qv
