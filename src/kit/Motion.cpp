/*
 * Combines a desktop value with an optional override, which wins while it is set. Both setters
 * compare the effective result before and after storing, so the signal fires only when
 * reduceMotion() really changes. The free functions forward to the single shared instance, whose
 * first use reads the environment and queries the desktop.
 */
#include "kit/Motion.h"

#include "platform/DesktopMotion.h"
#include "platform/Profile.h"

namespace qv::kit {

MotionSettings::MotionSettings()
{
    // QV_REDUCE_MOTION=1 or 0 pins the value for a whole run (galleries, screenshots).
    const QByteArray pinned = qgetenv("QV_REDUCE_MOTION");
    if (pinned == "1" || pinned == "0")
        m_override = pinned == "1";
    if (auto kde = platform::kdeReducesMotion(platform::expandTemplate(QStringLiteral("$XDG_CONFIG_HOME"))))
        m_desktop = *kde;
    platform::queryPortalReducesMotion(
        this,
        [this](std::optional<bool> reduce) {
            // No answer leaves the value found so far.
            if (reduce)
                setDesktopValue(*reduce);
        },
        [this](bool reduce) { setDesktopValue(reduce); });
}

MotionSettings& MotionSettings::shared()
{
    static MotionSettings* instance = new MotionSettings(); // lives until exit with the GUI thread
    return *instance;
}

bool MotionSettings::reduceMotion() const
{
    return m_override.value_or(m_desktop);
}

void MotionSettings::setDesktopValue(bool reduce)
{
    const bool before = reduceMotion();
    // Stored even while an override hides it, so clearing the override reveals the latest desktop
    // value.
    m_desktop = reduce;
    if (reduceMotion() != before)
        Q_EMIT reduceMotionChanged(reduceMotion());
}

void MotionSettings::setOverride(std::optional<bool> reduce)
{
    const bool before = reduceMotion();
    m_override = reduce;
    if (reduceMotion() != before)
        Q_EMIT reduceMotionChanged(reduceMotion());
}

bool reduceMotion()
{
    return MotionSettings::shared().reduceMotion();
}

void setReduceMotionOverride(std::optional<bool> reduce)
{
    MotionSettings::shared().setOverride(reduce);
}

} // namespace qv::kit
