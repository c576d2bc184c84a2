#pragma once

#include "kit/Theme.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace qv {

class ThemedLabel;

// The pieces every settings page shares: a grouped form on the window background, sections of rows on a
// rounded surface, 11 px notes, status rows with a check mark or a warning symbol, and switches.

// A symbol drawn in a theme colour.
class SettingsSymbol : public QWidget {
    Q_OBJECT
public:
    SettingsSymbol(QString symbol, DynamicColor color, qreal size, QWidget* parent = nullptr);
    void set(const QString& symbol, const DynamicColor& color);
    QString symbol() const { return m_symbol; }
    DynamicColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    DynamicColor m_color;
    qreal m_size;
};

// A form switch: its title on the left, the toggle on the right edge.
class SettingsSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsSwitch(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The small toggle alone (a rule's switch); its text is only its accessible name.
class SettingsToggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit SettingsToggle(const QString& accessibleName, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { 30, 18 }; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// A borderless button that is only a symbol.
class SettingsIconButton : public QAbstractButton {
    Q_OBJECT
public:
    SettingsIconButton(QString symbol, DynamicColor color, const QString& toolTip, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return { 22, 22 }; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    DynamicColor m_color;
};

// Explanatory text (11 px, tertiary) and error text (11 px, warning), wrapping.
ThemedLabel* settingsNote(const QString& text, QWidget* parent = nullptr);
ThemedLabel* settingsError(const QString& text, QWidget* parent = nullptr);

// Widgets stacked in a column without margins.
QWidget* settingsColumn(std::initializer_list<QWidget*> widgets, int spacing = 6);

// A status row: symbol (the check mark when fine, else the warning), a title over a detail, then a button.
class SettingsStatusRow : public QWidget {
    Q_OBJECT
public:
    SettingsStatusRow(qreal titleSize, QFont::Weight titleWeight, const QString& detail, QWidget* parent = nullptr);
    void setState(bool fine, const QString& title);
    void setTrailing(QWidget* widget);
    bool isFine() const { return m_fine; }
    SettingsSymbol* symbol() const { return m_symbol; }
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* detailLabel() const { return m_detail; }

private:
    bool m_fine = false;
    SettingsSymbol* m_symbol;
    ThemedLabel* m_title;
    ThemedLabel* m_detail;
    QHBoxLayout* m_row;
};

// One section of the form: an optional header row, rows on a rounded surface, an optional footer note.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(const QString& title = {}, QWidget* parent = nullptr);
    // Widgets at the header's right end (after a flexible space).
    void addHeaderTrailing(QWidget* widget);
    // A row of the body; rows after the first get a hairline above them.
    void addRow(QWidget* row);
    void setFooter(const QString& text);
    QWidget* header() const { return m_header; }
    ThemedLabel* footer() const { return m_footer; }
    // Removes and deletes every row.
    void clearRows();
    int rowCount() const;

private:
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QWidget* m_body;
    QVBoxLayout* m_rows;
    ThemedLabel* m_footer = nullptr;
};

// The page: sections stacked in a transparent scroll area over the window background.
class SettingsPage : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);
    void addSection(SettingsSection* section);
    // A section without a header that holds only an explanatory text.
    ThemedLabel* addNote(const QString& text);

private:
    QVBoxLayout* m_column;
};

} // namespace qv
