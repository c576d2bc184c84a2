/*
 * Builds the storage view once and afterwards only refills it. The constructor creates the labels,
 * bar, buttons and columns, arranges them in nested rows and columns, and ends by passing its
 * snapshot to setDisk. Later snapshots take the same route, which rewrites the texts and colours
 * and shows or hides the trash button and the health part. Limits, shares and tones come from
 * PanelRules, so this code decides only where they appear.
 */
#include "companion/panel/HelperStorageDetail.h"

#include "companion/panel/HelperMetricColumn.h"
#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperProgressBar.h"
#include "companion/panel/HelperStatusBadge.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"

namespace qv {

namespace P = PanelParts;

// Texts that depend on the disk start empty here, and the bar starts at 0; setDisk supplies the
// real ones before the constructor returns. Both callbacks are moved into their buttons, so they
// must not be used in the body.
HelperStorageDetail::HelperStorageDetail(
    HelperDiskSnapshot disk, std::function<void()> onEmptyTrash, std::function<void()> onOpenMain, QWidget* parent)
    : QWidget(parent)
    , m_usage(P::label({}, 10, QFont::Normal, HelperTheme::textSecondary(), PanelLabel::Mode::line))
    , m_bar(new HelperProgressBar(0, HelperTheme::magenta(), 6))
    , m_trashLine(P::label({}, 9.5, QFont::Normal, HelperTheme::textTertiary()))
    , m_emptyTrash(new HelperPillButton(
          localized("清空"), QStringLiteral("trash.fill"), HelperTheme::amber(), false, std::move(onEmptyTrash)))
    , m_noHealth(P::label(localized("当前启动磁盘不提供 NVMe SMART 数据（仅 Apple 内置 NVMe SSD 支持）"), 9.5,
          QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::wrap))
    , m_health(new QWidget)
    , m_badge(new HelperStatusBadge({}, HelperTheme::green()))
    , m_life(P::label({}, 10.5, QFont::DemiBold, HelperTheme::green(), PanelLabel::Mode::line, true))
    , m_temperature(new HelperMetricColumn(localized("磁盘温度"), {}, HelperTheme::textPrimary()))
    , m_usedLife(new HelperMetricColumn(localized("已用寿命"), {}, HelperTheme::textPrimary()))
    , m_spare(new HelperMetricColumn(localized("备用块"), {}, HelperTheme::textPrimary()))
    , m_driveLine(P::label({}, 9, QFont::Normal, HelperTheme::textTertiary()))
    , m_openMain(new HelperPillButton(localized("打开空间分析"), QStringLiteral("square.grid.3x3"), HelperTheme::blue(),
          false, std::move(onOpenMain)))
{
    auto* column = P::column(9, this);

    auto* volume = P::column(4);
    auto* volumeRow = P::row(6);
    volumeRow->addWidget(
        P::label(localized("启动磁盘"), 10, QFont::Medium, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    volumeRow->addStretch(1);
    volumeRow->addWidget(m_usage);
    volume->addLayout(volumeRow);
    volume->addWidget(m_bar);
    column->addLayout(volume);

    auto* trash = P::row(8);
    trash->addWidget(new PanelSymbol(QStringLiteral("trash"), 11, HelperTheme::blue()));
    auto* trashText = P::column(1);
    trashText->addWidget(P::label(localized("废纸篓"), 10.5, QFont::Medium, HelperTheme::textPrimary()));
    trashText->addWidget(m_trashLine);
    // The stretch gives the text column the spare width, which keeps the empty button at the
    // trailing edge.
    trash->addLayout(trashText, 1);
    trash->addWidget(m_emptyTrash);
    column->addLayout(trash);

    column->addWidget(P::divider());

    column->addWidget(m_noHealth);
    // The health rows sit in a widget of their own so that one setVisible call hides or shows them
    // together.
    auto* health = P::column(5, m_health);
    auto* healthRow = P::row(6);
    healthRow->addWidget(
        P::label(localized("磁盘健康"), 10, QFont::Medium, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    healthRow->addWidget(m_badge);
    healthRow->addStretch(1);
    healthRow->addWidget(m_life);
    health->addLayout(healthRow);
    auto* figures = P::row(16);
    figures->addWidget(m_temperature);
    figures->addWidget(m_usedLife);
    figures->addWidget(m_spare);
    health->addLayout(figures);
    health->addWidget(m_driveLine);
    column->addWidget(m_health);

    // Left alignment keeps the button at its own width instead of stretching it across the column.
    column->addWidget(m_openMain, 0, Qt::AlignLeft);
    setDisk(disk);
}

// Can be called again with any newer snapshot: visibility and tint are set in both directions, so
// nothing from an earlier state has to be reset first.
void HelperStorageDetail::setDisk(const HelperDiskSnapshot& disk)
{
    // Negative byte counts are raised to 0 before formatting, so a value of -1 is shown as zero
    // bytes.
    m_usage->setText(fill(localized("已用 {0} · 剩余 {1}"),
        { formatBytes(std::max<qint64>(disk.used, 0)), formatBytes(std::max<qint64>(disk.free, 0)) }));
    m_bar->setValue(PanelRules::storageUsedShare(disk));
    m_bar->setTint(PanelRules::storageNearlyFull(disk) ? HelperTheme::amber() : HelperTheme::magenta());
    m_trashLine->setText(PanelRules::trashStatusLine(disk));
    m_emptyTrash->setVisible(PanelRules::showsEmptyTrash(disk));

    // The note and the health block exclude each other: exactly one is set visible for a given
    // snapshot.
    m_noHealth->setVisible(!disk.health);
    m_health->setVisible(disk.health.has_value());
    // Without health data the block keeps its old figures, but it is hidden; the next snapshot
    // that has health rewrites them all.
    if (!disk.health)
        return;
    const DiskHealthInfo& h = *disk.health;
    const quint8 level = h.level();
    // One tone, taken from the level, colours both the badge and the remaining life, so the two
    // cannot disagree.
    const QColor tone = PanelRules::diskHealthTone(level);
    m_badge->set(DiskHealthInfo::levelTitle(level), tone);
    m_life->setText(fill(localized("剩余寿命 {0}%"), { QString::number(PanelRules::remainingLife(h.percentageUsed)) }));
    m_life->setColor(tone);
    // The temperature can be missing even when the other health figures are there, so it alone has
    // a fallback text.
    m_temperature->setValue(h.temperatureC ? PanelRules::temperatureText(*h.temperatureC, 0) : localized("不可用"),
        HelperTheme::textPrimary());
    m_usedLife->setValue(QString::number(h.percentageUsed) + QLatin1Char('%'), HelperTheme::textPrimary());
    m_spare->setValue(QString::number(h.availableSpare) + QLatin1Char('%'), HelperTheme::textPrimary());
    m_driveLine->setText(fill(localized("{0} · 已写入 {1} · 通电 {2} 小时"),
        { h.model, formatBytes(h.bytesWritten), QString::number(h.powerOnHours) }));
}

} // namespace qv
