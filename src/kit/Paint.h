#pragma once

#include "kit/Theme.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QPainterPath>

#include <functional>
#include <memory>

class QWidget;

namespace qv::kit {

// Continuous-corner rounded rectangle and capsule outlines.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
QPainterPath capsule(const QRectF& rect);

// Blurs every channel of a premultiplied image in place, like a Gaussian whose radius is `radius`.
void blurImage(QImage& image, qreal radius);

// A soft shadow of `shape` in `color`, blurred by `radius` and moved by `offset`, drawn outside the shape.
// The blurred mask is cached by the shape up to translation, the radius, the offset and the pixel ratio, and drawn
// in the colour; the colour's alpha is the opacity it is drawn at. So a shape that moves or fades, frame by
// frame, draws a ready layer; animate a changing radius by cross-fading the shadows of its end values.
void drawShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, QPointF offset);

// The same shadow for `roundedRect(rect, cornerRadius)`, cut from one small cached layer at any size: a
// rectangle that grows or shrinks during an animation never blurs again.
void drawShadow(
    QPainter& painter, const QRectF& rect, qreal cornerRadius, const QColor& color, qreal radius, QPointF offset);

// `shape` filled in `color`, blurred by `radius` and drawn at `opacity`, the shape itself included: a glow. Cached
// as a shadow is, so shapes alike in any colour blur once.
void drawGlow(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius, qreal opacity = 1);

// Paints `paint` (in local coordinates) into an offscreen layer, blurs it by `radius` and draws the layer
// at `opacity`. `bounds` must cover what `paint` draws. With a `cacheKey` (naming everything `paint` draws
// relative to `bounds`) the layer is kept and reused for the same key, size, radius and pixel ratio.
void drawBlurred(QPainter& painter, const QRectF& bounds, qreal radius, qreal opacity,
    const std::function<void(QPainter&)>& paint, const QByteArray& cacheKey = {});

// Paints content without edges (gradients, soft glows) at an eighth of its resolution and draws the part of
// `bounds` under `exposed` from it, scaled up bilinearly: a window's worth of gradients costs a 64th of its
// pixels, and a repaint only the scaling of what it shows. The small layer is kept by `cacheKey`, the size and the
// pixel ratio. The painter must be unrotated and unscaled (a widget's own painter). It is a backdrop: what it
// draws replaces the pixels under `exposed` rather than blending over them.
void drawSmooth(QPainter& painter, const QRect& bounds, const QRect& exposed,
    const std::function<void(QPainter&)>& paint, const QByteArray& cacheKey);

// Drops the least recently drawn blurred layers until at most `keepKiB` of them remain; the cache's own bound
// is unchanged. For a window whose hidden screens went away.
void trimBlurredLayers(qsizetype keepKiB);

// How many layers were blurred in this process so far; benchmarks read it around a frame.
quint64 blurCount();

// What the blurred layers kept now cost, in KiB.
qsizetype blurredLayersKiB();

// Makes the global thread pool's threads now, from one of them: Qt splits large fills across that pool, and
// the GUI thread would otherwise create each thread at its first use while painting the first frame.
void startPoolThreads();

// Fills `rect` as bands a few device rows tall: Qt hands a translucent fill of more than 96 rows to the thread
// pool while the painting thread waits, which costs more than the fill of a narrow strip itself.
void fillInRuns(QPainter& painter, const QRectF& rect, const QBrush& brush);

// A border of `width` drawn inside `shape`'s outline (the stroke never leaves the shape).
void strokeInside(QPainter& painter, const QPainterPath& shape, qreal width, const QBrush& brush);
// The same inside roundedRect(rect, radius), drawn as straight runs and four corner arcs.
void strokeInside(QPainter& painter, const QRectF& rect, qreal radius, qreal width, const QBrush& brush);

// A widget's picture that does not change from paint to paint (a tile's body, a card's surface), painted on the
// global thread pool and kept until its key changes. Qt's raster engine hands every large fill made on the GUI
// thread to that pool piece by piece and waits for each; on one of the pool's own threads it fills inline, and
// the widgets of a frame paint their layers side by side. The paint function runs on another thread, so it must
// hold copies of what it draws and touch no widget.
class PooledLayer {
public:
    PooledLayer();
    ~PooledLayer();
    PooledLayer(const PooledLayer&) = delete;
    PooledLayer& operator=(const PooledLayer&) = delete;

    // Starts painting a layer of `size` (logical pixels, at `dpr`) for `key`, unless that layer is kept or under
    // way. `key` names everything `paint` draws.
    void prepare(const QByteArray& key, QSize size, qreal dpr, std::function<void(QPainter&)> paint);
    // The layer for `key` (null if none was prepared for it), waiting while the pool paints it; one not yet begun
    // is painted on the calling thread rather than waited for.
    QImage take(const QByteArray& key);
    void clear();
    // Frees the picture of every pooled layer that is done; each is painted again at its next use. For a window
    // that has settled: its layers were what made the first frames quick.
    static void dropAll();

    struct Job;

private:
    std::shared_ptr<Job> m_job;
};

// Adds what names a figure, a colour or a gradient (its ends and stops) to a layer's key.
void addToKey(QByteArray& key, qreal value);
void addToKey(QByteArray& key, const QColor& color);
void addToKey(QByteArray& key, const QLinearGradient& gradient);

// Blurs, on the thread pool, the layer a rounded rectangle's shadow of these measures draws from (any rectangle
// larger than its corners shares it), so that a frame about to show one finds it ready.
void prepareShadow(qreal cornerRadius, qreal radius, QPointF offset, qreal dpr);
// The same for a rectangle of `size`: one too small to share the layer of larger ones has its own.
void prepareShadow(QSizeF size, qreal cornerRadius, qreal radius, QPointF offset, qreal dpr);

// Calls `prepare` (which starts a widget's PooledLayer) just before the next paint of the widget's window begins,
// if the widget is visible then: layouts settle on their sizes before that, so no layer is painted for a size
// the widget only passed through, and the widgets of a frame have their layers painted side by side while the
// window paints from its back. A later call for the same widget replaces an earlier one not yet run.
void prepareBeforePaint(QWidget* widget, std::function<void()> prepare);

// Draws a widget's shadows and glows beyond its own rectangle: `behind` paints first, in the widget's
// coordinates, into the widget's rectangle grown by `margins`; then the widget itself is drawn.
class OverflowEffect : public QGraphicsEffect {
public:
    using Painter = std::function<void(QPainter&, const QRectF& widgetRect)>;
    OverflowEffect(QMarginsF margins, Painter behind, QObject* parent = nullptr);
    void setMargins(QMarginsF margins);

protected:
    QRectF boundingRectFor(const QRectF& rect) const override;
    void draw(QPainter* painter) override;

private:
    QMarginsF m_margins;
    Painter m_behind;
};

// QLabel-free text drawing helpers read the colour at paint time, so they follow the appearance.
QColor resolve(const DynamicColor& color, const QWidget* widget);

} // namespace qv::kit
