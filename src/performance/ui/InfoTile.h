#pragma once

#include <QWidget>

namespace qv {

class IconBadge;
class ThemedLabel;

// A small figure of the status screen: a symbol badge beside a title, a value and a detail line.
class InfoTile : public QWidget {
    Q_OBJECT
public:
    InfoTile(const QString& title, const QString& symbol, QWidget* parent = nullptr);

    void setValues(const QString& value, const QString& detail);

    QString title() const;
    QString value() const;
    QString detail() const;
    IconBadge* badge() const { return m_badge; }

private:
    IconBadge* m_badge = nullptr;
    ThemedLabel* m_title = nullptr;
    ThemedLabel* m_value = nullptr;
    ThemedLabel* m_detail = nullptr;
};

} // namespace qv
