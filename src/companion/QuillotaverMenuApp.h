#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QSystemTrayIcon;

namespace qv {

// The tray companion's application: the one copy of this desktop session, its tray icon, and the panel the icon
// toggles. Creating it runs the single-copy check, which ends a losing process with status 0, saying why on
// standard error, before anything is shown; copies of the same user in other sessions are not counted. The
// surviving copy owns the session-bus name com.quillotaver.menu (the main program's launcher watches it) and
// answers ShowPanel there. Lives on the GUI thread.
class QuillotaverMenuApp : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.quillotaver.menu")

public:
    static inline const QString busName = QStringLiteral("com.quillotaver.menu");
    static inline const QString objectPath = QStringLiteral("/com/quillotaver/menu");
    static constexpr int panelWidth = 352;
    static constexpr int iconSize = 18;

    // Builds the panel's content on first show; the default is an empty window of the panel's width.
    using PanelFactory = std::function<QWidget*()>;

    explicit QuillotaverMenuApp(
        PanelFactory panelFactory = {}, QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~QuillotaverMenuApp() override;

    // Ends the process with status 0 when an earlier copy runs in this session (by launch date, then pid), or
    // when another copy of this session already owns the bus name. Returns when this copy stays: owning the
    // name, or without it when a copy of another login session sharing the user's bus holds it.
    void enforceSingleInstance();

    // Asks a running copy to show its panel; false when none answers.
    static bool showPanelOnRunningCopy(QDBusConnection bus = QDBusConnection::sessionBus());

    // The tray icon: shown when the session has a tray, else the program runs iconless.
    void showTrayIcon();
    bool hasTrayIcon() const;

    // The menu-bar image: a ring gauge, white with a dark edge and an accent arc, readable on dark and light panels.
    static QPixmap menuBarIcon(int size = iconSize, qreal devicePixelRatio = 1.0);

    QWidget* panel() const { return m_panel; }

public slots:
    // Called over the bus by `quillotaver-menu --show-panel`.
    Q_SCRIPTABLE void ShowPanel();
    // Whether the panel is on screen (for the main program and the tests).
    Q_SCRIPTABLE bool PanelVisible() const;
    void togglePanel();

private slots:
    void prepareForSleep(bool sleeping);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void installMonitorSeams();
    void ensurePanel();
    // The tray icon's rectangle, else the pointer's place at the last click on it; invalid when neither is known.
    QRect iconGeometry() const;

    PanelFactory m_panelFactory;
    QDBusConnection m_bus;
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QWidget> m_panel;
    std::optional<QPoint> m_clickPoint;
};

} // namespace qv
