/*
 * Drives the mail attachments screen: signals from the model feed separate refreshers for the page
 * and its banners, the chips and the footer, while clicks go back as calls on the model. Each
 * appearance probes the disk access first, stores the answer, picks the page again and only then
 * scans, if no scan has finished before. Page choice and access banner share that stored answer
 * with the action that opens the settings. Removal is handed to the frame's removal flow as a
 * coroutine, with a message that counts the current selection.
 */
#include "largefiles/ui/MailAttachmentsView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/RemovalFlow.h"
#include "kit/RemovalFooter.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/ThemedLabel.h"
#include "largefiles/MailAttachmentScanner.h"
#include "largefiles/ui/LargeFilesView.h"
#include "largefiles/ui/MailAttachmentList.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

namespace qv {

namespace {

// The refused folder is looked up only after a denial; for any other status it stays empty, and
// openAccessSettings then has no folder to fall back on.
MailAttachmentsView::AccessProbe probeNow()
{
    MailAttachmentsView::AccessProbe probe;
    probe.status = FullDiskAccess::status();
    if (probe.status == FullDiskAccess::Status::denied)
        probe.refusedFolder = FullDiskAccess::firstRefusedProbe();
    return probe;
}

} // namespace

// Static, so the running job holds nothing of the screen and may outlive it. The awaiting
// coroutine resumes once the pool has the answer, without blocking the GUI thread.
QCoro::Task<MailAttachmentsView::AccessProbe> MailAttachmentsView::probeProfileAccess()
{
    QFuture<AccessProbe> job = QtConcurrent::run(ioPool(), [] { return probeNow(); });
    co_return co_await job;
}

MailAttachmentsView::MailAttachmentsView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : MailAttachmentsView(host, new MailAttachmentsModel, prefs, Services {}, parent)
{ }

MailAttachmentsView::MailAttachmentsView(
    ScreenHost& host, MailAttachmentsModel* model, Preferences& prefs, Services services, QWidget* parent)
    : kit::FinderFrame(host, prefs, model,
        { localized("邮件附件"), mailText("清理「邮件」下载过的附件缓存，不会影响邮件正文"), localized("移除所选附件"),
            QString(), 240 },
        parent)
    , m_model(model)
    , m_prefs(prefs)
    , m_services(std::move(services))
{
    // Both members must be callable before the first updateContent below, which calls runningMail
    // without a check; calling an empty std::function throws.
    if (!m_services.probeAccess)
        m_services.probeAccess = [] { return probeProfileAccess(); };
    if (!m_services.runningMail)
        m_services.runningMail = [] { return runningMailApplications(); };
    // The answer the window has when it builds the screen; every appearance asks again off the GUI thread.
    m_fdaDenied = host.fullDiskAccess() == FullDiskAccess::Status::denied;

    // Must come before the connections and the first refresh, which dereference the list, the
    // banners and the chips created here.
    buildContent();
    progressPanel()->setPhase(localized("正在扫描邮件附件…"));
    finishFrame();
    connect(deselectButton(), &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    connect(removeButton(), &QAbstractButton::clicked, this, &MailAttachmentsView::requestClean);

    connect(m_model, &MailAttachmentsModel::scanningChanged, this, [this] {
        scanButton()->setScanning(m_model->scanning());
        updateContent();
    });
    connect(m_model, &MailAttachmentsModel::hasScannedChanged, this, &MailAttachmentsView::updateContent);
    // A new file list can change everything shown: the page (empty or not), the chips' counts and
    // the footer. The visible list and the filter have no part in the page choice, so their
    // signals below refresh only the chips.
    connect(m_model, &MailAttachmentsModel::filesChanged, this, [this] {
        updateContent();
        updateChips();
        updateFooter();
    });
    connect(m_model, &MailAttachmentsModel::visibleChanged, this, &MailAttachmentsView::updateChips);
    connect(m_model, &MailAttachmentsModel::filterChanged, this, &MailAttachmentsView::updateChips);
    connect(m_list, &MailAttachmentListView::revealRequested, this, &MailAttachmentsView::reveal);
    // The signals report only later changes, so the starting state is pulled in once by hand; a
    // model handed in with results already shows them.
    updateContent();
    updateChips();
    updateFooter();
}

MailAttachmentsView::~MailAttachmentsView() = default;

QWidget* MailAttachmentsView::progressPage() const
{
    return progressPanel();
}

MeterBar* MailAttachmentsView::progressMeter() const
{
    return progressPanel()->meter();
}

void MailAttachmentsView::buildContent()
{
    QWidget* results = resultsPage();
    resultsLayout()->setContentsMargins(0, 8, 0, 0);
    // Banners stand 22 in from the sides with 8 below.
    m_accessBanner = new Banner(QStringLiteral("lock.shield.fill"),
        localized("未获得完全磁盘访问权限，邮件附件可能无法被完整扫描"), std::nullopt, Banner::Tone::warning,
        localized("去授权"), [this] { openAccessSettings(); });
    // The returned box, not the banner itself, is what updateContent shows and hides.
    m_accessBox = addBanner(m_accessBanner, QMargins(22, 0, 22, 8));
    // Its text names the applications found running each time the content is built.
    m_mailBanner = new Banner(QStringLiteral("envelope.badge"), QString(), std::nullopt, Banner::Tone::warning);
    m_mailBox = addBanner(m_mailBanner, QMargins(22, 0, 22, 8));
    resultsLayout()->addWidget(buildChipBar(results));
    m_rows = new MailAttachmentListModel(m_model, this);
    m_list = new MailAttachmentListView(m_rows, results);
    setList(m_list);

    QStackedWidget* pages = content();
    m_deniedHint = new EmptyHint(QStringLiteral("lock.shield"), localized("无法读取邮件附件"),
        localized("请在系统设置中为 Quillotaver 开启完全磁盘访问权限后重新扫描"), pages);
    // Both hints have to be pages of the stack, because updateContent picks one with
    // setCurrentWidget, which accepts only widgets already in it.
    pages->addWidget(m_deniedHint);
    m_emptyHint = new EmptyHint(QStringLiteral("envelope.open"), localized("没有邮件附件缓存"),
        mailText("可能还没有下载过附件，或者系统开启了邮件优化存储"), pages);
    pages->addWidget(m_emptyHint);
}

QWidget* MailAttachmentsView::buildChipBar(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(22, 0, 22, 8);
    row->setSpacing(10);
    // The empty optional comes first and stands for "no filter". updateChips relies on this order:
    // chip 0 is the total, and category i sits at chip i + 1.
    QList<std::optional<MailAttachment::Category>> chips { std::nullopt };
    for (MailAttachment::Category c : MailAttachment::allCategories())
        chips.append(c);
    for (const std::optional<MailAttachment::Category>& c : chips) {
        auto* chip = new MailCategoryChip(bar);
        // The category is captured by value, since the loop variable is gone by the time of a
        // click.
        connect(chip, &QAbstractButton::clicked, this, [this, c] { m_model->setFilter(c); });
        row->addWidget(chip, 0, Qt::AlignVCenter);
        m_chips.append(chip);
    }
    row->addStretch(1);
    m_selectAll = new StyledButton(localized("全选当前列表"), QString(), GhostButtonStyle { true }, bar);
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { m_model->selectAllVisible(); });
    row->addWidget(m_selectAll, 0, Qt::AlignVCenter);
    return bar;
}

// Chooses one page from three facts: scanning, scanned before, and files present. Progress shows
// only while a scan has found nothing yet, so a rescan over a filled list stays on the results.
// Before the first scan the results page shows too, which lets the access banner appear early. A
// finished scan with 0 files leads to a hint: the denied one if access was refused, otherwise the
// plain one.
void MailAttachmentsView::updateContent()
{
    QWidget* page = nullptr;
    if (m_model->scanning() && m_model->files().isEmpty()) {
        page = progressPanel();
    } else if (!m_model->hasScanned() || !m_model->files().isEmpty()) {
        page = resultsPage();
        m_accessBox->setVisible(m_fdaDenied);
        // Where the host has no settings page, the folder that refused us is the one place to send the user.
        m_accessBanner->actionButton()->setVisible(
            !FullDiskAccess::settingsURL().isEmpty() || m_refusedFolder.has_value());
        // Asked once per build of the content, never per row; a start or quit of the mail application is not
        // watched.
        const QStringList running = m_services.runningMail();
        // With nothing running the old text may stay in place, because the box is hidden just
        // below.
        if (!running.isEmpty())
            m_mailBanner->titleLabel()->setText(
                mailText("「邮件」正在运行，附件可能仍在使用；建议退出邮件后再清理。", running));
        m_mailBox->setVisible(!running.isEmpty());
    } else {
        page = m_fdaDenied ? m_deniedHint : m_emptyHint;
    }
    content()->setCurrentWidget(page);
}

void MailAttachmentsView::updateChips()
{
    const std::optional<MailAttachment::Category> filter = m_model->filter();
    // The first chip counts all files, whatever the filter, so switching category leaves its
    // numbers alone.
    m_chips[0]->setContent(localized("全部"), m_model->files().size(), m_model->totalSize());
    m_chips[0]->setActive(!filter);
    const QList<MailAttachment::Category>& all = MailAttachment::allCategories();
    for (int i = 0; i < all.size(); ++i) {
        MailCategoryChip* chip = m_chips[i + 1];
        chip->setContent(MailAttachment::title(all[i]), m_model->count(all[i]), m_model->size(all[i]));
        // An empty optional equals no category, so without a filter only chip 0 is active. With
        // the filter at all[2], only m_chips[3] is.
        chip->setActive(filter == all[i]);
    }
    m_selectAll->setEnabled(!m_model->visibleFiles().isEmpty());
}

QString MailAttachmentsView::statusText() const
{
    // A report takes precedence over the selection; the selected count and size return once the
    // model holds none.
    if (const auto& report = m_model->report())
        return reportStatus(*report);
    return fill(localized("已选 {0} 项 · {1}"),
        { formatCount(qint64(m_model->selected().size())), formatBytes(m_model->selectedSize()) });
}

// Looks the text up in the current profile first and falls back to the ordinary translation. Names
// are joined before filling: "A" and "B" become "A、B", and an empty list becomes an empty string.
QString MailAttachmentsView::mailText(const char* text, const QStringList& runningMail)
{
    const QString key = QString::fromUtf8(text);
    const platform::Profile& profile = platform::Profile::current();
    // The source text itself is the key. Changing a literal at a call without changing the
    // profile's entry silently loses the host's wording.
    for (const auto& [from, to] : profile.mailTexts)
        if (from == key)
            return fill(profile.hostWords(to), { runningMail.join(QStringLiteral("、")) });
    return fill(localized(text), { runningMail.join(QStringLiteral("、")) });
}

// Count and size are taken from the same list, so they agree: two files of 1000 and 2500 bytes
// give "2" and the formatted form of 3500.
QString MailAttachmentsView::confirmMessage(const QStringList& runningMail) const
{
    const QList<MailAttachment> chosen = m_model->selectedFiles();
    qint64 bytes = 0;
    for (const MailAttachment& a : chosen)
        bytes += a.size;
    QString message
        = fill(localized("将清理 {0} 个附件，约 {1}。"), { QString::number(chosen.size()), formatBytes(bytes) });
    if (!runningMail.isEmpty())
        message += QLatin1Char(' ') + mailText("「邮件」正在运行，清理后已打开的附件可能需要重新下载。", runningMail);
    return message;
}

void MailAttachmentsView::requestClean()
{
    // An empty selection or a removal already under way ends the request here, before any question
    // is put to the user.
    const int count = m_model->selectionCount();
    if (count == 0 || isCleaning())
        return;
    // Asked only when there is an alert to carry the sentence.
    RemovalFlow::Request r = removalRequest(count, localized("确认清理选中的邮件附件？"),
        confirmMessage(m_prefs.confirmBeforeClean() ? m_services.runningMail() : QStringList()), localized("清理"));
    // The work runs later, when the screen and its model may be gone; the guarded pointer then
    // makes it do nothing.
    QPointer<MailAttachmentsModel> model(m_model);
    r.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->clean();
    };
    removal()->request(std::move(r));
}

