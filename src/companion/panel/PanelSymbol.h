#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace qv {

// A symbol of the icon map at a font size, in a box of its own (or a fixed frame width), optionally rotated
// about its centre (a chevron pointing up is the down chevron turned by half a turn).
class PanelSymbol : public QWidget {
    Q_OBJECT
public:
    PanelSymbol(QString name, qreal size, QColor color, QWidget* parent = nullptr);

    void setName(const QString& name);
    void setColor(const QColor& color);
    void setRotation(qreal degrees);
    void setFrameWidth(int width);
    const QString& name() const { return m_name; }
    const QColor& color() const { return m_color; }
    qreal rotation() const { return m_rotation; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_name;
    qreal m_size;
    QColor m_color;
    qreal m_rotation = 0;
    int m_frameWidth = 0;
};

} // namespace qv
