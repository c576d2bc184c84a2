#pragma once

#include "updates/AppUpdate.h"
#include "updates/StoreDownloadState.h"

#include <QAbstractButton>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace qv {

// The pause ring of a running store download: track, a green arc from the top clockwise, a pause symbol.
class UpdateRing : public QAbstractButton {
    Q_OBJECT
public:
    explicit UpdateRing(double percent, QWidget* parent = nullptr);
    void setPercent(double percent);
    double percent() const { return m_percent; }
    // 0 for zero or less, at most 1.
    static double fraction(double percent);
    // The ring at `shown` (a fraction) in `rect`, dimmed when disabled; painted lists draw it with this. Without
    // `pausable` (a system tool's run) it is a bare progress ring.
    static void paint(
        QPainter& p, const QRectF& rect, double shown, bool enabled, const QWidget* colors, bool pausable = true);
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    double m_percent = 0;
    double m_shown = 0;
    QVariantAnimation m_animation;
};

// The capsule button of store actions ("继续", and the row's "更新"): neutral fill, hairline border, the label
// white in the dark appearance and in the primary text colour in the light one, where white cannot be read.
class StoreActionPill : public QAbstractButton {
    Q_OBJECT
public:
    // `symbol` may be empty; it leads the text with a 4 pt gap.
    StoreActionPill(QString symbol, QString text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    static QColor labelColor(const QWidget* widget);
    // The pill's size and look for painted lists.
    static QSize sizeFor(const QString& symbol, const QString& text);
    static void paint(QPainter& p, const QRectF& rect, const QString& symbol, const QString& text, bool pressed,
        bool enabled, const QWidget* colors);

protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QString m_symbol;
};

// The mini indeterminate spinner of the store controls; still under reduce motion.
class MiniSpinner : public QWidget {
    Q_OBJECT
public:
    explicit MiniSpinner(QWidget* parent = nullptr);
    static constexpr int side = 14;
    static constexpr int stepDegrees = 30;
    static constexpr int intervalMs = 80;
    // The spinner at `angle` degrees in a square `rect`.
    static void paint(QPainter& p, const QRectF& rect, int angle, const QWidget* colors);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_angle = 0;
};

// The trailing controls of a store update in the list: status and pause ring, status and spinner, or the resume
// pill. Holds no state of its own: the row rebuilds it or sets a new state when the model publishes one.
class StoreDownloadControls : public QWidget {
    Q_OBJECT
public:
    StoreDownloadControls(StoreDownloadState state, std::function<void()> toggle, QWidget* parent = nullptr);
    // While this application's pause or resume runs, the ring or pill is dimmed and ignores clicks.
    void setToggling(bool toggling);
    QAbstractButton* button() const { return m_button; }
    QString statusText() const;

private:
    QAbstractButton* m_button = nullptr;
    class StatusLine* m_status = nullptr;
};

} // namespace qv
