/*
 * Builds and runs the detail page for leftovers whose application is gone: scan, tick, confirm,
 * clean. Presses change the model, and the model's signals bring updateOrphanPanel back to redraw
 * the widgets from it. Cleaning goes from pressOrphanClean, through a question unless the
 * preference waives it, to runOrphanClean, a coroutine that awaits the model and then informs the
 * host. The view can be destroyed during an await or while the question is open, so both steps
 * hold it through a QPointer and test that before going on.
 */
#include "uninstaller/ui/UninstallerView.h"

#include "core/Cleaner.h"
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
#include "kit/RemovalFlow.h"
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

// ---- The panel of leftovers of applications that are gone

QWidget* UninstallerView::buildOrphanPanel()
{
    // Needs m_detail to exist already, since the page is parented to it. Texts that depend on the
    // model start empty here and are filled by updateOrphanPanel, which the constructor calls once
    // the widgets are built.
    auto* panel = new QWidget(m_detail);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 20, 22, 16);
    row->setSpacing(14);
    row->addWidget(new IconBadge(QStringLiteral("sparkles"), Theme::warningGradient(), 54, header));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(kit::themedLabel(localized("已卸载应用残留"), 17, Theme::textPrimary(), header, QFont::Bold));
    lines->addWidget(
        kit::themedLabel(localized("这些数据找不到对应的已安装应用，确认后再清理"), 11, Theme::textTertiary(), header));
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    m_orphanTag = new Tag(QString(), Theme::success(), header);
    tags->addWidget(m_orphanTag);
    tags->addStretch(1);
    lines->addLayout(tags);
    row->addLayout(lines);
    row->addStretch(1);
    m_orphanAll = new StyledButton(localized("全选当前列表"), QString(), GhostButtonStyle { true }, header);
    connect(m_orphanAll, &QAbstractButton::clicked, this, &UninstallerView::pressSelectAllOrphans);
    row->addWidget(m_orphanAll);
    m_orphanRescan = new StyledButton(localized("重新扫描"), QString(), GhostButtonStyle { true }, header);
    // scanOrphans is a coroutine; launch holds its task, so the scan goes on after this click
    // handler has returned.
    connect(m_orphanRescan, &QAbstractButton::clicked, this,
        [this] { launch([](UninstallerModel& model) { return model.scanOrphans(); }); });
    row->addWidget(m_orphanRescan);
    col->addWidget(header);
    col->addWidget(new Rule(Qt::Horizontal, panel));

    // The member keeps what padded returns, not the Notice inside it, so hiding it takes the
    // margins away too and leaves no gap above the list.
    m_incompleteNotice = padded(
        new Notice(localized("扫描已停止或超时，结果可能不完整"), false, panel), QMargins(22, 10, 22, 0), panel);
    col->addWidget(m_incompleteNotice);
    m_nameNotice = padded(
        new Notice(
            localized("标记为「按名称推测」的残留可能属于其他应用或命令行工具，清理前请仔细核对其路径。"), true, panel),
        QMargins(22, 10, 22, 0), panel);
    col->addWidget(m_nameNotice);

    // Holds three pages, progress, rows and the empty hint, of which updateOrphanPanel picks one.
    // It is the one item in the column with a stretch, so it takes the height that the header,
    // notices and footer leave.
    m_orphanContent = new QStackedWidget(panel);
    m_orphanProgress = new QWidget(m_orphanContent);
    auto* prog = new QVBoxLayout(m_orphanProgress);
    prog->setSpacing(12);
    prog->addStretch(1);
    prog->addWidget(new kit::Spinner(m_orphanProgress), 0, Qt::AlignHCenter);
    prog->addWidget(kit::themedLabel(localized("正在扫描残留…"), 11.5, Theme::textTertiary(), m_orphanProgress), 0,
        Qt::AlignHCenter);
    m_orphanStop = new StyledButton(localized("停止扫描"), QString(), GhostButtonStyle { true }, m_orphanProgress);
    // The token is looked up on the click, not captured while building, and is tested because
    // there may be none. Cancelling touches no widget here: the page changes when
    // orphanScanningChanged brings updateOrphanPanel back.
    connect(m_orphanStop, &QAbstractButton::clicked, this, [this] {
        if (const ScanTokenPtr& token = m_model->orphanToken())
            token->cancel();
    });
    prog->addWidget(m_orphanStop, 0, Qt::AlignHCenter);
    prog->addStretch(1);
    m_orphanContent->addWidget(m_orphanProgress);
    m_orphanRows = new ResidueListModel(m_model, ResidueListModel::Mode::orphans, this);
    m_orphanList = new ResidueListView(m_orphanRows, m_orphanContent);
    m_orphanContent->addWidget(m_orphanList);
    m_orphanEmpty = new EmptyHint(QStringLiteral("sparkle"), localized("没有发现已卸载残留"),
        localized("所有数据目录都能对应到已安装的应用"), m_orphanContent);
    m_orphanContent->addWidget(m_orphanEmpty);
    col->addWidget(m_orphanContent, 1);

    auto* footer = new TopRuled(panel);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_orphanFooter = kit::themedLabel(QString(), 11.5, Theme::textSecondary(), footer, QFont::Medium);
    frow->addStretch(1); // the figure sits beside its button, clear of a toast over the middle
    frow->addWidget(m_orphanFooter);
    m_orphanClean = new StyledButton(localized("清理选中的残留"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_orphanClean, &QAbstractButton::clicked, this, &UninstallerView::pressOrphanClean);
    frow->addWidget(m_orphanClean);
    col->addWidget(footer);
    return panel;
}

