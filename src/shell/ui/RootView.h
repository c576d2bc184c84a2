#pragma once

#include "core/AppEvents.h"
#include "core/FullDiskAccess.h"
#include "kit/FailureSheet.h"
#include "kit/WindowChrome.h"
#include "shell/Module.h"
#include "shell/SettingsHealth.h"
#include "shell/ui/OnboardingView.h"

#include <QFuture>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVBoxLayout;

namespace qv {

class AppScreenHost;
class AppState;
class Banner;
class CleanScheduler;
class ModuleRegistry;
class NoticeOverlay;
class Preferences;
class Sidebar;
class ToastBanner;

namespace platform {
class DefaultsStore;
}

// What the root view reaches outside itself; each empty member takes the program's own.
struct RootViewServices {
    const ModuleRegistry* registry = nullptr; // ModuleRegistry::shared()
    platform::DefaultsStore* defaults = nullptr; // the standard domain (the sidebar's open group)
    std::function<FullDiskAccess::Status()> probeAccess; // FullDiskAccess::status
    std::function<FullDiskAccess::Status(const Path&)> probeFolder; // FullDiskAccess::status of one probe folder
    std::function<bool(double maxAge)> consumeSettingsRequest; // the companion launcher's request
    std::function<void()> revealApplication; // shows the running program in the file manager
    bool prepareLayers = true; // the shared dashboard's tiles blur their layers on the pool while the window is built
};

// The content of the main window: painted background, sidebar, the notice banners, the screens of the most
// recently selected modules (only the selected one shown), the toast, and the failure or onboarding card over
// everything. A hidden screen that holds nothing of the user's (kit::ReleasableScreen) is released once the
// module has been left for releaseGraceMs, and built afresh on the next visit. Lives on the GUI thread; owns
// every screen it hosts.
class RootView : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxCachedModules = 6;
    static constexpr int minimumWidth = 1020;
    static constexpr int minimumHeight = 660;
    static constexpr double settingsRequestMaxAge = 15.0;
    static constexpr int settingsOpenDelayMs = 350;
    // How long a left screen stays built; a quick return finds it as it was, without a rebuild.
    static constexpr int releaseGraceMs = 4000;
    // The blurred layers kept through a release: about what one screen draws.
    static constexpr int keptBlurKiB = 4096;

    using Services = RootViewServices;

    RootView(AppState& state, Preferences& prefs, CleanScheduler& scheduler, Services services = {},
        QWidget* parent = nullptr);
    ~RootView() override;

    // The kept list after selecting `module`: moved to the end, then the oldest entries other than
    // `selected` dropped until at most `max` remain.
    static QList<Module> remembered(QList<Module> visited, Module module, Module selected, int max = maxCachedModules);

    // Makes a top-level window of the view frameless and translucent, moved and resized by the view itself.
    static void configureWindow(QWidget* window);

    // ---- Hosting
    const QList<Module>& visitedModules() const { return m_visited; }
    QList<Module> hostedModules() const;
    void rememberModule(Module module);
    // The screen of a hosted module, or null (never hosted, or released while hidden).
    QWidget* screen(Module module) const { return m_screens.value(module); }
    // Releases every hidden screen that holds nothing of the user's, and hands the freed heap back. Runs by
    // itself releaseGraceMs after start-up and after each change of module.
    void releaseLeftScreens();
    QWidget* currentScreen() const;
    Sidebar* sidebar() const { return m_sidebar; }
    // The pool tasks blurring the dashboard tiles' layers that the construction started (none when not prepared).
    const QList<QFuture<void>>& preparedLayers() const { return m_preparedLayers; }
    // The one host every screen is built over.
    AppScreenHost& screenHost() const { return *m_screenHost; }

    // ---- Notices and cards
    FullDiskAccess::Status fdStatus() const { return m_fdStatus; }
    bool hideAccessBanner() const { return m_hideAccessBanner; }
    const std::optional<CleanFailureNotice>& failureNotice() const { return m_failureNotice; }
    bool showOnboarding() const { return m_showOnboarding; }
    Banner* scheduleBanner() const { return m_scheduleBanner; } // null unless shown
    Banner* accessBanner() const { return m_accessBanner; } // null unless shown
    // The banners of unreadable or unsaveable settings, in their order; each one closes by its own button.
    const QList<Banner*>& settingsBanners() const { return m_settingsBanners; }
    FailureSheet* failureCard() const { return m_failureSheet; } // null unless shown
    OnboardingView* onboardingCard() const; // null unless shown (not merely waiting under the failure card)
    NoticeOverlay* overlay() const { return m_overlay; }
    ToastBanner* toastBanner() const { return m_toast; }
    // Where Tab goes in the window: its own controls, the sidebar, the banners, the screen shown, the toast;
    // each part in reading order. Hidden screens are never part of it.
    QList<QWidget*> tabOrder() const;

    // ---- Handlers of the window's and the application's events
    void handleAppear();
    void openSettingsIfRequested();
    void recheckFullDiskAccess();
    void showFailureNotice(const std::optional<CleanFailureNotice>& notice);
    void handleTrashedApp(const UninstallRequest& request);
    void setShowOnboarding(bool show);
    void revealApplication();
    void openFullDiskAccessSettings();
    // What the onboarding sheet shows: the overall answer, and the first probe folder that refused a listing.
    OnboardingView::AccessProbe probeOnboardingAccess() const;

signals:
    // The settings window should open now. The settings window's owner connects it.
    void openSettingsRequested();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildLayout();
    void showModule(Module module);
    QWidget* ensureScreen(Module module);
    void applyCurrent(bool animate);
    void updateBanners();
    void updateSettingsBanners();
    void updateOverlay(bool animate);
    void updateToast();
    void placeToast();
    bool animated() const;

    AppState& m_state;
    Preferences& m_prefs;
    CleanScheduler& m_scheduler;
    Services m_services;
    QList<QFuture<void>> m_preparedLayers;
    std::unique_ptr<AppScreenHost> m_screenHost;

    FullDiskAccess::Status m_fdStatus = FullDiskAccess::Status::unknown;
    bool m_hideAccessBanner = false;
    std::optional<CleanFailureNotice> m_failureNotice;
    bool m_showOnboarding = false;
    bool m_replayOnboarding = false; // the sheet being built now is a replay from the Help menu
    QList<Module> m_visited { Module::dashboard };
    QMap<Module, QWidget*> m_screens;
    std::optional<Module> m_shownModule;
    QTimer* m_releaseTimer = nullptr;
    bool m_screenDropped = false; // a screen beyond the kept ones went since the last release

    QWidget* m_content = nullptr; // the sidebar and the main column; disabled while a card shows
    Sidebar* m_sidebar = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_bannerStrip = nullptr;
    QVBoxLayout* m_bannerLayout = nullptr;
    QWidget* m_stack = nullptr;
    QWidget* m_fade = nullptr;
    Banner* m_scheduleBanner = nullptr;
    Banner* m_accessBanner = nullptr;
    QList<Banner*> m_settingsBanners;
    QList<SettingsNotice> m_settingsShown; // what the settings banners say
    QList<SettingsNotice> m_settingsDismissed; // closed for this session; a notice that changes comes back
    int m_defaultsObserver = 0;
    ToastBanner* m_toast = nullptr;
    NoticeOverlay* m_overlay = nullptr;
    QPointer<FailureSheet> m_failureSheet;
    QPointer<OnboardingView> m_onboarding;
    QList<QWidget*> m_grips;
    kit::WindowDrag m_drag;
};

} // namespace qv
