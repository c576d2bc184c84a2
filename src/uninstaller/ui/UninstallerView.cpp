/*
 * Assembles the uninstaller screen, a header above an application list and a stack of detail
 * pages, and keeps it in step with the model. Input handlers call the model or start its
 * coroutines through launch; the model's signals come back to update methods that redraw one
 * region each from current state. Loading starts when the view is first made visible, while the
 * access check and a waiting uninstall request are left to the first show event. Batch removal
 * runs from pressBatchUninstall through a planning step and a confirmation to runBatchUninstall.
 * Coroutines that return to the view hold it by QPointer and test it after each await.
 */
#include "uninstaller/ui/UninstallerView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/AccessibleFacts.h"
#include "kit/AppIcon.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"
#include "kit/ThemedCheckBox.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"
#include "uninstaller/ui/AppList.h"
#include "uninstaller/ui/ResidueList.h"
#include "uninstaller/ui/UninstallerViewParts.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

using namespace uninstallerui;
using Glyph = kit::SymbolGlyph;

// ---- UninstallerView

UninstallerView::UninstallerView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : UninstallerView(host, new UninstallerModel, prefs, parent)
{ }

// Takes ownership of the model, which must be non-null and allocated with new. The order of the
// body matters: the build methods create the widgets, the connections then refer to them, and the
// update calls come last.
UninstallerView::UninstallerView(ScreenHost& host, UninstallerModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_prefs(prefs)
    , m_model(model)
    , m_refusedProbe([] { return FullDiskAccess::firstRefusedProbe(); })
{
    m_model->setParent(this);
    m_confirm = new PendingConfirm(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Rule(Qt::Horizontal, this));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildListColumn());
    body->addWidget(new Rule(Qt::Vertical, this));
    body->addWidget(buildDetailArea(), 1);
    root->addLayout(body, 1);

    // The signals in each braced list share one pointer-to-member type, which the loop needs to
    // deduce its element type. A signal with arguments of its own has to be connected separately,
    // as appSizeChanged is below.
    UninstallerModel* m = m_model;
    for (auto s : { &UninstallerModel::loadingChanged, &UninstallerModel::planningChanged,
             &UninstallerModel::sizingProgressChanged, &UninstallerModel::appsChanged })
        connect(m, s, this, &UninstallerView::updateHeader);
    connect(&host, &ScreenHost::trashChanged, this, &UninstallerView::updateHeader);
    for (auto s : { &UninstallerModel::sortChanged, &UninstallerModel::queryChanged,
             &UninstallerModel::unusedOnlyChanged, &UninstallerModel::batchModeChanged })
        connect(m, s, this, &UninstallerView::updateList);
    for (auto s : { &UninstallerModel::batchModeChanged, &UninstallerModel::batchSelectionChanged,
             &UninstallerModel::batchWorkingChanged, &UninstallerModel::batchProgressChanged })
        connect(m, s, this, &UninstallerView::updateBatch);
    for (auto s : { &UninstallerModel::orphanModeChanged, &UninstallerModel::selectedIDChanged,
             &UninstallerModel::trashedChanged, &UninstallerModel::appsChanged })
        connect(m, s, this, &UninstallerView::updateDetail);
    for (auto s : { &UninstallerModel::leftoversChanged, &UninstallerModel::loginItemsChanged,
             &UninstallerModel::loadingLeftoversChanged, &UninstallerModel::selectedLeftoversChanged,
             &UninstallerModel::workingChanged, &UninstallerModel::batchWorkingChanged, &UninstallerModel::appsChanged,
             &UninstallerModel::selectedIDChanged, &UninstallerModel::planningChanged,
             &UninstallerModel::packagePlanChanged })
        connect(m, s, this, &UninstallerView::updateAppPane);
    // Sizes arrive per row, so the pane is redrawn only when the row that changed is the selected
    // application.
    connect(m, &UninstallerModel::appSizeChanged, this, [this](int index) {
        if (m_model->selectedID() && m_model->indexOf(*m_model->selectedID()) == index)
            updateAppPane();
    });
    for (auto s : { &UninstallerModel::orphansChanged, &UninstallerModel::selectedOrphansChanged,
             &UninstallerModel::orphanScanningChanged, &UninstallerModel::orphanIncompleteChanged,
             &UninstallerModel::workingChanged, &UninstallerModel::batchWorkingChanged })
        connect(m, s, this, &UninstallerView::updateOrphanPanel);
    // The entry is handed the model when it is built, so a repaint is enough to bring it up to
    // date. Using it as the context object ends the connection when it is destroyed.
    connect(m, &UninstallerModel::orphanScanningChanged, m_orphanEntry, [this] { m_orphanEntry->update(); });
    for (auto s :
        { &UninstallerModel::trashedChanged, &UninstallerModel::leftoversChanged, &UninstallerModel::loginItemsChanged,
            &UninstallerModel::selectedLeftoversChanged, &UninstallerModel::workingChanged,
            &UninstallerModel::batchWorkingChanged, &UninstallerModel::intakePendingChanged })
        connect(m, s, this, &UninstallerView::updateTrashedPanel);
    // A request that comes before the first show stays with the host; showEvent collects it.
    connect(&host, &ScreenHost::uninstallRequestChanged, this, [this] {
        if (m_appeared)
            takePendingRequest();
    });
    // Access can be changed in another application, so it is checked again when the user comes
    // back to this one.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            applicationActivated();
    });
    // The inner lambda copies the application, because the row reference need not last as long as
    // the selection coroutine.
    connect(m_list, &AppListView::rowActivated, this,
        [this](const InstalledApp& app) { launch([app](UninstallerModel& model) { return model.select(app); }); });
    for (ResidueListView* list : { m_leftoverList, m_orphanList, m_trashList })
        connect(list, &ResidueListView::revealRequested, this,
            [](const Path& path) { platform::Reveal::showItems({ path }); });

    // Signals tell of changes only, so the starting state has to be drawn once by hand.
    updateHeader();
    updateList();
    updateBatch();
    updateDetail();
    updateAppPane();
    updateOrphanPanel();
    updateTrashedPanel();
}

