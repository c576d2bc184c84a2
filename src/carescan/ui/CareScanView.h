#pragma once

#include "carescan/ui/TileSpec.h"
#include "kit/ReleasableScreen.h"

#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QScrollArea;
class QLabel;

namespace qv {

class ActionOrb;
class CareScanModel;
class PendingConfirm;
class Preferences;
class ScreenHost;
class StyledButton;
struct CareScanItem;

// The one-press check-up: an introduction with its orb, then five tiles in two rows (the running stage's tile
// widened), the results with their selection, and a clean of the safe ones with a closing banner.
class CareScanView : public QWidget, public kit::ReleasableScreen {
    Q_OBJECT

public:
    struct Orb {
        QString title;
        bool busy = false;
        bool hasAction = false;
        bool operator==(const Orb&) const = default;
    };

    CareScanView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fake stages).
    CareScanView(ScreenHost& host, CareScanModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~CareScanView() override;

    static const QList<TileSpec>& tileSpecs();
    static constexpr qreal kRowHeight = 206;
    static constexpr qreal kSpacing = 14;
    // The widths of one row of tiles across `width`: the focused tile takes `share`, else by weight.
    static QList<qreal> rowWidths(qreal width, const QList<QString>& ids, const QList<qreal>& weights, qreal share,
        const std::optional<QString>& focused);
    // The five slots' widths, in slot order, for the grid's width and focus.
    static QList<qreal> slotWidths(qreal width, const std::optional<QString>& focused);
    // The damped spring of the focus change at time `seconds`: 0 at the start, settling on 1.
    static qreal spring(qreal seconds);
    static QString headline(const QString& id);

    CareScanModel* model() const { return m_model; }
    bool showsIntro() const;
    std::optional<QString> focusedTileID() const;
    bool isStageDone(const QString& id) const;
    Orb orbState() const;
    bool isStarted() const { return m_started; }
    bool isCleaning() const { return m_cleaning; }
    // Anything past the intro: a scan started, its results, a clean or its confirmation.
    bool holdsUserState() const override;

    void startScan();
    void stopScan();
    void rescan();
    void restart();
    void requestClean();
    void performClean();
    void toggleItem(const CareScanItem& item);
    // The confirmation's message for the current selection.
    QString confirmationMessage() const;
    // How long the orb ignores clicks after it changed its action, so that a click meant for the old one
    // (a late "停止" as the scan ends) never starts the new one.
    static constexpr int kOrbSettleMs = 600;
    // Whether the orb acts on a click now: false for kOrbSettleMs after it changed its action.
    bool orbArmed() const { return m_orbArmed; }

    // Typed children, for tests.
    ActionOrb* orb() const { return m_orb; }
    QWidget* intro() const { return m_intro; }
    QScrollArea* results() const { return m_scroll; }
    QWidget* grid() const { return m_grid; }
    QWidget* tile(int slot) const { return m_tiles.value(slot); }
    StyledButton* restartButton() const { return m_restart; }
    StyledButton* historyButton() const { return m_history; }
    QWidget* banner() const { return m_banner; }
    QLabel* bannerDetail() const { return m_bannerDetail; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }
    // The widths the grid shows now (mid-animation while the focus moves).
    const QList<qreal>& shownWidths() const { return m_shown; }

signals:
    void cleanFinished();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void refresh();
    void rebuildTiles();
    void layoutGrid();
    void updateOrb();
    void placeOrb();
    void focusMoved();
    // The tile a slot shows now: `current` updated in place when it is already of the right kind.
    QWidget* makeTile(int slot, QWidget* current);
    QCoro::Task<> runScan(bool reset);
    QCoro::Task<> runClean();

    ScreenHost& m_host;
    CareScanModel* m_model;
    Preferences& m_prefs;
    bool m_started = false;
    bool m_cleaning = false;
    QWidget* m_intro = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QWidget* m_grid = nullptr;
    QList<QWidget*> m_tiles;
    StyledButton* m_restart = nullptr;
    StyledButton* m_history = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_bannerDetail = nullptr;
    ActionOrb* m_orb = nullptr;
    std::optional<Orb> m_orbShown;
    bool m_orbArmed = true;
    QTimer m_orbSettle;
    PendingConfirm* m_confirm = nullptr;
    std::optional<QString> m_lastFocus;
    QList<qreal> m_from;
    QList<qreal> m_shown;
    QVariantAnimation m_focusAnimation;
};

} // namespace qv
