/*
 * Builds the disk analysis screen from a header and a stack of four pages (progress, start,
 * results, empty) and keeps both in step with one SpaceModel. User actions call into the model or
 * start a removal; the model's signals then run the update and rebuild methods, which read the
 * state back from the model instead of keeping a copy here. area() alone decides which page is on
 * top. The static helpers near the top turn model data into texts and figures without touching a
 * view. The update methods use widgets from several pages, so all the build methods must have run
 * before the first update.
 */
#include "spacemap/ui/SpaceMapView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TrashService.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScanButton.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/AtomicSave.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "spacemap/SpaceCsv.h"
#include "spacemap/ui/SpaceMapParts.h"
#include "spacemap/ui/SpaceMapViewSupport.h"
#include "spacemap/ui/TreemapView.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

using namespace spacemap;

// ---- pure parts

QList<SpaceMapView::QuickTarget> SpaceMapView::quickTargets()
{
    // Paths are resolved from the current profile on each call. Every entry pairs a
    // tilde-shortened text for display with the full path that is opened, and its first field
    // stays untranslated while the title is localized.
    const platform::Profile& profile = platform::Profile::current();
    const Path home = profile.home();
    const Path downloads = profile.expand(QStringLiteral("$XDG_DOWNLOAD_DIR"));
    const Path apps = profile.expand(profile.spaceMapApplicationsFolder);
    const Path trash = profile.expand(profile.trashFolder);
    return {
        { QStringLiteral("home"), localized("个人文件夹"), tildeText(home), QStringLiteral("house.fill"), home },
        { QStringLiteral("downloads"), localized("下载"), tildeText(downloads),
            QStringLiteral("arrow.down.circle.fill"), downloads },
        { QStringLiteral("apps"), localized("应用程序"), tildeText(apps), QStringLiteral("square.grid.2x2.fill"),
            apps },
        { QStringLiteral("trash"), localized("废纸篓"), tildeText(trash), QStringLiteral("trash.fill"), trash },
    };
}

SpaceMapView::VolumeFigures SpaceMapView::volumeFigures(const DiskInfo& disk)
{
    // A disk total below 1 means there is nothing to divide by, so ratio and percent become 0 and
    // no warning is raised. A negative used figure is shown as 0. The warning starts strictly
    // above 0.85: a ratio of exactly 0.85 gives none.
    VolumeFigures f;
    f.used = std::max<qint64>(disk.used, 0);
    f.ratio = disk.total < 1 ? 0.0 : disk.usedShare();
    f.warning = f.ratio > 0.85;
    f.percent = disk.total < 1 ? 0 : disk.usedPercent();
    return f;
}

QString SpaceMapView::removalTitle(const QList<DirNode>& items)
{
    if (items.size() == 1)
        return fill(localized("确认移除「{0}」？"), { SpaceModel::displayName(items.first().url) });
    return fill(localized("确认移除选中的 {0} 项？"), { QString::number(items.size()) });
}

QString SpaceMapView::removalMessage(const QList<DirNode>& items)
{
    // The trailing slash makes the prefix test stop at a folder boundary: with a home of
    // /home/ann, /home/ann/x is inside but /home/annex/x is not. The home folder itself lacks the
    // slash and so counts as outside.
    const std::string home = platform::Profile::current().home().native() + "/";
    qint64 total = 0;
    bool outside = false;
    bool inTrash = false;
    for (const DirNode& n : items) {
        // The sizes of all items are summed, while one item outside home or in a Trash is enough
        // to choose the wording for the whole selection. Outside wins over in-Trash, so a mixed
        // selection gets the administrator text, which also says that the deletion is permanent.
        total += n.size;
        if (n.url.native().compare(0, home.size(), home) != 0)
            outside = true;
        if (TrashService::contains(n.url.lexically_normal()))
            inTrash = true;
    }
    // The deletion engine deletes what lies in a Trash for good: no promise of a put-back for those.
    const QString consequence = outside ? localized("系统级项目需要管理员授权并会永久删除，无法从废纸篓恢复。")
        : inTrash                       ? localized("废纸篓中的项目将被永久删除，无法恢复。")
                                        : localized("将移到废纸篓，可从活动记录放回原处。");
    return fill(localized("约 {0}。{1}"), { formatBytes(total), consequence });
}

