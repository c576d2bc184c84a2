#pragma once

#include "carescan/ui/CareTile.h"

#include <optional>

namespace qv {

// A stage that waits, has passed, or was not scanned.
class WaitingTile : public CareTile {
    Q_OBJECT

public:
    WaitingTile(const TileSpec& spec, bool done, std::optional<QString> text, QWidget* parent = nullptr);
    // The visible status: the text, else "已检查" when done, else "等待中…".
    QString statusText() const;
    bool showsMark() const { return m_done && !m_text; }
    void setState(bool done, std::optional<QString> text);

protected:
    qreal backgroundOpacity() const override { return 0.62; }
    void paintEvent(QPaintEvent*) override;

private:
    QString m_label;
    bool m_done;
    std::optional<QString> m_text;
};

} // namespace qv
