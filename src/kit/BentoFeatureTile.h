#pragma once

#include "kit/Theme.h"

#include "kit/Fonts.h"
#include "kit/Paint.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <functional>

namespace qv {

// The large clickable tile of a bento grid: a glossy gradient card with tilted artwork peeking out of its
// top-right corner, a label with an arrow, a big figure and a caption. It fills the frame it is given.
class BentoFeatureTile : public QAbstractButton {
    Q_OBJECT
public:
    BentoFeatureTile(QString label, QString value, QString caption, QString symbol, Gradient colors, qreal artworkSize,
        std::function<void()> action, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const { return m_value; }
    bool isHovering() const { return m_hovering; }
    qreal hoverProgress() const { return m_hover; }
    // 0 when the last value change is shown completely.
    qreal valueTransition() const { return 1.0 - m_roll; }

    // "{0}，{1}，{2}" with label, value and caption.
    static QString accessibilityLabel(const QString& label, const QString& value, const QString& caption);
    // The factor the figure's font shrinks by to fit `available` (never below 0.55).
    static qreal valueScale(qreal naturalWidth, qreal available);
    // The artwork's square in a tile of `size`: its top-right corner 0.22 a right of and 0.15 a above the
    // tile's top-right corner.
    static QRectF artworkRect(QSizeF size, qreal artworkSize);

    // Blur the layers that tiles at rest compose into the shared layer cache for a device of `devicePixelRatio`:
    // the shadows of tiles in each of `palettes` (one shape for all), and the shadow and glow of their artwork at
    // one size. Each blurs every mask once; they touch no widget: safe on pool threads while tiles are built.
    static void prepareShadowLayers(const QList<QList<QColor>>& palettes, qreal devicePixelRatio);
    static void prepareArtworkLayers(const QList<QList<QColor>>& palettes, qreal artworkSize, qreal devicePixelRatio);

    QSize sizeHint() const override { return QSize(260, 150); }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    void setHovering(bool hovering);
    // The body and its artwork at rest: painted on the pool, kept while size, colours and pixel ratio stay.
    static void paintResting(
        QPainter& p, const QRectF& r, const QString& symbol, const QList<QColor>& colors, qreal artworkSize);
    QByteArray restingKey(const QList<QColor>& colors) const;
    QByteArray shadowsKey(const QList<QColor>& colors) const;
    void prepareResting();
    void paintValue(QPainter& p, const QRectF& box, const QString& text, qreal offsetY, qreal opacity) const;

    QString m_label;
    QString m_value;
    QString m_previousValue;
    QString m_caption;
    kit::ElidedText m_shownLabel;
    kit::ElidedText m_shownCaption;
    QString m_symbol;
    Gradient m_colors;
    qreal m_artworkSize;
    std::function<void()> m_action;
    bool m_hovering = false;
    qreal m_hover = 0;
    qreal m_roll = 1;
    QVariantAnimation m_hoverAnimation;
    QVariantAnimation m_rollAnimation;
    kit::PooledLayer m_resting;
    kit::PooledLayer m_restingShadows;
};

} // namespace qv
