#pragma once

#include <QWidget>

namespace qv {

class ThemedLabel;

// The centred placeholder of an empty list: a ringed emblem with a symbol, a title and a wrapped detail.
class EmptyHint : public QWidget {
    Q_OBJECT
public:
    EmptyHint(const QString& symbol, const QString& title, const QString& detail, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    ThemedLabel* titleLabel() const { return m_title; }
    ThemedLabel* detailLabel() const { return m_detail; }

private:
    QString m_symbol;
    ThemedLabel* m_title;
    ThemedLabel* m_detail;
};

} // namespace qv
