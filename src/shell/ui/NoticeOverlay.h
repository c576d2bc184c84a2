#pragma once

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace qv {

// Covers its parent with a dimmed backdrop and holds one card centred over it, clipped to rounded corners
// with a hairline edge and a shadow. Clicks on the backdrop do nothing; nothing beneath can be reached.
// The overlay does not own a card it is handed back from takeCard().
class NoticeOverlay : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal cornerRadius = 16;

    explicit NoticeOverlay(QWidget* parent);

    // Shows `card` (reparented into the overlay), replacing the card shown; null hides the overlay. The card
    // that was shown is hidden and left to its owner.
    void present(QWidget* card, bool animate);
    QWidget* card() const { return m_card; }
    // Whether the overlay is up, or on its way up (false while it fades out).
    bool isPresenting() const { return m_card != nullptr; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutCard();
    void setLevel(qreal level);

    QPointer<QWidget> m_card;
    QWidget* m_edge = nullptr;
    qreal m_level = 0; // backdrop and card fade together
    QVariantAnimation m_fade;
};

} // namespace qv
