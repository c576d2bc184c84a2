#pragma once

#include "carescan/ui/CareTile.h"

#include <QVariantAnimation>

#include <functional>
#include <optional>

namespace qv {

namespace kit {
class PartButton;
}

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
        std::optional<qint64> bytes; // the count behind `value` when it is one, so a change can count
        bool operator==(const Content&) const = default;
    };
    BentoResultTile(const TileSpec& spec, Content content, std::function<void()> onToggle, std::function<void()> onOpen,
        QWidget* parent = nullptr);

    // Shows new values in place: a changed figure counts to the new one (eased out over 0.35 s, at once under
    // reduced motion); the hover state stays.
    void setContent(Content content, std::function<void()> onToggle, std::function<void()> onOpen);
    const Content& content() const { return m_content; }
    // The figure painted now: the new value, or the one on its way there.
    QString shownValue() const;
    bool isHovering() const { return m_hovering; }
    // 0 at rest, 1 fully hovered; eases over 0.16 s, also under reduced motion.
    qreal hoverAmount() const { return m_hover; }
    QRectF toggleRect() const;
    QRectF openRect() const;
    // The focusable controls over the painted tick and 「查看」 (keyboard and readers).
    kit::PartButton* tickControl() const { return m_tick; }
    kit::PartButton* openControl() const { return m_open; }

protected:
    qreal growth() const override { return m_hover; }
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void placeControls();
    void setHovering(bool hovering);
    std::optional<qint64> shownBytes() const;
    void paintValue(QPainter& p, const QRectF& box, const QString& text, qreal offsetY, qreal opacity) const;

    QString m_label;
    Content m_content;
    std::function<void()> m_onToggle;
    std::function<void()> m_onOpen;
    bool m_hovering = false;
    qreal m_hover = 0;
    QVariantAnimation m_hoverAnimation;
    Content m_previous; // the figure a change starts from
    qreal m_count = 1; // 0 when a change starts, 1 when the new figure stands
    QVariantAnimation m_countAnimation;
    kit::PartButton* m_tick = nullptr;
    kit::PartButton* m_open = nullptr;
};

} // namespace qv
