/*
 * Builds the privacy screen and keeps it in step with its model. Model signals drive a few update
 * functions: a new result rebuilds the trace sections and from there the content, the selection
 * and the footer, while a change of disk access touches just the notice and the empty hints.
 * Cleaning is handed to RemovalFlow as a request made of callbacks, and its signals lead back to
 * the footer. The first show event starts the initial load, a coroutine that checks after each
 * wait whether the screen still exists.
 */
#include "privacy/ui/PrivacyView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScanButton.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Pasteboard.h"
#include "platform/Reveal.h"
#include "privacy/PrivacyModel.h"
#include "privacy/ui/TraceSection.h"
#include "privacy/ui/WiFiCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// A 1-point line in one colour.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // The colour is resolved at each paint, so the line needs no update of its own when the
    // theme's answer changes.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::neutral(0.1).resolve(this)); }
};

// The footer's surface with its rule over the top edge.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRect(0, 0, width(), 1), Theme::neutral(0.1).resolve(this));
    }
};

} // namespace

// ---- PrivacyNotice

PrivacyNotice::PrivacyNotice(const QString& symbol, QWidget* parent)
    : QWidget(parent)
{
    // Kept as a member so that setButton can append to the row later. The text's stretch of 1
    // takes the spare width and pushes a button to the right end.
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(14, 10, 14, 10);
    m_row->setSpacing(10);
    auto* icon = new QLabel(this);
    icon->setPixmap(Symbol(symbol).pixmap(14, Theme::orange().resolve(this), devicePixelRatioF()));
    m_row->addWidget(icon, 0, Qt::AlignTop);
    m_text = new ThemedLabel(QString(), kit::systemFont(11), Theme::textSecondary(), this);
    m_text->setWordWrap(true);
    m_row->addWidget(m_text, 1);
}

void PrivacyNotice::setText(const QString& text)
{
    m_text->setText(text);
}

void PrivacyNotice::setButton(QWidget* button)
{
    // The layout makes the notice the button's parent. An earlier button is not removed, so a
    // second call adds another one.
    m_row->addWidget(button, 0, Qt::AlignVCenter);
}

void PrivacyNotice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 12);
    p.fillPath(shape, Theme::orange().opacity(0.1).resolve(this));
    kit::strokeInside(p, shape, 1, Theme::orange().opacity(0.25).resolve(this));
}

// ---- PrivacyView

PrivacyView::PrivacyView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : PrivacyView(host, new PrivacyModel, prefs, parent)
{ }

