/*
 * Declares a check-up tile that shows one result and reports what the user picks through two
 * callbacks. The content arrives with the constructor and has no public setter. Hovering is kept
 * twice, as a flag that flips at once and as an amount that eases.
 */
#pragma once

#include "privacy/ui/CareTile.h"

#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace qv {

// What a finished stage found, and the disk tile.
class BentoResultTile : public CareTile {
    Q_OBJECT

public:
    struct Content {
        QString value;
        QString caption;
        // Test the value and not mere presence: an optional holding false still converts to true
        // in a condition.
        std::optional<bool> completed;
        bool selectable = false;
        bool selected = false;
        QString openTitle;
    };
    BentoResultTile(const TileSpec& spec, Content content, std::function<void()> onToggle, std::function<void()> onOpen,
        QWidget* parent = nullptr);

    const Content& content() const { return m_content; }
    bool isHovering() const { return m_hovering; }
    // 0 at rest, 1 fully hovered; eases over 0.16 s, also under reduced motion.
    qreal hoverAmount() const { return m_hover; }
    QRectF toggleRect() const;
    QRectF openRect() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void setHovering(bool hovering);

    QString m_label;
    Content m_content;
    std::function<void()> m_onToggle;
    std::function<void()> m_onOpen;
    bool m_hovering = false;
    qreal m_hover = 0;
    // Being the last member, it is destroyed first, while m_hover still exists.
    QVariantAnimation m_hoverAnimation;
};

} // namespace qv
