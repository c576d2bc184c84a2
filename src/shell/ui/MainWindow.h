#pragma once

#include <QMainWindow>

namespace qv {

class AppDelegate;
class AppState;
class RootView;

// The main window: title "Quillotaver", its root view never smaller than 1020 by 660 (the window's minimum
// follows its layout, so the menu bar comes on top of that). Its appearance makes the program
// regular (unless scheduled) and its disappearance an accessory; closing it hides it and the process stays.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(AppState& state, AppDelegate& delegate, QWidget* parent = nullptr);

    // Shows the window (again) and brings it to the front.
    void bringToFront();
    RootView* rootView() const { return m_root; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Watches the application's events until the first paint inside this window, then tells the delegate.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppState& m_state;
    AppDelegate& m_delegate;
    RootView* m_root = nullptr;
    bool m_watchingFirstFrame = false;
};

} // namespace qv
