#pragma once

#include "privacy/PrivacyItem.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>

class QLabel;

namespace qv {

class PrivacyModel;
class ThemedLabel;

// The round check mark of a row or header: filled green when checked, a filled green dash when some of a
// group are (mixed), an empty ring otherwise.
class CheckMarkButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit CheckMarkButton(qreal size, QWidget* parent = nullptr);
    // The symbol shown for a state.
    static QString symbolFor(bool checked)
    {
        return checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle");
    }
    static QString symbolFor(Qt::CheckState state)
    {
        return state == Qt::PartiallyChecked ? QStringLiteral("minus.circle.fill") : symbolFor(state == Qt::Checked);
    }
    // Checked or not, with the mixed state shown over an unchecked button.
    Qt::CheckState checkState() const;
    void setCheckState(Qt::CheckState state);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_size;
    bool m_mixed = false;
};

// A group's mark from its members' marks: checked when all are, mixed when some are, unchecked when none are
// or the group is empty.
Qt::CheckState groupCheckState(int selected, int total);

// The faint rounded panel the lists sit in.
class InsetPanel : public QWidget {
    Q_OBJECT
public:
    InsetPanel(qreal radius, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_radius;
};

// The rows of one section, painted: check mark, name (with the bookmarks tag), path, size, reveal symbol.
// A press on the check mark or anywhere on the text toggles the item; on the symbol it reveals the item.
class TraceRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 40;

    TraceRows(PrivacyModel& model, QWidget* parent = nullptr);
    void setItems(QList<PrivacyItem> items);
    const QList<PrivacyItem>& items() const { return m_items; }

    QRect checkRect(int row) const;
    QRect textRect(int row) const;
    QRect revealRect(int row) const;
    // "选择 {0}" / "取消选择 {0}" of a row's check mark.
    QString checkLabel(int row) const;
    // What reveal does; the file manager by default.
    void setRevealer(std::function<void(const Path&)> reveal) { m_reveal = std::move(reveal); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool event(QEvent* e) override;

private:
    int rowAt(const QPoint& p) const;

    PrivacyModel& m_model;
    QList<PrivacyItem> m_items;
    std::function<void(const Path&)> m_reveal;
};

// One category of traces: a header with the select-all mark, symbol, title, subtitle and total, over its rows.
class TraceSection : public QWidget {
    Q_OBJECT
public:
    TraceSection(PrivacyModel& model, PrivacyItem::Category category, QWidget* parent = nullptr);

    PrivacyItem::Category category() const { return m_category; }
    void setItems(QList<PrivacyItem> items);
    // Reads the model's selection again.
    void refresh();

    // Selected only when the section has items and all of them are selected.
    bool allSelected() const;
    // The header's mark: all, some or none of the section's items selected.
    Qt::CheckState selectionState() const;
    CheckMarkButton* selectAllButton() const { return m_selectAll; }
    ThemedLabel* totalLabel() const { return m_total; }
    TraceRows* rows() const { return m_rows; }

    // The display name of an item: its label, or the last part of its path.
    static QString displayName(const PrivacyItem& item);
    static QString symbolFor(PrivacyItem::Category category);

private:
    PrivacyModel& m_model;
    PrivacyItem::Category m_category;
    QList<PrivacyItem> m_items;
    CheckMarkButton* m_selectAll = nullptr;
    ThemedLabel* m_total = nullptr;
    TraceRows* m_rows = nullptr;
};

} // namespace qv
