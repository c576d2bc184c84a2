#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <optional>

namespace qv {

// One painted line (or wrapped paragraph) of panel text. A one-line label elides instead of widening its row:
// its minimum width is small, so a long name never pushes the panel wider than it is.
class PanelLabel : public QWidget {
    Q_OBJECT
public:
    enum class Mode { line, elideRight, elideMiddle, wrap };

    PanelLabel(QString text, QFont font, QColor color, Mode mode = Mode::elideRight, QWidget* parent = nullptr);

    void setText(const QString& text);
    // Figures in `mono` (equal-width digits); a text with characters the figure font lacks keeps the label's
    // own font, so Chinese words inside a value are not drawn spaced apart.
    void setMonoDigits(const QFont& mono);
    void setColor(const QColor& color);
    const QString& text() const { return m_text; }
    const QColor& color() const { return m_color; }
    Mode mode() const { return m_mode; }
    // The text as drawn at the current width (elided where the mode elides).
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return m_mode == Mode::wrap; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QString m_text;
    QColor m_color;
    Mode m_mode;
    QFont m_regular;
    std::optional<QFont> m_mono;
    void chooseFont();
};

} // namespace qv
