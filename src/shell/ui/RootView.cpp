#include "shell/ui/RootView.h"

#include "cleanup/ui/DashboardView.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Banner.h"
#include "kit/FailureSheet.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/ReleasableScreen.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "kit/WindowChrome.h"
#include "platform/DefaultsStore.h"
#include "platform/HeapArenas.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/AppScreenHost.h"
#include "shell/ui/ModuleRegistry.h"
#include "shell/ui/NoticeOverlay.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/Sidebar.h"
#include "shell/ui/ToastBanner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

namespace qv {

namespace {

constexpr int gripWidth = 6;

// Every hosted screen lies over the others and fills the whole area.
class ScreenStack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent*) override
    {
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                w->setGeometry(rect());
        }
    }
};

// The screen that was current, as a picture that fades out over the new one.
class CrossFade : public QWidget {
public:
    CrossFade(const QPixmap& picture, QWidget* parent)
        : QWidget(parent)
        , m_picture(picture)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* anim = new QVariantAnimation(this);
        anim->setDuration(180);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_opacity = v.toReal();
            update();
        });
        connect(anim, &QVariantAnimation::finished, this, &QObject::deleteLater);
        anim->start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setOpacity(m_opacity);
        p.drawPixmap(0, 0, m_picture);
    }

private:
    QPixmap m_picture;
    qreal m_opacity = 1;
};

// An invisible strip along an edge or corner of a frameless window that hands resizing to the window system.
class ResizeGrip : public QWidget {
public:
    ResizeGrip(Qt::Edges edges, QWidget* parent)
        : QWidget(parent)
        , m_edges(edges)
    {
        const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
        const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
        if (horizontal && vertical) {
            const bool main = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
            setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
        } else {
            setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
        }
    }
    Qt::Edges edges() const { return m_edges; }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton && window()->windowHandle())
            window()->windowHandle()->startSystemResize(m_edges);
        e->accept();
    }

private:
    Qt::Edges m_edges;
};

bool isTopLevelFrameless(const QWidget* w)
{
    return w->window()->windowFlags().testFlag(Qt::FramelessWindowHint);
}

} // namespace

