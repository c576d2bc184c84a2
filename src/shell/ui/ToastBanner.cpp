/*
 * Lays out one toast as a row of text and optional action, and paints the capsule with its shadows
 * behind that row. The constructor fixes the content, so another toast needs another banner. A
 * click only runs the callback; the banner does not hide or close itself.
 */
#include "shell/ui/ToastBanner.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace qv {

namespace {

class ToastAction : public QPushButton {
public:
    ToastAction(const QString& title, QWidget* parent)
        : QPushButton(title, parent)
    {
        setFont(kit::systemFont(12.5, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFlat(true);
        setAutoDefault(false);
        setFocusPolicy(Qt::TabFocus);
        kit::trackKeyboardFocus();
    }
    // Measures with the button's own font, which the constructor sets. The tight size lets the
    // action sit in the row like plain text.
    QSize sizeHint() const override { return { fontMetrics().horizontalAdvance(text()) + 2, fontMetrics().height() }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QColor c = Theme::success().resolve(this);
        // This painting replaces QPushButton's, so the dimmed text is the only sign of a press.
        if (isDown())
            c.setAlphaF(c.alphaF() * 0.6f);
        p.setPen(c);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
        kit::paintFocusRing(p, this, kit::roundedRect(QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 4));
    }
};

class ToastDivider : public QWidget {
public:
    explicit ToastDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(1, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline().resolve(this)); }
};

} // namespace

ToastBanner::ToastBanner(ToastMessage toast, std::function<void()> onAction, QWidget* parent)
    : QWidget(parent)
    , m_toast(std::move(toast))
{
    auto* row = new QHBoxLayout(this);
    // The shadow margin is added to the capsule's inner padding: 28 + 18 = 46 at the sides and 28
    // + 10 = 38 above and below.
    row->setContentsMargins(shadowMargin + 18, shadowMargin + 10, shadowMargin + 18, shadowMargin + 10);
    row->setSpacing(10);
    // Reads m_toast because the parameter has been moved from.
    m_text = new ThemedLabel(m_toast.text, kit::systemFont(12.5, QFont::Medium), Theme::textPrimary(), this);
    row->addWidget(m_text, 0, Qt::AlignVCenter);
    if (m_toast.actionTitle) {
        m_divider = new ToastDivider(this);
        row->addWidget(m_divider, 0, Qt::AlignVCenter);
        m_action = new ToastAction(*m_toast.actionTitle, this);
        // The connection owns the callback. The test is needed because calling an empty
        // std::function throws.
        connect(m_action, &QAbstractButton::clicked, this, [onAction = std::move(onAction)] {
            if (onAction)
                onAction();
        });
        row->addWidget(m_action, 0, Qt::AlignVCenter);
    }
    setAttribute(Qt::WA_TranslucentBackground);
    // Comes last, so that the size takes in the divider and button when there are any.
    adjustSize();
}

QRect ToastBanner::capsuleRect() const
{
    return rect().adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

void ToastBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = capsuleRect();
    const QPainterPath shape = kit::capsule(r);
    const Appearance a = Theme::appearanceOf(this);

    // Both shadows go down before the fills, which are translucent and must lie over them. Half
    // the height as radius matches the capsule's round ends.
    kit::drawShadow(p, r, r.height() / 2, blackAlpha(0.4), 20, QPointF(0, 10));
    kit::drawShadow(p, r, r.height() / 2, Theme::success().opacity(0.14).resolve(a), 18, {});
    // The frosted layer is approximated by the surface colour over a darker base.
    p.fillPath(shape, Theme::dynamicColor(0xFFFFFF, 0x141C28).opacity(0.72).resolve(a));
    p.fillPath(shape, Theme::surface().opacity(0.35).resolve(a));
    QLinearGradient border(r.topLeft(), r.bottomRight());
    border.setColorAt(0, Theme::success().opacity(0.35).resolve(a));
    border.setColorAt(1, Theme::hairline().opacity(0.5).resolve(a));
    kit::strokeInside(p, shape, 1, border);
}

} // namespace qv
