#pragma once

#include "companion/panel/PanelRules.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qv {

class PanelLabel;

// The devices section opened: external volumes with their use, external displays, Bluetooth devices with their
// batteries; one line when nothing is connected.
class HelperDevicesDetail : public QWidget {
    Q_OBJECT
public:
    explicit HelperDevicesDetail(HelperDevicesSnapshot devices, QWidget* parent = nullptr);

    void setDevices(const HelperDevicesSnapshot& devices);

    PanelLabel* emptyLabel() const { return m_empty; }
    QWidget* displayRow() const { return m_displayRow; }
    PanelLabel* displayCount() const { return m_displayCount; }
    QWidget* bluetoothBlock() const { return m_bluetooth; }
    // The rows built for the current lists, in their order.
    const QList<QWidget*>& volumeBlocks() const { return m_volumeBlocks; }
    const QList<QWidget*>& deviceRows() const { return m_deviceRows; }

private:
    PanelLabel* m_empty;
    QVBoxLayout* m_volumes;
    QWidget* m_displayRow;
    PanelLabel* m_displayCount;
    QWidget* m_bluetooth;
    QVBoxLayout* m_deviceList;
    QList<QWidget*> m_volumeBlocks;
    QList<QWidget*> m_deviceRows;
    std::optional<HelperDevicesSnapshot> m_shown;
};

} // namespace qv
