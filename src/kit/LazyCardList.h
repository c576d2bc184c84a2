#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <functional>

class QAbstractItemModel;

namespace qv::kit {

// A vertical list of real widget cards over an item model whose rows all have one height, so the scroll range
// is right before any card exists. Cards exist only for the rows in view and one row beyond each edge; a card
// that leaves is hidden and bound to the next row that comes in. A reset or a change of rows rebinds what is
// shown; a change of data rebinds the cards of the rows it names.
class LazyCardList : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Makes an empty card inside `viewport`; fills a card with a row (called again when the row changes).
    using MakeCard = std::function<QWidget*(QWidget* viewport)>;
    using BindCard = std::function<void(QWidget* card, int row)>;

    static constexpr int padding = 20; // around the column of cards
    static constexpr int spacing = 14; // between two cards
    static constexpr int overscan = 1; // rows built beyond each edge of the view

    LazyCardList(QAbstractItemModel* model, int rowHeight, MakeCard make, BindCard bind, QWidget* parent = nullptr);

    QAbstractItemModel* model() const { return m_model; }
    int rowHeight() const { return m_rowHeight; }
    // From the top padding to the bottom padding, all rows included.
    int contentHeight() const;
    // The card that shows a row now; null when the row is not built.
    QWidget* cardForRow(int row) const { return m_live.value(row); }
    QList<int> builtRows() const;
    void scrollToRow(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void updateRange();
    void relayout(bool rebindAll);
    void releaseAll();

    QAbstractItemModel* m_model;
    int m_rowHeight;
    MakeCard m_make;
    BindCard m_bind;
    QHash<int, QWidget*> m_live; // row -> card
    QList<QWidget*> m_spare;
};

} // namespace qv::kit
