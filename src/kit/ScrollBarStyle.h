#pragma once

#include <QProxyStyle>

namespace qv::kit {

// The program's widget style: Fusion with every scroll bar drawn as a thin rounded handle on a clear track
// (no arrows, no gutter), so scroll areas sit quietly on the dark surfaces. Set once on the application.
class ScrollBarStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int extent = 10; // the bar's thickness
    static constexpr int inset = 2; // room between the handle and the bar's edges
    static constexpr int minimumHandle = 32;

    ScrollBarStyle();

    int pixelMetric(
        PixelMetric metric, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
        const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget = nullptr) const override;
    // The tool bars' and menu bar's overflow icons are read from their image files only when first drawn.
    QIcon standardIcon(
        StandardPixmap icon, const QStyleOption* option = nullptr, const QWidget* widget = nullptr) const override;
};

} // namespace qv::kit
