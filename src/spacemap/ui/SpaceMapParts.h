#pragma once

#include "kit/SymbolGlyph.h"
#include "kit/Theme.h"

#include <QAbstractButton>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace qv::spacemap {

// One line of text in a theme colour, elided as asked when narrower than its text; the colour may change.
class TextLine : public QWidget {
    Q_OBJECT
public:
    TextLine(const QString& text, const QFont& font, DynamicColor color, Qt::TextElideMode elide = Qt::ElideNone,
        QWidget* parent = nullptr);
    QString text() const { return m_text; }
    void setText(const QString& text);
    DynamicColor color() const { return m_color; }
    void setColor(DynamicColor color);
    void setWrap(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    DynamicColor m_color;
    Qt::TextElideMode m_elide;
    bool m_wrap = false;
};

// A symbol in a theme colour at a size.
class Glyph : public kit::SymbolGlyph {
    Q_OBJECT
public:
    using kit::SymbolGlyph::SymbolGlyph;
};

// A 1-point line in the hairline colour, horizontal or vertical.
class Hairline : public QWidget {
    Q_OBJECT
public:
    explicit Hairline(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

// The large indeterminate spinner of the scan panel; still under reduce motion.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int side, QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

// A borderless text button (breadcrumb crumbs).
class PlainTextButton : public QAbstractButton {
    Q_OBJECT
public:
    PlainTextButton(const QString& text, const QFont& font, DynamicColor color, QWidget* parent = nullptr);
    DynamicColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DynamicColor m_color;
};

// The "选项" capsule of the header, which opens its menu.
class OptionsButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OptionsButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A painted, clickable card: a quick-start location or a recent scan of the start page.
class LandingCard : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { quickTarget, recentScan };
    LandingCard(Kind kind, QString symbol, QString title, QString detail, QString figure, QString date,
        QWidget* parent = nullptr);
    Kind kind() const { return m_kind; }
    QString title() const { return m_title; }
    QString detail() const { return m_detail; }
    QString figure() const { return m_figure; }
    QString date() const { return m_date; }
    QString symbolName() const { return m_symbol; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind m_kind;
    QString m_symbol;
    QString m_title;
    QString m_detail;
    QString m_figure; // recent scans: the total
    QString m_date;
};

// The side panel's composition bar: one segment per entry, each bytes × W ÷ total wide and at least 1,
// 1 apart, cut off by the capsule.
class CompositionBar : public QWidget {
    Q_OBJECT
public:
    explicit CompositionBar(QWidget* parent = nullptr);
    void setEntries(QList<QPair<QColor, qint64>> entries, double total);
    // The segments' rectangles in a bar of the given width (before the capsule clips them).
    static QList<QRectF> segments(const QList<qint64>& bytes, double total, qreal width, qreal height);
    QList<QRectF> segments() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QPair<QColor, qint64>> m_entries;
    double m_total = 1;
};

// One row of the largest items: dot, name, size and share; selected rows on a faint fill. A click calls
// `clicked`, a double click `clicked` and then `doubleClicked`.
class ItemRow : public QWidget {
    Q_OBJECT
public:
    ItemRow(QColor dot, QString name, QString size, QString percent, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    QString name() const { return m_name; }
    QString sizeText() const { return m_size; }
    QString percentText() const { return m_percent; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    QColor m_dot;
    QString m_name;
    QString m_size;
    QString m_percent;
    bool m_selected = false;
};

// A region on a fill, optionally with a hairline along its top edge.
class Surface : public QWidget {
    Q_OBJECT
public:
    Surface(DynamicColor fill, bool topLine, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    DynamicColor m_fill;
    bool m_topLine;
};

} // namespace qv::spacemap
