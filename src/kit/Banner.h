#pragma once

#include "kit/Theme.h"

#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QLabel;

namespace qv {

// A standing notice: a symbol in the tone's colour, a title, an optional detail that wraps to as many lines as
// it needs, an optional action button and an optional close button. It never hides itself: the close button
// only tells the presenter through `onDismiss`.
class Banner : public QWidget {
    Q_OBJECT
public:
    enum class Tone { info, warning, danger };
    static QString toString(Tone tone);
    static std::optional<Tone> toneFromString(const QString& text);
    // The theme colour of a tone: the symbol, the 0.1 tint behind and the 0.3 border.
    static const DynamicColor& toneColor(Tone tone);

    Banner(QString symbol, QString title, std::optional<QString> detail, Tone tone,
        std::optional<QString> actionTitle = std::nullopt, std::function<void()> action = {},
        std::function<void()> onDismiss = {}, QWidget* parent = nullptr);

    Tone tone() const { return m_tone; }
    const QString& symbol() const { return m_symbol; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* detailLabel() const { return m_detail; } // null without a detail
    QAbstractButton* actionButton() const { return m_action; } // null unless both title and action were given
    QAbstractButton* closeButton() const { return m_close; } // null without onDismiss

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyColors();

    QString m_symbol;
    Tone m_tone;
    Appearance m_appearance = Appearance::light;
    QWidget* m_glyph;
    QLabel* m_title;
    QLabel* m_detail = nullptr;
    QAbstractButton* m_action = nullptr;
    QAbstractButton* m_close = nullptr;
    std::function<void()> m_onAction;
    std::function<void()> m_onDismiss;
};

} // namespace qv
