#pragma once

#include "shell/Module.h"

#include <QMap>

#include <functional>

class QWidget;

namespace qv {

class Preferences;
class ScreenHost;

// What the root window hands every screen it builds. Both outlive every screen.
struct ScreenContext {
    ScreenHost& host;
    Preferences& prefs;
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
