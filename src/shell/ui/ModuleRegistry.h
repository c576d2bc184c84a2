#pragma once

#include "core/FullDiskAccess.h"
#include "shell/Module.h"

#include <QMap>

#include <functional>

class QWidget;

namespace qv {

class AppState;
class Preferences;

// What the root window hands every screen it builds.
struct ScreenContext {
    AppState& state;
    Preferences& prefs;
    // The Full Disk Access probe of the moment the screen is built.
    std::function<FullDiskAccess::Status()> probeAccess;

    // "lastKnownUpdateCount" of the standard defaults; 0 when absent or not an integer.
    int lastKnownUpdateCount() const;
    // Probed now: the privacy and mail screens take this once, when built.
    bool fdaDenied() const;
};

// From each module to the function that builds its screen. A module without a screen of its own gets the
// placeholder screen. The registry holds no screens: the root window owns what it builds.
class ModuleRegistry {
public:
    using Factory = std::function<QWidget*(const ScreenContext&)>;

    // Every module's real screen is registered here, in one place.
    static ModuleRegistry& shared();
    ModuleRegistry();

    void setFactory(Module module, Factory factory);
    // Whether the module has a real screen (not the placeholder).
    bool hasScreen(Module module) const { return m_factories.contains(module); }
    QWidget* build(Module module, const ScreenContext& context) const;

private:
    QMap<Module, Factory> m_factories;
};

} // namespace qv
