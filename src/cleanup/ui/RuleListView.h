#pragma once

#include "cleanup/ListKeys.h"
#include "cleanup/RuleListModel.h"

#include <QHash>
#include <QImage>
#include <QListView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

namespace qv {

// Where the parts of one row lie, in the row's own rectangle; painting and clicks share it.
struct RuleRowGeometry {
    enum class Part { none, ruleCheck, chevron, entryCheck, reveal };

    static constexpr qreal sidePadding = 24; // the list column's inset
    static constexpr qreal listTop = 18;
    static constexpr qreal listBottom = 18;
    static constexpr qreal sectionGap = 14;
    static constexpr qreal rowGap = 8; // between the group header and its rules, and between rules
    static constexpr qreal entryHeight = 28;
    static constexpr qreal dividerHeight = 5; // the line and the space under it, above the first finding
    static constexpr qreal entriesBottom = 8;

    static qreal groupHeight(bool first);
    static qreal ruleHeaderHeight(bool hasSkippedLine);
    static QRectF ruleCheck(const QRectF& header);
    static QRectF chevron(const QRectF& header);
    static QRectF badge(const QRectF& header);
    static QRectF entryCheck(const QRectF& entryRow);
    static QRectF reveal(const QRectF& entryRow);
};

class RuleListView;

// Paints the rule list's rows: group headers, rule rows on their card and the findings of open rules.
class RuleListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RuleListDelegate(RuleListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The rectangle of a row's part within the row.
    static QRectF partRect(RuleRowGeometry::Part part, const QRectF& row, RuleListModel::Kind kind);

private:
    void paintGroup(QPainter& p, const QRectF& r, const QModelIndex& index) const;
    void paintRule(QPainter& p, const QRectF& r, const QModelIndex& index) const;
    void paintEntry(QPainter& p, const QRectF& r, const QModelIndex& index) const;
    void paintCard(QPainter& p, const QRectF& row, const QRectF& card, int result, bool selectedLook) const;
    QPixmap badge(const QString& symbol, bool caution, const QString& group) const;

    RuleListView* m_view;
    mutable QHash<QString, QPixmap> m_badges;
};

// The scrolling list of rules; the rule check, the chevron, a finding's check and its reveal button react to
// clicks, the rest of a row does not. By keyboard the list is one focus stop with a current row (a rule or a
// finding, never a group header) that ListKeys drives and that paints the focus ring while the keyboard leads.
class RuleListView : public QListView {
    Q_OBJECT
public:
    explicit RuleListView(RuleListModel* model, QWidget* parent = nullptr);
    ~RuleListView() override;

    static constexpr int hoverDurationMs = 160;

    RuleListModel* ruleModel() const { return m_model; }
    int hoveredResult() const { return m_hoverResult; }
    // How far a rule's card shows the hover look: 0 at rest, 1 hovered, in between while it eases.
    qreal hoverLevel(int result) const;
    // Which part of which row lies under a viewport point.
    std::pair<QModelIndex, RuleRowGeometry::Part> hitTest(const QPoint& viewportPos) const;
    // The centre of a row's part, in viewport coordinates (tests click there).
    QPoint partCenter(int row, RuleRowGeometry::Part part) const;
    // Rows painted since the counter was last reset (a measure of laziness).
    int paintedRows() const { return m_painted; }
    void resetPaintedRows() { m_painted = 0; }
    void notePainted() const { ++m_painted; }
    // Whether the row's focus ring shows now: it is the current row and the list shows keyboard focus.
    bool showsRowRing(const QModelIndex& index) const;
    // Whether a row can be the current row.
    bool takesFocus(int row) const;
    // Carries out what a key means on the current row (ListKeys).
    void perform(ListKeys::Action action);

signals:
    void revealRequested(const qv::Path& path);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void setHoverResult(int result);
    // The cards' shadows, under the rows, so that a shadow reaches into the gaps and the neighbouring rows.
    void paintShadows(QPainter& p, const QRect& exposed);
    const QImage& shadowImage(QSizeF card, bool hover);

    RuleListModel* m_model;
    // The current row across a rebuild of the rows (a rule opening or closing rebuilds them): its rule and,
    // for a finding, the finding's index; an empty id when there is none.
    QString m_currentRule;
    int m_currentEntry = -1;
    int m_hoverResult = -1;
    // Each result whose hover look is not at rest or is easing: its level when the last change began.
    QHash<int, qreal> m_hoverStart;
    qreal m_hoverProgress = 1;
    QVariantAnimation m_hoverAnimation;
    mutable int m_painted = 0;
};

} // namespace qv