UninstallerView::~UninstallerView() = default;

// ---- Rules the screen decides

UninstallerView::Detail UninstallerView::detailFor(bool orphanMode, bool hasSelectedApp, bool hasTrashed)
{
    // The order is the rule: orphan mode hides a selected application, which in turn hides a
    // trashed one. For example (false, true, true) gives app, and (false, false, true) gives
    // trashed.
    if (orphanMode)
        return Detail::orphans;
    if (hasSelectedApp)
        return Detail::app;
    if (hasTrashed)
        return Detail::trashed;
    return Detail::placeholder;
}

UninstallerView::Detail UninstallerView::detail() const
{
    return detailFor(m_model->orphanMode(), m_model->selectedApp().has_value(), m_model->trashed().has_value());
}

bool UninstallerView::showsEmptyTrash(const std::optional<TrashService::Snapshot>& snapshot)
{
    // Offered for a Trash that holds something or cannot be read, since a count of 0 proves
    // nothing without access. Count 0 with access gives false, count 0 without access gives true,
    // and no snapshot gives false.
    return snapshot && (snapshot->count != 0 || !snapshot->accessible);
}

QString UninstallerView::emptyTrashHelp(const TrashService::Snapshot& snapshot)
{
    // Access is tested first: count and size mean nothing for a Trash that could not be read.
    if (!snapshot.accessible)
        return localized("清空废纸篓需要完全磁盘访问权限");
    return fill(localized("永久删除废纸篓中的 {0} 项（约 {1}）"),
        { QString::number(snapshot.count), bytesText(snapshot.size) });
}

// ---- Building

QWidget* UninstallerView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row
        = kit::screenHeaderRow(header, localized("应用卸载"), localized("移除应用本体，同时清理缓存、偏好与容器残留"));
    m_progressLine = new QWidget(header);
    auto* line = new QHBoxLayout(m_progressLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    kit::Spinner::Style small;
    small.side = 14;
    small.line = 2;
    small.inset = 1;
    line->addWidget(new kit::Spinner(small, m_progressLine));
    m_progressText = kit::themedLabel(QString(), 11, Theme::textTertiary(), m_progressLine);
    line->addWidget(m_progressText);
    m_emptyTrash
        = new StyledButton(localized("清空废纸篓"), QStringLiteral("trash"), GhostButtonStyle { true }, header);
    connect(m_emptyTrash, &QAbstractButton::clicked, this, [this] { m_host.requestEmptyTrash(); });
    row->addWidget(m_emptyTrash, 0, Qt::AlignVCenter);
    row->addWidget(m_progressLine, 0, Qt::AlignVCenter);
    return header;
}

