#pragma once

#include "kit/ButtonStyles.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace qv {

// The scan control of a scanning screen's header: a start (rescan) button with the Ctrl+R shortcut, or,
// while a scan runs, a stop button without a shortcut. Each press calls exactly one of the two callbacks.
class ScanButton : public QWidget {
    Q_OBJECT
public:
    ScanButton(bool scanning, const QString& title, bool primary, std::function<void()> start,
        std::function<void()> stop, QWidget* parent = nullptr);

    bool isScanning() const { return m_scanning; }
    void setScanning(bool scanning);
    QString title() const { return m_title; }
    void setTitle(const QString& title);

    // The button shown now (rebuilt whenever `scanning` changes).
    StyledButton* button() const { return m_button; }

    static QKeySequence startShortcut();
    // "重新扫描（Ctrl+R）", the key written as the platform writes it.
    static QString startToolTip();

private:
    void rebuild();

    bool m_scanning;
    QString m_title;
    bool m_primary;
    std::function<void()> m_start;
    std::function<void()> m_stop;
    QPointer<StyledButton> m_button;
};

} // namespace qv
