/*
 * Keeps a sibling widget in step with its target and paints behind it. Events filtered from the
 * target lead to follow, which copies parent, area, visibility and stacking. Painting calls
 * m_paint directly or, once setLayered has been given a describer, draws the image that m_layer
 * holds for the key from prepareLayer.
 */
#include "kit/Backdrop.h"

#include <QEvent>
#include <QPainter>

namespace qv::kit {

Backdrop::Backdrop(QWidget* target, QMarginsF margins, Painter paint)
    : QWidget(target->parentWidget())
    , m_target(target)
    , m_margins(margins)
    , m_paint(std::move(paint))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    target->installEventFilter(this);
    // The target is no parent of the backdrop, so its end has to be passed on. Until the deferred
    // deletion runs, m_target is null, hence the checks elsewhere.
    connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    follow();
}

bool Backdrop::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_target) {
        switch (event->type()) {
        case QEvent::ParentChange:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Backdrop::follow()
{
    if (!m_target)
        return;
    QWidget* parent = m_target->parentWidget();
    if (parentWidget() != parent)
        setParent(parent);
    if (!parent) {
        hide();
        return;
    }
    // Rounds outwards so that fractional margins are not cut off: a target at (10, 10) of 100 by
    // 50 with margins of 4.5 gives (5, 5) of 110 by 60.
    const QRect area = QRectF(m_target->geometry()).marginsAdded(m_margins).toAlignedRect();
    if (geometry() != area)
        setGeometry(area);
    // setParent hides a widget, so visibility is settled after it. isHidden gives the target's own
    // state even while its parent is not on screen.
    const bool shown = !m_target->isHidden();
    if (shown != !isHidden())
        setVisible(shown);
    stackUnder(m_target);
}

void Backdrop::setLayered(Describer describe)
{
    m_describe = std::move(describe);
    m_layer.clear();
    kit::prepareBeforePaint(this, [this] { prepareLayer(); });
    update();
}

QByteArray Backdrop::prepareLayer()
{
    if (!m_target || !m_describe)
        return {};
    const QPointF origin = QPointF(m_target->geometry().topLeft()) - QPointF(geometry().topLeft());
    const QRectF target(origin, QSizeF(m_target->size()));
    Layer layer = m_describe(target);
    const qreal dpr = devicePixelRatioF();
    // Size, pixel ratio and target rectangle join the key here, so a change in one of them gives a
    // new key even if the describer's part stays the same.
    for (qreal v : { qreal(width()), qreal(height()), dpr, target.x(), target.y(), target.width(), target.height() })
        addToKey(layer.key, v);
    // The painter and rectangle are captured by value, as the job may outlive this call.
    m_layer.prepare(layer.key, size(), dpr, [paint = std::move(layer.paint), target](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        paint(p, target);
    });
    return layer.key;
}

void Backdrop::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    kit::prepareBeforePaint(this, [this] { prepareLayer(); });
}

void Backdrop::paintEvent(QPaintEvent*)
{
    if (!m_target || (!m_paint && !m_describe))
        return;
    QPainter p(this);
    if (m_describe) {
        p.drawImage(QPointF(0, 0), m_layer.take(prepareLayer()));
        return;
    }
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF origin = QPointF(m_target->geometry().topLeft()) - QPointF(geometry().topLeft());
    m_paint(p, QRectF(origin, QSizeF(m_target->size())));
}

} // namespace qv::kit
