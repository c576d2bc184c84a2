#pragma once

#include <QEasingCurve>
#include <QObject>

#include <optional>

namespace qv::kit {

// Whether looping animations and animated value changes are off. Follows the desktop's setting (read once,
// then kept up to date by the settings portal); a test or the user can force it with the override.
bool reduceMotion();
void setReduceMotionOverride(std::optional<bool> reduce);

// Announces changes of reduceMotion() so that running loops can stop or start.
class MotionSettings : public QObject {
    Q_OBJECT
public:
    static MotionSettings& shared();
    bool reduceMotion() const;

Q_SIGNALS:
    void reduceMotionChanged(bool reduce);

private:
    MotionSettings();
    void setDesktopValue(bool reduce);
    void setOverride(std::optional<bool> reduce);

    bool m_desktop = false;
    std::optional<bool> m_override;

    friend void setReduceMotionOverride(std::optional<bool>);
};

} // namespace qv::kit
