#pragma once

#include "core/DiskInfo.h"
#include "kit/FolderChooser.h"
#include "kit/ReleasableScreen.h"
#include "kit/ScreenHost.h"
#include "spacemap/SpaceModel.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class EmptyHint;
class MeterBar;
class PendingConfirm;
class Preferences;
class RemovalFlow;
class ScanButton;
class StyledButton;
class TreemapView;

namespace spacemap {
class CompositionBar;
class Glyph;
class ItemRow;
class LandingCard;
class OptionsButton;
class PlainTextButton;
class TextLine;
} // namespace spacemap

// The disk space map screen: header with its controls over one of four areas (the scan's progress, the start
// page, the results with treemap and side panel, the empty state). Owns its model; reaches the application
// through the host.
class SpaceMapView : public QWidget, public kit::ReleasableScreen {
    Q_OBJECT
public:
    struct QuickTarget {
        QString id;
        QString title;
        QString detail;
        QString symbol;
        Path url;
    };

    // Derived figures of the volume card.
    struct VolumeFigures {
        qint64 used = 0;
        double ratio = 0;
        bool warning = false;
        int percent = 0; // truncated
    };

    // The save dialog: the chosen file, none when dismissed.
    using SaveChooser
        = std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& suggested)>;

    SpaceMapView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns.
    SpaceMapView(ScreenHost& host, SpaceModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~SpaceMapView() override;

    SpaceModel* model() const { return m_model; }
    // Anything past the landing page: a scan, its map, a clean or its confirmation.
    bool holdsUserState() const override;
    void setFolderChooser(kit::FolderChooser chooser) { m_chooser = std::move(chooser); }
    void setSaveChooser(SaveChooser chooser) { m_saveChooser = std::move(chooser); }

    static QList<QuickTarget> quickTargets();
    static VolumeFigures volumeFigures(const DiskInfo& disk);
    // The confirmation texts for the items about to be removed.
    static QString removalTitle(const QList<DirNode>& items);
    static QString removalMessage(const QList<DirNode>& items);
    // The outcome toast of a report: text and button.
    static QPair<QString, ToastAction> toastFor(const CleanReport& report);
    // Categories the legend lists, in category order.
    static QList<SpaceCategory> legendCategories(const QList<DirNode>& nodes);
    // "12.3%" of a size in a total (never dividing by less than 1).
    static QString percentText(qint64 size, qint64 total);
    // The line under the map: the model's status, then "{0} 个目录无法读取" when the walk could not open some.
    static QString statusLineText(const QString& status, int unreadableFolders);

    // Actions of the header, the bodies and the side panel.
    void chooseFolder();
    void rescan();
    void stopScan();
    // Selects (or toggles) an entry as a click does; a place the deletion guard protects is refused with a toast.
    void selectNode(const DirNode& node);
    void exportCSV();
    void requestRemove(const QList<DirNode>& items);
    void revealNode(const DirNode& node);
    void openTarget(const Path& url);

    enum class Area { scanning, landing, results, empty };
    Area area() const;

    // Typed children, for tests.
    spacemap::TextLine* subtitle() const { return m_subtitle; }
    StyledButton* upButton() const { return m_up; }
    StyledButton* landingButton() const { return m_landing; }
    StyledButton* exportButton() const { return m_export; }
    spacemap::OptionsButton* optionsButton() const { return m_options; }
    QAction* skipNoiseAction() const { return m_skipAction; }
    StyledButton* chooseButton() const { return m_choose; }
    ScanButton* scanButton() const { return m_scanButton; }
    QStackedWidget* mainArea() const { return m_stack; }
    spacemap::TextLine* progressTitle() const { return m_progressTitle; }
    spacemap::TextLine* progressCounter() const { return m_progressCounter; }
    StyledButton* progressStop() const { return m_progressStop; }
    spacemap::TextLine* volumeFiguresLabel() const { return m_volumeText; }
    MeterBar* volumeMeter() const { return m_meter; }
    spacemap::TextLine* volumePercent() const { return m_volumePercent; }
    const QList<spacemap::LandingCard*>& quickCards() const { return m_quickCards; }
    spacemap::TextLine* skipNotice() const { return m_notice; }
    QWidget* recentSection() const { return m_recentSection; }
    const QList<spacemap::LandingCard*>& recentRows() const { return m_recentRows; }
    EmptyHint* emptyHint() const { return m_emptyHint; }
    StyledButton* reanalyzeButton() const { return m_reanalyze; }
    StyledButton* backToLandingButton() const { return m_backToLanding; }
    const QList<spacemap::PlainTextButton*>& crumbs() const { return m_crumbs; }
    QWidget* statusLine() const { return m_statusLine; }
    spacemap::TextLine* statusText() const { return m_statusText; }
    QStringList legendTitles() const;
    TreemapView* treemap() const { return m_treemap; }
    spacemap::TextLine* folderName() const { return m_folderName; }
    spacemap::TextLine* folderTotal() const { return m_folderTotal; }
    spacemap::TextLine* folderCount() const { return m_folderCount; }
    spacemap::TextLine* compositionEmpty() const { return m_compositionEmpty; }
    spacemap::CompositionBar* compositionBar() const { return m_compositionBar; }
    // "title percent" per composition row, in order.
    QStringList compositionRows() const { return m_compositionRowTexts; }
    const QList<spacemap::ItemRow*>& itemRows() const { return m_rows; }
    QWidget* selectionDetail() const { return m_detailCard; }
    QWidget* selectionBar() const { return m_barCard; }
    spacemap::TextLine* detailName() const { return m_detailName; }
    spacemap::TextLine* detailPath() const { return m_detailPath; }
    StyledButton* detailOpen() const { return m_detailOpen; }
    StyledButton* detailReveal() const { return m_detailReveal; }
    StyledButton* detailTrash() const { return m_detailTrash; }
    spacemap::TextLine* barCount() const { return m_barCount; }
    spacemap::TextLine* barDetail() const { return m_barDetail; }
    StyledButton* barClear() const { return m_barClear; }
    StyledButton* barTrash() const { return m_barTrash; }
    PendingConfirm* pendingConfirm() const;

signals:
    void removalFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildProgress();
    QWidget* buildLanding();
    QWidget* buildEmpty();
    QWidget* buildResults();
    QWidget* buildMapColumn(QWidget* parent);
    QWidget* buildSidePanel(QWidget* parent);
    void updateHeader();
    void updateArea();
    void updateProgress();
    void updateVolume();
    void updateNotice();
    void rebuildRecent();
    void updateEmpty();
    void rebuildTrail();
    void updateStatusLine();
    void rebuildLegend();
    void rebuildSidePanel();
    void updateSelection();
    void updateCleaning();

    ScreenHost& m_host;
    SpaceModel* m_model;
    Preferences& m_prefs;
    RemovalFlow* m_removal = nullptr;
    kit::FolderChooser m_chooser;
    SaveChooser m_saveChooser;

    spacemap::TextLine* m_subtitle = nullptr;
    StyledButton* m_up = nullptr;
    StyledButton* m_landing = nullptr;
    StyledButton* m_export = nullptr;
    spacemap::OptionsButton* m_options = nullptr;
    QMenu* m_optionsMenu = nullptr;
    QAction* m_skipAction = nullptr;
    StyledButton* m_choose = nullptr;
    ScanButton* m_scanButton = nullptr;
    QStackedWidget* m_stack = nullptr;

    QWidget* m_progressPage = nullptr;
    spacemap::TextLine* m_progressTitle = nullptr;
    spacemap::TextLine* m_progressCounter = nullptr;
    StyledButton* m_progressStop = nullptr;

    QScrollArea* m_landingPage = nullptr;
    QVBoxLayout* m_meterBox = nullptr;
    spacemap::TextLine* m_volumeText = nullptr;
    MeterBar* m_meter = nullptr;
    bool m_meterWarning = false;
    bool m_stopping = false; // a stop was asked and the scan has not ended yet
    spacemap::TextLine* m_volumePercent = nullptr;
    QList<spacemap::LandingCard*> m_quickCards;
    spacemap::TextLine* m_notice = nullptr;
    QWidget* m_recentSection = nullptr;
    QVBoxLayout* m_recentList = nullptr;
    QList<spacemap::LandingCard*> m_recentRows;

    QWidget* m_emptyPage = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    StyledButton* m_reanalyze = nullptr;
    StyledButton* m_backToLanding = nullptr;

    QWidget* m_resultsPage = nullptr;
    QWidget* m_trailRow = nullptr;
    QList<spacemap::PlainTextButton*> m_crumbs;
    QWidget* m_statusLine = nullptr;
    spacemap::TextLine* m_statusText = nullptr;
    QWidget* m_legendRow = nullptr;
    QList<SpaceCategory> m_legend;
    TreemapView* m_treemap = nullptr;

    spacemap::TextLine* m_folderName = nullptr;
    spacemap::TextLine* m_folderTotal = nullptr;
    spacemap::TextLine* m_folderCount = nullptr;
    QWidget* m_compositionBox = nullptr;
    spacemap::TextLine* m_compositionEmpty = nullptr;
    spacemap::CompositionBar* m_compositionBar = nullptr;
    QWidget* m_compositionRows = nullptr;
    QStringList m_compositionRowTexts;
    QVBoxLayout* m_rowList = nullptr;
    QList<spacemap::ItemRow*> m_rows;
    QWidget* m_detailCard = nullptr;
    spacemap::TextLine* m_detailName = nullptr;
    spacemap::TextLine* m_detailPath = nullptr;
    spacemap::TextLine* m_detailSize = nullptr;
    spacemap::TextLine* m_detailPercent = nullptr;
    StyledButton* m_detailOpen = nullptr;
    StyledButton* m_detailReveal = nullptr;
    StyledButton* m_detailTrash = nullptr;
    QWidget* m_barCard = nullptr;
    spacemap::TextLine* m_barCount = nullptr;
    spacemap::TextLine* m_barDetail = nullptr;
    StyledButton* m_barClear = nullptr;
    StyledButton* m_barTrash = nullptr;
};

} // namespace qv