PrivacyView::PrivacyView(ScreenHost& host, PrivacyModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
    , m_prefs(prefs)
    , m_refusedProbe([] { return FullDiskAccess::firstRefusedProbe(); })
{
    // Takes ownership, so the model must come from new and must not be null. It is deleted along
    // with the screen.
    m_model->setParent(this);
    // Shared by the removal flow and the Wi-Fi card, so it has to exist before either is built.
    m_confirm = new PendingConfirm(this);
    m_removal = new RemovalFlow(m_host, m_prefs, this, m_confirm);
    // The footer's button text and enabled state depend on isCleaning(), which asks m_removal.
    connect(m_removal, &RemovalFlow::cleaningChanged, this, &PrivacyView::updateFooter);
    connect(m_removal, &RemovalFlow::finished, this, &PrivacyView::cleanFinished);
    // Just the status denied counts; any other status is treated as not denied and shows no
    // notice.
    m_fdaDenied = m_host.fullDiskAccess() == FullDiskAccess::Status::denied;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Rule(this));

    m_content = new QStackedWidget(this);
    m_progress = new QWidget(m_content);
    auto* progressColumn = new QVBoxLayout(m_progress);
    progressColumn->setSpacing(12);
    progressColumn->addStretch(1);
    progressColumn->addWidget(
        new kit::Spinner(
            { .side = 18, .line = 2.2, .step = 12, .interval = 40, .arc = 100, .startAngle = 90 }, m_progress),
        0, Qt::AlignHCenter);
    progressColumn->addWidget(
        new ThemedLabel(localized("正在检查隐私痕迹…"), kit::systemFont(12), Theme::textSecondary(), m_progress), 0,
        Qt::AlignHCenter);
    progressColumn->addStretch(1);

    m_scroll = new QScrollArea(m_content);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Has no parent yet; the scroll area takes ownership in setWidget below.
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(page);
    stack->setContentsMargins(22, 22, 22, 22);
    stack->setSpacing(14);

    m_browserNotice = new PrivacyNotice(QStringLiteral("exclamationmark.triangle.fill"), page);
    stack->addWidget(m_browserNotice);
    m_accessNotice = new PrivacyNotice(QStringLiteral("lock.shield.fill"), page);
    m_accessNotice->setText(localized("未获得完全磁盘访问权限，Safari 历史与最近项目可能无法被扫描出来"));
    m_accessButton = new StyledButton(localized("去授权"), QString(), GhostButtonStyle { true }, m_accessNotice);
    connect(m_accessButton, &QAbstractButton::clicked, this, &PrivacyView::openAccessSettings);
    m_accessNotice->setButton(m_accessButton);
    stack->addWidget(m_accessNotice);
    stack->addWidget(buildClipboardCard());
    m_wifi = new WiFiCard(*m_model, m_prefs, *m_confirm, page);
    stack->addWidget(m_wifi);
    // Holds nothing but the sections, so a group's index in rebuildSections is also its place in
    // this layout.
    m_sectionsBox = new QWidget(page);
    auto* sections = new QVBoxLayout(m_sectionsBox);
    sections->setContentsMargins(0, 0, 0, 0);
    sections->setSpacing(14);
    stack->addWidget(m_sectionsBox);

    m_emptyBox = new QWidget(page);
    // The two hints share this box, and updateAccess shows just one of them at a time.
    m_emptyBox->setFixedHeight(200);
    auto* emptyColumn = new QVBoxLayout(m_emptyBox);
    emptyColumn->setContentsMargins(0, 0, 0, 0);
    m_emptyDenied = new EmptyHint(QStringLiteral("lock.shield"), localized("无法读取浏览器与最近项目数据"),
        localized("请在系统设置中为 Quillotaver 开启完全磁盘访问权限后重新扫描"), m_emptyBox);
    m_emptyClean = new EmptyHint(QStringLiteral("hand.raised.slash"), localized("没有发现隐私痕迹"),
        localized("浏览记录与最近项目都是空的"), m_emptyBox);
    emptyColumn->addWidget(m_emptyDenied);
    emptyColumn->addWidget(m_emptyClean);
    stack->addWidget(m_emptyBox);
    stack->addStretch(1);
    m_scroll->setWidget(page);
    // The window's own fill shows through (setWidget turns the page's fill on).
    page->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);

    m_content->addWidget(m_progress);
    m_content->addWidget(m_scroll);
    column->addWidget(m_content, 1);
    column->addWidget(buildFooter());

    // Fires at the start and the end of a scan; the page shown depends on it too, as the progress
    // page is for a running scan with no items yet.
    connect(m_model, &PrivacyModel::scanningChanged, this, [this] {
        m_scanButton->setScanning(m_model->scanning());
        updateContent();
    });
    connect(m_model, &PrivacyModel::hasScannedChanged, this, &PrivacyView::updateContent);
    // Sets off the whole chain: rebuildSections ends in updateContent and updateSelection, and the
    // latter in updateFooter.
    connect(m_model, &PrivacyModel::resultChanged, this, &PrivacyView::rebuildSections);
    connect(m_model, &PrivacyModel::selectionChanged, this, &PrivacyView::updateSelection);
    connect(m_model, &PrivacyModel::reportChanged, this, &PrivacyView::updateFooter);
    connect(m_model, &PrivacyModel::clipboardSummaryChanged, this, [this] {
        m_clipboardLine->setText(m_model->clipboardSummary());
        updateClipboardButton();
    });
    // The host probes again when the application becomes active; nothing else follows from it, no scan.
    connect(&m_host, &ScreenHost::fullDiskAccessChanged, this, [this] {
        m_fdaDenied = m_host.fullDiskAccess() == FullDiskAccess::Status::denied;
        updateAccess();
    });

    // A model passed in may already hold a result, and the signals report later changes only.
    // These calls write to the footer, the notices and the empty box, so they must stay after all
    // widgets are built.
    rebuildSections();
    updateAccess();
}