QWidget* UninstallerView::buildListColumn()
{
    auto* column = new QWidget(this);
    column->setFixedWidth(330);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* box = new SearchBox(column);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(11, 8, 11, 8);
    boxRow->setSpacing(7);
    boxRow->addWidget(new Glyph(QStringLiteral("magnifyingglass"), 11, Theme::textTertiary(), box));
    m_search = new QLineEdit(box);
    m_search->setPlaceholderText(localized("搜索应用"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    m_search->setFont(kit::systemFont(12));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // updateList also sets this field from the query. The loop ends there because it writes only
    // when the two texts differ.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setQuery(text); });
    boxRow->addWidget(m_search, 1);
    col->addWidget(padded(box, QMargins(12, 12, 12, 12), column));

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(12, 0, 12, 8);
    chips->setSpacing(4);
    // Chips are appended in the order of allSortModes; updateList pairs them with the modes by
    // index and depends on that order.
    for (UninstallerModel::SortMode mode : UninstallerModel::allSortModes()) {
        auto* chip = new SortChip(UninstallerModel::title(mode), column);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { m_model->setSort(mode); });
        chips->addWidget(chip);
        m_sortChips.append(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(12, 0, 12, 8);
    filters->setSpacing(8);
    // The 90 here is text for the label. The toggle passes just on or off, so changing this number
    // does not change the model's filter.
    m_unused = new ThemedCheckBox(fill(localized("仅看 {0} 天未使用"), { QStringLiteral("90") }), kit::systemFont(10),
        Theme::textSecondary(), column);
    connect(m_unused, &QCheckBox::toggled, this, [this](bool on) { m_model->setUnusedOnly(on); });
    filters->addWidget(m_unused);
    filters->addStretch(1);
    m_batchSwitch = new StyledButton(localized("批量选择"), QString(), GhostButtonStyle { true }, column);
    connect(m_batchSwitch, &QAbstractButton::clicked, this, &UninstallerView::toggleBatchMode);
    filters->addWidget(m_batchSwitch);
    col->addLayout(filters);

    m_orphanEntry = new OrphanEntry(m_model, column);
    connect(m_orphanEntry, &QAbstractButton::clicked, this, &UninstallerView::pressOrphanEntry);
    col->addWidget(padded(m_orphanEntry, QMargins(8, 0, 8, 6), column));

    // The row model reads the same UninstallerModel as the rest of the screen and must exist
    // before the list view that shows it.
    m_rows = new AppListModel(m_model, this);
    m_list = new AppListView(m_rows, column);
    col->addWidget(m_list, 1);

    m_batchBar = new TopRuled(column);
    auto* bar = new QHBoxLayout(m_batchBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    m_batchCount = kit::themedLabel(QString(), 10.5, Theme::textTertiary(), m_batchBar);
    bar->addWidget(m_batchCount);
    bar->addStretch(1);
    m_batchAll = new StyledButton(localized("全选"), QString(), GhostButtonStyle { true }, m_batchBar);
    connect(m_batchAll, &QAbstractButton::clicked, this, [this] { m_model->selectAllVisible(); });
    bar->addWidget(m_batchAll);
    m_batchRemove = new StyledButton(
        localized("卸载所选"), QString(), PrimaryButtonStyle { Theme::brandGradient(), true }, m_batchBar);
    connect(m_batchRemove, &QAbstractButton::clicked, this, &UninstallerView::pressBatchUninstall);
    bar->addWidget(m_batchRemove);
    col->addWidget(m_batchBar);
    return column;
}

QWidget* UninstallerView::buildDetailArea()
{
    // Has to come first: the panels built below take m_detail as their parent. The page pointers
    // are kept so that updateDetail can switch by widget instead of by index.
    m_detail = new QStackedWidget(this);
    m_orphanPage = buildOrphanPanel();
    m_detail->addWidget(m_orphanPage);
    m_appPage = buildDetailPane();
    m_detail->addWidget(m_appPage);
    m_trashedPage = buildTrashedPanel();
    m_detail->addWidget(m_trashedPage);
    m_placeholder = new EmptyHint(
        QStringLiteral("hand.point.up.left"), localized("选择一个应用"), localized("查看可清理的残留文件"), m_detail);
    m_detail->addWidget(m_placeholder);
    return m_detail;
}

// ---- Updating

void UninstallerView::updateHeader()
{
    const TrashService::Snapshot snapshot = m_host.trash();
    // The parameter is an optional, so the snapshot is wrapped here and counts as present; the
    // answer then depends on its count and access alone.
    const bool show = showsEmptyTrash(snapshot);
    m_emptyTrash->setVisible(show);
    if (show)
        m_emptyTrash->setToolTip(emptyTrashHelp(snapshot));
    // An empty list has nothing to measure and its progress stays at 0: nothing is being counted then.
    const bool busy = m_model->loading() || (m_model->sizingProgress() < 1.0 && !m_model->apps().isEmpty());
    m_progressLine->setVisible(busy);
    // Planning alters the wording but does not make the line visible. With loading over, 12
    // applications and progress at 0.4, the line shows the sizing text, or the reading text if a
    // plan is being made.
    m_progressText->setText(localized(m_model->loading() || m_model->planning() ? "正在读取应用…" : "正在统计体积…"));
}

void UninstallerView::updateList()
{
    const QList<UninstallerModel::SortMode>& modes = UninstallerModel::allSortModes();
    for (int i = 0; i < m_sortChips.size(); ++i)
        m_sortChips[i]->setChosen(modes[i] == m_model->sort());
    // Written only on a difference: setText moves the cursor to the end, which would disturb
    // someone typing in the middle, and it would also send the text back to the model.
    if (m_search->text() != m_model->query())
        m_search->setText(m_model->query());
    if (m_unused->isChecked() != m_model->unusedOnly())
        m_unused->setChecked(m_model->unusedOnly());
    m_batchSwitch->setText(localized(m_model->batchMode() ? "退出批量" : "批量选择"));
    m_batchSwitch->updateGeometry();
}

// unused
void UninstallerView::updateBatch()
{
    m_batchBar->setVisible(m_model->batchMode());
    if (m_model->batchWorking())
        m_batchCount->setText(fill(localized("正在卸载 {0}/{1}…"),
            { QString::number(m_model->batchDone()), QString::number(m_model->batchTotal()) }));
    else
        m_batchCount->setText(
            fill(localized("已选 {0} 个"), { QString::number(qint64(m_model->batchSelection().size())) }));
    // A running batch locks both buttons, so the selection cannot be extended or submitted again
    // from here; removal also needs at least one application.
    m_batchRemove->setEnabled(!m_model->batchSelection().empty() && !m_model->batchWorking());
    m_batchAll->setEnabled(!m_model->batchWorking());
}

void UninstallerView::updateDetail()
{
    // Just switches the page. Its contents are kept current by the panels' own update methods,
    // even while the page is hidden.
    switch (detail()) {
    case Detail::orphans:
        m_detail->setCurrentWidget(m_orphanPage);
        break;
    case Detail::app:
        m_detail->setCurrentWidget(m_appPage);
        break;
    case Detail::trashed:
        m_detail->setCurrentWidget(m_trashedPage);
        break;
    case Detail::placeholder:
        m_detail->setCurrentWidget(m_placeholder);
        break;
    }
}

// ---- Commands

void UninstallerView::toggleBatchMode()
{
    // The selection is cleared in both directions, so ticks from an earlier batch cannot come back
    // when the mode is entered again.
    m_model->setBatchMode(!m_model->batchMode());
    m_model->setBatchSelection({});
}

void UninstallerView::pressBatchUninstall()
{
    // Repeats the conditions that enable the button in updateBatch, so a press that slips through
    // does nothing.
    if (m_model->batchSelection().empty() || m_model->batchWorking())
        return;
    askBatchUninstall();
}

QCoro::Task<> UninstallerView::askBatchUninstall()
{
    // Started without keeping the task. Planning suspends, so the view is tested before the model
    // is read again.
    QPointer<UninstallerView> self(this);
    // The packages are simulated first: the confirmation names every one that goes.
    QCoro::Task<> planning = m_model->planBatchPackages();
    co_await std::move(planning);
    if (!self)
        co_return;
    // Count and plan are read after the await, so the message describes the selection as it stands
    // when planning has ended.
    QString message
        = fill(localized("将卸载选中的 {0} 个应用本体，不会自动删除残留文件；残留可在之后用「扫描已卸载残留」清理。"),
            { QString::number(qint64(m_model->batchSelection().size())) });
    // A plan adds a second line: the packages that go if it is ok, otherwise the refusal, or an
    // empty reason if none was given. Without a plan the message stays at one line.
    if (const OptionalPackagePlan& packages = m_model->batchPackagePlan())
        message += u'\n'
            + (packages->ok() ? packageConfirmMessage(*packages, 0)
                              : fill(localized("软件包不会移除：{0}"), { packages->refusal.value_or(QString()) }));
    m_confirm->assign(CleanConfirmRequest(localized("批量卸载选中的应用？"), message, localized("卸载"), [self] {
        if (self)
            self->runBatchUninstall();
    }));
}

void UninstallerView::afterRemoval()
{
    // Shared by the three removal coroutines. A change in the Trash comes back as trashChanged,
    // which redraws the header's empty button.
    m_host.refreshDisk();
    m_host.refreshTrash();
}

QCoro::Task<> UninstallerView::runBatchUninstall()
{
    // Runs after the confirmation, whose dialog callback has already returned by the time the
    // removal finishes.
    QPointer<UninstallerView> self(this);
    QCoro::Task<> removing = m_model->uninstallBatch();
    co_await removing;
    if (!self)
        co_return;
    afterRemoval();
    // The toast offers to empty the Trash only if the batch moved bytes there; otherwise it
    // carries a default action. With no summary there is no toast, but removalFinished is still
    // emitted.
    if (const OptionalText summary = m_model->batchSummary())
        m_host.showToast(*summary, m_model->batchTrashedBytes() > 0 ? ToastAction::emptyTrash() : ToastAction {});
    emit removalFinished();
}

// ---- Lifecycle

void UninstallerView::takePendingRequest()
{
    const std::optional<UninstallRequest> request = m_host.uninstallRequest();
    if (!request)
        return;
    // Copied and cleared before intake, so that a call back into this method through
    // uninstallRequestChanged finds nothing and the request is not taken twice.
    const UninstallRequest copy = *request;
    m_host.clearUninstallRequest();
    m_model->intake(copy);
}

void UninstallerView::applicationActivated()
{
    // Acts on a change of access, not on each activation, so merely switching windows starts no
    // new work.
    const bool granted = m_host.fullDiskAccess() == FullDiskAccess::Status::granted;
    if (granted == m_fdaGranted)
        return;
    // Stored before the two updates, because updateTrashedPanel reads it to show or hide its
    // banner.
    m_fdaGranted = granted;
    updateAppPane();
    updateTrashedPanel();
    if (!granted)
        return;
    // With access newly granted, the current application is selected again so that the model can
    // look at it under the new rights. Losing access only redraws the panels.
    if (const OptionalApp app = m_model->selectedApp()) {
        launch([app = *app](UninstallerModel& model) { return model.select(app); });
    }
}

void UninstallerView::openAccessSettings()
{
    // No settings page grants this right here: show the folder that refused.
    if (const std::optional<Path> folder = m_refusedProbe ? m_refusedProbe() : std::nullopt)
        platform::Reveal::openPath(*folder);
}

void UninstallerView::showEvent(QShowEvent* e)
{
    // The rest runs on the first show only; later shows return at the flag. Changes of access
    // after that are left to applicationActivated.
    QWidget::showEvent(e);
    if (m_appeared)
        return;
    m_appeared = true;
    m_fdaGranted = m_host.fullDiskAccess() == FullDiskAccess::Status::granted;
    // The button opens the folder that refused, so without such a folder it has nothing to open
    // and is hidden.
    if (m_fdaBanner && !m_fdaGranted && m_refusedProbe && m_fdaBanner->actionButton())
        m_fdaBanner->actionButton()->setVisible(m_refusedProbe().has_value());
    // Once access is granted the probe is skipped by the short circuit; updateTrashedPanel hides
    // the whole banner in that case.
    if (m_trashBanner->actionButton() && m_refusedProbe)
        m_trashBanner->actionButton()->setVisible(m_fdaGranted || m_refusedProbe().has_value());
    updateAppPane();
    updateTrashedPanel();
    // Comes last, so that a waiting request is taken in with the access state known and the panels
    // drawn.
    takePendingRequest();
}

void UninstallerView::launch(std::function<QCoro::Task<>(UninstallerModel&)> operation)
{
    // The lambda captures nothing and takes its values as parameters on purpose: a coroutine
    // copies its parameters into its frame, whereas captures would die with this temporary lambda
    // at the first suspension. Keeping operation in the frame also keeps what it captured, such as
    // the chosen application, alive until the task is done. The QPointer covers a model that is
    // already gone.
    [](QPointer<UninstallerModel> model, std::function<QCoro::Task<>(UninstallerModel&)> operation) -> QCoro::Task<> {
        if (model) {
            QCoro::Task<> running = operation(*model);
            co_await running;
        }
    }(QPointer<UninstallerModel>(m_model), std::move(operation));
}

void UninstallerView::setVisible(bool visible)
{
    // Loading is started once, before the base class shows the widget, and so ahead of showEvent.
    // Hiding and showing again does not load a second time.
    if (visible && !m_loadStarted) {
        m_loadStarted = true;
        launch([](UninstallerModel& model) { return model.load(); });
    }
    QWidget::setVisible(visible);
}

void UninstallerView::paintEvent(QPaintEvent*)
{
    // Paints a background only as a top-level window; embedded in another widget, the view leaves
    // that to its parent.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
