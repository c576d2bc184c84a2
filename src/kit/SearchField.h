#pragma once

#include <QMargins>
#include <QWidget>

class QLineEdit;

namespace qv::kit {

// A search box: a rounded ground in the neutral fill, the magnifying glass and a frameless field. The field's
// text and placeholder take the theme's primary and tertiary text colours of the box's appearance, light or dark,
// at each paint (a switch of the look repaints every window). The owner connects the field.
class SearchField : public QWidget {
    Q_OBJECT
public:
    struct Style {
        qreal radius = 8;
        qreal fill = 0.05; // the neutral colour's alpha
        QMargins margins { 9, 5, 9, 5 };
        int spacing = 6;
        qreal glyphSize = 10.5;
        qreal fontSize = 11.5;
    };

    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);
    SearchField(const QString& placeholder, Style style, QWidget* parent = nullptr);

    QLineEdit* field() const { return m_field; }
    const Style& style() const { return m_style; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Style m_style;
    QLineEdit* m_field;
};

} // namespace qv::kit
