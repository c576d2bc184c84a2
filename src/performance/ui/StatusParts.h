#pragma once

#include "kit/Theme.h"
#include "kit/ThemedLabel.h"

#include <QBoxLayout>
#include <QWidget>

// Small pieces the status screen's cards share: plain layouts, labels and a symbol glyph.
namespace qv::status {

QHBoxLayout* row(int spacing);
QVBoxLayout* column(int spacing);
ThemedLabel* label(const QString& text, const QFont& font, const DynamicColor& color, QWidget* parent);
QFont mono(qreal size, QFont::Weight weight);

// One symbol of the icon map at a font size, in a theme colour.
class SymbolGlyph : public QWidget {
public:
    SymbolGlyph(QString symbol, qreal size, DynamicColor color, QWidget* parent);
    const QString& symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    qreal m_size;
    DynamicColor m_color;
};

} // namespace qv::status