PrivacyView::~PrivacyView() = default;

QWidget* PrivacyView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = kit::screenHeaderRow(
        header, localized("隐私清理"), localized("清除浏览历史、网页缓存、最近使用记录与剪贴板内容"));
    QPointer<PrivacyView> self(this);
    m_scanButton = new ScanButton(
        false, localized("重新扫描"), false,
        [self] {
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle.
            if (self)
                self->m_model->scan();
        },
        [self] {
            if (self)
                self->m_model->stopScan();
        },
        header);
    row->addWidget(m_scanButton);
    return header;
}

QWidget* PrivacyView::buildClipboardCard()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(13);
    row->addWidget(new IconBadge(QStringLiteral("doc.on.clipboard"), Theme::warningGradient(), 36, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    titles->addWidget(
        new ThemedLabel(localized("剪贴板"), kit::systemFont(13, QFont::Medium), Theme::textPrimary(), content));
    m_clipboardLine
        = new ThemedLabel(m_model->clipboardSummary(), kit::systemFont(10.5), Theme::textTertiary(), content);
    titles->addWidget(m_clipboardLine);
    row->addLayout(titles);
    row->addStretch(1);
    m_clearClipboard = new StyledButton(localized("清空剪贴板"), QString(), GhostButtonStyle { true }, content);
    connect(m_clearClipboard, &QAbstractButton::clicked, this, &PrivacyView::clearClipboard);
    row->addWidget(m_clearClipboard);
    m_clipboardCard = CardBackground::wrap(content, 14, 14, false);
    // The count is read each time the card is drawn; the screen does not watch the clipboard.
    m_clipboardCard->installEventFilter(this);
    updateClipboardButton();
    return m_clipboardCard;
}

QWidget* PrivacyView::buildFooter()
{
    auto* footer = new FooterBar(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(26, 12, 26, 12);
    row->setSpacing(12);
    m_summary = new kit::StatusText(kit::systemFont(11.5), Theme::textTertiary(), footer);
    row->addWidget(m_summary);
    row->addStretch(1);
    m_cleanButton = new StyledButton(localized("清理所选痕迹"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), true }, footer);
    connect(m_cleanButton, &QAbstractButton::clicked, this, &PrivacyView::requestClean);
    row->addWidget(m_cleanButton);
    return footer;
}

EmptyHint* PrivacyView::emptyHint() const
{
    // isHidden() asks whether the box itself was hidden. isVisible() would also be false while the
    // whole screen is not shown.
    if (m_emptyBox->isHidden())
        return nullptr;
    return m_fdaDenied ? m_emptyDenied : m_emptyClean;
}

void PrivacyView::setRefusedFolderProbe(std::function<std::optional<Path>()> probe)
{
    // An empty function is allowed, as updateAccess tests for it. With access denied the new probe
    // runs right here.
    m_refusedProbe = std::move(probe);
    updateAccess();
}

QString PrivacyView::reportSummary(const CleanReport& report)
{
    // The failure count is printed even when it is zero.
    return fill(
        localized("{0}，失败 {1} 项"), { RemovalFlow::freedText(report), QString::number(report.failures.size()) });
}

QString PrivacyView::selectionSummary(int count, qint64 bytes)
{
    return fill(localized("已选 {0} 项 · {1}"), { formatCount(count), formatBytes(bytes) });
}

QString PrivacyView::runningWarning(const QStringList& browsers)
{
    return fill(localized("{0} 正在运行，已默认取消勾选它的记录；退出浏览器后再清理，避免记录被重新写回"),
        { browsers.join(localized("、")) });
}

void PrivacyView::updateContent()
{
    // The progress page appears just when there is nothing to show meanwhile. A rescan with items
    // keeps the list in view, while one after an empty result shows the progress again.
    const bool firstScan = m_model->scanning() && m_model->result().items.isEmpty();
    m_content->setCurrentWidget(firstScan ? m_progress : static_cast<QWidget*>(m_scroll));
    const QStringList& running = m_model->result().runningBrowsers;
    m_browserNotice->setVisible(!running.isEmpty());
    m_browserNotice->setText(runningWarning(running));
    // Without hasScanned() a screen that has not looked yet would claim that there are no traces.
    m_emptyBox->setVisible(m_model->hasScanned() && m_model->result().items.isEmpty());
}

// Keeps the widget of each category that is still listed, deletes the others and creates what is
// missing. With sections A, B, C and groups C, A, D, section B is deleted, C moves to place 0, A
// to place 1 and a new D goes to place 2.
void PrivacyView::rebuildSections()
{
    const QList<PrivacyModel::Group> groups = m_model->groups();
    // The cast relies on the constructor having given this box a QVBoxLayout.
    auto* layout = static_cast<QVBoxLayout*>(m_sectionsBox->layout());
    QList<TraceSection*> kept;
    for (TraceSection* s : std::as_const(m_sections)) {
        const bool listed = std::any_of(
            groups.cbegin(), groups.cend(), [s](const PrivacyModel::Group& g) { return g.category == s->category(); });
        if (listed)
            kept.append(s);
        else
            delete s;
    }
    // From the first delete up to here the list can hold dangling pointers, so nothing in between
    // may call updateSelection.
    m_sections.clear();
    for (int i = 0; i < groups.size(); ++i) {
        TraceSection* section = nullptr;
        // Expects one group per category: a second group of the same category would get the same
        // kept section and overwrite its items.
        for (TraceSection* s : std::as_const(kept)) {
            if (s->category() == groups[i].category)
                section = s;
        }
        if (!section)
            section = new TraceSection(*m_model, groups[i].category, m_sectionsBox);
        // Qt first takes a widget that is already in the layout out of its old place, so this
        // moves kept sections. Places 0 to i - 1 are final by now, which keeps i within range.
        layout->insertWidget(i, section);
        section->setItems(groups[i].items);
        m_sections.append(section);
    }
    // A hidden box takes no space, so the page does not add its spacing of 14 for an empty one.
    m_sectionsBox->setVisible(!m_sections.isEmpty());
    updateContent();
    updateSelection();
}

void PrivacyView::updateSelection()
{
    for (TraceSection* s : std::as_const(m_sections))
        s->refresh();
    updateFooter();
}

void PrivacyView::updateFooter()
{
    // A report takes precedence over the selection line for as long as the model holds one.
    if (const auto& report = m_model->report()) {
        m_summary->setText(reportSummary(*report));
        m_summary->setFont(kit::systemFont(11));
        // A single failure is enough to turn the line orange.
        m_summary->setColor(report->failures.isEmpty() ? Theme::green() : Theme::orange());
    } else {
        m_summary->setText(selectionSummary(int(m_model->selected().size()), m_model->selectedSize()));
        m_summary->setFont(kit::systemFont(11.5));
        m_summary->setColor(Theme::textTertiary());
    }
    m_cleanButton->setText(localized(isCleaning() ? "正在清理…" : "清理所选痕迹"));
    // Disabled while cleaning too, so the button cannot start a second request during the first.
    m_cleanButton->setEnabled(!m_model->selected().empty() && !isCleaning());
}

void PrivacyView::updateAccess()
{
    m_accessNotice->setVisible(m_fdaDenied);
    // The probe runs just when access is denied; otherwise a folder remembered from before is
    // dropped. openAccessSettings uses the stored folder and does not probe again.
    m_refusedFolder = m_fdaDenied && m_refusedProbe ? m_refusedProbe() : std::nullopt;
    // Where the host has a settings page the button opens it; otherwise the folder that refused us, if any.
    m_accessButton->setVisible(!FullDiskAccess::settingsURL().isEmpty() || m_refusedFolder.has_value());
    m_emptyDenied->setVisible(m_fdaDenied);
    m_emptyClean->setVisible(!m_fdaDenied);
}

void PrivacyView::updateClipboardButton()
{
    m_clearClipboard->setEnabled(PrivacyScanner::clipboardByteCount() > 0);
}

bool PrivacyView::eventFilter(QObject* watched, QEvent* e)
{
    // Setting the enabled state from a paint event does not loop: Qt ignores an unchanged state,
    // so a real change costs one more paint and then it settles. The event must still be passed
    // on, as returning true would stop the card from painting.
    if (watched == m_clipboardCard && e->type() == QEvent::Paint)
        updateClipboardButton();
    return QWidget::eventFilter(watched, e);
}

void PrivacyView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Stands before the early return because the clipboard may have changed while the screen was
    // hidden.
    updateClipboardButton();
    // Once per screen life: coming back to a screen the window kept alive loads nothing again.
    if (m_loaded)
        return;
    // Set before the load starts, so that another show event during the load cannot begin a second
    // one.
    m_loaded = true;
    firstLoad();
}