RootView::RootView(AppState& state, Preferences& prefs, CleanScheduler& scheduler, Services services, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_prefs(prefs)
    , m_scheduler(scheduler)
    , m_services(std::move(services))
{
    if (!m_services.registry)
        m_services.registry = &ModuleRegistry::shared();
    if (!m_services.defaults)
        m_services.defaults = &platform::DefaultsStore::standard();
    if (!m_services.probeAccess)
        m_services.probeAccess = [] { return FullDiskAccess::status(); };
    if (!m_services.probeFolder)
        m_services.probeFolder = [](const Path& folder) { return FullDiskAccess::status(QList<Path> { folder }); };
    if (!m_services.consumeSettingsRequest)
        m_services.consumeSettingsRequest
            = [](double age) { return MenuBarHelper::shared().consumeOpenSettingsRequest(age); };
    if (!m_services.revealApplication) {
        CleanScheduler* s = &m_scheduler;
        m_services.revealApplication = [s] { platform::Reveal::showItems({ s->programPath() }); };
    }

    m_screenHost = std::make_unique<AppScreenHost>(m_state, m_services.probeAccess, *m_services.defaults);

    // The symbol font and the interface font, before anything here measures text.
    kit::installFonts();
    setObjectName(QStringLiteral("RootView"));
    setMinimumSize(minimumWidth, minimumHeight);
    Theme::setAppearance(this, Appearance::dark);
    // The tiles' shadows and glows blur on idle cores while the GUI thread builds the window and its fonts.
    if (m_services.prepareLayers && m_services.registry == &ModuleRegistry::shared()
        && m_state.module() == Module::dashboard)
        m_preparedLayers = DashboardView::prepareTileLayers(Theme::appearanceOf(this), devicePixelRatioF());
    buildLayout();

    // The screen of the dashboard, and of the selected module when the state kept another one.
    ensureScreen(Module::dashboard);
    showModule(m_state.module());

    m_releaseTimer = new QTimer(this);
    m_releaseTimer->setSingleShot(true);
    m_releaseTimer->setInterval(releaseGraceMs);
    connect(m_releaseTimer, &QTimer::timeout, this, &RootView::releaseLeftScreens);
    connect(&m_state, &AppState::moduleChanged, this, [this](Module module) {
        showModule(module);
        rememberModule(module);
        m_state.refreshTrash();
        m_releaseTimer->start();
    });
    connect(&m_state, &AppState::toastChanged, this, &RootView::updateToast);
    connect(&m_scheduler, &CleanScheduler::needsReinstallChanged, this, &RootView::updateBanners);

    AppEvents& events = AppEvents::shared();
    connect(&events, &AppEvents::cleanReportDidFail, this,
        [this](const CleanFailureNotice& notice) { showFailureNotice(notice); });
    connect(&events, &AppEvents::trashDidReceiveApp, this, &RootView::handleTrashedApp);
    // The background update check ends start-up's own work; what it read and freed goes back after the grace.
    connect(&events, &AppEvents::lastKnownUpdateCountChanged, m_releaseTimer, qOverload<>(&QTimer::start));
    connect(&events, &AppEvents::showSettingsRequested, this, &RootView::openSettingsIfRequested);
    connect(&events, &AppEvents::showOnboarding, this, [this] {
        m_replayOnboarding = true;
        setShowOnboarding(true);
        m_replayOnboarding = false;
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            recheckFullDiskAccess();
    });

    // A settings write may come from any thread; the banners follow on this one.
    QPointer<RootView> self(this);
    m_defaultsObserver = m_services.defaults->addObserver([self] {
        QMetaObject::invokeMethod(
            qApp,
            [self] {
                if (self)
                    self->updateBanners();
            },
            Qt::QueuedConnection);
    });
    // Where nothing can show a file, the toast at least tells where it is.
    platform::Reveal::setFailureHandler([self](const QList<Path>& paths) {
        if (!self || paths.isEmpty())
            return;
        self->m_state.showToast(fill(localized("没有可用的文件管理器，位置：{0}"), { displayPath(paths.first()) }));
    });

    updateBanners();
    updateToast();
}

RootView::~RootView()
{
    m_services.defaults->removeObserver(m_defaultsObserver);
    // The screens go before the host they hold.
    qDeleteAll(m_screens);
    m_screens.clear();
    platform::Reveal::setFailureHandler({});
}

QList<Module> RootView::remembered(QList<Module> visited, Module module, Module selected, int max)
{
    visited.removeAll(module);
    visited.append(module);
    int excess = int(visited.size()) - max;
    for (auto it = visited.begin(); excess > 0 && it != visited.end();) {
        if (*it == selected) {
            ++it;
            continue;
        }
        it = visited.erase(it);
        --excess;
    }
    return visited;
}

void RootView::configureWindow(QWidget* window)
{
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    window->setAttribute(Qt::WA_TranslucentBackground, true);
    // A main window's own layout adds its menu bar to the view's minimum; a fixed figure there would cut
    // the view's bottom off at the smallest size.
    if (!qobject_cast<QMainWindow*>(window))
        window->setMinimumSize(minimumWidth, minimumHeight);
}

// ---- Layout

void RootView::buildLayout()
{
    // Built first, so the window's own controls come first in the reading order. Controls and grips only matter once
    // the view is a frameless window; they stay hidden otherwise.
    auto* controls = new QWidget(this);
    controls->setObjectName(QStringLiteral("windowControls"));
    auto* buttons = new QHBoxLayout(controls);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4); // the dots 8 apart: each button keeps 2 around its dot for the focus ring
    auto* close = new kit::WindowCloseButton(controls);
    auto* minimise = new kit::WindowCloseButton(rgbHex(0xFEBC2E), QStringLiteral("minus.circle"), controls);
    minimise->setAccessibleName(localized("最小化"));
    auto* zoom = new kit::WindowCloseButton(rgbHex(0x28C840), QStringLiteral("plus"), controls);
    zoom->setAccessibleName(localized("缩放"));
    connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });
    connect(minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });
    connect(zoom, &QAbstractButton::clicked, this,
        [this] { window()->isMaximized() ? window()->showNormal() : window()->showMaximized(); });
    buttons->addWidget(close);
    buttons->addWidget(minimise);
    buttons->addWidget(zoom);
    controls->adjustSize();
    controls->move(14, 10);
    controls->hide();
    m_grips.append(controls);
    for (Qt::Edges e : { Qt::Edges(Qt::LeftEdge), Qt::Edges(Qt::RightEdge), Qt::Edges(Qt::TopEdge),
             Qt::Edges(Qt::BottomEdge), Qt::TopEdge | Qt::LeftEdge, Qt::TopEdge | Qt::RightEdge,
             Qt::BottomEdge | Qt::LeftEdge, Qt::BottomEdge | Qt::RightEdge }) {
        auto* grip = new ResizeGrip(e, this);
        grip->hide();
        m_grips.append(grip);
    }

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    outer->addWidget(m_content);

    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new Sidebar(m_state, *m_services.defaults, m_content);
    row->addWidget(m_sidebar);

    m_column = new QWidget(m_content);
    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_bannerStrip = new QWidget(m_column);
    m_bannerLayout = new QVBoxLayout(m_bannerStrip);
    m_bannerLayout->setContentsMargins(24, 16, 24, 0);
    m_bannerLayout->setSpacing(8);
    column->addWidget(m_bannerStrip);
    m_stack = new ScreenStack(m_column);
    column->addWidget(m_stack, 1);
    row->addWidget(m_column, 1);

    m_overlay = new NoticeOverlay(this);
}

