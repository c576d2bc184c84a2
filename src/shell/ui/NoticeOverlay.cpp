/*
 * Shows one card at a time above its parent, with a dimmed backdrop that can fade. present() swaps
 * the card and drives m_fade, whose values go through setLevel() into m_level, which paintEvent()
 * reads for the backdrop and the card's shadow. Size changes of the parent arrive through the
 * event filter and lead to resizeEvent(), which centres the card again.
 */
#include "shell/ui/NoticeOverlay.h"

#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

namespace qv {

namespace {

constexpr qreal kShadowRadius = 28;
constexpr QPointF kShadowOffset(0, 12);

// The hairline along the card's rounded edge, over the card's own painting.
class CardEdge : public QWidget {
public:
    explicit CardEdge(QWidget* parent)
        : QWidget(parent)
    {
        // The edge lies above the whole card, so clicks have to pass through it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::strokeInside(p, QRectF(rect()), NoticeOverlay::cornerRadius, 1, Theme::hairline().resolve(this));
    }
};

} // namespace

NoticeOverlay::NoticeOverlay(QWidget* parent)
    : QWidget(parent)
{
    m_edge = new CardEdge(this);
    m_edge->hide();
    m_fade.setDuration(180);
    m_fade.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setLevel(v.toReal()); });
    // Runs after fading in as well as out; only a missing card means that the overlay has to go.
    connect(&m_fade, &QVariantAnimation::finished, this, [this] {
        if (!m_card)
            hide();
    });
    if (parent)
        parent->installEventFilter(this);
    hide();
}

void NoticeOverlay::setLevel(qreal level)
{
    // Only the backdrop fades: an opacity effect over cards whose parts carry their own effects breaks their
    // painting, so the card itself appears and goes at once.
    m_level = level;
    update();
}

void NoticeOverlay::present(QWidget* card, bool animate)
{
    // Presenting the same card again neither restarts the fade nor moves the focus.
    if (card == m_card)
        return;
    const bool wasUp = m_card != nullptr;
    if (m_card) {
        m_card->hide();
        m_card->setParent(nullptr);
    }
    m_card = card;
    m_fade.stop();
    if (card) {
        kit::prepareShadow(cornerRadius, kShadowRadius, kShadowOffset, devicePixelRatioF());
        card->setParent(this);
        layoutCard();
        card->show();
        m_edge->show();
        // The card was just added as the topmost child, so the edge must be lifted over it again.
        m_edge->raise();
        setGeometry(parentWidget() ? parentWidget()->rect() : rect());
        show();
        raise();
        card->setFocus();
        if (animate) {
            // Swapping cards keeps the backdrop at full strength. Without a card, the fade picks
            // up where it stands: a fade-out interrupted at 0.4 runs from 0.4 back to 1.
            m_fade.setStartValue(wasUp ? 1.0 : m_level);
            m_fade.setEndValue(1.0);
            m_fade.start();
        } else {
            setLevel(1.0);
        }
        return;
    }
    m_edge->hide();
    if (animate && isVisible()) {
        // The backdrop fades out alone; the card has already gone.
        m_fade.setStartValue(m_level);
        m_fade.setEndValue(0.0);
        m_fade.start();
    } else {
        setLevel(0);
        hide();
    }
}

// A fixed-size card keeps that size, a card never explicitly resized gets its size hint, and
// otherwise the current size stays. A 700 by 520 card in a 1200 by 760 overlay lands at (250,
// 120).
void NoticeOverlay::layoutCard()
{
    if (!m_card)
        return;
    QSize size = m_card->size();
    if (m_card->minimumSize() == m_card->maximumSize())
        size = m_card->minimumSize();
    else if (size.isEmpty() || !m_card->testAttribute(Qt::WA_Resized))
        size = m_card->sizeHint();
    const QRect r(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    m_card->setGeometry(r);
    m_card->setMask(
        QRegion(kit::roundedRect(QRectF(QPointF(0, 0), QSizeF(size)), cornerRadius).toFillPolygon().toPolygon()));
    m_edge->setGeometry(r);
}

void NoticeOverlay::resizeEvent(QResizeEvent*)
{
    layoutCard();
}

bool NoticeOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void NoticeOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_level > 0)
        p.fillRect(rect(), blackAlpha(0.5 * m_level));
    if (m_card && m_level > 0) {
        p.setOpacity(m_level);
        kit::drawShadow(p, QRectF(m_card->geometry()), cornerRadius, blackAlpha(0.38), kShadowRadius, kShadowOffset);
    }
}

// An ignored mouse event would travel on to the parent widget; accepting it ends it here.
void NoticeOverlay::mousePressEvent(QMouseEvent* e)
{
    e->accept();
}

void NoticeOverlay::mouseReleaseEvent(QMouseEvent* e)
{
    e->accept();
}

void NoticeOverlay::wheelEvent(QWheelEvent* e)
{
    e->accept();
}

} // namespace qv
