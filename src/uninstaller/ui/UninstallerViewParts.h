#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

// The small pieces the uninstaller screen's sections share: rules, ruled bars, the search fill, the warning
// notice and the padding box.
namespace qv::uninstallerui {

// A 1-point line in the separator colour, across (horizontal) or down (vertical).
class Rule : public QWidget {
public:
    Rule(Qt::Orientation o, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;
};

// A bar with a 1-point separator over its top edge (footers, the batch bar).
class TopRuled : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// The search field's rounded fill.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A warning notice on a faint warning fill, optionally outlined: the symbol and a wrapped text.
class Notice : public QWidget {
public:
    Notice(const QString& text, bool outlined, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_outlined;
};

// The widget inside a box with these margins.
QWidget* padded(QWidget* inner, QMargins margins, QWidget* parent);
// A byte count for the screen, negatives as zero.
QString bytesText(qint64 bytes);

} // namespace qv::uninstallerui
