#pragma once

#include "kit/Theme.h"

#include <QAbstractButton>
#include <QVariantAnimation>

#include <variant>

namespace qv {

// The filled glossy capsule of a view's one main action.
struct PrimaryButtonStyle {
    Gradient tint = Theme::brandGradient();
    bool compact = false;

    qreal fontSize() const { return compact ? 12.5 : 13.5; }
    QMarginsF padding() const { return compact ? QMarginsF(12, 6, 12, 6) : QMarginsF(20, 10, 20, 10); }

    // The look at pressed progress t (0 at rest, 1 pressed); steps between move together.
    struct Look {
        qreal opacity;
        qreal scale;
        qreal shadowOpacity;
        qreal shadowRadius;
    };
    static Look look(qreal t);
    // The white gloss over the top of the fill at a height (0 top, 1 bottom); it ends above the label's
    // middle so the label keeps its contrast on the fill.
    static constexpr qreal glossEnd = 0.45;
    static qreal glossAlpha(qreal y) { return y >= glossEnd ? 0 : 0.28 * (1 - y / glossEnd); }
};

// The translucent outlined capsule of every other button. Pressing only weakens the fill.
struct GhostButtonStyle {
    bool compact = false;

    qreal fontSize() const { return compact ? 12.5 : 13.5; }
    QMarginsF padding() const { return compact ? QMarginsF(12, 6, 12, 6) : QMarginsF(18, 10, 18, 10); }
    // The two glass strengths of the fill, top then bottom.
    static std::pair<qreal, qreal> glassStrengths(bool pressed);
    static DynamicColor shadowColor() { return Theme::cardShadow(false); }
};

using ButtonStyle = std::variant<PrimaryButtonStyle, GhostButtonStyle>;

// A push button drawn in one of the two styles: an optional symbol, then the text.
class StyledButton : public QAbstractButton {
    Q_OBJECT
public:
    StyledButton(const QString& text, const QString& symbol, ButtonStyle style, QWidget* parent = nullptr);

    const ButtonStyle& buttonStyle() const { return m_style; }
    void setButtonStyle(ButtonStyle style);
    QString symbolName() const { return m_symbol; }
    void setSymbolName(const QString& symbol);
    bool isPrimary() const { return std::holds_alternative<PrimaryButtonStyle>(m_style); }
    bool isCompact() const;
    // Pressed progress of the primary style's animation, 0 at rest and 1 fully pressed.
    qreal pressProgress() const { return m_press; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The shadow beyond the button's rectangle, and how far it reaches. A container exactly as large as the
    // button clips it (children never paint outside their parent), so such a container paints it instead.
    void paintShadow(QPainter& p, const QRectF& rect) const;
    static QMarginsF shadowMargins() { return { 24, 24, 24, 30 }; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    QFont labelFont() const;
    QRectF capsuleRect() const;
    void animatePress(bool down);

    ButtonStyle m_style;
    QString m_symbol;
    qreal m_press = 0;
    QVariantAnimation m_pressAnimation;
};

} // namespace qv