void RootView::resizeEvent(QResizeEvent*)
{
    const int w = width(), h = height(), g = gripWidth;
    for (QWidget* widget : std::as_const(m_grips)) {
        auto* grip = dynamic_cast<ResizeGrip*>(widget);
        if (!grip)
            continue;
        const Qt::Edges e = grip->edges();
        const int x = e & Qt::LeftEdge ? 0 : (e & Qt::RightEdge ? w - g : g);
        const int y = e & Qt::TopEdge ? 0 : (e & Qt::BottomEdge ? h - g : g);
        const int gw = e & (Qt::LeftEdge | Qt::RightEdge) ? g : w - 2 * g;
        const int gh = e & (Qt::TopEdge | Qt::BottomEdge) ? g : h - 2 * g;
        grip->setGeometry(x, y, gw, gh);
    }
    placeToast();
}

void RootView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    const bool frameless = isTopLevelFrameless(this) && !window()->isMaximized();
    for (QWidget* w : std::as_const(m_grips)) {
        w->setVisible(isTopLevelFrameless(this) && (frameless || !dynamic_cast<ResizeGrip*>(w)));
        w->raise();
    }
    m_overlay->raise();
    if (!event->spontaneous())
        handleAppear();
}

void RootView::mousePressEvent(QMouseEvent* e)
{
    // Any background the children leave to the view moves the window, as the title bar would, once the
    // pointer has moved a little with the button held.
    if (isTopLevelFrameless(this) && m_drag.press(this, e))
        return;
    QWidget::mousePressEvent(e);
}

void RootView::mouseMoveEvent(QMouseEvent* e)
{
    if (m_drag.move(this, e))
        return;
    QWidget::mouseMoveEvent(e);
}

void RootView::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_drag.release(e))
        return;
    QWidget::mouseReleaseEvent(e);
}

