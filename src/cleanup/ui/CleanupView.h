#pragma once

#include "cleanup/CleanupModel.h"
#include "cleanup/RuleListModel.h"

#include "kit/StatusText.h"
#include "kit/Theme.h"

#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace qv {

class EmptyHint;
class PendingConfirm;
class Preferences;
class RuleListView;
class ScanButton;
class ScanOrb;
class ScreenHost;
class StyledButton;
class ThemedLabel;

// A right-aligned figure whose changed characters roll upwards into place (old ones leave upwards, new ones come
// in from below) over `durationMs` with an ease-out; a change is shown at once while reduce motion is on.
// text() is always the value set last, whatever the animation shows.
class RollingText : public QWidget {
    Q_OBJECT
public:
    enum class Fill { color, successGradient };

    RollingText(
        const QFont& font, DynamicColor color, int durationMs, Fill fill = Fill::color, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    DynamicColor color() const { return m_color; }
    void setColor(DynamicColor color);
    Fill fill() const { return m_fill; }
    // 1 once the last change is shown completely.
    qreal transition() const { return m_roll; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString m_text;
    QString m_previous;
    DynamicColor m_color;
    Fill m_fill;
    qreal m_roll = 1;
    QVariantAnimation m_animation;
};

// The system-junk screen: header with the total and the scan button, the scan's progress, the empty hints
// or the rule list with its selection bar, and the footer with the clean button. The screen owns its model.
class CleanupView : public QWidget {
    Q_OBJECT
public:
    // After a removal the screen asks the host for new disk figures and a new Trash measurement, and shows
    // the outcome in a toast (with the empty-Trash button when something went to the Trash).
    CleanupView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    CleanupView(ScreenHost& host, CleanupModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~CleanupView() override;

    CleanupModel* model() const { return m_model; }
    bool isCleaning() const { return m_cleaning; }

    // Confirms (when the user wants that) and then starts the removal.
    void requestClean();
    // Runs one removal unless one runs.
    void startClean();

    // The footer's count: "已选 {0} 项", and how many more findings go inside a selected folder.
    static QString footerCountText(int count, int insideFolders);

    // Typed children, for tests.
    ScanButton* scanButton() const { return m_scanButton; }
    QWidget* headerTotal() const { return m_totalBox; }
    QString headerTotalText() const;
    QStackedWidget* content() const { return m_content; }
    ScanOrb* orb() const { return m_orb; }
    EmptyHint* notScannedHint() const { return m_notScanned; }
    EmptyHint* cleanHint() const { return m_clean; }
    QWidget* listPage() const { return m_listPage; }
    RuleListView* ruleList() const { return m_list; }
    RuleListModel* ruleListModel() const { return m_rows; }
    kit::StatusText* foundValue() const { return m_found; }
    kit::StatusText* selectedValue() const { return m_selectedBytes; }
    kit::StatusText* rulesValue() const { return m_rulesHit; }
    StyledButton* selectSafeButton() const { return m_selectSafe; }
    StyledButton* deselectButton() const { return m_deselect; }
    kit::StatusText* outcomeLabel() const { return m_outcome; }
    kit::StatusText* footerCount() const { return m_footerCount; }
    RollingText* footerBytes() const { return m_footerBytes; }
    RollingText* headerTotalFigure() const { return m_total; }
    StyledButton* cleanButton() const { return m_cleanButton; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }

signals:
    // A removal started by this screen has been applied and reported.
    void cleanFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildSelectionBar();
    QWidget* buildFooter();
    void updateContent();
    void updateProgress();
    void updateSelection();
    void updateOutcome();
    void updateCleanButton();
    // The toast and cleanFinished, once the report's Trash figure is known.
    void finishClean(const std::optional<CleanReport>& report);
    QCoro::Task<> runClean();
    // Shows the confirmation once the selection's sizes are known (measured afresh when outdated).
    QCoro::Task<> askToClean();

    ScreenHost& m_host;
    CleanupModel* m_model;
    Preferences& m_prefs;
    bool m_cleaning = false;

    ScanButton* m_scanButton = nullptr;
    QWidget* m_totalBox = nullptr;
    RollingText* m_total = nullptr;
    QStackedWidget* m_content = nullptr;
    ScanOrb* m_orb = nullptr;
    EmptyHint* m_notScanned = nullptr;
    EmptyHint* m_clean = nullptr;
    QWidget* m_listPage = nullptr;
    RuleListModel* m_rows = nullptr;
    RuleListView* m_list = nullptr;
    kit::StatusText* m_found = nullptr;
    kit::StatusText* m_selectedBytes = nullptr;
    kit::StatusText* m_rulesHit = nullptr;
    StyledButton* m_selectSafe = nullptr;
    StyledButton* m_deselect = nullptr;
    kit::StatusText* m_outcome = nullptr;
    kit::StatusText* m_footerCount = nullptr;
    RollingText* m_footerBytes = nullptr;
    StyledButton* m_cleanButton = nullptr;
    PendingConfirm* m_confirm = nullptr;
};

} // namespace qv
