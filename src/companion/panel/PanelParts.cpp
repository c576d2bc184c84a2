/*
 * Builds the small pieces that panel views are assembled from: fonts, labels, thin lines and
 * layouts without margins. The functions hold no state and return new objects; those made without
 * an owner have no parent until the caller adds them to a layout or widget.
 */
#include "companion/panel/PanelParts.h"

#include "companion/panel/HelperTheme.h"
#include "kit/Fonts.h"

#include <QPainter>

namespace qv::PanelParts {

namespace {

class Divider : public QWidget {
public:
    explicit Divider(QColor color)
        : m_color(color)
    {
        // The height is fixed and only the width stretches, so a layout with spare height cannot
        // thicken the line.
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

} // namespace

QFont font(qreal size, QFont::Weight weight, bool monoDigits)
{
    return kit::systemFont(size, weight, monoDigits ? kit::FontDesign::monospaced : kit::FontDesign::standard);
}

PanelLabel* label(
    const QString& text, qreal size, QFont::Weight weight, const QColor& color, PanelLabel::Mode mode, bool monoDigits)
{
    auto* l = new PanelLabel(text, font(size, weight), color, mode);
    // The label is built with the standard font first, which it keeps as the fallback for texts
    // unfit for the monospaced one.
    if (monoDigits)
        l->setMonoDigits(font(size, weight, true));
    return l;
}

QWidget* divider(const QColor& color)
{
    // A default QColor is invalid, which is how the omitted argument is recognised.
    return new Divider(color.isValid() ? color : HelperTheme::hairline());
}

QHBoxLayout* row(int spacing, QWidget* owner)
{
    auto* l = new QHBoxLayout(owner);
    // Without this the style's default margins would apply.
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

QVBoxLayout* column(int spacing, QWidget* owner)
{
    auto* l = new QVBoxLayout(owner);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    return l;
}

} // namespace qv::PanelParts
