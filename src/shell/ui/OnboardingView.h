#pragma once

#include "platform/PathText.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedLayout;
class QVBoxLayout;

namespace qv {

class IconBadge;
class Preferences;
class StyledButton;
class Tag;

namespace onboarding {
class PageIndicator;
} // namespace onboarding

// The three-page introduction shown as a sheet over the main window: functions, permissions, options.
// Finishing applies the login switch to the main program's autostart entry, marks the introduction done
// and closes. Escape dismisses it: marked done, the login item left as it is.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    // What the Full Disk Access probe found: granted, or the first folder it could not read (none when it
    // could not tell).
    struct AccessProbe {
        bool granted = false;
        std::optional<Path> unreadableFolder;
    };
    using Probe = std::function<AccessProbe()>;

    static constexpr int pages = 3;
    static inline const QString loginItemId = QStringLiteral("quillotaver");

    // onClose runs on finish; without one the sheet closes itself.
    explicit OnboardingView(Preferences& prefs, std::function<void()> onClose = {}, QWidget* parent = nullptr);

    void setProbe(Probe probe) { m_probe = std::move(probe); }
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }
    void setProgramPath(const Path& program) { m_program = program; }

    int page() const { return m_page; }
    bool launchAtLogin() const;
    void setLaunchAtLogin(bool on);

    // The footer's main button: the next page, or finish on the last.
    void advance();
    void back();
    void finish();
    void dismiss();
    // Shown again from the Help menu: the login switch starts from the login item as it stands.
    void setReplay(bool replay) { m_replay = replay; }
    bool isReplay() const { return m_replay; }

signals:
    void pageChanged(int page);
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* buildFunctionsPage();
    QWidget* buildPermissionsPage();
    QWidget* buildOptionsPage();
    QWidget* buildFooter();
    QWidget* pageHeader(const char* symbol, const char* title, const char* subtitle);
    // A page: leading column with the page's header, padded 34 on top and at the sides.
    QVBoxLayout* pageScaffold(QWidget** page, const char* symbol, const char* title, const char* subtitle);
    void setPage(int page);
    void applyProbe();

    Preferences& m_prefs;
    std::function<void()> m_onClose;
    Probe m_probe;
    std::function<void(const QUrl&)> m_openUrl;
    Path m_program;
    AccessProbe m_access;
    int m_page = 0;
    bool m_replay = false;

    QStackedLayout* m_pages = nullptr;
    onboarding::PageIndicator* m_indicator = nullptr;
    StyledButton* m_backButton = nullptr;
    StyledButton* m_primaryButton = nullptr;
    IconBadge* m_accessBadge = nullptr;
    Tag* m_accessTag = nullptr;
    StyledButton* m_accessButton = nullptr;
    QAbstractButton* m_launchSwitch = nullptr;
};

} // namespace qv
