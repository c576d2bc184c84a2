#pragma once

#include <QListView>

class QMenu;

namespace qv::kit {

// Single-line text in `font` and `color`, elided to fit `r`.
void drawElidedText(QPainter& p, const QRectF& r, const QString& text, const QFont& font, const QColor& color,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight);

// The width of a file list's date-and-time column ("8888-88-88 88:88" in the 9.5-point system font).
qreal dateTimeColumnWidth();

// A borderless, transparent list whose delegate paints every item and whose views answer clicks by hit tests:
// no selection, pixel scrolling, a left click acts on release, the context menu comes from the row.
class PaintedListView : public QListView {
    Q_OBJECT
public:
    explicit PaintedListView(Qt::ScrollBarPolicy verticalBar, QWidget* parent = nullptr);

protected:
    // What a left click at `pos` (viewport coordinates) on item `row` does; row may be -1.
    virtual void clickAt(int row, const QPoint& pos) = 0;
    // Whether `pos` on item `row` lies on something a click acts on (the pointing-hand cursor).
    virtual bool clickableAt(int row, const QPoint& pos) const = 0;
    // The context menu of item `row`, owned by the caller; null for none.
    virtual QMenu* contextMenuAt(int row) = 0;
    // The tool tip over `pos` on item `row` (row may be -1); empty hides any.
    virtual QString toolTipAt(int /*row*/, const QPoint& /*pos*/) const { return {}; }

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace qv::kit
