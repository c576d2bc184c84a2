/*
 * Replaces Fusion's scroll bars with a plain rounded handle and delays the overflow icons.
 * subControlRect holds the geometry: drawing asks it for the handle, and the inherited code asks
 * it where a press lands, so what is seen and what reacts agree. Other controls and metrics go on
 * to the base style. DeferredIcon stands in for an overflow icon until something needs its pixels,
 * size or null state.
 */
#include "kit/ScrollBarStyle.h"

#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOptionSlider>

#include <algorithm>

namespace qv::kit {

namespace {

// A standard icon the base style builds on first use. The first image file read loads every image-format plugin
// with its libraries, and the menu bar asks for its overflow icon at start though it rarely shows it.
class DeferredIcon : public QIconEngine {
public:
    DeferredIcon(QStyle* style, QStyle::StandardPixmap which)
        : m_style(style)
        , m_which(which)
    { }
    // The copy takes along the style pointer and any icon already built, so cloning loads nothing.
    QIconEngine* clone() const override { return new DeferredIcon(*this); }
    QString key() const override { return QStringLiteral("qv-deferred"); }
    // Asking this builds the icon too, since only the real one can tell.
    bool isNull() override { return built().isNull(); }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        built().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return built().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return built().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return built().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return built().availableSizes(mode, state);
    }

private:
    // Asks the style once and returns the stored icon from then on. The flag is set even when the
    // style is already gone, so the icon then stays empty.
    const QIcon& built()
    {
        if (!m_built && m_style)
            m_icon = m_style->standardIcon(m_which);
        m_built = true;
        return m_icon;
    }

    // Turns null by itself if the style is destroyed first, which built() checks before using it.
    QPointer<QStyle> m_style; // the base style, which the application's style owns
    QStyle::StandardPixmap m_which;
    bool m_built = false;
    QIcon m_icon;
};

} // namespace

ScrollBarStyle::ScrollBarStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{ }

int ScrollBarStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return extent;
    case PM_ScrollBarSliderMin:
        return minimumHandle;
    default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

QRect ScrollBarStyle::subControlRect(
    ComplexControl control, const QStyleOptionComplex* option, SubControl sub, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);

    const bool vertical = bar->orientation == Qt::Vertical;
    const QRect r = bar->rect;
    const int length = vertical ? r.height() : r.width();
    // The handle's share of the track is the page's share of the whole range.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    int handle = length;
    // The sums are 64-bit because the range or the product could overflow an int. With a track of
    // 200, values 0 to 300 and a page of 100, the handle is 200 * 100 / 400 = 50. A page of 10
    // would give 6, which is raised to 32.
    if (range > 0) {
        const qint64 whole = range + bar->pageStep;
        handle = whole > 0 ? int(qint64(length) * bar->pageStep / whole) : length;
        // On a track shorter than the minimum the lower bound falls to the track's length, since
        // std::clamp needs its lower bound to be no greater than the upper.
        handle = std::clamp(handle, std::min(minimumHandle, length), length);
    }
    // The handle travels over the length it doesn't fill: with the 200 track and 50 handle,
    // position 150 of 300 starts it at 75, and 300 at 150, flush with the end.
    const int start = range > 0
        ? sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown)
        : 0;
    const auto span = [&](int from, int size) {
        return vertical ? QRect(r.left(), r.top() + from, r.width(), size)
                        : QRect(r.left() + from, r.top(), size, r.height());
    };

    switch (sub) {
    case SC_ScrollBarGroove:
        return r;
    case SC_ScrollBarSlider:
        return span(start, handle);
    // The page areas and the handle tile the track without gaps: 0 to 75, 75 to 125 and 125 to 200
    // in that example.
    case SC_ScrollBarSubPage:
        return span(0, start);
    case SC_ScrollBarAddPage:
        return span(start + handle, length - start - handle);
    // Empty rectangles contain no point, so the absent arrows can't be pressed.
    case SC_ScrollBarAddLine:
    case SC_ScrollBarSubLine:
    case SC_ScrollBarFirst:
    case SC_ScrollBarLast:
        return {};
    default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
}

void ScrollBarStyle::drawComplexControl(
    ComplexControl control, const QStyleOptionComplex* option, QPainter* painter, const QWidget* widget) const
{
    const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
    if (control != CC_ScrollBar || !bar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    if (bar->maximum <= bar->minimum)
        return; // nothing to scroll: the track stays clear
    const bool active = (bar->state & State_MouseOver) || (bar->state & State_Sunken);
    // A 10 thick bar less the inset on both sides leaves a handle 6 thick, with ends of radius 3.
    const QRectF handle
        = QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)).adjusted(inset, inset, -inset, -inset);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(handle.width(), handle.height()) / 2;
    painter->fillPath(roundedRect(handle, radius), Theme::neutral(active ? 0.5 : 0.3).resolve(widget));
    painter->restore();
}

QIcon ScrollBarStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // The base style is passed, not this one: built() would otherwise come back to this override
    // and receive another deferred icon, without end.
    if (icon == SP_ToolBarHorizontalExtensionButton || icon == SP_ToolBarVerticalExtensionButton)
        return QIcon(new DeferredIcon(baseStyle(), icon));
    return QProxyStyle::standardIcon(icon, option, widget);
}

} // namespace qv::kit
