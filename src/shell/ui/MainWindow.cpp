#include "shell/ui/MainWindow.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Symbol.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/ui/RootView.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QShowEvent>
#include <QThreadPool>
#include <QTimer>

#include <utility>

namespace qv {

namespace {

// Which faces stand in for characters a face lacks is worked out once per family and script for all threads, and
// the GUI thread would otherwise wait for it at the first text of each. A pool thread asks first, with the Han,
// Latin and common characters of the window's texts in both of its designs; its own font engines stay its own.
void askFallbackFacesOnPool()
{
    QThreadPool::globalInstance()->start([] {
        const QString sample = QStringLiteral("智能扫描 Quillotaver 0123456789 GB % · ，");
        for (kit::FontDesign design : { kit::FontDesign::standard, kit::FontDesign::monospaced })
            QFontMetricsF(kit::systemFont(13, QFont::Normal, design)).horizontalAdvance(sample);
    });
}

} // namespace

MainWindow::MainWindow(AppState& state, AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_delegate(delegate)
{
    // Read while the services below start; the sidebar draws the first symbols.
    Symbol::preloadTables();
    askFallbackFacesOnPool();
    setObjectName(QStringLiteral("main"));
    setWindowTitle(localized("Quillotaver"));
    resize(1200, 760);
    m_root = new RootView(m_state, Preferences::shared(), CleanScheduler::shared(), {}, this);
    RootView::configureWindow(this);
    setCentralWidget(m_root);
    m_watchingFirstFrame = true;
    QCoreApplication::instance()->installEventFilter(this);
    // A window kept hidden never paints: the delegate's deferred work runs on its own by then, and the filter
    // would otherwise see every event of the program for good.
    QTimer::singleShot(AppDelegate::frameWaitMs, this, [this] {
        if (std::exchange(m_watchingFirstFrame, false))
            QCoreApplication::instance()->removeEventFilter(this);
    });
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (m_watchingFirstFrame && event->type() == QEvent::Paint && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        m_watchingFirstFrame = false;
        QCoreApplication::instance()->removeEventFilter(this);
        m_delegate.firstFramePainted();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::bringToFront()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        m_delegate.applyRegularUnlessScheduled();
}

void MainWindow::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    if (!event->spontaneous())
        m_delegate.windowDisappeared();
}

} // namespace qv
