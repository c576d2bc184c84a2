#pragma once

#include "kit/Theme.h"

#include <QLayout>
#include <QList>

#include <optional>

namespace qv {

// Wraps its items into leading-aligned rows like words in a paragraph; `spacing` between neighbours and
// between rows; a row is as high as its tallest item; items keep their ideal (hinted) size. The contents
// margins lie around the rows.
class FlowLayout : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(qreal spacing, QWidget* parent = nullptr);
    ~FlowLayout() override;

    // The size the items need: a finite width is claimed whole; an open one gives the widest row.
    static QSizeF measure(const QList<QSizeF>& sizes, std::optional<qreal> width, qreal spacing);
    // The top-leading corner of each item in `bounds`.
    static QList<QPointF> place(const QRectF& bounds, const QList<QSizeF>& sizes, qreal spacing);

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QSizeF> itemSizes() const;

    qreal m_spacing;
    QList<QLayoutItem*> m_items;
};

} // namespace qv
