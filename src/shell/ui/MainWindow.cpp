#include "shell/ui/MainWindow.h"

#include "core/Format.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"

#include <QLabel>
#include <QShowEvent>

namespace qv {

MainWindow::MainWindow(AppState& state, AppDelegate& delegate, QWidget* parent)
    : QMainWindow(parent)
    , m_state(state)
    , m_delegate(delegate)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(localized("Quillotaver"));
    setMinimumSize(1020, 660);
    resize(1020, 660);
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont f = m_title->font();
    f.setPixelSize(28);
    f.setBold(true);
    m_title->setFont(f);
    setCentralWidget(m_title);
    auto update = [this] { m_title->setText(moduleTitle(m_state.module())); };
    connect(&m_state, &AppState::moduleChanged, this, update);
    update();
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