void RootView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Slightly translucent: a compositor lets the desktop tint the fill, as the material would.
    const qreal fillAlpha = window()->testAttribute(Qt::WA_TranslucentBackground) ? 0.97 : 1.0;
    const Appearance appearance = Theme::appearanceOf(this);
    // The backdrop is gradients only: drawn from a small layer, so no repaint fills the window's pixels.
    kit::drawSmooth(
        p, rect(), event->rect(),
        [this, appearance, fillAlpha](QPainter& q) { kit::paintWindowBackdrop(q, rect(), appearance, fillAlpha); },
        "window-backdrop:" + QByteArray::number(int(appearance)) + ':' + QByteArray::number(fillAlpha));
}

bool RootView::animated() const
{
    return !kit::reduceMotion() && isVisible();
}

// ---- Hosting

QList<Module> RootView::hostedModules() const
{
    QList<Module> hosted = m_visited;
    if (!hosted.contains(m_state.module()))
        hosted.append(m_state.module());
    return hosted;
}

QWidget* RootView::currentScreen() const
{
    return m_screens.value(m_state.module());
}

QWidget* RootView::ensureScreen(Module module)
{
    if (QWidget* existing = m_screens.value(module))
        return existing;
    const ScreenContext context { *m_screenHost, m_prefs };
    QWidget* screen = m_services.registry->build(module, context);
    screen->setParent(m_stack);
    screen->setObjectName(
        screen->objectName().isEmpty() ? QStringLiteral("screen-") + toString(module) : screen->objectName());
    screen->setGeometry(m_stack->rect());
    screen->hide();
    m_screens.insert(module, screen);
    return screen;
}

void RootView::showModule(Module module)
{
    QWidget* before = m_shownModule ? m_screens.value(*m_shownModule) : nullptr;
    ensureScreen(module);
    if (before && m_shownModule != module && animated() && before->isVisible()) {
        // The old screen's last picture fades out above the new one.
        auto* fade = new CrossFade(before->grab(), m_stack);
        fade->setGeometry(m_stack->rect());
        m_fade = fade;
    }
    m_shownModule = module;
    applyCurrent(false);
    if (m_fade) {
        m_fade->show();
        m_fade->raise();
    }
}

void RootView::applyCurrent(bool)
{
    const Module current = m_state.module();
    for (auto it = m_screens.cbegin(); it != m_screens.cend(); ++it) {
        QWidget* screen = it.value();
        const bool isCurrent = it.key() == current;
        // A hidden screen takes no pointer, no focus and no shortcut; its work goes on.
        screen->setEnabled(isCurrent);
        screen->setVisible(isCurrent);
        if (isCurrent)
            screen->raise();
    }
}

void RootView::rememberModule(Module module)
{
    m_visited = remembered(m_visited, module, m_state.module());
    const QList<Module> hosted = hostedModules();
    for (auto it = m_screens.begin(); it != m_screens.end();) {
        if (hosted.contains(it.key())) {
            ++it;
            continue;
        }
        // The screen goes with the model it owns; a scan model cancels its scan on release.
        delete it.value();
        it = m_screens.erase(it);
        m_screenDropped = true; // its pictures go at the next release
    }
}

void RootView::releaseLeftScreens()
{
    const Module current = m_state.module();
    bool released = std::exchange(m_screenDropped, false);
    for (auto it = m_screens.begin(); it != m_screens.end();) {
        const auto* releasable = dynamic_cast<const kit::ReleasableScreen*>(it.value());
        if (it.key() == current || !releasable || releasable->holdsUserState()) {
            ++it;
            continue;
        }
        // The module stays in the visited list; its next selection builds the screen again.
        delete it.value();
        it = m_screens.erase(it);
        released = true;
    }
    if (released) {
        // Pictures cached for screens that are gone; what is still shown was drawn last and stays, or is drawn
        // again.
        QPixmapCache::clear();
        kit::trimBlurredLayers(keptBlurKiB);
    }
    // The start-up's pooled pictures; a widget that paints again makes its own anew.
    kit::PooledLayer::dropAll();
    // The package index of the last update check or scan; a module still asking keeps it.
    platform::PackageOwners::shared().forgetIfUnusedFor(std::chrono::milliseconds(releaseGraceMs));
    // Freed screens, start-up's transient work and the pictures of past fades are otherwise kept by the allocator.
    platform::HeapArenas::release();
}