QPair<QString, ToastAction> SpaceMapView::toastFor(const CleanReport& report)
{
    // The first matching case decides: a failure hides a skipped count, and a skipped count hides
    // the freed text. With several failures just the first reason is shown. Only the last case
    // carries the flow's own toast action; the other two return an empty one.
    if (!report.failures.isEmpty())
        return { report.failures.first().reason, {} };
    if (report.skipped > 0)
        return { fill(localized("{0} 项位于排除项中，已跳过"), { QString::number(report.skipped) }), {} };
    return { RemovalFlow::freedText(report), RemovalFlow::toastAction(report) };
}

QList<SpaceCategory> SpaceMapView::legendCategories(const QList<DirNode>& nodes)
{
    // The result follows the fixed order of allSpaceCategories, not that of the nodes, so legend
    // entries don't change places between folders, and no category is listed twice. A node with a
    // composition counts for each category that has bytes in it; its own category matters only
    // when the composition is empty.
    QList<SpaceCategory> out;
    for (SpaceCategory c : allSpaceCategories) {
        const bool carried = std::any_of(nodes.begin(), nodes.end(),
            [c](const DirNode& n) { return n.composition.isEmpty() ? n.category == c : n.composition[c] > 0; });
        if (carried)
            out.append(c);
    }
    return out;
}

QString SpaceMapView::percentText(qint64 size, qint64 total)
{
    // The total is raised to at least 1 so that an empty folder doesn't divide by zero. For
    // example, 512 of 2048 gives "25.0%", and 0 of 0 gives "0.0%".
    return QString::asprintf("%.1f%%", double(size) / double(std::max<qint64>(total, 1)) * 100.0);
}

// ---- construction

SpaceMapView::SpaceMapView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : SpaceMapView(host, new SpaceModel, prefs, parent)
{ }

