#pragma once

#include "core/TrashService.h"
#include "kit/StatusText.h"
#include "uninstaller/UninstallerModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class AppIcon;
class AppListModel;
class AppListView;
class Banner;
class EmptyHint;
class PendingConfirm;
class Preferences;
class ResidueListModel;
class ResidueListView;
class ScreenHost;
class StyledButton;
class Tag;
class ThemedLabel;

namespace kit {
class Spinner;
}

// A capsule chip of the sort row: white on the brand gradient when chosen.
class SortChip : public QAbstractButton {
    Q_OBJECT
public:
    SortChip(const QString& text, QWidget* parent = nullptr);
    bool isChosen() const { return m_chosen; }
    void setChosen(bool on);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_chosen = false;
};

// The entry into the scan of leftovers of removed applications; stops the scan while it runs.
class OrphanEntry : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrphanEntry(UninstallerModel* model, QWidget* parent = nullptr);
    QString subtitle() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    UninstallerModel* m_model;
    int m_angle = 0;
};

// The uninstaller screen: the header with its progress line and empty-Trash button; the list column with the
// search, the sort chips, the unused filter, batch mode, the orphan entry and the application list; and the
// detail area (orphan panel, one application's detail pane, the application taken in from the Trash, or the
// placeholder). Owns its model; reaches the application only through the host.
class UninstallerView : public QWidget {
    Q_OBJECT
public:
    UninstallerView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    UninstallerView(ScreenHost& host, UninstallerModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~UninstallerView() override;

    UninstallerModel* model() const { return m_model; }
    bool fdaGranted() const { return m_fdaGranted; }

    // Which page the detail area shows.
    enum class Detail { orphans, app, trashed, placeholder };
    Detail detail() const;
    static Detail detailFor(bool orphanMode, bool hasSelectedApp, bool hasTrashed);

    // The empty-Trash button's visibility and help for a snapshot (none before the first measurement).
    static bool showsEmptyTrash(const std::optional<TrashService::Snapshot>& snapshot);
    static QString emptyTrashHelp(const TrashService::Snapshot& snapshot);

    // The result toast of a single uninstall; none for nothing to say.
    struct Toast {
        QString text;
        bool emptyTrash = false;
        bool operator==(const Toast&) const = default;
    };
    // By what was removed: gone is whether the removal took the application itself (its target, or its package),
    // whatever became of its menu entry, which then stands among the failures.
    static std::optional<Toast> uninstallToast(const InstalledApp& app, const CleanReport& report, bool gone);
    // The confirmation of a package's removal: every package that goes, and that it is not put back from the
    // activity log but reinstalled with the package manager.
    static QString packageConfirmMessage(const PackagePlan& plan, qint64 leftoverBytes);
    // One line per package: its name and installed size.
    static QString packageListText(const PackagePlan& plan);
    // The confirmation of cleaning the selected orphans: how many and how much, the warning for name-guessed
    // ones, and how many need an administrator password and are deleted for good.
    static QString orphanConfirmMessage(const OrphanList& orphans, const PathSet& selected);

    // ---- Commands (what the controls do)
    void pressUninstall(); // the detail pane's button
    void pressBatchUninstall(); // "卸载所选"
    void pressOrphanClean(); // the orphan panel's clean button
    void pressOrphanEntry();
    void pressSelectAllOrphans();
    void toggleBatchMode();
    QCoro::Task<> runUninstall(InstalledApp app);
    QCoro::Task<> runBatchUninstall();
    QCoro::Task<> runOrphanClean();
    // The post-Trash panel's clean: the ticked leftovers of the application taken in from the Trash.
    QCoro::Task<> runTrashedClean();

    // Typed children, for tests.
    StyledButton* emptyTrashButton() const { return m_emptyTrash; }
    QWidget* progressLine() const { return m_progressLine; }
    QLabel* progressText() const { return m_progressText; }
    QLineEdit* searchField() const { return m_search; }
    const QList<SortChip*>& sortChips() const { return m_sortChips; }
    QCheckBox* unusedBox() const { return m_unused; }
    StyledButton* batchSwitch() const { return m_batchSwitch; }
    OrphanEntry* orphanEntry() const { return m_orphanEntry; }
    AppListView* appList() const { return m_list; }
    AppListModel* appRows() const { return m_rows; }
    QWidget* batchBar() const { return m_batchBar; }
    QLabel* batchCount() const { return m_batchCount; }
    StyledButton* batchSelectAll() const { return m_batchAll; }
    StyledButton* batchUninstall() const { return m_batchRemove; }
    QStackedWidget* detailArea() const { return m_detail; }
    QWidget* orphanPanel() const { return m_orphanPage; }
    QWidget* detailPane() const { return m_appPage; }
    QWidget* trashedPanel() const { return m_trashedPage; }
    EmptyHint* placeholder() const { return m_placeholder; }
    // Detail pane.
    QLabel* appName() const { return m_appName; }
    QLabel* appBundleID() const { return m_appID; }
    QList<Tag*> appTags() const;
    Banner* fullDiskAccessBanner() const { return m_fdaBanner; }
    ResidueListModel* leftoverRows() const { return m_leftoverRows; }
    ResidueListView* leftoverList() const { return m_leftoverList; }
    EmptyHint* cleanHint() const { return m_cleanHint; }
    kit::StatusText* footerText() const { return m_footerText; }
    StyledButton* uninstallButton() const { return m_uninstall; }
    // The packages the removal takes along ("将同时移除的软件包"), and why it is refused.
    QWidget* packageSection() const { return m_packageBox; }
    QLabel* packageList() const { return m_packageList; }
    QLabel* packageRefusal() const { return m_packageRefusal; }
    // Orphan panel.
    Tag* orphanCountTag() const { return m_orphanTag; }
    StyledButton* orphanSelectAll() const { return m_orphanAll; }
    StyledButton* orphanRescan() const { return m_orphanRescan; }
    QWidget* incompleteNotice() const { return m_incompleteNotice; }
    QWidget* nameOnlyNotice() const { return m_nameNotice; }
    QStackedWidget* orphanContent() const { return m_orphanContent; }
    QWidget* orphanProgress() const { return m_orphanProgress; }
    StyledButton* orphanStop() const { return m_orphanStop; }
    ResidueListModel* orphanRows() const { return m_orphanRows; }
    ResidueListView* orphanList() const { return m_orphanList; }
    EmptyHint* orphanEmptyHint() const { return m_orphanEmpty; }
    QLabel* orphanFooterText() const { return m_orphanFooter; }
    StyledButton* orphanCleanButton() const { return m_orphanClean; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }
    // Post-Trash panel.
    QLabel* trashedName() const { return m_trashName; }
    Tag* trashedIDTag() const { return m_trashIDTag; }
    Tag* trashedCountTag() const { return m_trashCountTag; }
    StyledButton* trashedIgnoreButton() const { return m_trashIgnore; }
    Banner* trashedBanner() const { return m_trashBanner; }
    ResidueListModel* trashedRows() const { return m_trashRows; }
    ResidueListView* trashedList() const { return m_trashList; }
    EmptyHint* trashedCleanHint() const { return m_trashHint; }
    QLabel* trashedFooterText() const { return m_trashFooter; }
    StyledButton* trashedCleanButton() const { return m_trashClean; }

    // The "去授权" target: the first probe folder that refused (tests replace it).
    void setRefusedProbe(std::function<std::optional<Path>()> probe) { m_refusedProbe = std::move(probe); }

signals:
    // A removal started here has ended and its toast (if any) is shown.
    void removalFinished();

protected:
    void showEvent(QShowEvent* e) override;
    // The list starts loading as the screen starts to show, so its first polish and layout overlap the read.
    void setVisible(bool visible) override;
    // Starts a model operation that then runs on by itself, unless the model is already gone.
    void launch(std::function<QCoro::Task<>(UninstallerModel&)> operation);
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildListColumn();
    QWidget* buildDetailArea();
    QWidget* buildDetailPane();
    QWidget* buildOrphanPanel();
    QWidget* buildTrashedPanel();
    // The detail pane and the post-Trash panel show the same access banner and leftover list.
    Banner* accessBanner(QWidget* parent);
    QStackedWidget* leftoverBody(
        QWidget* parent, ResidueListModel*& rows, ResidueListView*& list, EmptyHint*& cleanHint);
    void updateTrashedPanel();
    void updateHeader();
    void updateList();
    void updateBatch();
    void updateDetail();
    void updateAppPane();
    void updatePackageSection(const RemovalPlan& plan);
    void updateOrphanPanel();
    void takePendingRequest();
    void applicationActivated();
    void openAccessSettings();
    // Asks whether the application runs, then shows the confirmation unless it was withdrawn or asked again.
    QCoro::Task<> askUninstall(InstalledApp app);
    void showUninstallConfirm(const InstalledApp& app, bool running);
    QCoro::Task<> askBatchUninstall();
    void afterRemoval();

    ScreenHost& m_host;
    Preferences& m_prefs;
    UninstallerModel* m_model;
    bool m_fdaGranted = true;
    bool m_appeared = false;
    bool m_loadStarted = false;
    std::function<std::optional<Path>()> m_refusedProbe;
    PendingConfirm* m_confirm = nullptr;
    quint64 m_confirmAsked = 0; // the latest uninstall confirmation asked for

    StyledButton* m_emptyTrash = nullptr;
    QWidget* m_progressLine = nullptr;
    QLabel* m_progressText = nullptr;
    QLineEdit* m_search = nullptr;
    QList<SortChip*> m_sortChips;
    QCheckBox* m_unused = nullptr;
    StyledButton* m_batchSwitch = nullptr;
    OrphanEntry* m_orphanEntry = nullptr;
    AppListModel* m_rows = nullptr;
    AppListView* m_list = nullptr;
    QWidget* m_batchBar = nullptr;
    QLabel* m_batchCount = nullptr;
    StyledButton* m_batchAll = nullptr;
    StyledButton* m_batchRemove = nullptr;
    QStackedWidget* m_detail = nullptr;
    QWidget* m_orphanPage = nullptr;
    QWidget* m_appPage = nullptr;
    QWidget* m_trashedPage = nullptr;
    EmptyHint* m_placeholder = nullptr;

    AppIcon* m_appIcon = nullptr;
    QLabel* m_appName = nullptr;
    QLabel* m_appID = nullptr;
    QWidget* m_tagBox = nullptr;
    Banner* m_fdaBanner = nullptr;
    QStackedWidget* m_appBody = nullptr;
    ResidueListModel* m_leftoverRows = nullptr;
    ResidueListView* m_leftoverList = nullptr;
    EmptyHint* m_cleanHint = nullptr;
    kit::StatusText* m_footerText = nullptr;
    StyledButton* m_uninstall = nullptr;
    QWidget* m_packageBox = nullptr;
    QLabel* m_packageList = nullptr;
    QLabel* m_packageRefusal = nullptr;

    Tag* m_orphanTag = nullptr;
    StyledButton* m_orphanAll = nullptr;
    StyledButton* m_orphanRescan = nullptr;
    QWidget* m_incompleteNotice = nullptr;
    QWidget* m_nameNotice = nullptr;
    QStackedWidget* m_orphanContent = nullptr;
    QWidget* m_orphanProgress = nullptr;
    StyledButton* m_orphanStop = nullptr;
    ResidueListModel* m_orphanRows = nullptr;
    ResidueListView* m_orphanList = nullptr;
    EmptyHint* m_orphanEmpty = nullptr;
    QLabel* m_orphanFooter = nullptr;
    StyledButton* m_orphanClean = nullptr;

    AppIcon* m_trashIcon = nullptr;
    QLabel* m_trashName = nullptr;
    Tag* m_trashIDTag = nullptr;
    Tag* m_trashCountTag = nullptr;
    StyledButton* m_trashIgnore = nullptr;
    Banner* m_trashBanner = nullptr;
    QStackedWidget* m_trashBody = nullptr;
    ResidueListModel* m_trashRows = nullptr;
    ResidueListView* m_trashList = nullptr;
    EmptyHint* m_trashHint = nullptr;
    QLabel* m_trashFooter = nullptr;
    StyledButton* m_trashClean = nullptr;
};

} // namespace qv
