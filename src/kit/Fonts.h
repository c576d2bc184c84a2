#pragma once

#include <QFont>
#include <QRawFont>
#include <QString>

namespace qv::kit {

// Loads the symbol font and makes Noto Sans CJK SC (else the system's sans-serif) the application font: first its
// subset made at build time for the program's own characters when that is found, then the full face for the rest.
// Safe to call more than once; the app and every widget test call it before building widgets.
void installFonts();

// Loads the font configuration and reads the symbol font's file on a thread of its own, so that this overlaps
// making the application object; installFonts() waits for it and takes what it read. Optional, and only useful
// before the application object exists.
void prepareFontsEarly();

// The family of the symbol glyphs, or an empty string when the font could not be loaded.
QString symbolFontFamily();

// The symbol font at `pixelSize` (whole pixels, unhinted), read from its own file: no font matching, and every size
// shares the one face. Invalid when the file could not be read.
QRawFont symbolRawFont(int pixelSize);

// The elided form of a text for one font and width, kept until the text, font, width or mode changes: a widget
// repainted frame by frame (a hover fade) shapes its label once instead of twice a frame.
class ElidedText {
public:
    const QString& of(const QString& text, const QFont& font, qreal width, Qt::TextElideMode mode = Qt::ElideRight);

private:
    QString m_text;
    QFont m_font;
    qreal m_width = -1;
    Qt::TextElideMode m_mode = Qt::ElideRight;
    QString m_elided;
};

enum class FontDesign { standard, rounded, monospaced };

// "The system font at size N, weight W": the application font at pixel size N.
QFont systemFont(qreal pixelSize, QFont::Weight weight = QFont::Normal, FontDesign design = FontDesign::standard);

} // namespace qv::kit
