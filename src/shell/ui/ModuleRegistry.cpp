#include "shell/ui/ModuleRegistry.h"

#include "cleanup/ui/ActivityView.h"
#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/DashboardView.h"
#include "core/HistoryStore.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/ui/PlaceholderScreen.h"

#include <algorithm>
#include <limits>

namespace qv {

int ScreenContext::lastKnownUpdateCount() const
{
    const auto count = platform::DefaultsStore::standard().intValue(QStringLiteral("lastKnownUpdateCount"));
    return count ? int(std::clamp<qint64>(*count, 0, std::numeric_limits<int>::max())) : 0;
}

bool ScreenContext::fdaDenied() const
{
    return (probeAccess ? probeAccess() : FullDiskAccess::status()) == FullDiskAccess::Status::denied;
}

ModuleRegistry& ModuleRegistry::shared()
{
    static ModuleRegistry registry;
    return registry;
}

ModuleRegistry::ModuleRegistry()
{
    // One line per module whose screen exists, with the arguments its screen takes, e.g.:
    // setFactory(Module::cleanup, [](const ScreenContext& c) { return new CleanupView(c.state, c.prefs); });
    setFactory(Module::cleanup, [](const ScreenContext& c) {
        AppState* s = &c.state; // lives for the whole process, longer than any screen
        return new CleanupView(c.prefs,
            { [s] { s->refreshDisk(); }, [s] { s->refreshTrash(); },
                [s](const QString& text, bool emptyTrash) { s->showToast(text, emptyTrash); } });
    });
    setFactory(Module::dashboard, [](const ScreenContext& c) {
        AppState* s = &c.state; // outlives the screen; the connections below end with the screen
        auto* view = new DashboardView(HistoryStore::shared(),
            { [s] { s->refreshDisk(); }, [s] { s->refreshTrash(); },
                [s](const QString& raw) {
                    if (const std::optional<Module> module = moduleFromString(raw))
                        s->setModule(*module);
                },
                [s] { s->requestEmptyTrash(); } });
        auto pushDisk = [s, view] { view->setDisk({ s->disk().total, s->disk().free }); };
        auto pushTrash = [s, view] { view->setTrash(s->trash()); };
        pushDisk();
        pushTrash(); // the state's last measurement, or its empty default before the first one
        QObject::connect(s, &AppState::diskChanged, view, pushDisk);
        QObject::connect(s, &AppState::trashChanged, view, pushTrash);
        return view;
    });
    setFactory(Module::activity, [](const ScreenContext& c) {
        AppState* s = &c.state;
        return new ActivityView(HistoryStore::shared(), [s](const QString& text) { s->showToast(text); });
    });
}

void ModuleRegistry::setFactory(Module module, Factory factory)
{
    if (factory)
        m_factories.insert(module, std::move(factory));
    else
        m_factories.remove(module);
}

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