// ---- Events

void RootView::handleAppear()
{
    m_releaseTimer->start();
    m_fdStatus = m_screenHost->recheckFullDiskAccess();
    updateBanners();
    m_state.refreshTrash();
    if (!m_prefs.onboardingDone())
        setShowOnboarding(true);
    if (m_services.consumeSettingsRequest(settingsRequestMaxAge))
        QTimer::singleShot(settingsOpenDelayMs, this, [this] { emit openSettingsRequested(); });
}

void RootView::openSettingsIfRequested()
{
    if (m_services.consumeSettingsRequest(settingsRequestMaxAge))
        emit openSettingsRequested();
}

void RootView::recheckFullDiskAccess()
{
    m_state.refreshTrash();
    const FullDiskAccess::Status status = m_screenHost->recheckFullDiskAccess();
    if (status == m_fdStatus)
        return;
    m_fdStatus = status;
    if (status == FullDiskAccess::Status::granted)
        m_hideAccessBanner = false;
    updateBanners();
}

void RootView::showFailureNotice(const std::optional<CleanFailureNotice>& notice)
{
    // A notice without an id was not made from a report: it shows nothing.
    std::optional<CleanFailureNotice> next = notice && !notice->id().isNull() ? notice : std::nullopt;
    if (next == m_failureNotice)
        return;
    m_failureNotice = std::move(next);
    if (m_failureSheet)
        m_failureSheet->deleteLater();
    m_failureSheet = nullptr;
    if (m_failureNotice) {
        const QUuid id = m_failureNotice->id();
        m_failureSheet = new FailureSheet(m_failureNotice->report(), [this, id] {
            if (m_failureNotice && m_failureNotice->id() == id)
                showFailureNotice(std::nullopt);
        });
        // The kit's sheet is a dialog; here it is a card inside the window.
        m_failureSheet->setWindowFlags(Qt::Widget);
    }
    updateOverlay(animated());
}

void RootView::setShowOnboarding(bool show)
{
    if (show == m_showOnboarding)
        return;
    m_showOnboarding = show;
    if (show && !m_onboarding) {
        m_onboarding = new OnboardingView(m_prefs, [this] { setShowOnboarding(false); });
        m_onboarding->setReplay(m_replayOnboarding);
        // The sheet probes again each time it shows, so a grant made meanwhile is seen on its return.
        m_onboarding->setProbe([this] { return probeOnboardingAccess(); });
        m_onboarding->setUrlOpener([](const QUrl& url) { platform::Reveal::open(url); });
    } else if (!show && m_onboarding) {
        m_onboarding->hide();
        m_onboarding->deleteLater();
        m_onboarding = nullptr;
    }
    updateOverlay(animated());
}

OnboardingView::AccessProbe RootView::probeOnboardingAccess() const
{
    OnboardingView::AccessProbe probe;
    probe.granted = m_services.probeAccess() == FullDiskAccess::Status::granted;
    if (probe.granted)
        return probe;
    const platform::Profile& profile = platform::Profile::current();
    for (const Path& folder : profile.expandAll(profile.fullDiskAccessProbes)) {
        if (m_services.probeFolder(folder) == FullDiskAccess::Status::denied) {
            probe.unreadableFolder = folder;
            break;
        }
    }
    return probe;
}

OnboardingView* RootView::onboardingCard() const
{
    return m_overlay->card() && m_overlay->card() == m_onboarding ? m_onboarding.data() : nullptr;
}

void RootView::updateOverlay(bool animate)
{
    QWidget* card = nullptr;
    if (m_failureSheet)
        card = m_failureSheet;
    else if (m_showOnboarding && m_onboarding)
        card = m_onboarding;
    m_overlay->present(card, animate);
    // Nothing under a card can be used, shortcuts included.
    m_content->setEnabled(card == nullptr);
}

