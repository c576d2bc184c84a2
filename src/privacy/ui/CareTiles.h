#pragma once

#include "privacy/ui/TileSpec.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace qv {

// What every check-up tile shares: the glossy background, a large tilted artwork cut off by a clip of 24, one
// accessible element.
class CareTile : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kRadius = 24;
    // A fraction as the tiles show it: NaN and negatives count 0, nothing beyond 1.
    static double limited(double progress);

protected:
    CareTile(QString symbol, QList<QColor> colors, QWidget* parent);
    // Background, then the artwork of `artSize` centred at `artCentre`, all inside the clip.
    void paintFrame(QPainter& p, qreal backgroundOpacity, qreal artSize, QPointF artCentre, qreal artOpacity) const;
    QRectF tileRect() const { return QRectF(rect()); }

    QString m_symbol;
    QList<QColor> m_colors;
};

// What a finished stage found, and the disk tile.
class BentoResultTile : public CareTile {
    Q_OBJECT

public:
    struct Content {
        QString value;
        QString caption;
        std::optional<bool> completed;
        bool selectable = false;
        bool selected = false;
        QString openTitle;
    };
    BentoResultTile(const TileSpec& spec, Content content, std::function<void()> onToggle, std::function<void()> onOpen,
        QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    bool isHovering() const { return m_hovering; }
    QRectF toggleRect() const;
    QRectF openRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QString m_label;
    Content m_content;
    std::function<void()> m_onToggle;
    std::function<void()> m_onOpen;
    bool m_hovering = false;
};

// The tile of the stage that runs: its headline, the check-up's percentage and bar.
class ScanningTile : public CareTile {
    Q_OBJECT

public:
    ScanningTile(const TileSpec& spec, double progress, QString headline, QWidget* parent = nullptr);
    // "{0}% · 正在深度检查，可随时停止" with the whole percentage, cut towards zero.
    static QString percentText(double progress);
    // The fill of a bar `barWidth` wide: the limited share, at least 4 points.
    static qreal fillWidth(double progress, qreal barWidth);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double m_progress;
    QString m_headline;
};

// A stage that waits, has passed, or was not scanned.
class WaitingTile : public CareTile {
    Q_OBJECT

public:
    WaitingTile(const TileSpec& spec, bool done, std::optional<QString> text, QWidget* parent = nullptr);
    // The visible status: the text, else "已检查" when done, else "等待中…".
    QString statusText() const;
    bool showsMark() const { return m_done && !m_text; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    bool m_done;
    std::optional<QString> m_text;
};

} // namespace qv
