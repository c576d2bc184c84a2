#pragma once

#include "privacy/ui/CareTile.h"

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

} // namespace qv
