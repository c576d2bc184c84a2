/*
 * Assembles the settings pages into one fixed-size dark window and keeps at most one such window
 * for openSettingsWindow. The view passes the preferences and scheduler to the pages that need
 * them, and handles tabs, closing and dragging itself. The window is tracked by a QPointer and
 * deletes itself on close, so the next opening builds a new one. The main window is reached
 * through a replaceable global function that is looked up at the moment of use.
 */
#include "shell/ui/SettingsView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/AccessibleFacts.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "kit/WindowChrome.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/SettingsAboutTab.h"
#include "shell/ui/SettingsExclusionsTab.h"
#include "shell/ui/SettingsGeneralTab.h"
#include "shell/ui/SettingsNotificationsTab.h"
#include "shell/ui/SettingsPermissionsTab.h"

#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Becomes null by itself when the window is deleted, which is how openSettingsWindow knows to
// build again.
QPointer<SettingsView> g_window;
std::function<void()> g_openMainWindow;

// Colours are fixed text in a style sheet, so they are resolved for dark, matching the appearance
// the view sets on itself.
QString tabStyle()
{
    const auto c = [](const DynamicColor& color) { return color.resolve(Appearance::dark).name(QColor::HexArgb); };
    return QStringLiteral("QTabWidget::pane { border: none; background: transparent; }"
                          "QTabWidget::tab-bar { alignment: center; }"
                          "QTabBar::tab { background: transparent; color: %1; padding: 6px 12px; margin: 4px 2px;"
                          " border-radius: 7px; }"
                          "QTabBar::tab:selected { background: %2; color: %3; }"
                          "QTabBar::tab:hover:!selected { background: %4; }")
        .arg(c(Theme::textSecondary()), c(Theme::neutral(0.12)), c(Theme::textPrimary()), c(Theme::neutral(0.06)));
}

// The tab bar rings its current tab while the keyboard leads; arrows then move between the tabs.
class RingTabBar : public QTabBar {
public:
    RingTabBar() { kit::trackKeyboardFocus(); }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        QTabBar::paintEvent(e);
        if (currentIndex() < 0 || !kit::showsFocusRing(this))
            return;
        // The insets 2 and 4 and the radius 7 repeat the margin and border-radius in tabStyle(),
        // so change them together. A tab rectangle of 60 by 36 gives a ring of 56 by 28.
        QPainter p(this);
        // Inside the margin the style sheet leaves around each tab, on the tab's own rounded shape.
        kit::paintFocusRing(p, this, kit::roundedRect(QRectF(tabRect(currentIndex())).adjusted(2, 4, -2, -4), 7));
    }
};

// QTabWidget::setTabBar is protected and must run before any tab is added, hence a subclass that
// calls it in its constructor.
class SettingsTabs : public QTabWidget {
public:
    SettingsTabs() { setTabBar(new RingTabBar); }
};

} // namespace

SettingsView::SettingsView(
    Preferences& prefs, CleanScheduler& scheduler, std::function<void()> openWindow, int tab, QWidget* parent)
    : QWidget(parent)
{
    // A top-level of its own: readers announce a dialog, not a filler (before anything reads the interface).
    kit::setAccessibleRole(this, QAccessible::Dialog);
    setObjectName(QStringLiteral("settingsView"));
    Theme::setAppearance(this, Appearance::dark);
    setWindowTitle(localized("Quillotaver 设置"));
    setFixedSize(600, 470);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new SettingsTabs;
    m_tabs->setStyleSheet(tabStyle());
    m_tabs->tabBar()->setFont(kit::systemFont(12));
    m_tabs->setIconSize(QSize(16, 16));
    layout->addWidget(m_tabs);

    m_general = new SettingsGeneralTab(prefs);
    m_permissions = new SettingsPermissionsTab;
    m_notifications = new SettingsNotificationsTab(prefs, scheduler);
    m_exclusions = new SettingsExclusionsTab;
    m_about = new SettingsAboutTab(prefs, scheduler, std::move(openWindow));

    const QColor ink = Theme::textSecondary().resolve(Appearance::dark);
    // The order must match the Tab enum, since tab() and setTab() use the bare index. addTab also
    // makes the tab widget the parent of each page, which then owns it.
    const struct {
        QWidget* page;
        const char* title;
        const char* symbol;
    } pages[] = {
        { m_general, "通用", "gearshape" },
        { m_permissions, "权限", "lock.shield" },
        { m_notifications, "通知与计划", "bell.badge" },
        { m_exclusions, "排除项", "eye.slash" },
        { m_about, "关于", "info.circle" },
    };
    for (const auto& p : pages)
        m_tabs->addTab(p.page, Symbol(QString::fromLatin1(p.symbol)).icon(16, ink), localized(p.title));
    // Comes after the tabs are added because setTab clamps against their count.
    setTab(tab);

    // Escape and Ctrl+W close the window, as they close any settings window of the desktop.
    for (const QKeySequence& keys : { QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W) }) {
        auto* shortcut = new QShortcut(keys, this);
        // Window context lets the keys work whichever child of the window has the focus.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &QWidget::close);
    }
    // Sits outside the layout, over the tab widget, so it is placed by hand and raised in
    // showEvent.
    m_close = new kit::WindowCloseButton(this);
    m_close->setObjectName(QStringLiteral("closeSettings"));
    m_close->move(12, 12);
    connect(m_close, &QAbstractButton::clicked, this, &QWidget::close);
    // The close control comes first in the reading order, then the tabs and their pages.
    setTabOrder(m_close, m_tabs->tabBar());
}

// Whether the window has its own chrome is asked at showing, because openSettingsWindow applies
// the chrome after the constructor has finished.
void SettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_close->setVisible(kit::hasWindowChrome(this));
    m_close->raise();
}

// The drag helper gets each mouse event first; what it does not take goes on to QWidget as usual.
void SettingsView::mousePressEvent(QMouseEvent* event)
{
    if (!m_drag.press(this, event))
        QWidget::mousePressEvent(event);
}

void SettingsView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.move(this, event))
        QWidget::mouseMoveEvent(event);
}

void SettingsView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drag.release(event))
        QWidget::mouseReleaseEvent(event);
}

int SettingsView::tab() const
{
    return m_tabs->currentIndex();
}

// Out-of-range indexes go to the nearest tab: with five tabs, -1 selects 0 and 9 selects 4. At
// least one tab must exist, or the clamp bounds would be reversed.
void SettingsView::setTab(int tab)
{
    m_tabs->setCurrentIndex(std::clamp(tab, 0, m_tabs->count() - 1));
}

void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kit::paintWindowSurface(p, this);
}

// The opener is wrapped in a lambda that reads g_openMainWindow when called, so it may be set or
// replaced after the window is built; while unset, the call does nothing. Chrome and position are
// settled before show(), as showEvent depends on the chrome. An existing window skips the building
// and is just brought forward.
SettingsView* openSettingsWindow()
{
    if (!g_window) {
        g_window = new SettingsView(Preferences::shared(), CleanScheduler::shared(), [] {
            if (g_openMainWindow)
                g_openMainWindow();
        });
        g_window->setAttribute(Qt::WA_DeleteOnClose);
        kit::applyWindowChrome(g_window);
        kit::centreOver(g_window);
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

SettingsView* settingsWindow()
{
    return g_window;
}

// Takes effect for a window that is already open too.
void setSettingsMainWindowOpener(std::function<void()> opener)
{
    g_openMainWindow = std::move(opener);
}

} // namespace qv
