/*
 * Builds the activity screen: a header with summary, export and clear, an optional notice, filter
 * chips, and below them either the card list or a hint that there is nothing to show. Records stay
 * in the history store, and the widgets follow its signals and those of the models. User actions
 * go the other way, through the activity model, which puts records back, clears them and reports
 * by toast. The constructor creates all widgets before the first refresh, because the refresh
 * methods use them unchecked.
 */
#include "cleanup/ui/ActivityView.h"

#include "cleanup/ActivityExport.h"
#include "cleanup/ActivityListModel.h"
#include "cleanup/ui/ActivityListView.h"
#include "core/Format.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/FlowLayout.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/ScreenHost.h"
#include "kit/ThemedLabel.h"

#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStandardPaths>

namespace qv {

namespace {

using kit::FontDesign;
using kit::systemFont;

// One filter chip: a capsule, brand-filled when selected.
class FilterChip : public QAbstractButton {
public:
    FilterChip(const QString& title, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(11, QFont::Medium));
        kit::trackKeyboardFocus();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        // 11 on each side of the text and 5 above and below: a text of 40 x 14 gives a chip of 62
        // x 24.
        return QSize(fm.horizontalAdvance(text()) + 22, fm.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset keeps the antialiased edge inside the widget; a radius of half the
        // remaining height makes the ends full half circles.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        const std::optional<Appearance> look = Theme::appearanceOf(this);
        if (isChecked())
            p.fillPath(capsule, Theme::brandGradient().diagonal(r, look));
        else
            p.fillPath(capsule, Theme::neutral(0.06).resolve(this));
        p.setPen(isChecked() ? Theme::textOn(Theme::brandGradient(), look) : Theme::textSecondary().resolve(this));
        p.drawText(rect(), Qt::AlignCenter, text());
        kit::paintFocusRing(p, this, capsule);
    }
};

// A separator line one pixel high that takes its width from the layout. It has nothing to do with
// the cleanup rules.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::neutral(0.1).resolve(this));
    }
};

} // namespace

ActivityView::ActivityView(ScreenHost& host, HistoryStore& history, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(new ActivityModel(history, this))
    , m_confirm(new PendingConfirm(this))
{
    m_chooseSave = [](QWidget* parent) -> std::optional<Path> {
        // Exports are documents: the chooser starts in the Documents folder (the home folder without one).
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists())
            folder = QDir::homePath();
        const QString chosen = QFileDialog::getSaveFileName(parent, localized("导出活动记录"),
            QDir(folder).filePath(QStringLiteral("Quillotaver-Activity.csv")), QStringLiteral("CSV (*.csv)"));
        if (chosen.isEmpty())
            return std::nullopt;
        return Path(chosen.toStdString());
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    m_noticeSlot = new QVBoxLayout;
    m_noticeSlot->setContentsMargins(26, 0, 26, 0);
    layout->addLayout(m_noticeSlot);
    layout->addWidget(filterStrip());
    layout->addSpacing(12);
    layout->addWidget(new Rule(this));

    m_content = new QStackedWidget(this);
    // The order of adding matters: showListOrHint() picks pages by number, 0 for the hint and 1
    // for the list.
    m_empty = new EmptyHint("clock", localized("还没有记录"), localized("完成清理或维护后会在这里留下痕迹"), m_content);
    m_content->addWidget(m_empty);
    m_listModel = new ActivityListModel(*m_model, this);
    m_list = new ActivityListView(m_listModel, m_content);
    m_content->addWidget(m_list);
    layout->addWidget(m_content, 1);

    // A change in the store refreshes only the header from here; the list page follows the reset
    // of its own model.
    connect(&history, &HistoryStore::recordsChanged, this, &ActivityView::refreshHeader);
    connect(&history, &HistoryStore::setAsideNoticeChanged, this, &ActivityView::refreshNotice);
    connect(m_listModel, &QAbstractItemModel::modelReset, this, &ActivityView::showListOrHint);
    connect(m_list, &ActivityListView::putBackRequested, this, [this](const QUuid& id) {
        // The list sends only an id, so the record is looked up afresh; an id no longer in the
        // store does nothing. The loop ends right after the call, as a put-back may change the
        // list being walked.
        for (const ActivityRecord& r : m_model->history().records()) {
            if (r.id == id) {
                putBack(r);
                return;
            }
        }
    });
    connect(m_model, &ActivityModel::toast, this, [this](const QString& text) { m_host.showToast(text); });
    // The files behind the records can change while another application is in front, so the counts
    // are taken again on return.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_model->refreshRestoreCounts();
    });
    // Signals report only later changes; these three calls show the state the store already has.
    refreshHeader();
    refreshNotice();
    showListOrHint();
}

