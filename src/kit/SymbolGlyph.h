#pragma once

#include "kit/Theme.h"

#include <QString>
#include <QWidget>

namespace qv::kit {

// A symbol drawn at a point size in a theme colour, in a square box fitted to that size.
class SymbolGlyph : public QWidget {
    Q_OBJECT
public:
    SymbolGlyph(QString symbol, qreal size, DynamicColor color, QWidget* parent = nullptr);
    const QString& symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_symbol;
    qreal m_size;
    DynamicColor m_color;
};

} // namespace qv::kit
