#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace qv {

class ThemedLabel;

// The progress display of a scan: a ring with a spinning comet, a thin progress arc, a disc with the
// percentage, and the phase and detail below. The comet turns only while motion is not reduced.
class ScanOrb : public QWidget {
    Q_OBJECT
public:
    ScanOrb(double progress, const QString& phase, const QString& detail, qreal size, QWidget* parent = nullptr);

    void setProgress(double progress);
    void setPhase(const QString& phase);
    void setDetail(const QString& detail);
    double progress() const { return m_progress; }
    bool isSpinning() const { return m_spinning; }
    // Degrees the comet is turned by now (18 at rest).
    qreal cometAngle() const;
    double displayedArcEnd() const { return m_shownEnd; }

    // The whole percent of progress clamped to 0...1, truncated; NaN is 0.
    static int percent(double progress);
    // The progress arc's length: progress clamped to 0.001...1.
    static double arcEnd(double progress);
    // The phase as shown: "正在准备…" for an empty one.
    static QString phaseText(const QString& phase);

    ThemedLabel* phaseLabel() const { return m_phase; }
    ThemedLabel* detailLabel() const { return m_detail; }
    QWidget* ring() const { return m_ring; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    friend class ScanOrbRing;
    void paintRing(QPainter& p, const QRectF& frame, bool halo) const;

    double m_progress;
    qreal m_size;
    bool m_spinning = false;
    qreal m_spin = 0;
    double m_shownEnd;
    QWidget* m_ring;
    ThemedLabel* m_phase;
    ThemedLabel* m_detail;
    QVariantAnimation m_spinAnimation;
    QVariantAnimation m_progressAnimation;
};

} // namespace qv
