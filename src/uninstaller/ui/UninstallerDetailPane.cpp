/*
 * Builds and refreshes the pane that shows one selected application, and carries its removal from
 * button press to result toast. The widgets are created once with empty texts, and updateAppPane
 * then fills them from the model, which holds the selection, leftovers, package plan and busy
 * flags. A press passes through pressUninstall, then either straight to runUninstall or first
 * through askUninstall and showUninstallConfirm. Both the question and the removal are coroutines,
 * so the view or the selection may have changed by the time they resume, and they check for that
 * before touching members.
 */
#include "uninstaller/ui/UninstallerView.h"

#include "core/Format.h"
#include "core/Preferences.h"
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

// ---- The detail pane of one application

std::optional<UninstallerView::Toast> UninstallerView::uninstallToast(
    const InstalledApp& app, const CleanReport& report, bool gone)
{
    // The order of the tests decides the message. With gone false, one removed item and one
    // failure, the partial-cleanup text wins and the failure text is not reached. The flag in the
    // toast asks for an empty-trash action, so it is set only when bytes went to the Trash.
    if (gone && report.trashedBytes > 0)
        return Toast { fill(localized("已卸载 {0}，约 {1} 已移到废纸篓"), { app.name, bytesText(report.trashedBytes) }),
            true };
    if (gone)
        return Toast { fill(localized("已卸载 {0}，释放 {1}"), { app.name, bytesText(report.freed) }), false };
    if (!report.removed.isEmpty())
        return Toast { localized("已清理部分残留，应用本体未移除"), report.trashedBytes > 0 };
    if (!report.failures.isEmpty())
        return Toast { fill(localized("未能卸载 {0}"), { app.name }), false };
    // Nothing removed and nothing failed gives no toast.
    return std::nullopt;
}

QString UninstallerView::packageListText(const PackagePlan& plan)
{
    QStringList lines;
    // One line per package; a package without a positive installed size is listed by name alone,
    // so no zero size is shown.
    for (const PackagePlan::Package& p : plan.removed)
        lines << (p.installedSize > 0 ? fill(localized("{0} · {1}"), { p.name, bytesText(p.installedSize) }) : p.name);
    return lines.join(u'\n');
}

QString UninstallerView::packageConfirmMessage(const PackagePlan& plan, qint64 leftoverBytes)
{
    // Only the wording depends on the manager; names and total size come from the plan either way.
    const bool snap = plan.manager == PackagePlan::Manager::snap;
    QString message
        = fill(localized(snap ? "将通过 snap 移除：{0}（{1}）。" : "将通过软件包管理器移除以下软件包：{0}（{1}）。"),
            { plan.names().join(localized("、")), bytesText(plan.totalSize()) });
    message += u' ' + localized("移除的软件包无法从活动记录恢复，可以用软件包管理器重新安装。");
    // Leftovers take a different route from the packages, to the Trash, so they get their own
    // sentence, left out when nothing with a size is ticked.
    if (leftoverBytes > 0)
        message += u' ' + fill(localized("勾选的残留项会移到废纸篓（{0}）。"), { bytesText(leftoverBytes) });
    return message;
}

