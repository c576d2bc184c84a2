/*
 * Presents one memory snapshot as a used share, a pressure badge, a three-part bar with legend,
 * three figures and a list of applications. The constructor creates the widgets mostly without
 * values and ends with setData(), which is also the way later samples come in, so both take the
 * same path. Freeing memory and quitting an application are left to the two callbacks, handed on
 * to the button and the list. The outcome of a purge arrives separately through setPurgeFailure()
 * and is not touched by new samples.
 */
#include "companion/panel/HelperMemoryDetail.h"

#include "companion/panel/HelperMetricColumn.h"
#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperStatusBadge.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "core/Format.h"
#include "kit/Paint.h"

#include <QPainter>

namespace qv {

namespace P = PanelParts;

namespace {

// System, applications and the rest, 1 pt apart, clipped to one capsule.
class CompositionBar : public QWidget {
public:
    CompositionBar()
    {
        setFixedHeight(7);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setMemory(const HelperMemorySnapshot& memory)
    {
        // Keeps its own copy, because painting happens later, when the caller's snapshot may be
        // gone.
        m_memory = memory;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The three parts are plain rectangles; the clip gives the bar its round ends, whichever
        // part lies there.
        p.setClipPath(kit::capsule(QRectF(rect())));
        const auto w = PanelRules::compositionWidths(m_memory, width());
        const qreal h = height();
        qreal x = 0;
        p.fillRect(QRectF(x, 0, w.system, h), HelperTheme::blue());
        // Each part starts 1 after the end of the one before: with 60 for system and 90 for apps,
        // apps starts at 61 and the rest at 152. The gaps stay unpainted.
        x += w.system + 1;
        p.fillRect(QRectF(x, 0, w.apps, h), HelperTheme::magenta());
        x += w.apps + 1;
        p.fillRect(QRectF(x, 0, w.rest, h), HelperTheme::track());
    }

private:
    HelperMemorySnapshot m_memory;
};

class LegendDot : public QWidget {
public:
    explicit LegendDot(QColor color)
        : m_color(color)
    {
        setFixedSize(5, 5);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

// Returns a layout without a parent, which the caller must add to another one to hand over
// ownership. The value label comes from outside so that setData() can keep updating it.
QHBoxLayout* legendItem(const QString& label, const QColor& dot, PanelLabel* value)
{
    auto* item = P::row(4);
    item->addWidget(new LegendDot(dot));
    item->addWidget(P::label(label, 9, QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    item->addWidget(value);
    return item;
}

// Negative counts are shown as zero, so -1 reads as 0 bytes.
QString bytes(qint64 n)
{
    return formatBytes(std::max<qint64>(n, 0));
}

} // namespace

HelperMemoryDetail::HelperMemoryDetail(HelperMemorySnapshot memory, QList<HelperAppUsage> apps, bool purging,
    std::function<void()> onFreeMemory, HelperAppUsageList::QuitAction onQuit, QWidget* parent)
    : QWidget(parent)
    , m_share(P::label({}, 20, QFont::Bold, HelperTheme::textPrimary(), PanelLabel::Mode::line, true))
    , m_usedOfTotal(P::label({}, 10, QFont::Normal, HelperTheme::textSecondary()))
    , m_badge(new HelperStatusBadge({}, HelperTheme::textTertiary()))
    , m_hint(P::label(localized("建议释放可回收内存"), 9, QFont::Normal, HelperTheme::amber()))
    , m_free(new HelperPillButton(
          localized("释放内存"), QStringLiteral("memorychip"), HelperTheme::magenta(), false, std::move(onFreeMemory)))
    , m_purgeFailure(P::label({}, 9, QFont::Medium, HelperTheme::amber()))
    , m_bar(new CompositionBar)
    , m_legendSystem(P::label({}, 9, QFont::Medium, HelperTheme::textSecondary(), PanelLabel::Mode::line, true))
    , m_legendApps(P::label({}, 9, QFont::Medium, HelperTheme::textSecondary(), PanelLabel::Mode::line, true))
    , m_legendFree(P::label({}, 9, QFont::Medium, HelperTheme::textSecondary(), PanelLabel::Mode::line, true))
    , m_swap(new HelperMetricColumn(localized("交换空间"), {}, HelperTheme::textPrimary()))
    , m_compressed(new HelperMetricColumn(localized("压缩内存"), {}, HelperTheme::textPrimary()))
    , m_available(new HelperMetricColumn(localized("可用内存"), {}, HelperTheme::textPrimary()))
    , m_apps(new HelperAppUsageList(
          localized("内存占用 Top 应用"), {}, HelperAppUsageList::Metric::memory, 0, std::move(onQuit)))
{
    auto* column = P::column(9, this);

    auto* header = P::row(8);
    header->addWidget(m_share);
    auto* texts = P::column(1);
    texts->addWidget(m_usedOfTotal);
    auto* pressure = P::row(5);
    pressure->addWidget(m_badge);
    pressure->addWidget(m_hint, 1);
    texts->addLayout(pressure);
    header->addLayout(texts, 1);
    header->addSpacing(4);
    header->addWidget(m_free);
    column->addLayout(header);
    // Hidden until a failure is reported, since a new detail has no purge behind it.
    m_purgeFailure->hide();
    column->addWidget(m_purgeFailure);

    auto* composition = P::column(5);
    composition->addWidget(m_bar);
    auto* legend = P::row(12);
    legend->addLayout(legendItem(localized("系统"), HelperTheme::blue(), m_legendSystem));
    legend->addLayout(legendItem(localized("应用"), HelperTheme::magenta(), m_legendApps));
    legend->addLayout(legendItem(localized("可用"), HelperTheme::textTertiary(), m_legendFree));
    legend->addStretch(1);
    composition->addLayout(legend);
    column->addLayout(composition);

    auto* figures = P::row(14);
    figures->addWidget(m_swap);
    figures->addWidget(m_compressed);
    figures->addWidget(m_available);
    column->addLayout(figures);

    column->addWidget(P::divider());
    column->addWidget(m_apps);
    // Has to come after all widgets exist, because it writes to nearly every one of them.
    setData(memory, apps, purging);
}

void HelperMemoryDetail::setData(const HelperMemorySnapshot& memory, const QList<HelperAppUsage>& apps, bool purging)
{
    m_share->setText(formatPercent(PanelRules::memoryUsedShare(memory)));
    m_usedOfTotal->setText(fill(localized("已用 {0} / 共 {1}"), { bytes(memory.used), bytes(memory.total) }));
    m_badge->set(fill(localized("压力 {0}"), { title(memory.pressure) }), PanelRules::pressureTone(memory.pressure));
    m_hint->setVisible(PanelRules::pressureHint(memory.pressure));
    // While a purge runs the button says so and is disabled, so a second click cannot start
    // another. Both go back with the first call that passes false.
    m_free->setTitle(purging ? localized("释放中…") : localized("释放内存"));
    m_free->setDisabled(purging);
    // CompositionBar is local to this source, so the header knows it only as a QWidget. The cast
    // holds because the constructor never puts anything else into m_bar.
    static_cast<CompositionBar*>(m_bar)->setMemory(memory);
    m_legendSystem->setText(bytes(memory.systemBytes));
    m_legendApps->setText(bytes(memory.appBytes));
    m_legendFree->setText(bytes(memory.availableBytes));
    m_swap->setValue(bytes(memory.swapUsed), HelperTheme::textPrimary());
    m_compressed->setValue(bytes(memory.compressed), HelperTheme::textPrimary());
    // The same number as in the legend above; the two must be updated together or the section
    // contradicts itself.
    m_available->setValue(bytes(memory.availableBytes), HelperTheme::textPrimary());
    // Replaces the empty list and the total of 0 given at construction.
    m_apps->setApps(apps, memory.total);
}

void HelperMemoryDetail::setPurgeFailure(const std::optional<QString>& failure)
{
    // The presence of a value decides, not its text: an empty string still shows the line with its
    // fixed wording, and only nullopt hides and clears it.
    m_purgeFailure->setVisible(failure.has_value());
    m_purgeFailure->setText(failure ? fill(localized("未释放内存：{0}"), { *failure }) : QString());
}

} // namespace qv