void MailAttachmentsView::rescan()
{
    // The returned task is dropped on purpose: a QCoro task starts at once and keeps running
    // without its handle.
    m_model->scan();
}

void MailAttachmentsView::openAccessSettings()
{
    // The settings page wins over the refused folder. With neither, nothing happens, and
    // updateContent hides the banner's button under the same condition.
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        platform::Reveal::open(url);
    else if (m_refusedFolder)
        platform::Reveal::openPath(*m_refusedFolder);
}

void MailAttachmentsView::reveal(const Path& file)
{
    platform::Reveal::showItems({ file });
}

QCoro::Task<> MailAttachmentsView::appear()
{
    // The screen can be destroyed while the probe runs, so no member may be touched after the
    // await until this pointer has been checked.
    QPointer<MailAttachmentsView> self(this);
    QCoro::Task<AccessProbe> probing = m_services.probeAccess();
    const AccessProbe probe = co_await probing;
    if (!self)
        co_return;
    // Both fields are stored before the refresh that reads them, and the signal follows, so its
    // listeners find the page already matching the probe.
    m_fdaDenied = probe.status == FullDiskAccess::Status::denied;
    m_refusedFolder = probe.refusedFolder;
    updateContent();
    emit accessProbed();
    // The first appearance scans whatever the probe found; later ones keep the results.
    if (!m_model->hasScanned()) {
        QCoro::Task<> scanning = m_model->scan();
        // Nothing of the screen is used after this await, so no second check of the pointer is
        // needed.
        co_await scanning;
    }
}

void MailAttachmentsView::showEvent(QShowEvent* e)
{
    // Not the frame's: the first scan waits for the access probe.
    QWidget::showEvent(e);
    // Runs at once up to its first suspension and continues from the event loop, so showing the
    // screen does not wait for the probe.
    appear();
}

} // namespace qv