void RootView::handleTrashedApp(const UninstallRequest& request)
{
    m_state.setUninstallRequest(request);
    m_state.setModule(Module::uninstaller);
    m_state.showToast(fill(localized("{0} 已移到废纸篓，可以顺带清理残留"), { request.appName }));
}

void RootView::revealApplication()
{
    m_services.revealApplication();
}

void RootView::openFullDiskAccessSettings()
{
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        platform::Reveal::open(url);
}

// ---- Keyboard

QList<QWidget*> RootView::tabOrder() const
{
    QList<QWidget*> order;
    const QWidget* parts[] = { m_grips.value(0), m_sidebar, m_bannerStrip, currentScreen(), m_toast };
    for (const QWidget* part : parts) {
        if (part && part->isVisible())
            order += kit::readingOrder(kit::tabStops(part), part);
    }
    return order;
}

bool RootView::focusNextPrevChild(bool next)
{
    // A card over the window keeps Tab to itself (it answers before the view does); everything else follows
    // the reading order, whatever order the controls were made in.
    QWidget* focus = QApplication::focusWidget();
    const auto inParts = [this](QWidget* w) {
        for (QWidget* part : { m_content, static_cast<QWidget*>(m_toast), m_grips.value(0) })
            if (part && (part == w || part->isAncestorOf(w)))
                return true;
        return false;
    };
    const QList<QWidget*> order = tabOrder();
    if (order.isEmpty() || !m_content->isEnabled() || (focus && focus != this && !inParts(focus)))
        return QWidget::focusNextPrevChild(next);
    const qsizetype at = order.indexOf(focus);
    const qsizetype n = order.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    kit::focusForTab(order.at(to), next);
    return true;
}

// ---- Banners and toast

void RootView::updateBanners()
{
    const bool wantSchedule = m_scheduler.needsReinstall();
    const bool wantAccess = m_fdStatus == FullDiskAccess::Status::denied && !m_hideAccessBanner;
    if (wantSchedule != (m_scheduleBanner != nullptr)) {
        delete m_scheduleBanner;
        m_scheduleBanner = nullptr;
        if (wantSchedule) {
            m_scheduleBanner = new Banner(
                QStringLiteral("arrow.down.app"), localized("计划清理需要重新安装"),
                localized("请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复"),
                Banner::Tone::warning, localized("在访达中显示"), [this] { revealApplication(); }, {}, m_bannerStrip);
            m_bannerLayout->insertWidget(0, m_scheduleBanner);
        }
    }
    if (wantAccess != (m_accessBanner != nullptr)) {
        delete m_accessBanner;
        m_accessBanner = nullptr;
        if (wantAccess) {
            // Where the host has no setting that grants the access, there is nothing for the button to open.
            const bool canOpen = !FullDiskAccess::settingsURL().isEmpty();
            m_accessBanner = new Banner(
                QStringLiteral("lock.shield"), localized("未获得完全磁盘访问权限"),
                localized("邮件、Safari、其他用户数据等受保护目录不会被扫描，结果可能偏少。"), Banner::Tone::warning,
                canOpen ? std::optional<QString>(localized("去授权")) : std::nullopt,
                canOpen ? std::function<void()>([this] { openFullDiskAccessSettings(); }) : std::function<void()>(),
                [this] {
                    m_hideAccessBanner = true;
                    QTimer::singleShot(0, this, &RootView::updateBanners);
                },
                m_bannerStrip);
            m_bannerLayout->addWidget(m_accessBanner);
        }
    }
    updateSettingsBanners();
    m_bannerStrip->setVisible(m_scheduleBanner || m_accessBanner || !m_settingsBanners.isEmpty());
}