void UninstallerView::updateOrphanPanel()
{
    // Redraws the panel from the model's present state and writes nothing back, so it serves for
    // whichever signal fired and may run repeatedly.
    const OrphanList& orphans = m_model->orphans();
    const bool scanning = m_model->orphanScanning();
    m_orphanTag->setText(
        fill(localized("{0} 项 · {1}"), { QString::number(orphans.size()), bytesText(m_model->orphanTotalBytes()) }));
    // Counts are compared, not members, which relies on the selection holding nothing outside the
    // list. With 5 leftovers and 5 ticked the button offers to clear, with 4 ticked to select the
    // rest. An empty list gives 0 == 0, but the button is hidden then.
    const bool allTicked = qsizetype(m_model->selectedOrphans().size()) == orphans.size();
    m_orphanAll->setVisible(!orphans.isEmpty() && !scanning);
    m_orphanAll->setText(localized(allTicked ? "取消全选" : "全选当前列表"));
    // The two captions differ in width, so the layout has to ask for the size hint again.
    m_orphanAll->updateGeometry();
    m_orphanRescan->setEnabled(!scanning);
    m_incompleteNotice->setVisible(m_model->orphanIncomplete());
    m_nameNotice->setVisible(m_model->hasNameOnlyOrphans());
    // Scanning is tested first: rows from an earlier scan give way to the spinner, and the empty
    // hint cannot claim that nothing was found while a scan is still running.
    if (scanning)
        m_orphanContent->setCurrentWidget(m_orphanProgress);
    else if (!orphans.isEmpty())
        m_orphanContent->setCurrentWidget(m_orphanList);
    else
        m_orphanContent->setCurrentWidget(m_orphanEmpty);
    m_orphanFooter->setText(fill(localized("将释放 {0}"), { bytesText(m_model->selectedOrphanBytes()) }));
    const bool working = m_model->working();
    m_orphanClean->setText(localized(working ? "正在清理…" : "清理选中的残留"));
    m_orphanClean->updateGeometry();
    // These are the conditions pressOrphanClean tests again before acting; keep the two in step.
    m_orphanClean->setEnabled(!working && !m_model->batchWorking() && !m_model->selectedOrphans().empty());
}

