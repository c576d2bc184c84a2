/*
 * Keeps one tray companion per desktop session and shows its panel on demand. Construction runs
 * the single-copy check, gives the shared monitor model its screen count and question box, then
 * exports the bus slots and listens for the machine's wake. A click on the tray icon and the bus
 * call both end in ShowPanel, which builds the panel on first use and places it by the icon.
 * Sampling follows the panel's own show and hide events through the event filter, so code that
 * shows or hides it need not start or stop the monitor.
 */
#include "companion/QuillotaverMenuApp.h"

#include "companion/monitor/HIDCacheReset.h"
#include "companion/monitor/HelperMonitorModel.h"
#include "companion/monitor/MenuBarInstance.h"
#include "companion/panel/HelperPanelView.h"
#include "companion/panel/PanelPlacement.h"
#include "core/Format.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace qv {

QuillotaverMenuApp::QuillotaverMenuApp(PanelFactory panelFactory, QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_panelFactory(std::move(panelFactory))
    , m_bus(std::move(bus))
{
    // First, because a losing copy ends inside this call, before it has exported anything or
    // touched the shared model.
    enforceSingleInstance();
    installMonitorSeams();
    // A copy whose session ended (its bus went away) would keep the next session's copy from starting.
    if (m_bus.isConnected()) {
        // Polled every five seconds, and only when the bus was reachable at start; a copy started
        // without a bus runs on unwatched.
        auto* watch = new QTimer(this);
        connect(watch, &QTimer::timeout, this, [this] {
            if (!m_bus.isConnected())
                QCoreApplication::quit();
        });
        watch->start(5000);
    }
    // Exports only the slots marked Q_SCRIPTABLE, ShowPanel and PanelVisible; togglePanel and
    // prepareForSleep stay off the bus.
    m_bus.registerObject(objectPath, this, QDBusConnection::ExportScriptableSlots);
    // After the machine wakes, the sensors are found afresh.
    QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"),
        QStringLiteral("/org/freedesktop/login1"), QStringLiteral("org.freedesktop.login1.Manager"),
        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

QuillotaverMenuApp::~QuillotaverMenuApp()
{
    // The panel gets no parent from this class, so it is deleted here; the QPointer is null if it
    // has already gone.
    delete m_panel;
}

void QuillotaverMenuApp::installMonitorSeams()
{
    HelperMonitorModel& model = HelperMonitorModel::shared();
    model.setScreenCount([] { return int(QGuiApplication::screens().size()); });
    // Answers with the index of the clicked button, or -1 when there is none: 0 is the action,
    // which confirmEmptyTrash takes as consent, and anything else declines.
    model.setConfirmer([](const HelperAlert& alert) {
        QMessageBox box(alert.style == HelperAlert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
            QStringLiteral("Quillotaver"), alert.message);
        box.setInformativeText(alert.informativeText);
        QList<QAbstractButton*> buttons;
        for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
            const bool action = i == 0;
            buttons << box.addButton(alert.buttons[i],
                action ? (alert.firstIsDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole)
                       : QMessageBox::RejectRole);
        }
        // The refusal is the default, so a stray Return does not carry out the action.
        if (buttons.size() > 1)
            box.setDefaultButton(qobject_cast<QPushButton*>(buttons.last()));
        // The companion comes to the front for its question.
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        // Runs a nested event loop: the caller waits here for the answer while timers and bus
        // calls are still served, so its state can change meanwhile.
        box.exec();
        return int(buttons.indexOf(box.clickedButton()));
    });
}

bool QuillotaverMenuApp::eventFilter(QObject* watched, QEvent* event)
{
    // The monitor samples only while the panel is on screen.
    if (watched == m_panel && event->type() == QEvent::Show)
        HelperMonitorModel::shared().start();
    else if (watched == m_panel && event->type() == QEvent::Hide)
        HelperMonitorModel::shared().stop();
    return QObject::eventFilter(watched, event);
}

namespace {

void say(const QString& text)
{
    const QByteArray line = QStringLiteral("quillotaver-menu: %1\n").arg(text).toLocal8Bit();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

// Said before a copy ends, so a person who started it sees why nothing appeared.
[[noreturn]] void leave(const QString& why)
{
    say(why);
    // Ends the process from inside the constructor, where quit() would do nothing as the event
    // loop has not started. Destructors and stdio flushing are skipped, which is why say flushes
    // first.
    std::_Exit(0);
}

} // namespace

void QuillotaverMenuApp::enforceSingleInstance()
{
    if (const std::optional<MenuBarInstance::Census> census = MenuBarInstance::census()) {
        const qint32 self = qint32(::getpid());
        if (MenuBarInstance::shouldExit(self, census->ownLaunchDate, census->others)) {
            const qint32 kept = MenuBarInstance::winner(self, census->ownLaunchDate, census->others).pid;
            leave(fill(localized("本桌面会话中已有一个先启动的副本在运行（进程 {0}），此副本退出"),
                { QString::number(kept) }));
        }
    }
    // Two copies whose dates cannot decide between them (or a copy not seen in the process list): the bus name
    // is the tie-breaker, so at most one copy per session ever stays.
    if (!m_bus.isConnected())
        return;
    // Not queueing gives the loser an answer at once instead of a place in line, and refusing
    // replacement keeps a later copy from taking the name over.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus.interface()->registerService(
        busName, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    // A bus error also lets this copy stay; only a definite refusal goes on.
    if (!reply.isValid() || reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return;
    const QDBusReply<uint> owner = m_bus.interface()->servicePid(busName);
    // 0 stands for an unknown owner: the session comparison is then skipped and this copy leaves.
    const qint32 ownerPid = owner.isValid() ? qint32(owner.value()) : 0;
    // Two logins sharing the user's bus: the name is the other session's, and this session still gets its copy.
    if (ownerPid > 0) {
        const std::optional<MenuBarInstance::Session> theirs = MenuBarInstance::sessionOfProcess(ownerPid);
        if (theirs && !MenuBarInstance::sameSession(MenuBarInstance::ownSession(), *theirs)) {
            say(fill(localized("{0} 由另一桌面会话的副本（进程 {1}）持有，此副本不占用该名称继续运行"),
                { busName, QString::number(ownerPid) }));
            return;
        }
    }
    leave(fill(localized("本桌面会话中已有一个副本在运行（进程 {0}），此副本退出"),
        { ownerPid > 0 ? QString::number(ownerPid) : localized("未知") }));
}

bool QuillotaverMenuApp::showPanelOnRunningCopy(QDBusConnection bus)
{
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(busName).value())
        return false;
    const QDBusMessage call = QDBusMessage::createMethodCall(
        busName, objectPath, QStringLiteral("com.quillotaver.menu"), QStringLiteral("ShowPanel"));
    // Blocks for up to five seconds; an error reply and a timeout both come back as another
    // message type, hence false.
    return bus.call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

QPixmap QuillotaverMenuApp::menuBarIcon(int size, qreal devicePixelRatio)
{
    // Sized in device pixels but drawn in logical ones: size 18 at ratio 2 gives 36 by 36 pixels,
    // with coordinates still running to 18.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    const QRectF ring(s * 0.17, s * 0.17, s * 0.66, s * 0.66);
    const auto stroke = [&](const QColor& colour, qreal width, int startDeg, int spanDeg) {
        QPen pen(colour, width, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock, so 90 and
        // -250 run clockwise from the top over 250 degrees.
        p.drawArc(ring, startDeg * 16, spanDeg * 16);
    };
    // A dark edge under the white track keeps the glyph readable on a light panel; the accent arc and dot read on
    // both.
    const QColor edge(0, 0, 0, 190);
    const QColor accent(0x9b, 0x7b, 0xff);
    // Wider than the track by 0.055 of the size on each side, about one pixel at 18. Its outer rim
    // lies 0.33 + 0.12 = 0.45 from the centre, inside the pixmap's half of 0.5.
    stroke(edge, s * 0.24, 0, 360);
    stroke(Qt::white, s * 0.13, 0, 360);
    stroke(accent, s * 0.13, 90, -250);
    QPainterPath dot;
    dot.addEllipse(QPointF(s / 2, s / 2), s * 0.13, s * 0.13);
    p.setPen(QPen(edge, s * 0.06));
    p.setBrush(accent);
    p.drawPath(dot);
    return pixmap;
}

void QuillotaverMenuApp::showTrayIcon()
{
    if (m_tray || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_tray = new QSystemTrayIcon(this);
    QIcon icon;
    for (qreal dpr : { 1.0, 2.0 })
        icon.addPixmap(menuBarIcon(iconSize, dpr));
    m_tray->setIcon(icon);
    m_tray->setToolTip(QStringLiteral("Quillotaver"));
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        // A tray that keeps its icon's rectangle to itself: the pointer at the click is on the icon.
        m_clickPoint = QCursor::pos();
        togglePanel();
    });
    m_tray->show();
}

bool QuillotaverMenuApp::hasTrayIcon() const
{
    return m_tray && m_tray->isVisible();
}

void QuillotaverMenuApp::ensurePanel()
{
    // Null again if the panel was destroyed, in which case a new one is built.
    if (m_panel)
        return;
    QWidget* content = m_panelFactory ? m_panelFactory() : nullptr;
    if (!content) {
        content = new QWidget;
        content->resize(panelWidth, 480);
    }
    content->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    content->setWindowTitle(QStringLiteral("Quillotaver"));
    content->setFixedWidth(panelWidth);
    // Installed before the first show, or that Show event would be missed and sampling would not
    // start.
    content->installEventFilter(this);
    m_panel = content;
}

QRect QuillotaverMenuApp::iconGeometry() const
{
    if (m_tray && !m_tray->geometry().isEmpty())
        return m_tray->geometry();
    if (m_clickPoint)
        return QRect(*m_clickPoint, QSize(1, 1));
    return {};
}

void QuillotaverMenuApp::ShowPanel()
{
    ensurePanel();
    const QRect icon = iconGeometry();
    if (auto* view = qobject_cast<HelperPanelView*>(m_panel.data())) {
        view->showNear(icon);
        return;
    }
    // Any other content: placed once by the same rule.
    QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        m_panel->move(
            PanelPlacement::frame(icon, screen->geometry(), screen->availableGeometry(), m_panel->size()).topLeft());
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
}

bool QuillotaverMenuApp::PanelVisible() const
{
    return m_panel && m_panel->isVisible();
}

void QuillotaverMenuApp::togglePanel()
{
    if (m_panel && m_panel->isVisible())
        m_panel->hide();
    else
        ShowPanel();
}

void QuillotaverMenuApp::prepareForSleep(bool sleeping)
{
    // logind sends true before sleep and false after waking; only the second clears the cache.
    if (!sleeping)
        resetHIDTemperatureCacheLocked();
}

} // namespace qv
