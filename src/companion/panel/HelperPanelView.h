#pragma once

#include "companion/panel/PanelModelPort.h"

#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class QScreen;
class QScrollArea;
class QVBoxLayout;

namespace qv {

class HelperHealthCard;
class HelperPanelLinks;
class HelperRecommendationCard;
class HelperSectionList;
class PanelActionRow;
class PanelLabel;

// The companion's panel: a frameless tool window 352 px wide that stays on top, always in its dark palette.
// Header, a scroll area (the content's height limited to 120...520) with the health card, the seven section
// cards and the first recommendation, the three footer rows, and the toast over the content. Showing it starts
// the model's sampling, hiding it stops it; Escape and another application becoming active hide it, its own
// alerts do not. The panel owns only what is open (a section, the factor list); every figure is the model's.
class HelperPanelView : public QWidget {
    Q_OBJECT
public:
    explicit HelperPanelView(PanelModelPort* model, HelperPanelLinks* links = nullptr, QWidget* parent = nullptr);
    ~HelperPanelView() override;

    static constexpr int panelWidth = 352;

    PanelModelPort* model() const { return m_model; }
    HelperPanelLinks* links() const { return m_links; }
    std::optional<HelperSection> expanded() const { return m_expanded; }
    bool healthExpanded() const { return m_healthExpanded; }
    double contentHeight() const { return m_contentHeight; }

    // ---- Pieces
    QWidget* header() const { return m_header; }
    QWidget* speedSpinner() const { return m_spinner; }
    QScrollArea* scrollArea() const { return m_scroll; }
    HelperHealthCard* healthCard() const { return m_health; }
    HelperSectionList* sectionList() const { return m_sections; }
    // Hidden while there is no recommendation.
    HelperRecommendationCard* recommendationCard() const { return m_recommendation; }
    const QList<PanelActionRow*>& footer() const { return m_footer; }
    // Hidden while there is no toast (once its leaving motion is over).
    PanelLabel* toastOverlay() const { return m_toast; }

    // ---- View state
    void toggleHealth();
    void toggleSection(HelperSection section, bool wasExpanded);
    // Stores a measured content height as it is; the scroll area follows within its limits.
    void setContentHeight(double height);

    // ---- Actions
    void openMainApp();
    void openSettings();
    void quitAll();
    void quitApp(const HelperAppUsage& usage);
    void performRecommendation(HelperRecommendation::Action action);

    // ---- Window
    // Shows the panel beside the tray icon's rectangle (above a bottom tray, below a top one, beside a side one)
    // inside the available area of the icon's screen, else at the top right of the primary screen. It stays
    // there: every later change of its height places it again, and the scroll area gives up what does not fit.
    void showNear(const QRect& iconGeometry);
    // The same over given screen rectangles (the screen's whole and available geometry).
    void showNear(const QRect& iconGeometry, const QRect& screen, const QRect& available);
    // A click on the tray icon: open when closed, close when open.
    void toggleNear(const QRect& iconGeometry);
    // The power refresh of the open battery detail: every this many ms while the detail is shown.
    void setPowerRefreshInterval(int ms);
    bool powerRefreshRunning() const { return m_powerTimer.isActive(); }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void buildHeader(QVBoxLayout* root);
    void buildFooter(QVBoxLayout* root);
    void apply();
    int measuredContentHeight() const;
    void measureContent();
    void followScreen();
    void placeToast();
    void updatePowerRefresh();
    void closePanelWindow();

    PanelModelPort* m_model;
    HelperPanelLinks* m_links;
    std::optional<HelperSection> m_expanded;
    bool m_healthExpanded = false;
    double m_contentHeight = 0;
    // Where the panel was last shown: the icon and its screen's rectangles. None until showNear.
    struct Anchor {
        QRect icon, screen, available;
    };
    std::optional<Anchor> m_anchor;
    QPointer<QScreen> m_screen;

    QWidget* m_header = nullptr;
    QWidget* m_spinner = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    HelperHealthCard* m_health = nullptr;
    HelperSectionList* m_sections = nullptr;
    HelperRecommendationCard* m_recommendation = nullptr;
    QList<PanelActionRow*> m_footer;
    PanelLabel* m_toast = nullptr;
    QTimer m_powerTimer;
    bool m_wasActive = false;
    // The toast fades in rising from the bottom edge and leaves the same way: 0 gone ... 1 in place.
    qreal m_toastPresence = 0;
    QVariantAnimation m_toastMotion;
    void moveToast(bool present);
};

} // namespace qv
