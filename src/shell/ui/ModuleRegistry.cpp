/*
 * Maps modules to functions that build their screens, and falls back to a placeholder when no
 * screen comes out. The constructor fills the map with factories that capture nothing; the host
 * and preferences reach them through the ScreenContext given to build(). A screen is therefore
 * created when build() is called, not when its module is registered.
 */
#include "shell/ui/ModuleRegistry.h"

#include "carescan/ui/CareScanView.h"
#include "cleanup/ui/ActivityView.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/DashboardView.h"
#include "core/HistoryStore.h"
#include "duplicates/ui/DuplicatesView.h"
#include "duplicates/ui/PhotoSimilarView.h"
#include "duplicates/ui/SimilarImagesView.h"
#include "extensions/ui/ExtensionsView.h"
#include "largefiles/ui/LargeFilesView.h"
#include "largefiles/ui/MailAttachmentsView.h"
#include "performance/ui/OptimizeView.h"
#include "performance/ui/StatusView.h"
#include "privacy/ui/PrivacyView.h"
#include "shell/ui/PlaceholderScreen.h"
#include "spacemap/ui/SpaceMapView.h"
#include "startup/ui/LoginItemsView.h"
#include "uninstaller/ui/UninstallerView.h"
#include "updates/ui/UpdaterView.h"

namespace qv {

// The registry is created by the first call and shared by later ones; a separately constructed
// ModuleRegistry starts with the same factories but has its own map.
ModuleRegistry& ModuleRegistry::shared()
{
    static ModuleRegistry registry;
    return registry;
}

ModuleRegistry::ModuleRegistry()
{
    // One line per module whose screen exists, with the arguments its screen takes.
    setFactory(Module::cleanup, [](auto& c) { return new CleanupView(c.host, c.prefs); });
    setFactory(Module::dashboard, [](auto& c) { return new DashboardView(c.host, HistoryStore::shared()); });
    setFactory(Module::activity, [](auto& c) { return new ActivityView(c.host, HistoryStore::shared()); });
    setFactory(Module::largeFiles, [](auto& c) { return new LargeFilesView(c.host, c.prefs); });
    setFactory(Module::duplicates, [](auto& c) { return new DuplicatesView(c.host, c.prefs); });
    // This screen also takes a factory, made from the same host and preferences, besides its usual
    // two arguments.
    setFactory(Module::similarImages,
        [](auto& c) { return new SimilarImagesView(c.host, c.prefs, PhotoSimilarView::factory(c.host, c.prefs)); });
    setFactory(Module::privacy, [](auto& c) { return new PrivacyView(c.host, c.prefs); });
    setFactory(Module::careScan, [](auto& c) { return new CareScanView(c.host, c.prefs); });
    setFactory(Module::optimize, [](auto& c) { return new OptimizeView(c.host, c.prefs); });
    setFactory(Module::mailAttachments, [](auto& c) { return new MailAttachmentsView(c.host, c.prefs); });
    setFactory(Module::spaceMap, [](auto& c) { return new SpaceMapView(c.host, c.prefs); });
    setFactory(Module::updater, [](auto& c) { return new UpdaterView(c.host); });
    setFactory(Module::loginItems, [](auto& c) { return new LoginItemsView(c.host, c.prefs); });
    setFactory(Module::extensions, [](auto& c) { return new ExtensionsView(c.host); });
    setFactory(Module::uninstaller, [](auto& c) { return new UninstallerView(c.host, c.prefs); });
    setFactory(Module::status,
        [](auto& c) { return new StatusView(c.host, StatusModel::shared(StatusView::diskSource(c.host))); });
}

// Registering a module again replaces its factory, and an empty function removes the entry, so the
// map never holds a factory that cannot be called.
void ModuleRegistry::setFactory(Module module, Factory factory)
{
    if (factory)
        m_factories.insert(module, std::move(factory));
    else
        m_factories.remove(module);
}

// The placeholder covers two cases: no factory is registered, or the factory returned null. In the
// second case hasScreen() still answers true. Each call makes a new widget, which the caller must
// take over.
QWidget* ModuleRegistry::build(Module module, const ScreenContext& context) const
{
    const auto it = m_factories.constFind(module);
    if (it != m_factories.constEnd()) {
        if (QWidget* screen = it.value()(context))
            return screen;
    }
    return new PlaceholderScreen(module);
}

} // namespace qv