// Sets up the structure from top to bottom: header, access banner, package section, leftovers and
// footer. Labels that depend on the application start empty, so updateAppPane has to run before
// the pane says anything useful.
QWidget* UninstallerView::buildDetailPane()
{
    auto* pane = new QWidget(m_detail);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(pane);
    auto* hcol = new QVBoxLayout(header);
    hcol->setContentsMargins(22, 20, 22, 16);
    hcol->setSpacing(10);
    auto* first = new QHBoxLayout;
    first->setSpacing(14);
    m_appIcon = new AppIcon({}, 54, header);
    first->addWidget(m_appIcon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    m_appName = kit::themedLabel(QString(), 17, Theme::textPrimary(), header, QFont::Bold);
    m_appID = kit::themedLabel(QString(), 10.5, Theme::textTertiary(), header);
    names->addWidget(m_appName);
    names->addWidget(m_appID);
    first->addLayout(names, 1);
    hcol->addLayout(first);
    m_tagBox = new QWidget(header);
    // The layout installs itself on the tag box through its parent argument; updateAppPane later
    // reaches it by layout().
    new FlowLayout(6, m_tagBox);
    hcol->addWidget(m_tagBox);
    col->addWidget(header);

    m_fdaBanner = accessBanner(pane);
    col->addWidget(padded(m_fdaBanner, QMargins(22, 0, 22, 10), pane));

    m_packageBox = new QWidget(pane);
    auto* pcol = new QVBoxLayout(m_packageBox);
    pcol->setContentsMargins(22, 0, 22, 10);
    pcol->setSpacing(4);
    pcol->addWidget(
        kit::themedLabel(localized("将同时移除的软件包"), 11.5, Theme::textSecondary(), m_packageBox, QFont::Medium));
    m_packageList = kit::themedLabel(QString(), 11, Theme::textPrimary(), m_packageBox);
    m_packageList->setWordWrap(true);
    m_packageList->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pcol->addWidget(m_packageList);
    m_packageRefusal = kit::themedLabel(QString(), 11, Theme::warning(), m_packageBox, QFont::Medium);
    m_packageRefusal->setWordWrap(true);
    pcol->addWidget(m_packageRefusal);
    col->addWidget(m_packageBox);

    m_appBody = leftoverBody(pane, m_leftoverRows, m_leftoverList, m_cleanHint);
    // The only entry of the column with a stretch factor, so the leftovers take the spare height
    // and the footer stays at the bottom.
    col->addWidget(m_appBody, 1);

    auto* footer = new TopRuled(pane);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_footerText = new kit::StatusText(kit::systemFont(11.5, QFont::Medium), Theme::textSecondary(), footer);
    m_footerText->setWordWrap(true);
    // Beside its button at the right: a toast rises over the middle of the window's bottom edge.
    m_footerText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frow->addWidget(m_footerText, 1);
    m_uninstall = new StyledButton(localized("卸载应用"), QStringLiteral("trash.slash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_uninstall, &QAbstractButton::clicked, this, &UninstallerView::pressUninstall);
    frow->addWidget(m_uninstall);
    col->addWidget(footer);
    return pane;
}

Banner* UninstallerView::accessBanner(QWidget* parent)
{
    return new Banner(
        QStringLiteral("lock.shield.fill"),
        localized("未获得完全磁盘访问权限，应用的沙盒容器与共享容器残留可能无法被扫描出来"), std::nullopt,
        Banner::Tone::warning, localized("去授权"), [this] { openAccessSettings(); }, {}, parent);
}

// Creates the list page and the empty hint and hands the pointers back through the reference
// parameters. The row model belongs to the view, while the list and the hint belong to the
// returned stack.
QStackedWidget* UninstallerView::leftoverBody(
    QWidget* parent, ResidueListModel*& rows, ResidueListView*& list, EmptyHint*& cleanHint)
{
    auto* body = new QStackedWidget(parent);
    rows = new ResidueListModel(m_model, ResidueListModel::Mode::leftovers, this);
    list = new ResidueListView(rows, body);
    body->addWidget(list);
    cleanHint
        = new EmptyHint(QStringLiteral("sparkle"), localized("没有发现残留文件"), localized("这个应用很干净"), body);
    body->addWidget(cleanHint);
    return body;
}

// The tags are not stored anywhere; the direct children of the tag box are the record of what is
// currently shown.
QList<Tag*> UninstallerView::appTags() const
{
    return m_tagBox->findChildren<Tag*>(QString(), Qt::FindDirectChildrenOnly);
}

// Brings the whole pane in line with the model. Without a selected application it returns early
// and leaves the widgets as they were.
void UninstallerView::updateAppPane()
{
    const OptionalApp app = m_model->selectedApp();
    if (!app)
        return;
    m_appIcon->setUrl(app->url);
    m_appName->setText(app->name);
    m_appID->setText(app->bundleID);

    // Deleted at once rather than later, so the old tags are out of the box and its layout before
    // the new ones are added.
    for (Tag* tag : appTags())
        delete tag;
    QList<Tag*> tags;
    tags << new Tag(AppRow::versionText(app->version), Theme::info(), m_tagBox);
    tags << new Tag(bytesText(app->size), Theme::success(), m_tagBox);
    tags << new Tag(fill(localized("安装于 {0}"), { formatDateTime(app->installed ? app->installed : app->modified) }),
        Theme::textTertiary(), m_tagBox);
    if (app->lastUsed)
        tags << new Tag(
            fill(localized("最近使用 {0}"), { formatDateTime(app->lastUsed) }), Theme::textTertiary(), m_tagBox);
    // The best known date counts: last use, else installation, else modification. An application
    // never recorded as used but installed long ago therefore still gets the unused tag; with no
    // date at all there is none.
    const std::optional<QDateTime> basis = app->lastUsed ? app->lastUsed
        : app->installed                                 ? app->installed
                                                         : app->modified;
    if (basis && *basis < QDateTime::currentDateTimeUtc().addSecs(-UninstallerModel::unusedAfterSeconds))
        tags << new Tag(fill(localized("{0} 天未使用"), { QStringLiteral("90") }), Theme::warning(), m_tagBox);
    for (Tag* tag : tags) {
        m_tagBox->layout()->addWidget(tag);
        // Qt keeps a child created under an already visible parent hidden until it is shown.
        tag->show();
    }

    // Toggles the padded wrapper rather than the banner itself, so the margins disappear along
    // with it.
    m_fdaBanner->parentWidget()->setVisible(!m_fdaGranted);
    // A scan still running counts as content; otherwise the hint that nothing was found would
    // appear before the result is known.
    const bool any = !m_model->leftovers().isEmpty() || !m_model->loginItems().isEmpty() || m_model->loadingLeftovers();
    // The cast gives both branches a common type, since the two widget classes do not convert to
    // each other.
    m_appBody->setCurrentWidget(any ? static_cast<QWidget*>(m_leftoverList) : m_cleanHint);

    const RemovalPlan plan = m_model->planFor(*app);
    updatePackageSection(plan);
    const OptionalPackagePlan& packages = m_model->packagePlan();
    // A package goes only as its simulation showed it; until then, or when refused, nothing can be pressed.
    const bool packageBlocked
        = plan.viaPackageManager() && (m_model->simulatingPackages() || !packages || !packages->ok());
    m_leftoverRows->setCheckable(!plan.readOnly() && !packageBlocked);
    // The order matters: packageBlocked is also true during a simulation, so that case must come
    // before it to show progress instead of a warning.
    if (m_model->planning()) {
        m_footerText->setText(localized("正在读取应用…"));
        m_footerText->setColor(Theme::textTertiary());
    } else if (plan.viaPackageManager() && m_model->simulatingPackages()) {
        m_footerText->setText(localized("正在模拟移除软件包…"));
        m_footerText->setColor(Theme::textTertiary());
    } else if (packageBlocked) {
        // A block without a refusal text, such as a plan that has not arrived, falls back to the
        // removal plan's own reason.
        m_footerText->setText(packages && packages->refusal ? *packages->refusal : plan.readOnlyReason());
        m_footerText->setColor(Theme::warning());
    } else if (plan.readOnly()) {
        m_footerText->setText(plan.readOnlyReason());
        m_footerText->setColor(Theme::textTertiary());
    } else {
        // A package removal frees what every package of its plan occupies, not only the application's own.
        const qint64 own = plan.viaPackageManager() && packages ? packages->totalSize() : app->size;
        // For an application of 300 MB whose package plan totals 500 MB, with 20 MB of leftovers
        // ticked, this shows 520 MB; without a package manager it shows 320 MB.
        m_footerText->setText(fill(localized("将释放 {0}"), { bytesText(own + m_model->selectedLeftoverSize()) }));
        m_footerText->setColor(Theme::textSecondary());
    }
    m_uninstall->setText(localized(m_model->working() ? "正在卸载…" : "卸载应用"));
    // The two captions differ in length, so the layout has to ask for the size again.
    m_uninstall->updateGeometry();
    // pressUninstall tests the same conditions again before it acts; keep the two in step.
    m_uninstall->setEnabled(!plan.readOnly() && !packageBlocked && !m_model->working() && !m_model->batchWorking());
}

void UninstallerView::updatePackageSection(const RemovalPlan& plan)
{
    const OptionalPackagePlan& packages = m_model->packagePlan();
    m_packageBox->setVisible(plan.viaPackageManager());
    if (!plan.viaPackageManager())
        return;
    // A plan not yet there reads the same as a simulation in progress, and this return protects
    // the dereferences below.
    if (m_model->simulatingPackages() || !packages) {
        m_packageList->setText(localized("正在模拟移除软件包…"));
        m_packageRefusal->hide();
        return;
    }
    m_packageList->setText(packageListText(*packages));
    m_packageList->setVisible(!packages->removed.isEmpty());
    m_packageRefusal->setText(packages->refusal.value_or(QString()));
    // List and refusal are switched independently, so a refused plan that names packages shows
    // both.
    m_packageRefusal->setVisible(packages->refusal.has_value());
}

// Takes the application by value: the coroutine outlives the caller's local copy while it waits
// for the process check.
QCoro::Task<> UninstallerView::askUninstall(InstalledApp app)
{
    QPointer<UninstallerView> self(this);
    // Numbers each question. If a second press raises the counter from 1 to 2 while the first
    // check is waiting, the first resumes with 1, sees 2 and gives up, so only the latest opens a
    // dialog.
    const quint64 asked = ++m_confirmAsked;
    QCoro::Task<bool> checking = m_model->isRunning(app);
    const bool running = co_await checking;
    // The view is tested first, because the other two conditions read its members.
    if (!self || asked != m_confirmAsked || m_model->confirmTarget() != OptionalApp(app))
        co_return;
    showUninstallConfirm(app, running);
}

void UninstallerView::showUninstallConfirm(const InstalledApp& app, bool running)
{
    const RemovalPlan plan = m_model->planFor(app);
    const QString amount = bytesText(app.size + m_model->selectedLeftoverSize());
    // A Flatpak is removed by its own tool, never through the Trash: the message must not claim otherwise.
    QString message = plan.viaPackageManager() && m_model->packagePlan()
        ? packageConfirmMessage(*m_model->packagePlan(), m_model->selectedLeftoverSize())
        : plan.kind == RemovalPlan::Kind::flatpak
        ? fill(localized("应用会通过 Flatpak 卸载，不经过废纸篓；勾选的残留项会移到废纸篓（{0}）"), { amount })
        : fill(localized("应用本体与勾选的残留项会移到废纸篓；需要管理员权限的系统级残留会被永久删除（{0}）。"),
            { amount });
    // The removal ends its processes first: unsaved work in the application is at stake.
    if (running)
        message += u' ' + fill(localized("{0} 正在运行，卸载前会先退出。"), { app.name });
    // The request keeps its own copy of the application and a guarded pointer, so confirming after
    // the view is gone does nothing.
    QPointer<UninstallerView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(fill(localized("卸载 {0}？"), { app.name }), message, localized("卸载"), [self, app] {
            if (self)
                self->runUninstall(app);
        }));
    // Connected after assign, so a change signalled by assign itself cannot use up the single
    // shot.
    connect(
        m_confirm, &PendingConfirm::changed, this,
        [this] {
            // With no question pending the target is cleared, which also makes a check still
            // waiting in askUninstall drop out.
            if (!m_confirm->pending())
                m_model->setConfirmTarget(std::nullopt);
        },
        Qt::SingleShotConnection);
}

void UninstallerView::pressUninstall()
{
    const OptionalApp app = m_model->selectedApp();
    if (!app || m_model->working() || m_model->batchWorking() || m_model->isReadOnly(*app))
        return;
    if (const RemovalPlan plan = m_model->planFor(*app); plan.viaPackageManager()
        && (m_model->simulatingPackages() || !m_model->packagePlan() || !m_model->packagePlan()->ok()))
        return;
    if (m_prefs.confirmBeforeClean()) {
        // Must be set before askUninstall, which compares the target with its application after
        // the wait and otherwise asks nothing.
        m_model->setConfirmTarget(*app);
        askUninstall(*app);
        return;
    }
    runUninstall(*app);
}

// Runs the removal and then reports it, in a fixed order: the view's own cleanup, the toast if
// there is a report, and last the signal, which is sent with or without a report.
QCoro::Task<> UninstallerView::runUninstall(InstalledApp app)
{
    QPointer<UninstallerView> self(this);
    QCoro::Task<> removing = m_model->uninstall(app);
    co_await removing;
    if (!self)
        co_return;
    afterRemoval();
    if (const OptionalReport report = m_model->report()) {
        // The model lets go of an application exactly when its removal took it.
        if (const auto toast = uninstallToast(app, *report, m_model->indexOf(app.url) < 0))
            m_host.showToast(toast->text, toast->emptyTrash ? ToastAction::emptyTrash() : ToastAction {});
    }
    emit removalFinished();
}

} // namespace qv
