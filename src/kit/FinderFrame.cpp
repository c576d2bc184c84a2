/*
 * Lays out the shell shared by the finder screens and wires it to a scan model and a removal flow.
 * The constructor builds header, page stacks and progress panel; the derived screen then adds its
 * controls, bars and pages through the protected helpers and calls finishFrame() last. From then
 * on signals drive it: progress goes to the meter, while changes of selection, report or cleaning
 * state run updateFooter(), which asks the virtual statusText() and statusColor(). The first show
 * event calls the screen's rescan() if the model has not scanned yet.
 */
#include "kit/FinderFrame.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/RemovalFooter.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/StatusText.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv::kit {

FinderFrame::FinderFrame(
    ScreenHost& host, Preferences& prefs, ScanModelBase* model, const Texts& texts, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_removeTitle(texts.removeTitle)
    , m_removal(new RemovalFlow(host, prefs, this))
{
    // The parent link gives the frame ownership: Qt deletes the model together with the frame's
    // other children.
    m_model->setParent(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_header = new QWidget(this);
    m_headerColumn = new QVBoxLayout(m_header);
    m_headerColumn->setContentsMargins(26, 22, 26, 16);
    m_headerColumn->setSpacing(12);
    m_titleRow = new QHBoxLayout;
    m_titleRow->setSpacing(16);
    m_titleRow->addLayout(screenTitles(m_header, texts.title, texts.subtitle));
    m_titleRow->addStretch(1);
    // rescan() is pure virtual here, so it is only wrapped in a lambda; called straight from this
    // constructor it could not reach the screen's override.
    m_scanButton = new ScanButton(
        m_model->scanning(), localized("重新扫描"), false, [this] { rescan(); }, [this] { stopScan(); }, m_header);
    m_titleRow->addWidget(m_scanButton, 0, Qt::AlignVCenter);
    m_headerColumn->addLayout(m_titleRow);
    root->addWidget(m_header);
    root->addWidget(new Divider(this));

    m_modes = new QStackedWidget(this);
    m_body = new QWidget(m_modes);
    m_bodyColumn = new QVBoxLayout(m_body);
    m_bodyColumn->setContentsMargins(0, 0, 0, 0);
    m_bodyColumn->setSpacing(0);
    m_content = new QStackedWidget(m_body);
    m_progress = new ProgressPanel(texts.progressNote, m_content, texts.meterWidth);
    m_progress->setValue(m_model->progress());
    // As the first page of the stack the panel is also the current one until a screen switches to
    // another page.
    m_content->addWidget(m_progress);
    m_bodyColumn->addWidget(m_content, 1);
    m_modes->addWidget(m_body);
    root->addWidget(m_modes, 1);

    connect(m_model, &ScanModelBase::progressChanged, this, [this] { m_progress->setValue(m_model->progress()); });
    connect(m_removal, &RemovalFlow::finished, this, &FinderFrame::removalFinished);
}

// The footer connections are made here and not in the constructor because updateFooter()
// dereferences the status line and both buttons, which are null until this point.
void FinderFrame::finishFrame()
{
    const RemovalFooter footer = removalFooter(m_removeTitle, Theme::textTertiary(), m_body);
    m_footer = footer.bar;
    m_status = footer.status;
    m_deselect = footer.deselect;
    m_remove = footer.remove;
    m_bodyColumn->addWidget(m_footer);
    connect(m_model, &ScanModelBase::selectionChanged, this, &FinderFrame::updateFooter);
    connect(m_model, &ScanModelBase::reportChanged, this, &FinderFrame::updateFooter);
    connect(m_removal, &RemovalFlow::cleaningChanged, this, &FinderFrame::updateFooter);
}

FinderFrame::~FinderFrame() = default;

bool FinderFrame::isCleaning() const
{
    return m_removal->cleaning();
}

PendingConfirm* FinderFrame::pendingConfirm() const
{
    return m_removal->pendingConfirm();
}

void FinderFrame::stopScan()
{
    m_model->stopScan();
}

DynamicColor FinderFrame::statusColor() const
{
    const auto& report = m_model->report();
    // With no report, or one that has not arrived yet, the line stays neutral; a single failure is
    // enough to turn it from the success to the warning colour.
    if (!report)
        return Theme::textTertiary();
    return report->failures.isEmpty() ? Theme::success() : Theme::warning();
}

QString FinderFrame::reportStatus(const CleanReport& report)
{
    return fill(
        localized("{0}，失败 {1} 项"), { RemovalFlow::freedText(report), QString::number(report.failures.size()) });
}

void FinderFrame::addHeaderControl(QWidget* control)
{
    // Inserting at the scan button's current index puts each new control after the ones added
    // earlier and still before the button.
    m_titleRow->insertWidget(m_titleRow->indexOf(m_scanButton), control, 0, Qt::AlignVCenter);
    // Made after the scan button, it is moved to just before it. setTabOrder ignores a first widget that takes no
    // focus (here a title label), so that one takes tab focus for the call.
    QWidget* before = m_scanButton->previousInFocusChain();
    // The control already precedes the scan button in the focus chain, so no reordering is needed.
    if (before == control)
        return;
    const Qt::FocusPolicy policy = before->focusPolicy();
    before->setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(before, control);
    before->setFocusPolicy(policy);
}

void FinderFrame::addHeaderRow(QLayout* row)
{
    m_headerColumn->addLayout(row);
}

void FinderFrame::addBar(QWidget* bar)
{
    // The index of the content stack is looked up at each call, so bars stack downwards in the
    // order they were added, with the pages below them.
    m_bodyColumn->insertWidget(m_bodyColumn->indexOf(m_content), bar);
}

QWidget* FinderFrame::resultsPage()
{
    // A screen that never asks for a results page gets no empty one in the stack.
    if (!m_results) {
        m_results = new QWidget(m_content);
        auto* col = new QVBoxLayout(m_results);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(0);
        m_content->addWidget(m_results);
    }
    return m_results;
}

QVBoxLayout* FinderFrame::resultsLayout()
{
    // The cast holds because resultsPage() gives the page a QVBoxLayout when it creates it.
    return static_cast<QVBoxLayout*>(resultsPage()->layout());
}

QWidget* FinderFrame::addBanner(Banner* banner, QMargins margins)
{
    // The margins belong to the box, not to the page, so hiding the returned box removes the
    // banner and the space around it together.
    auto* box = new QWidget(resultsPage());
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    banner->setParent(box);
    l->addWidget(banner);
    resultsLayout()->addWidget(box);
    return box;
}

void FinderFrame::setList(QWidget* list)
{
    resultsLayout()->addWidget(list, 1);
}

RemovalFlow::Request FinderFrame::removalRequest(int count, QString title, QString message, QString confirmTitle) const
{
    RemovalFlow::Request r;
    r.count = count;
    r.title = std::move(title);
    r.message = std::move(message);
    r.confirmTitle = std::move(confirmTitle);
    // The callbacks hold a guarded pointer and may be called after the model is gone: the report
    // is then nullopt and the notice an empty string.
    QPointer<ScanModelBase> model(m_model);
    r.report = [model]() -> std::optional<CleanReport> { return model ? model->report() : std::nullopt; };
    r.toastText = [model](const CleanReport& report) {
        return HistoryStore::withNotice(RemovalFlow::freedText(report), model ? model->historyNotice() : QString());
    };
    return r;
}

// With 3 items selected and a cleaning under way, the deselect button stays visible while the
// removal button shows the progress title and is disabled. With nothing selected, the first is
// hidden and the second disabled.
void FinderFrame::updateFooter()
{
    m_status->setText(statusText());
    m_status->setFont(systemFont(m_model->report() ? 11 : 11.5));
    m_status->setColor(statusColor());
    const bool any = m_model->selectionCount() > 0;
    m_deselect->setVisible(any);
    const bool cleaning = m_removal->cleaning();
    m_remove->setText(cleaning ? localized("正在移除…") : m_removeTitle);
    m_remove->setEnabled(any && !cleaning);
    // The two titles can differ in width, so the layout is told to ask for the button's size
    // again.
    m_remove->updateGeometry();
}

void FinderFrame::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The first appearance scans; later ones keep the results (a running scan ignores the request).
    if (!m_model->hasScanned())
        rescan();
}

void FinderFrame::paintEvent(QPaintEvent*)
{
    // Only a frame that is itself a top-level window fills its background; embedded in another
    // widget it leaves that widget's background showing.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv::kit