SpaceMapView::SpaceMapView(ScreenHost& host, SpaceModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
    , m_prefs(prefs)
    , m_chooser(kit::chooseFolders)
{
    // The view takes ownership here, so a model passed in by the caller is deleted together with
    // the view and must not be deleted or shared beyond that.
    m_model->setParent(this);
    m_removal = new RemovalFlow(host, prefs, this);
    // An empty file name is how the dialog reports a cancel; it becomes nullopt so that exportCSV
    // can stop without writing. The chooser is kept as a replaceable function, like m_chooser, and
    // both are tested before they are called.
    m_saveChooser = [](QWidget* parent, const QString& title, const QString& suggested) -> std::optional<QString> {
        const QString file = QFileDialog::getSaveFileName(parent, title, suggested, QStringLiteral("CSV (*.csv)"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Hairline(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildProgress());
    m_stack->addWidget(buildLanding());
    m_stack->addWidget(buildResults());
    m_stack->addWidget(buildEmpty());
    root->addWidget(m_stack, 1);

    // Scanning, landing and snapshot state are inputs of area() and also decide which header
    // buttons are visible, so a change to one of them has to refresh both.
    const auto areaChanged = [this] {
        updateHeader();
        updateArea();
    };
    connect(m_model, &SpaceModel::scanningChanged, this, areaChanged);
    connect(m_model, &SpaceModel::showLandingChanged, this, areaChanged);
    connect(m_model, &SpaceModel::snapshotChanged, this, areaChanged);
    connect(m_model, &SpaceModel::pathStackChanged, this, [this] {
        updateHeader();
        rebuildTrail();
    });
    connect(m_model, &SpaceModel::currentURLChanged, this, [this] {
        updateHeader();
        updateProgress();
        rebuildTrail();
        rebuildSidePanel();
    });
    // area() shows the results page only when there are nodes, so a change of the nodes can switch
    // the page as well as its content.
    connect(m_model, &SpaceModel::nodesChanged, this, [this] {
        updateArea();
        m_treemap->setNodes(m_model->nodes());
        rebuildLegend();
        rebuildSidePanel();
    });
    connect(m_model, &SpaceModel::snapshotChanged, this, &SpaceMapView::rebuildSidePanel);
    connect(m_model, &SpaceModel::snapshotChanged, this, &SpaceMapView::updateStatusLine);
    connect(m_model, &SpaceModel::selectionChanged, this, &SpaceMapView::updateSelection);
    connect(m_model, &SpaceModel::statusChanged, this, [this] {
        updateStatusLine();
        updateEmpty();
    });
    connect(m_model, &SpaceModel::scanProgressChanged, this, &SpaceMapView::updateProgress);
    connect(m_model, &SpaceModel::recentScansChanged, this, &SpaceMapView::rebuildRecent);
    connect(m_model, &SpaceModel::cleaningChanged, this, &SpaceMapView::updateCleaning);
    connect(m_model, &SpaceModel::skipNoiseChanged, this, [this] {
        // QAction emits toggled only when its state really changes, so writing back the state it
        // already has doesn't call setSkipNoise again and the two connections don't loop.
        m_skipAction->setChecked(m_model->skipNoise());
        updateNotice();
        // A shown result is scanned again with the new setting, from the folder on display.
        if (m_model->hasSnapshot() && !m_model->scanning())
            rescan();
    });
    connect(&m_host, &ScreenHost::diskChanged, this, &SpaceMapView::updateVolume);
    // The index refers to the list last given to setNodes, which is the model's node list in the
    // same order. The range check covers a click that arrives with an index the current list no
    // longer has.
    connect(m_treemap, &TreemapView::tileClicked, this, [this](int i) {
        if (i >= 0 && i < m_model->nodes().size())
            selectNode(m_model->nodes().at(i));
    });
    connect(m_treemap, &TreemapView::tileDoubleClicked, this, [this](int i) {
        if (i >= 0 && i < m_model->nodes().size())
            m_model->openFolder(m_model->nodes().at(i));
    });
    connect(m_treemap, &TreemapView::backgroundClicked, m_model, &SpaceModel::clearSelection);
    connect(m_removal, &RemovalFlow::finished, this, &SpaceMapView::removalFinished);

    // No signal has fired for the state the model starts with, so each part is filled once by
    // hand. This comes after all pages exist and the connections are made.
    updateHeader();
    updateArea();
    updateProgress();
    updateVolume();
    updateNotice();
    rebuildRecent();
    updateEmpty();
    rebuildTrail();
    updateStatusLine();
    rebuildLegend();
    rebuildSidePanel();
}

SpaceMapView::~SpaceMapView() = default;

PendingConfirm* SpaceMapView::pendingConfirm() const
{
    return m_removal->pendingConfirm();
}

bool SpaceMapView::holdsUserState() const
{
    // False only for an untouched start page: no snapshot, scan, cleaning or report, and no
    // confirmation waiting for an answer.
    return !m_model->showLanding() || m_model->hasSnapshot() || m_model->scanning() || m_model->cleaning()
        || m_model->hasReport() || pendingConfirm()->pending();
}

SpaceMapView::Area SpaceMapView::area() const
{
    // The order of the tests matters. A running scan covers an earlier result, the start page
    // appears only while there is no snapshot, and a snapshot without nodes falls through to the
    // empty page, as does having neither a snapshot nor the start page.
    if (m_model->scanning())
        return Area::scanning;
    if (m_model->showLanding() && !m_model->hasSnapshot())
        return Area::landing;
    if (m_model->hasSnapshot() && !m_model->nodes().isEmpty())
        return Area::results;
    return Area::empty;
}

// ---- header

QWidget* SpaceMapView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 22, 26, 16);
    row->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(localized("磁盘分析"), 26, Theme::textPrimary(), header, QFont::Bold));
    m_subtitle
        = text(QString(), 11, Theme::textTertiary(), header, QFont::Normal, kit::FontDesign::standard, Qt::ElideMiddle);
    titles->addWidget(m_subtitle);
    // The titles take all the spare width, which leaves the buttons at their own size; a long path
    // in the subtitle is elided in the middle, so its start and its last folder stay readable.
    row->addLayout(titles, 1);

    m_up = new StyledButton(localized("返回上级"), QStringLiteral("chevron.left"), GhostButtonStyle { false }, header);
    connect(m_up, &QAbstractButton::clicked, m_model, &SpaceModel::goUp);
    m_landing = new StyledButton(localized("快速开始"), QStringLiteral("house"), GhostButtonStyle { false }, header);
    connect(m_landing, &QAbstractButton::clicked, m_model, &SpaceModel::resetToLanding);
    m_export = new StyledButton(
        localized("导出"), QStringLiteral("square.and.arrow.up"), GhostButtonStyle { false }, header);
    m_export->setToolTip(localized("导出当前目录分析结果为 CSV"));
    connect(m_export, &QAbstractButton::clicked, this, &SpaceMapView::exportCSV);
    m_options = new OptionsButton(header);
    m_optionsMenu = new QMenu(this);
    m_skipAction = m_optionsMenu->addAction(localized("智能跳过系统库和开发缓存"));
    m_skipAction->setCheckable(true);
    // The initial state is set before toggled is connected, so building the menu doesn't write the
    // setting back to the model.
    m_skipAction->setChecked(m_model->skipNoise());
    m_skipAction->setIcon(Symbol(QStringLiteral("line.3.horizontal.decrease.circle"))
                              .icon(14, Theme::textPrimary().resolve(Theme::applicationAppearance())));
    connect(m_skipAction, &QAction::toggled, m_model, &SpaceModel::setSkipNoise);
    connect(m_options, &QAbstractButton::clicked, this,
        [this] { m_optionsMenu->popup(m_options->mapToGlobal(QPoint(0, m_options->height() + 4))); });
    m_choose = new StyledButton(localized("选择目录"), QStringLiteral("folder"), GhostButtonStyle { false }, header);
    connect(m_choose, &QAbstractButton::clicked, this, &SpaceMapView::chooseFolder);
    m_scanButton = new ScanButton(
        m_model->scanning(), localized("重新扫描"), true, [this] { rescan(); }, [this] { stopScan(); }, header);
    for (QWidget* w : std::initializer_list<QWidget*> { m_up, m_landing, m_export, m_options, m_choose, m_scanButton })
        row->addWidget(w, 0, Qt::AlignVCenter);
    return header;
}

void SpaceMapView::updateHeader()
{
    // While the start page is up the subtitle is a fixed description, since no folder is on
    // display yet; otherwise it is the current path.
    const bool landing = m_model->showLanding() && !m_model->hasSnapshot();
    const bool result = m_model->hasSnapshot();
    const bool scanning = m_model->scanning();
    m_subtitle->setText(
        landing ? localized("按目录分析磁盘占用，快速找到最占空间的内容") : tildeText(m_model->currentURL()));
    m_up->setVisible(!m_model->pathStack().isEmpty());
    m_landing->setVisible(result && !scanning);
    m_export->setVisible(result && !scanning);
    m_scanButton->setVisible(!landing);
    m_scanButton->setScanning(scanning);
    // The flag must be cleared before the lines below read it. If it outlived the scan, the scan
    // button would stay disabled with no scan left to stop, and the next scan would open with its
    // stop button already greyed out.
    if (!scanning)
        m_stopping = false;
    m_scanButton->setEnabled(!m_stopping);
    m_progressStop->setText(m_stopping ? localized("正在停止…") : localized("停止分析"));
    m_progressStop->setEnabled(!m_stopping);
}

void SpaceMapView::updateArea()
{
    // The empty page is the default, and its text is refreshed just before it is shown because it
    // depends on the model's status.
    QWidget* page = m_emptyPage;
    switch (area()) {
    case Area::scanning:
        page = m_progressPage;
        break;
    case Area::landing:
        page = m_landingPage;
        break;
    case Area::results:
        page = m_resultsPage;
        break;
    case Area::empty:
        updateEmpty();
        break;
    }
    m_stack->setCurrentWidget(page);
}

// ---- progress

QWidget* SpaceMapView::buildProgress()
{
    m_progressPage = new QWidget(this);
    auto* col = new QVBoxLayout(m_progressPage);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(new Spinner(32, m_progressPage), 0, Qt::AlignHCenter);
    m_progressTitle = text(QString(), 13, Theme::textSecondary(), m_progressPage, QFont::DemiBold);
    col->addWidget(m_progressTitle, 0, Qt::AlignHCenter);
    m_progressCounter
        = text(QString(), 11, Theme::textTertiary(), m_progressPage, QFont::DemiBold, kit::FontDesign::monospaced);
    col->addWidget(m_progressCounter, 0, Qt::AlignHCenter);
    col->addWidget(
        text(localized("大目录首次分析需要一点时间，可以随时停止"), 11, Theme::textTertiary(), m_progressPage), 0,
        Qt::AlignHCenter);
    m_progressStop = new StyledButton(localized("停止分析"), QString(), GhostButtonStyle { true }, m_progressPage);
    connect(m_progressStop, &QAbstractButton::clicked, this, &SpaceMapView::stopScan);
    col->addWidget(m_progressStop, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return m_progressPage;
}

void SpaceMapView::updateProgress()
{
    m_progressTitle->setText(fill(localized("正在分析 {0}…"), { SpaceModel::displayName(m_model->currentURL()) }));
    const SpaceScanProgress& p = m_model->scanProgress();
    // The counter stays hidden until the first file or directory is counted, so a scan doesn't
    // open with a line of zeros.
    m_progressCounter->setVisible(p.files > 0 || p.directories > 0);
    m_progressCounter->setText(fill(localized("已扫描 {0} 个文件、{1} 个目录 · {2}"),
        { QString::number(p.files), QString::number(p.directories), formatBytes(p.bytes) }));
}

// ---- actions

void SpaceMapView::openTarget(const Path& url)
{
    // The load is queued, so it starts from the event loop after the handler that asked for it has
    // returned. Qt drops the call if the view is destroyed first, and the QPointer covers a model
    // that is gone by then.
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, url] {
            if (model)
                model->loadCachedSnapshot(url);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::chooseFolder()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen
        = m_chooser(this, { localized("选择要分析的目录"), localized("分析"), m_model->currentPath() });
    if (!chosen || chosen->isEmpty())
        return;
    // encodeName turns the dialog's QString into the bytes the file system uses, which is what
    // Path holds. As in openTarget, the scan itself is queued until the caller has returned.
    const Path folder(QFile::encodeName(chosen->first()).toStdString());
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, folder] {
            if (model)
                model->startScan(folder);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::rescan()
{
    // The folder is copied now, so the queued scan runs on the folder shown at the time of the
    // request even if the model moves on in between.
    const Path folder = m_model->currentURL();
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, folder] {
            if (model)
                model->startScan(folder);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::selectNode(const DirNode& node)
{
    // Selecting is the first step of removing: a place the deletion guard refuses (the system tree, ~/.ssh …)
    // is never offered for the Trash only to be refused after the confirmation.
    QPointer<SpaceMapView> self(this);
    // The callback handles a refused node. It holds the view through a QPointer and its own copy
    // of the URL, so it depends on neither the view nor the node reference still being alive when
    // it runs.
    m_model->selectIfRemovable(node, [self, url = node.url] {
        if (self)
            self->m_host.showToast(
                fill(localized("「{0}」是受保护的位置，不能移除"), { SpaceModel::displayName(url) }));
    });
}

void SpaceMapView::stopScan()
{
    // Without a running scan nothing would clear m_stopping in time, so a late click is ignored
    // here.
    if (!m_model->scanning())
        return;
    m_model->stopScan();
    // Either stop button says at once that the stop was taken; the walk may need a moment to wind down.
    m_stopping = true;
    // If the model has already left the scanning state inside stopScan(), this call clears the
    // flag again; otherwise the buttons stay disabled until scanningChanged arrives.
    updateHeader();
}

void SpaceMapView::exportCSV()
{
    if (!m_saveChooser)
        return;
    // Joining an empty component adds the trailing separator: /home/ann becomes /home/ann/, and
    // the suggested file name is appended to that. The dialog therefore opens in the analysed
    // folder.
    const QString suggested
        = QString::fromUtf8((m_model->currentURL() / "").native()) + SpaceCsv::suggestedName(m_model->currentURL());
    const std::optional<QString> target = m_saveChooser(this, localized("导出磁盘分析结果"), suggested);
    if (!target || target->isEmpty())
        return;
    // Only the nodes of the folder on display are written, with its total, and not the whole
    // scanned tree.
    const QByteArray bytes = SpaceCsv::text(m_model->nodes(), m_model->currentTotal()).toUtf8();
    // A returned value means failure, and an empty optional means the file was saved. Missing
    // parent folders are not created, so saving into one ends in the failure toast.
    if (const std::optional<platform::SaveFailure> failure
        = platform::saveAtomically(Path(QFile::encodeName(*target).toStdString()), bytes, { .createFolders = false })) {
        m_host.showToast(fill(localized("导出失败：{0}"), { failure->reason }));
        return;
    }
    m_host.showToast(fill(localized("已导出 {0} 项"), { QString::number(m_model->nodes().size()) }));
}

void SpaceMapView::requestRemove(const QList<DirNode>& items)
{
    if (items.isEmpty())
        return;
    // The items supply only the count and the wording of the confirmation. What gets removed is
    // the model's selection when the task runs, so callers have to pass the nodes that are
    // currently selected.
    RemovalFlow::Request r;
    r.count = int(items.size());
    r.title = removalTitle(items);
    r.message = removalMessage(items);
    r.confirmTitle = localized("移除");
    QPointer<SpaceModel> model(m_model);
    // The flag is shared because remove and report are separate closures: the first records
    // whether a removal took place, the second reads it.
    auto ran = std::make_shared<bool>(false);
    // The captures of a coroutine lambda live in the closure and not in the coroutine frame, so
    // r.remove has to stay alive until its task has finished.
    r.remove = [model, ran]() -> QCoro::Task<> {
        if (!model)
            co_return;
        // removeSelected() returns no outcome, so a changed removal count is the sign that it ran.
        // If the count is the same, report yields nothing, and an older report isn't presented as
        // the result of this request. The model is tested again after the await because it may
        // have been deleted meanwhile.
        const int before = model->removalCount();
        QCoro::Task<> removing = model->removeSelected();
        co_await std::move(removing);
        *ran = model && model->removalCount() != before;
    };
    r.report = [model, ran]() -> std::optional<CleanReport> { return model && *ran ? model->report() : std::nullopt; };
    // The text and the action both come from toastFor on the same report, so they match. The
    // model's history notice is joined to the text only.
    r.toastText = [model](const CleanReport& report) {
        return HistoryStore::withNotice(toastFor(report).first, model ? model->historyNotice() : QString());
    };
    r.toastAction = [](const CleanReport& report) { return toastFor(report).second; };
    m_removal->request(std::move(r));
}

void SpaceMapView::revealNode(const DirNode& node)
{
    platform::Reveal::showItems({ node.url });
}

void SpaceMapView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Disk figures and recent scans can change while the view is hidden, so both are refreshed
    // each time it is shown.
    m_host.refreshDisk();
    m_model->refreshRecentScans();
}

void SpaceMapView::paintEvent(QPaintEvent*)
{
    // The background is painted only when the view is a window of its own. Embedded in another
    // widget it paints nothing here, which leaves the parent's background visible.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
