#pragma once

#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

// A circular progress ring that fills the space it is given: track, a blurred glow and the arc, which
// starts at the top and grows clockwise. The arc animates to a new value unless motion is reduced.
class RingGauge : public QWidget {
    Q_OBJECT
public:
    RingGauge(double progress, qreal lineWidth, Gradient gradient, DynamicColor track, QString label,
        QWidget* parent = nullptr);

    double progress() const { return m_progress; }
    void setProgress(double progress);
    QString label() const { return m_label; }
    // The arc's length now (it trails progress while animating); the glow always shows arcEnd(progress).
    double displayedEnd() const { return m_shownEnd; }

    // min(progress, 1), never below 0.001: a zero or negative value still draws a round dot.
    static double arcEnd(double progress);
    // "N%" with N the truncated whole percent; 0 for a negative value.
    static QString accessibilityValue(double progress);

    QSize sizeHint() const override { return QSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    qreal m_lineWidth;
    Gradient m_gradient;
    DynamicColor m_track;
    QString m_label;
    double m_shownEnd;
    QVariantAnimation m_animation;
};

// A horizontal capsule meter as wide as it is laid out and exactly `height` high.
class MeterBar : public QWidget {
    Q_OBJECT
public:
    MeterBar(double value, Gradient gradient, qreal height, QString label, QWidget* parent = nullptr);

    double value() const { return m_value; }
    void setValue(double value);
    QString label() const { return m_label; }
    qreal barHeight() const { return m_height; }
    double displayedValue() const { return m_shown; }

    // Width of the fill in a track `width` wide: never below 2, never beyond the track.
    static qreal fillWidth(double value, qreal width);
    // "N%" of the value clamped to 0...1, truncated.
    static QString accessibilityValue(double value);
    static qreal glowRadius(qreal height) { return 0.8 * height; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_value;
    Gradient m_gradient;
    qreal m_height;
    QString m_label;
    double m_shown;
    QVariantAnimation m_animation;
};

// A symbol on a glossy gradient tile of side `size`.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    IconBadge(QString symbol, Gradient gradient, qreal size, QWidget* parent = nullptr);

    struct Geometry {
        qreal cornerRadius;
        qreal symbolSize;
        qreal shadowRadius;
        qreal shadowOffset;
    };
    static Geometry geometry(qreal size);

    QString symbol() const { return m_symbol; }
    qreal badgeSize() const { return m_size; }
    const Gradient& gradient() const { return m_gradient; }
    void setGradient(const Gradient& gradient);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QByteArray prepareFace();
    QString m_symbol;
    Gradient m_gradient;
    qreal m_size;
    kit::PooledLayer m_face; // the badge and its symbol, painted on the pool
};

// A small capsule of text in one colour; always its natural width (never wraps or truncates).
class Tag : public QWidget {
    Q_OBJECT
public:
    Tag(QString text, DynamicColor color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    const DynamicColor& color() const { return m_color; }
    void setColor(const DynamicColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The tag's look for painted lists: its size for a text, and the capsule painted into a rectangle.
    static QFont font();
    static QSizeF sizeFor(const QString& text);
    // `color` tints the capsule; the text takes `textColor` (the status colour's text variant, Theme::asText).
    static void paint(QPainter& p, const QRectF& r, const QString& text, const QColor& color, const QColor& textColor);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    DynamicColor m_color;
};

namespace kit {
// Makes RingGauge and MeterBar one accessible element each: their label as name, "N%" as value.
void installAccessibility();
} // namespace kit

} // namespace qv
