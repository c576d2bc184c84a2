#pragma once

#include "cleanup/DashboardModel.h"
#include "core/ActivityRecord.h"
#include "core/DiskInfo.h"
#include "core/TrashService.h"
#include "kit/ReleasableScreen.h"
#include "kit/ScreenHost.h"
#include "kit/Theme.h"

#include <QFuture>
#include <QList>
#include <QWidget>

#include <optional>
#include <utility>

class QLabel;
class QLayout;
class QTimer;
class QVBoxLayout;

namespace qv {

class BentoFeatureTile;
class HistoryStore;
class IconBadge;
class ScanButton;
class StyledButton;
class ThemedLabel;

// The home screen: greeting and disk figures, one health recommendation, the Trash when it holds something,
// tiles into the main modules and the newest activity. Owns its estimate model; the history store outlives
// it. Disk figures and the Trash measurement are handed in by the application whenever they change.
class DashboardView : public QWidget, public kit::ReleasableScreen {
    Q_OBJECT
public:
    static constexpr qreal defaultSpacing = 14;

    // Capacity of the home volume in bytes; both zero when it cannot be read.
    using Disk = DiskInfo;

    // The disk figures, the Trash measurement and the known update count come from the host and follow its
    // signals; the screen asks it for fresh figures on appearing, for module switches and for the one
    // Trash-emptying flow.
    DashboardView(
        ScreenHost& host, HistoryStore& history, DashboardModel::Services services = {}, QWidget* parent = nullptr);

    DashboardModel& model() const { return *m_model; }
    // Only a running estimate: the figures come back from the host and the fresh scan cache.
    bool holdsUserState() const override { return m_model->scanning() || m_model->stopped(); }

    const Disk& disk() const { return m_disk; }
    // The host's last measurement, empty before its first one.
    const std::optional<TrashService::Snapshot>& trash() const { return m_trash; }

    // ---- Rules of the page, pure so they can be checked without painting.
    static QString greeting(int hour);
    static double usedFraction(const Disk& disk);
    static int usedPercent(const Disk& disk);

    struct HealthMessage {
        int number = 5; // which condition matched, 1 to 5, in order of precedence
        QString symbol;
        Gradient gradient;
        QString title;
        QString detail;
    };
    static HealthMessage healthMessage(bool scanning, const std::optional<ScanEngine::Progress>& progress,
        const Disk& disk, qint64 junk, int knownUpdates);

    // Widths of one row of tiles in `width`, `spacing` apart, shared out by weight.
    static QList<qreal> tileWidths(qreal width, qreal spacing, const QList<qreal>& weights);
    // Starts blurring, on pool tasks, the layers the tiles compose at rest in `appearance` on a device of
    // `devicePixelRatio`, so that a screen built meanwhile paints its first frame from ready layers.
    static QList<QFuture<void>> prepareTileLayers(Appearance appearance, qreal devicePixelRatio);

    struct TrashCardTexts {
        QString title;
        QString detail;
        bool accessible = true;
    };
    // None when the card is not shown: no snapshot yet, or an accessible, empty Trash.
    static std::optional<TrashCardTexts> trashCard(const std::optional<TrashService::Snapshot>& snapshot);

    // ---- Actions.
    void loadOnAppear();
    void rescan();
    void stopScan();
    void openModule(const QString& module);
    void revealTrash();

    // ---- The parts on screen, for tests.
    ThemedLabel* greetingLabel() const { return m_greeting; }
    ThemedLabel* diskLine() const { return m_diskLine; }
    ScanButton* scanButton() const { return m_scanButton; }
    IconBadge* bannerBadge() const { return m_bannerBadge; }
    ThemedLabel* bannerTitle() const { return m_bannerTitle; }
    ThemedLabel* bannerDetail() const { return m_bannerDetail; }
    StyledButton* goCleanButton() const { return m_goClean; }
    ThemedLabel* usedPercentLabel() const { return m_usedPercent; }
    ThemedLabel* junkLabel() const { return m_junkLabel; }
    QWidget* trashCardWidget() const { return m_trashCard; }
    ThemedLabel* trashTitle() const { return m_trashTitle; }
    ThemedLabel* trashDetail() const { return m_trashDetail; }
    StyledButton* revealTrashButton() const { return m_revealTrash; }
    StyledButton* emptyTrashButton() const { return m_emptyTrash; }
    StyledButton* grantButton() const { return m_grant; }
    const QList<BentoFeatureTile*>& tiles() const { return m_tiles; }
    StyledButton* allRecordsButton() const { return m_allRecords; }
    // One per shown record, newest first; the dividers between them.
    const QList<QWidget*>& activityRows() const { return m_activityRows; }
    int activityDividerCount() const { return m_dividers; }
    QWidget* activityEmptyHint() const { return m_activityEmpty; }
    int knownUpdates() const;

    // How long a held estimate waits for this screen's first frame before its engine starts anyway.
    static constexpr int paintWaitMs = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* header();
    QWidget* healthBanner();
    QWidget* trashCardView();
    QWidget* featureTiles();
    QLayout* recentActivity(QWidget* page);
    QWidget* activityRow(const ActivityRecord& record, bool last);
    // A tile's label, value and caption as the model and the disk stand now.
    struct TileTexts {
        QString label, value, caption;
    };
    TileTexts tileTexts(int index) const;
    BentoFeatureTile* makeTile(int index, TileTexts texts);

    // The estimate started on appearing keeps its engine held until a frame of this screen has been painted.
    void releaseEngineAfterPaint();
    void releaseHeldEngine();
    void refresh();
    void refreshActivity();
    void setDisk(const Disk& disk);
    void setTrash(const TrashService::Snapshot& snapshot);

    ScreenHost& m_host;
    HistoryStore& m_history;
    Disk m_disk;
    std::optional<TrashService::Snapshot> m_trash;
    DashboardModel* m_model;
    QTimer* m_paintWait = nullptr;
    bool m_watchingPaint = false; // the application's events pass through eventFilter until the next paint
    qreal m_spacing = defaultSpacing;

    QWidget* m_headerBox = nullptr;
    ThemedLabel* m_greeting = nullptr;
    ThemedLabel* m_diskLine = nullptr;
    ScanButton* m_scanButton = nullptr;
    IconBadge* m_bannerBadge = nullptr;
    QWidget* m_bannerBadgeSlot = nullptr;
    ThemedLabel* m_bannerTitle = nullptr;
    ThemedLabel* m_bannerDetail = nullptr;
    StyledButton* m_goClean = nullptr;
    ThemedLabel* m_usedPercent = nullptr;
    QVBoxLayout* m_summaryLayout = nullptr;
    ThemedLabel* m_junkLabel = nullptr;
    QWidget* m_trashCard = nullptr;
    ThemedLabel* m_trashTitle = nullptr;
    ThemedLabel* m_trashDetail = nullptr;
    StyledButton* m_revealTrash = nullptr;
    StyledButton* m_emptyTrash = nullptr;
    StyledButton* m_grant = nullptr;
    QList<BentoFeatureTile*> m_tiles;
    QStringList m_tileCaptions;
    QWidget* m_tileArea = nullptr;
    StyledButton* m_allRecords = nullptr;
    QWidget* m_activityCard = nullptr;
    QVBoxLayout* m_activityLayout = nullptr;
    QWidget* m_activityEmpty = nullptr;
    std::pair<Appearance, qreal> m_activityEmptyLook {}; // what the hint's symbol was drawn for
    QList<QWidget*> m_activityRows;
    int m_dividers = 0;
};

} // namespace qv