void RootView::updateSettingsBanners()
{
    QList<SettingsNotice> wanted;
    for (const SettingsNotice& notice : settingsNotices(*m_services.defaults, ExclusionStore::shared())) {
        if (!m_settingsDismissed.contains(notice))
            wanted.append(notice);
    }
    if (wanted == m_settingsShown)
        return;
    qDeleteAll(m_settingsBanners);
    m_settingsBanners.clear();
    m_settingsShown = wanted;
    // Above the access banner: what the program could not read or keep comes first.
    int at = m_scheduleBanner ? 1 : 0;
    for (const SettingsNotice& notice : wanted) {
        const bool failure = notice.kind != SettingsNotice::Kind::exclusions;
        auto* banner = new Banner(
            failure ? QStringLiteral("exclamationmark.triangle.fill") : QStringLiteral("exclamationmark.triangle"),
            notice.title, notice.detail, failure ? Banner::Tone::danger : Banner::Tone::warning, std::nullopt, {},
            [this, notice] {
                // Closing the set-aside notice is the user's word that they know: later starts run again.
                const bool acknowledged
                    = notice.kind == SettingsNotice::Kind::setAside && m_services.defaults->acknowledgeSetAside();
                if (!acknowledged)
                    m_settingsDismissed.append(notice);
                QTimer::singleShot(0, this, &RootView::updateBanners);
            },
            m_bannerStrip);
        m_bannerLayout->insertWidget(at++, banner);
        m_settingsBanners.append(banner);
    }
}

void RootView::updateToast()
{
    const std::optional<ToastMessage>& toast = m_state.toast();
    if (m_toast && toast && m_toast->toast().id == toast->id)
        return;
    const bool animate = animated();
    if (m_toast) {
        ToastBanner* leaving = m_toast;
        m_toast = nullptr;
        if (animate) {
            auto* effect = new QGraphicsOpacityEffect(leaving);
            leaving->setGraphicsEffect(effect);
            auto* anim = new QPropertyAnimation(effect, "opacity", leaving);
            anim->setDuration(250);
            anim->setEasingCurve(QEasingCurve::InOutQuad);
            anim->setEndValue(0.0);
            connect(anim, &QPropertyAnimation::finished, leaving, &QObject::deleteLater);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
            auto* slide = new QPropertyAnimation(leaving, "pos", leaving);
            slide->setDuration(250);
            slide->setEndValue(leaving->pos() + QPoint(0, 40));
            slide->start(QAbstractAnimation::DeleteWhenStopped);
        } else {
            delete leaving;
        }
    }
    if (!toast)
        return;
    QPointer<AppState> state(&m_state);
    m_toast = new ToastBanner(
        *toast,
        [state] {
            if (!state || !state->toast())
                return;
            const std::function<void()> action = state->toast()->action;
            state->clearToast();
            if (action)
                action();
        },
        m_column);
    placeToast();
    m_toast->show();
    m_toast->raise();
    if (animate) {
        auto* effect = new QGraphicsOpacityEffect(m_toast);
        effect->setOpacity(0);
        m_toast->setGraphicsEffect(effect);
        auto* anim = new QPropertyAnimation(effect, "opacity", m_toast);
        anim->setDuration(250);
        anim->setEasingCurve(QEasingCurve::InOutQuad);
        anim->setEndValue(1.0);
        ToastBanner* shown = m_toast;
        connect(anim, &QPropertyAnimation::finished, shown, [shown] { shown->setGraphicsEffect(nullptr); });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
        const QPoint end = m_toast->pos();
        auto* slide = new QPropertyAnimation(m_toast, "pos", m_toast);
        slide->setDuration(250);
        slide->setEasingCurve(QEasingCurve::InOutQuad);
        slide->setStartValue(end + QPoint(0, 40));
        slide->setEndValue(end);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void RootView::placeToast()
{
    if (!m_toast)
        return;
    m_toast->adjustSize();
    const QSize s = m_toast->size();
    const int bottomGap = 24 - ToastBanner::shadowMargin; // the capsule's bottom edge sits 24 above the column's
    m_toast->move((m_column->width() - s.width()) / 2, m_column->height() - s.height() - bottomGap);
}

} // namespace qv
