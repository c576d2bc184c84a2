/*
 * Shows a snapshot of external volumes, displays and Bluetooth devices as a stack of rows. The
 * constructor builds the fixed frame, and setDevices() then fills it, replacing the volume and
 * device rows and hiding blocks that have nothing to show. The last snapshot is kept in m_shown,
 * so an identical sample costs one comparison. The two row lists hold the widgets to delete at the
 * next change, while headings and dividers stay in place.
 */
#include "companion/panel/HelperDevicesDetail.h"

#include "companion/panel/HelperProgressBar.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"

namespace qv {

namespace P = PanelParts;

namespace {

QWidget* volumeBlock(const HelperVolume& volume)
{
    auto* w = new QWidget;
    // The id goes into the object name, so a row can be found again without relying on its
    // displayed name.
    w->setObjectName(volume.id);
    auto* column = P::column(4, w);
    auto* line = P::row(6);
    line->addWidget(new PanelSymbol(QStringLiteral("externaldrive"), 10, HelperTheme::blue()));
    line->addWidget(P::label(volume.name, 10.5, QFont::Medium, HelperTheme::textPrimary()), 1);
    // A negative free size is shown as zero: -1 is formatted as 0 bytes.
    line->addWidget(P::label(fill(localized("剩余 {0}"), { formatBytes(std::max<qint64>(volume.free, 0)) }), 9.5,
        QFont::Normal, HelperTheme::textSecondary(), PanelLabel::Mode::line));
    column->addLayout(line);
    column->addWidget(new HelperProgressBar(PanelRules::volumeUsedFraction(volume), HelperTheme::blue(), 4));
    return w;
}

QWidget* deviceRow(const HelperBluetoothDevice& device)
{
    auto* w = new QWidget;
    w->setObjectName(device.id);
    auto* line = P::row(6, w);
    auto* symbol = device.connected
        ? new PanelSymbol(QStringLiteral("dot.radiowaves.left.and.right"), 9.5, HelperTheme::green())
        : new PanelSymbol(QStringLiteral("headphones"), 9.5, HelperTheme::textTertiary());
    // Both symbols get the same frame width, so names line up whether a device is connected or
    // only paired.
    symbol->setFrameWidth(14);
    line->addWidget(symbol);
    auto* texts = P::column(1);
    texts->addWidget(P::label(device.name, 10.5, QFont::Medium, HelperTheme::textPrimary()));
    texts->addWidget(P::label(
        device.connected ? localized("已连接") : localized("已配对"), 9, QFont::Normal, HelperTheme::textTertiary()));
    line->addLayout(texts, 1);
    const QString battery = device.batteryText();
    // A device with no battery text gets no label at all, so a lookup of "battery" in its row
    // finds nothing.
    if (!battery.isEmpty()) {
        auto* value = P::label(battery, 9.5, QFont::Medium,
            PanelRules::bluetoothLow(device) ? HelperTheme::red() : HelperTheme::textSecondary(),
            PanelLabel::Mode::line, true);
        value->setObjectName(QStringLiteral("battery"));
        line->addWidget(value);
    }
    return w;
}

} // namespace

HelperDevicesDetail::HelperDevicesDetail(HelperDevicesSnapshot devices, QWidget* parent)
    : QWidget(parent)
    , m_empty(P::label(localized("未检测到外接设备"), 10.5, QFont::Normal, HelperTheme::textTertiary()))
    , m_volumes(P::column(9))
    , m_displayRow(new QWidget)
    , m_displayCount(P::label({}, 9.5, QFont::Normal, HelperTheme::textSecondary(), PanelLabel::Mode::line))
    , m_bluetooth(new QWidget)
    , m_deviceList(P::column(4))
{
    auto* column = P::column(9, this);
    column->addWidget(m_empty);
    column->addLayout(m_volumes);

    auto* display = P::row(6, m_displayRow);
    display->addWidget(new PanelSymbol(QStringLiteral("display"), 10, HelperTheme::violet()));
    display->addWidget(P::label(localized("外接显示器"), 10.5, QFont::Medium, HelperTheme::textPrimary()), 1);
    display->addWidget(m_displayCount);
    column->addWidget(m_displayRow);

    auto* bluetooth = P::column(9, m_bluetooth);
    bluetooth->addWidget(P::divider());
    // The heading goes into the list before any device row and is not part of m_deviceRows, so it
    // survives each rebuild.
    m_deviceList->addWidget(P::label(localized("蓝牙与外设"), 9.5, QFont::Medium, HelperTheme::textTertiary()));
    bluetooth->addLayout(m_deviceList);
    column->addWidget(m_bluetooth);
    // Comes last because setDevices() writes to the widgets above and changes their visibility; by
    // now they have a parent, without which showing one would open a separate window.
    setDevices(devices);
}

void HelperDevicesDetail::setDevices(const HelperDevicesSnapshot& devices)
{
    // Rows are rebuilt only when what they show changed, not on every sample.
    if (m_shown == devices)
        return;
    // m_shown starts without a value, which equals no snapshot, so the first call gets past the
    // check even for an empty one.
    m_shown = devices;
    // Deleting a widget also takes it out of its layout. The list must be cleared right after, or
    // the next rebuild would delete the same pointers again. Pointers a caller took from
    // volumeBlocks() or deviceRows() are invalid from here on.
    qDeleteAll(m_volumeBlocks);
    m_volumeBlocks.clear();
    for (const HelperVolume& v : devices.volumes) {
        m_volumeBlocks << volumeBlock(v);
        m_volumes->addWidget(m_volumeBlocks.last());
    }
    qDeleteAll(m_deviceRows);
    m_deviceRows.clear();
    for (const HelperBluetoothDevice& d : devices.bluetooth) {
        m_deviceRows << deviceRow(d);
        m_deviceList->addWidget(m_deviceRows.last());
    }
    m_displayCount->setText(fill(localized("{0} 台"), { QString::number(devices.externalDisplayCount) }));
    m_displayRow->setVisible(devices.externalDisplayCount >= 1);
    m_bluetooth->setVisible(!devices.bluetooth.isEmpty());
    // The complement of the three blocks: one volume, one display or one Bluetooth device is
    // enough to hide this line.
    m_empty->setVisible(devices.volumes.isEmpty() && devices.externalDisplayCount < 1 && devices.bluetooth.isEmpty());
}

} // namespace qv