void UninstallerView::pressOrphanEntry()
{
    // The entry works as a switch: a press during a scan cancels it and starts no new one, a press
    // at rest starts one.
    if (m_model->orphanScanning()) {
        if (const ScanTokenPtr& token = m_model->orphanToken())
            token->cancel();
        return;
    }
    launch([](UninstallerModel& model) { return model.scanOrphans(); });
}

void UninstallerView::pressSelectAllOrphans()
{
    // Uses the same comparison as the caption in updateOrphanPanel, so the press does what the
    // button says. Change both together.
    if (qsizetype(m_model->selectedOrphans().size()) == m_model->orphans().size())
        m_model->setSelectedOrphans({});
    else
        m_model->selectAllOrphans();
}

QString UninstallerView::orphanConfirmMessage(const OrphanList& orphans, const PathSet& selected)
{
    // Walks the list rather than the selection, because size, reason and the admin need are stored
    // in the rows. A selected path that is not in the list adds nothing to the totals.
    int count = 0;
    int guessed = 0;
    int admin = 0;
    qint64 bytes = 0;
    for (const OrphanResidue& r : orphans) {
        if (!selected.contains(r.url))
            continue;
        ++count;
        bytes += r.size;
        // The comparison here and the flag below are bools, adding 0 or 1.
        guessed += r.reason == OrphanResidue::Reason::nameOnly;
        admin += r.requiresAdmin;
    }
    QStringList lines;
    // With 5 ticked, 2 of them guessed and 1 needing admin rights, the first line names 5 and 2,
    // the second 1, and the third 5 - 1 = 4. The byte total appears only when nothing was guessed.
    if (guessed > 0)
        lines << fill(
            localized("将清理 {0} 项残留，其中 {1} 项为「按名称推测」，可能误删其他应用的数据。请确认后再继续。"),
            { QString::number(count), QString::number(guessed) });
    else
        lines << fill(localized("将清理 {0} 项残留，约 {1}。"), { QString::number(count), formatBytes(bytes) });
    if (admin > 0) {
        lines << fill(
            localized("其中 {0} 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。"),
            { QString::number(admin) });
        // Left out when the whole selection needs admin rights, as the remainder would be 0.
        if (admin < count)
            lines << fill(localized("其余 {0} 项移到废纸篓，可以放回。"), { QString::number(count - admin) });
    }
    return lines.join(QLatin1Char('\n'));
}

void UninstallerView::pressOrphanClean()
{
    if (m_model->selectedOrphans().empty() || m_model->working() || m_model->batchWorking())
        return;
    // Name-guessed leftovers may belong to another application: they are confirmed even when the user asked
    // not to be asked.
    if (!m_prefs.confirmBeforeClean() && m_model->selectedNameOnlyCount() == 0) {
        runOrphanClean();
        return;
    }
    // The question may be answered after the view is gone, so the callback tests a QPointer
    // instead of relying on a captured this.
    QPointer<UninstallerView> self(this);
    m_confirm->assign(CleanConfirmRequest(localized("清理选中的残留？"),
        orphanConfirmMessage(m_model->orphans(), m_model->selectedOrphans()), localized("清理"), [self] {
            if (self)
                self->runOrphanClean();
        }));
}

QCoro::Task<> UninstallerView::runOrphanClean()
{
    // Callers drop the returned task; a QCoro task keeps running without its handle. After each
    // await the view is tested before a member is touched, and the model, being the view's child,
    // goes with it.
    QPointer<UninstallerView> self(this);
    QCoro::Task<> cleaning = m_model->cleanOrphans();
    co_await cleaning;
    if (!self)
        co_return;
    afterRemoval();
    // Awaits the settled form of the report before telling the user. Without one there is no
    // toast, but removalFinished is still emitted below.
    QCoro::Task<OptionalReport> settling = Cleaner::settled(m_model->report());
    const OptionalReport report = co_await std::move(settling);
    if (!self)
        co_return;
    if (report)
        m_host.showToast(Cleaner::freedText(*report), RemovalFlow::toastAction(*report));
    emit removalFinished();
}

} // namespace qv
