#pragma once

#include <QColor>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

namespace qv {

// A named symbol ("trash", "checkmark.circle.fill") drawn as a glyph of the symbol font, through the one
// table resources/symbols.json (symbol name -> icon name) and the font's code-point list. A name the
// table lacks, or whose glyph the font lacks, draws a visible placeholder instead of nothing.
class Symbol {
public:
    explicit Symbol(QString name);

    const QString& name() const { return m_name; }
    // The icon name of the table, empty when the name is not in it.
    QString iconName() const;
    // The glyph's code point, 0 when there is none.
    char32_t codepoint() const;
    // In the table and drawable with the loaded font.
    bool isKnown() const;

    // Draws the symbol centred in `rect` at "font size" `size` (the symbol's nominal height).
    void paint(QPainter& painter, const QRectF& rect, const QColor& color, qreal size) const;
    // A square pixmap of side `size`, for icons of standard widgets.
    QPixmap pixmap(qreal size, const QColor& color, qreal devicePixelRatio = 1.0) const;
    QIcon icon(qreal size, const QColor& color) const;

    // The box a symbol of `size` takes in a layout.
    static qreal boxSide(qreal size);

    static const QHash<QString, QString>& table();
    static const QHash<QString, char32_t>& codepoints();
    // Starts reading both tables on Qt's shared pool, ahead of the first symbol drawn; whoever needs them
    // first waits for that one read instead of making its own.
    static void preloadTables();
    // Whether the loaded symbol font has a glyph for `codepoint`.
    static bool fontHasGlyph(char32_t codepoint);

private:
    QString m_name;
};

} // namespace qv
