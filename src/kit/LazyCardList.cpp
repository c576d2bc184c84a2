/*
 * Lays out a moving window of card widgets over the model's rows, working from the scroll bar's
 * value. Model changes, resizes and scrolling all end in relayout(), which frees the cards outside
 * the window, fills the gaps and positions what is left. Each card is either in m_live under its
 * row or in m_spare, hidden and still showing its old row until it is bound again. The scroll
 * range has to be updated before relayout(), because that reads the scroll value.
 */
#include "kit/LazyCardList.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QScrollBar>

namespace qv::kit {

LazyCardList::LazyCardList(QAbstractItemModel* model, int rowHeight, MakeCard make, BindCard bind, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_rowHeight(std::max(1, rowHeight))
    , m_make(std::move(make))
    , m_bind(std::move(bind))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // Row numbers may have shifted, so no card keeps its row: all become spares and are bound
    // afresh.
    const auto rebuild = [this] {
        releaseAll();
        updateRange();
        relayout(true);
    };
    connect(model, &QAbstractItemModel::modelReset, this, rebuild);
    connect(model, &QAbstractItemModel::rowsInserted, this, rebuild);
    connect(model, &QAbstractItemModel::rowsRemoved, this, rebuild);
    connect(model, &QAbstractItemModel::rowsMoved, this, rebuild);
    connect(model, &QAbstractItemModel::layoutChanged, this, rebuild);
    connect(model, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& top, const QModelIndex& bottom) {
        // Rows without a card need nothing here, since they are bound when they enter the window.
        for (auto it = m_live.cbegin(); it != m_live.cend(); ++it)
            if (it.key() >= top.row() && it.key() <= bottom.row())
                m_bind(it.value(), it.key());
    });
    updateRange();
}

// Three rows of 100 give 2 * 20 + 300 + 2 * 14 = 368.
int LazyCardList::contentHeight() const
{
    const int n = m_model->rowCount();
    if (n <= 0)
        return 0;
    return 2 * padding + n * m_rowHeight + (n - 1) * spacing;
}

QList<int> LazyCardList::builtRows() const
{
    QList<int> rows = m_live.keys();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The row's top edge lands `padding` below the viewport's top; the scroll bar clamps values beyond
// its range.
void LazyCardList::scrollToRow(int row)
{
    verticalScrollBar()->setValue(padding + row * (m_rowHeight + spacing) - padding);
}

void LazyCardList::updateRange()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, contentHeight() - viewport()->height()));
}

void LazyCardList::releaseAll()
{
    for (QWidget* card : std::as_const(m_live)) {
        card->hide();
        m_spare.append(card);
    }
    m_live.clear();
}

void LazyCardList::relayout(bool rebindAll)
{
    const int n = m_model->rowCount();
    const int top = verticalScrollBar()->value();
    const int stride = m_rowHeight + spacing;
    const int height = viewport()->height();
    int first = 0;
    // With no rows, last stays below first, so every live card is released and the placing loop
    // does not run.
    int last = -1;
    if (n > 0) {
        // With rows of 100 the stride is 114: at top 300 and height 500, 280 / 114 - 1 gives first
        // 1 and 780 / 114 + 1 gives last 7.
        first = std::clamp((top - padding) / stride - overscan, 0, n - 1);
        last = std::clamp((top + height - padding) / stride + overscan, 0, n - 1);
    }
    // Cards of rows that left the window become spare first, so the rows that came in can take them.
    for (auto it = m_live.begin(); it != m_live.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            m_spare.append(it.value());
            it = m_live.erase(it);
        } else {
            ++it;
        }
    }
    const int width = std::max(0, viewport()->width() - 2 * padding);
    for (int row = first; row <= last; ++row) {
        QWidget* card = m_live.value(row);
        const bool fresh = !card;
        if (fresh) {
            card = m_spare.isEmpty() ? m_make(viewport()) : m_spare.takeLast();
            m_live.insert(row, card);
        }
        // A card that stays on its row is only moved, which keeps scrolling and resizing free of
        // rebinding.
        if (fresh || rebindAll)
            m_bind(card, row);
        card->setGeometry(padding, padding + row * stride - top, width, m_rowHeight);
        card->show();
    }
    // A few spares stay for the next scroll; the rest go.
    while (m_spare.size() > 2 * overscan + 2)
        delete m_spare.takeFirst();
}

void LazyCardList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
    relayout(false);
}

// The deltas are not needed, as cards are placed from the absolute scroll value.
void LazyCardList::scrollContentsBy(int, int)
{
    relayout(false);
}

bool LazyCardList::viewportEvent(QEvent* event)
{
    // The cards are the content: the viewport paints nothing of its own.
    if (event->type() == QEvent::Paint)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

} // namespace qv::kit
