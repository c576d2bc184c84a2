/*
 * Puts the duplicates screen together: header button, summary bar, card list, empty page and the
 * removal request. State lives in DuplicatesModel. User actions call a setter or command there,
 * its change signals run the update functions, and these read the model afresh and write the
 * widgets. The list view only reports what was clicked through signals, and this class turns them
 * into model calls. The constructor has to create the widgets before it connects and first runs
 * the updates, since the updates use them without a null check.
 */
#include "duplicates/ui/DuplicatesView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "duplicates/ScanScope.h"
#include "duplicates/ui/DuplicateGroupList.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/RemovalFlow.h"
#include "kit/RemovalFooter.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/StatusText.h"
#include "kit/ThemedLabel.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// Shared by the summary bar and the status line, so both give the same count and size.
QString selectionText(const DuplicatesModel* model)
{
    return fill(localized("已选 {0} 份 · {1}"),
        { formatCount(qint64(model->selected().size())), formatBytes(model->selectedBytes()) });
}

} // namespace

DuplicatesView::DuplicatesView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : DuplicatesView(host, new DuplicatesModel, prefs, parent)
{ }

// The steps depend on each other: buildContent() creates the list whose signals are connected
// below, and the update functions write to widgets made by both the header and content steps.
DuplicatesView::DuplicatesView(ScreenHost& host, DuplicatesModel* model, Preferences& prefs, QWidget* parent)
    : kit::FinderFrame(host, prefs, model,
        { localized("重复文件"),
            fill(localized("{0}，逐层比对内容，只保留每组一份"),
                { ScanScope::duplicatesLine(platform::Profile::current().duplicateRoots, DuplicatesModel::minSize) }),
            localized("移除所选副本"), localized("文件较多时需要读完整个文件才能确认内容一致") },
        parent)
    , m_model(model)
{
    m_expandAll = new StyledButton(localized("展开全部"), QString(), GhostButtonStyle { true }, header());
    connect(m_expandAll, &QAbstractButton::clicked, this, &DuplicatesView::toggleAllExpanded);
    addHeaderControl(m_expandAll);
    buildContent();
    // stageChanged reports only later changes, so the stage a passed-in model already has is shown
    // here.
    progressPanel()->setPhase(m_model->stage());
    finishFrame();
    // Goes through the model like any other change; selectionChanged then refreshes the texts.
    connect(deselectButton(), &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    connect(removeButton(), &QAbstractButton::clicked, this, &DuplicatesView::requestRemoval);

    connect(m_model, &DuplicatesModel::scanningChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    connect(m_model, &DuplicatesModel::hasScannedChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    connect(m_model, &DuplicatesModel::stageChanged, this, [this] { progressPanel()->setPhase(m_model->stage()); });
    // The groups decide the button's visibility, the page shown, the totals and the footer, so all
    // four are refreshed.
    connect(m_model, &DuplicatesModel::groupsChanged, this, [this] {
        updateHeader();
        updateContent();
        updateSummary();
        updateFooter();
    });
    // Only the summary depends on the put-aside groups. The choice of page looks at groups(), not
    // visibleGroups(), so with all groups put aside the results page stays and keeps its restore
    // button within reach.
    connect(m_model, &DuplicatesModel::ignoredGroupsChanged, this, &DuplicatesView::updateSummary);
    connect(m_model, &DuplicatesModel::expandedChanged, this, &DuplicatesView::updateHeader);
    connect(m_model, &DuplicatesModel::selectionChanged, this, &DuplicatesView::updateSummary);
    connect(m_list, &DuplicateGroupListView::expandToggled, this, &DuplicatesView::toggleExpanded);
    connect(m_list, &DuplicateGroupListView::revealRequested, this, &DuplicatesView::reveal);
    connect(m_list, &DuplicateGroupListView::keeperRequested, this, &DuplicatesView::setKeeper);

    // The signals tell only of changes from now on; these calls bring the widgets in line with the
    // model's present state.
    updateHeader();
    updateContent();
    updateSummary();
    updateFooter();
}

DuplicatesView::~DuplicatesView() = default;

QLabel* DuplicatesView::stageLabel() const
{
    return progressPanel()->phaseLabel();
}

MeterBar* DuplicatesView::progressMeter() const
{
    return progressPanel()->meter();
}

// The list model must exist before the view that shows it. The empty page is added to the page
// stack here, because updateContent() can only switch to a widget the stack contains.
void DuplicatesView::buildContent()
{
    QStackedWidget* pages = content();
    m_empty = new EmptyHint(QStringLiteral("doc.on.doc"), localized("没有发现重复文件"),
        localized("相同内容只保留一份，磁盘很整洁"), pages);
    pages->addWidget(m_empty);

    resultsLayout()->addWidget(buildSummaryBar(resultsPage()));
    m_rows = new DuplicateGroupListModel(m_model, this);
    m_list = new DuplicateGroupListView(m_rows, resultsPage());
    setList(m_list);
}

// Title, restore button and selection text start out empty; updateSummary() fills them, and the
// constructor calls it before it returns.
QWidget* DuplicatesView::buildSummaryBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(26, 12, 26, 12);
    row->setSpacing(18);
    row->addWidget(new IconBadge(QStringLiteral("doc.on.doc"), Theme::brandGradient(), 38, bar));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    m_summaryTitle = kit::themedLabel(QString(), 15, Theme::textPrimary(), bar, QFont::DemiBold);
    m_summaryDetail = kit::themedLabel(
        localized("每组保留一份原始文件（右键可更换保留项），只删除多出来的副本"), 11, Theme::textTertiary(), bar);
    m_stoppedNote = kit::themedLabel(stoppedText(), 11, Theme::warning(), bar, QFont::Medium);
    lines->addWidget(m_summaryTitle);
    lines->addWidget(m_summaryDetail);
    lines->addWidget(m_stoppedNote);
    row->addLayout(lines);
    row->addStretch(1);
    m_restore = new StyledButton(QString(), QString(), GhostButtonStyle { true }, bar);
    // An empty set brings all put-aside groups back at once. The button then hides itself through
    // ignoredGroupsChanged and updateSummary().
    connect(m_restore, &QAbstractButton::clicked, this, [this] { m_model->setIgnoredGroups({}); });
    row->addWidget(m_restore);
    m_summarySelection
        = kit::themedLabel(QString(), 11.5, Theme::success(), bar, QFont::DemiBold, kit::FontDesign::monospaced);
    row->addWidget(m_summarySelection);
    return bar;
}

// The label follows the same test as toggleAllExpanded(): one open group is enough for the button
// to offer closing all. The new text can have another width, hence updateGeometry().
void DuplicatesView::updateHeader()
{
    scanButton()->setScanning(m_model->scanning());
    m_expandAll->setVisible(m_model->hasScanned() && !m_model->groups().isEmpty());
    m_expandAll->setText(localized(m_model->expanded().isEmpty() ? "展开全部" : "收起全部"));
    m_expandAll->updateGeometry();
}

QString DuplicatesView::stoppedText()
{
    return localized("已停止扫描，只列出停止前找到的重复文件");
}

// Picks the page from three facts: scanning, scanned before, and any groups. No groups during a
// scan shows the progress, no groups after one shows the empty page, and everything else shows the
// results, so a new scan leaves the results on screen for as long as the model still holds groups.
void DuplicatesView::updateContent()
{
    QWidget* page = resultsPage();
    if (m_model->scanning() && m_model->groups().isEmpty())
        page = progressPanel();
    else if (m_model->hasScanned() && m_model->groups().isEmpty())
        page = m_empty;
    content()->setCurrentWidget(page);
    // A stopped scan's list is not "everything": the note stays until a scan finishes.
    const bool stopped = m_model->hasScanned() && m_model->stopped() && !m_model->scanning();
    // The note sits in the summary bar on the results page and cannot be seen on the empty page,
    // which is why that page gets its own wording for a stopped scan below.
    m_stoppedNote->setVisible(stopped);
    m_empty->titleLabel()->setText(stopped ? localized("已停止扫描") : localized("没有发现重复文件"));
    m_empty->detailLabel()->setText(
        stopped ? localized("停止前没有找到重复文件，可以重新扫描") : localized("相同内容只保留一份，磁盘很整洁"));
}

// Counts only the visible groups, so putting one aside lowers the number at once; the restore
// button tells how many are missing from it.
void DuplicatesView::updateSummary()
{
    m_summaryTitle->setText(fill(localized("{0} 组重复文件 · 可回收 {1}"),
        { formatCount(qint64(m_model->visibleGroups().size())), formatBytes(m_model->reclaimableBytes()) }));
    const qsizetype ignored = m_model->ignoredGroups().size();
    m_restore->setVisible(ignored > 0);
    if (ignored > 0) {
        m_restore->setText(fill(localized("恢复已忽略的 {0} 组"), { QString::number(ignored) }));
        m_restore->updateGeometry();
    }
    const bool any = !m_model->selected().empty();
    // Hidden when nothing is selected, so the old text may stay in the label until the next
    // selection replaces it.
    m_summarySelection->setVisible(any);
    if (any)
        m_summarySelection->setText(selectionText(m_model));
}

// The first that applies wins: the report of a removal, then the selection, then the general hint.
// While a report is present, a new selection does not show here.
QString DuplicatesView::statusText() const
{
    if (const auto& report = m_model->report())
        return reportStatus(*report);
    if (!m_model->selected().empty())
        return selectionText(m_model);
    return localized("勾选不再需要的副本，每组原始文件保持不动");
}

void DuplicatesView::rescan()
{
    m_model->scan();
}

// Closes all when at least one group is open and opens all only when none is. With 1 of 5 groups
// open, the first click closes it and the second opens all 5.
void DuplicatesView::toggleAllExpanded()
{
    if (!m_model->expanded().isEmpty())
        m_model->setExpanded({});
    else
        m_model->expandAll();
}

// Works on a copy and hands the whole set back, so the model can announce the change. remove()
// returns false when the hash was not in the set, and the group is then opened: {a, b} with b
// gives {a}, and with b again {a, b}.
void DuplicatesView::toggleExpanded(const QString& hash)
{
    QSet<QString> next = m_model->expanded();
    if (!next.remove(hash))
        next.insert(hash);
    m_model->setExpanded(std::move(next));
}

// Names the group by its hash and the file by its path, so it does not matter if the list was
// rebuilt while the menu was open.
void DuplicatesView::setKeeper(const DuplicateFile& file, const DuplicateGroup& group)
{
    m_model->setKeeper(group.hash, file.url);
}

void DuplicatesView::reveal(const Path& file)
{
    platform::Reveal::showItems({ file });
}

// Adds the skipped files to the freed amount only when there are some; otherwise the freed text
// stands alone.
QString DuplicatesView::toastText(const CleanReport& report, int changedCount)
{
    const QString freed = RemovalFlow::freedText(report);
    if (changedCount <= 0)
        return freed;
    return fill(localized("{0}，{1} 个文件扫描后被修改已跳过"), { freed, QString::number(changedCount) });
}

// For a removal that ends with no report. An empty string means there is nothing to tell.
QString DuplicatesView::toastWithoutReport(int changedCount)
{
    if (changedCount <= 0)
        return {};
    return fill(localized("{0} 个文件在扫描后被修改，已跳过删除"), { QString::number(changedCount) });
}

// Only prepares the request and hands it to the removal flow; nothing is removed here. Count and
// size in the question are those of the moment of asking, while removeSelected() takes no list and
// works from the model's own state when it runs.
void DuplicatesView::requestRemoval()
{
    const int count = int(m_model->selected().size());
    RemovalFlow::Request r = removalRequest(count, localized("确认移除选中的重复副本？"),
        fill(localized("将移除 {0} 份副本，约 {1}，每组原始文件会保留。"),
            { QString::number(count), formatBytes(m_model->selectedBytes()) }),
        localized("移除"));
    // The callbacks run later and may outlive the model, so each one checks the pointer before
    // use.
    QPointer<DuplicatesModel> model(m_model);
    // A coroutine lambda keeps its captures in the lambda object, not in the coroutine's own
    // frame. The pointer is read before the co_await suspends and is not touched after it.
    r.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->removeSelected();
    };
    // Reads the skipped count and the history notice when the toast is made, not when the request
    // is built, because the removal in between can change them.
    r.toastText = [model](const CleanReport& report) {
        return HistoryStore::withNotice(
            toastText(report, model ? model->changedCount() : 0), model ? model->historyNotice() : QString());
    };
    r.toastWithoutReport = [model] { return toastWithoutReport(model ? model->changedCount() : 0); };
    removal()->request(std::move(r));
}

} // namespace qv
