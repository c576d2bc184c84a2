#pragma once

#include <QWidget>

#include <optional>

namespace qv {

class ThemedLabel;

// A section heading with an optional subtitle under it.
class SectionTitle : public QWidget {
    Q_OBJECT
public:
    SectionTitle(const QString& title, std::optional<QString> subtitle = std::nullopt, QWidget* parent = nullptr);
    ThemedLabel* titleLabel() const { return m_title; }
    // Null when there is no subtitle.
    ThemedLabel* subtitleLabel() const { return m_subtitle; }

private:
    ThemedLabel* m_title;
    ThemedLabel* m_subtitle = nullptr;
};

} // namespace qv