void ActivityView::refreshNotice()
{
    const QString text = m_model->history().setAsideNotice();
    // True when both sides agree, with no text and no banner or with a text and a banner; then
    // there is nothing to add or remove.
    if (text.isEmpty() == !m_notice)
        return;
    if (text.isEmpty()) {
        // Deleted later, not at once: dismissing runs from the banner's own callback, and the
        // store's signal can lead here while that callback is still running.
        m_notice->deleteLater();
        m_notice = nullptr;
        m_noticeSlot->setContentsMargins(26, 0, 26, 0);
        return;
    }
    HistoryStore* history = &m_model->history();
    m_notice = new Banner(
        QStringLiteral("exclamationmark.triangle.fill"), text, std::nullopt, Banner::Tone::warning, std::nullopt, {},
        [history] { history->dismissSetAsideNotice(); }, this);
    // The space below belongs to the banner. With a bottom margin of 0 the empty slot takes no
    // height between header and chips.
    m_noticeSlot->setContentsMargins(26, 0, 26, 12);
    m_noticeSlot->addWidget(m_notice);
}

// Also sets m_summary, m_export and m_clear, which refreshHeader() needs, so it has to run before
// the first refresh.
QWidget* ActivityView::header()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(26, 22, 26, 14);
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(localized("活动记录"), systemFont(26, QFont::Bold), Theme::textPrimary(), box));
    m_summary = new ThemedLabel({}, systemFont(11.5), Theme::textTertiary(), box);
    texts->addWidget(m_summary);
    row->addLayout(texts);
    row->addStretch(1);
    m_export = new StyledButton(localized("导出记录"), {}, GhostButtonStyle { true }, box);
    m_clear = new StyledButton(localized("清除记录"), {}, GhostButtonStyle { true }, box);
    connect(m_export, &QAbstractButton::clicked, this, &ActivityView::exportCSV);
    connect(m_clear, &QAbstractButton::clicked, this, &ActivityView::requestClear);
    row->addWidget(m_export, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    return box;
}

QWidget* ActivityView::filterStrip()
{
    // The chips wrap onto a second line where the window is too narrow for one: every chip stays in reach.
    auto* strip = new QWidget(this);
    auto* flow = new FlowLayout(8, strip);
    flow->setContentsMargins(26, 0, 26, 0);
    for (const ActivityModel::Chip& chip : ActivityModel::chips()) {
        auto* button = new FilterChip(chip.title, strip);
        // Set by hand because filterChanged has not been emitted yet for the filter the model
        // starts with.
        button->setChecked(chip.filter == m_model->filter());
        // Copied so that each chip's handler keeps its own filter and does not depend on the
        // loop's reference.
        const std::optional<ActivityRecord::Kind> value = chip.filter;
        connect(button, &QAbstractButton::clicked, this, [this, value] { m_model->setFilter(value); });
        flow->addWidget(button);
        m_chips.append(button);
    }
    connect(m_model, &ActivityModel::filterChanged, this, [this] {
        const QList<ActivityModel::Chip>& chips = ActivityModel::chips();
        // Chips and buttons are matched by position, which holds because the buttons were added in
        // the order of chips().
        for (int i = 0; i < m_chips.size(); ++i)
            m_chips[i]->setChecked(chips[i].filter == m_model->filter());
    });
    return strip;
}

void ActivityView::refreshHeader()
{
    m_summary->setText(m_model->summary());
    // Judged by the whole store and not by the chosen filter, since export writes all records and
    // clear removes them all.
    const bool any = !m_model->history().records().isEmpty();
    m_export->setEnabled(any);
    m_clear->setEnabled(any);
}

void ActivityView::showListOrHint()
{
    m_content->setCurrentIndex(m_listModel->rowCount() == 0 ? 0 : 1);
}

bool ActivityView::showsEmptyHint() const
{
    return m_content->currentWidget() == m_empty;
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window
    // returns. Only a show from inside the application, such as switching to this screen, takes
    // the counts again here.
    if (!event->spontaneous())
        m_model->refreshRestoreCounts();
}

void ActivityView::putBack(const ActivityRecord& record)
{
    // The record may be replaced in the store while it changes: work on a copy.
    const ActivityRecord copy = record;
    m_model->putBack(copy);
}

// Only asks. Nothing is removed until the confirmation runs the callback, because a cleared record
// takes its put-back with it.
void ActivityView::requestClear()
{
    m_confirm->assign(CleanConfirmRequest(localized("清除全部活动记录？"),
        localized("清除后将无法再从活动记录把文件放回原处，此操作不可撤销。"), localized("清除"),
        [this] { clearAll(); }));
}

void ActivityView::clearAll()
{
    m_model->clearAll();
}

void ActivityView::exportCSV()
{
    // A cancelled chooser gives no path, and the export ends without a file or a toast.
    const std::optional<Path> target = m_chooseSave(this);
    if (!target)
        return;
    // Read after the chooser has closed: its event loop lets the store change while it is open,
    // and a reference taken earlier could be out of date.
    const QList<ActivityRecord>& records = m_model->history().records();
    // The same count the cards show, so the file never offers what the screen calls "已不可还原".
    const ActivityExport::Result result = ActivityExport::write(
        records, *target, [this](const ActivityRecord& r) { return m_model->restorableNumber(r); });
    m_host.showToast(ActivityExport::toastText(result, records.size()));
}

} // namespace qv