QCoro::Task<> PrivacyView::firstLoad()
{
    // Lives in the coroutine frame, unlike the members. The screen may be deleted during either
    // wait, so each one is followed by a check before any member is touched.
    QPointer<PrivacyView> self(this);
    // Read again, since access may have changed between construction and the first showing.
    m_fdaDenied = m_host.fullDiskAccess() == FullDiskAccess::Status::denied;
    updateAccess();
    // A model that was passed in with a finished scan is not scanned again; the Wi-Fi list is
    // loaded either way.
    if (!m_model->hasScanned()) {
        QCoro::Task<> scanning = m_model->scan();
        co_await scanning;
        if (!self)
            co_return;
    }
    QCoro::Task<> loading = m_model->loadWiFi();
    co_await loading;
    if (!self)
        co_return;
    // Sent just when the screen has outlived both waits, and also when the scan was skipped.
    emit firstLoadFinished();
}

void PrivacyView::paintEvent(QPaintEvent*)
{
    // As a child the screen stays transparent and lets the window's fill show; on its own it has
    // to paint that background itself.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

bool PrivacyView::isCleaning() const
{
    return m_removal->cleaning();
}

void PrivacyView::requestClean()
{
    // Taken once so that the count and the message describe the same items.
    const QList<PrivacyItem> items = m_model->selectedItems();
    // The callbacks below are stored in the request and may run after the screen and its model are
    // gone, so each tests this pointer.
    QPointer<PrivacyModel> model(m_model);
    RemovalFlow::Request request;
    request.count = int(items.size());
    request.title = localized("确认清理选中的隐私痕迹？");
    request.message = PrivacyModel::confirmationMessage(items);
    request.confirmTitle = localized("清理");
    // The captured pointer lives in the closure and not in the coroutine frame, so do not read it
    // after the co_await unless the closure is sure to be alive still.
    request.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->clean();
    };
    // Without a model there is no report, which the empty optional says.
    request.report = [model]() -> std::optional<CleanReport> { return model ? model->report() : std::nullopt; };
    request.toastText = [model](const CleanReport& report) {
        return HistoryStore::withNotice(RemovalFlow::freedText(report), model ? model->historyNotice() : QString());
    };
    m_removal->request(std::move(request));
}

void PrivacyView::clearClipboard()
{
    // Clearing has to come first, as the refreshed summary and the button's byte count are read
    // afterwards.
    platform::Pasteboard::general().clearContents();
    m_model->refreshClipboardSummary();
    // Called directly so that the button does not depend on the summary signal being sent.
    updateClipboardButton();
    m_host.showToast(localized("剪贴板已清空"));
}

void PrivacyView::openAccessSettings()
{
    // The settings page goes first, then the folder stored by updateAccess. With neither, nothing
    // happens, and updateAccess hides the button in that case.
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        platform::Reveal::open(url);
    else if (m_refusedFolder)
        platform::Reveal::openPath(*m_refusedFolder);
}

} // namespace qv
