/*
 * Shows the state of a junk scan, lets the user tick findings and removes the ticked ones. The
 * CleanupModel holds the results, the selection and the report; its signals lead to the update
 * methods, which read the model again and write into widgets built once in the constructor. User
 * actions go the other way, as calls on the model. A removal passes from requestClean through an
 * optional confirmation to startClean and runClean, and m_cleaning keeps a second one out while
 * the model works. The measuring and the removal are coroutines, so the view may be gone when they
 * resume and they check a guarded pointer first. RollingText, the animated figure used in the
 * header and footer, does its own layout and painting.
 */
#include "cleanup/ui/CleanupView.h"

#include "cleanup/ui/RuleListView.h"
#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScanButton.h"
#include "kit/ScanOrb.h"
#include "kit/ScreenHost.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

// A footer figure or outcome line: plain text in its state's colour, drawn as text colour.
static kit::StatusText* toneLabel(const QFont& font, DynamicColor color, QWidget* parent)
{
    auto* label = new kit::StatusText(font, std::move(color), parent);
    label->setTextTone(true);
    return label;
}

// ---- RollingText

RollingText::RollingText(const QFont& font, DynamicColor color, int durationMs, Fill fill, QWidget* parent)
    : QWidget(parent)
    , m_color(std::move(color))
    , m_fill(fill)
{
    setFont(font);
    m_animation.setDuration(durationMs);
    m_animation.setEasingCurve(QEasingCurve::OutCubic);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    // m_roll is the one number the painting depends on: 0 shows the old text, 1 the new one, and
    // values between mix the two.
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_roll = v.toReal();
        update();
    });
    // Besides fixing m_roll at exactly 1, the end of a roll asks for a new layout: sizeHint()
    // counts the old text while a roll runs, so a figure that got shorter can give up the extra
    // width only now.
    connect(&m_animation, &QVariantAnimation::finished, this, [this] {
        m_roll = 1;
        updateGeometry();
        update();
    });
}

void RollingText::setText(const QString& text)
{
    // The same text may arrive twice for one change: resultsChanged runs both updateContent and
    // updateSelection, and both set the header total. Without this return the second call would
    // take the new text as the previous one and cut the roll short.
    if (text == m_text)
        return;
    // A roll cut short starts the next one from what was set last, so no frame shows a value never set.
    m_previous = m_text;
    m_text = text;
    // Stopping by hand does not emit finished, so the handler that sets m_roll to 1 and asks for a
    // layout does not run here; the lines below set both for the new text.
    m_animation.stop();
    // The first value has nothing to roll from.
    if (kit::reduceMotion() || m_previous.isEmpty()) {
        m_roll = 1;
    } else {
        m_roll = 0;
        m_animation.start();
    }
    updateGeometry();
    update();
}

void RollingText::setColor(DynamicColor color)
{
    if (color == m_color)
        return;
    m_color = std::move(color);
    update();
}

QSize RollingText::sizeHint() const
{
    // While a roll runs the wider of the two texts counts, so neither is clipped. The two extra
    // pixels leave room at the sides; paintEvent puts the right edge one pixel inside the widget.
    const QFontMetricsF fm(font());
    qreal w = fm.horizontalAdvance(m_text);
    if (m_roll < 1.0)
        w = std::max(w, fm.horizontalAdvance(m_previous));
    return QSize(qCeil(w) + 2, qCeil(fm.height()));
}

void RollingText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    const QFontMetricsF fm(font());
    const qreal right = width() - 1;
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    if (m_fill == Fill::successGradient) {
        // The gradient spans the text, not the widget, so a short figure still shows both end
        // colours. During a roll the text with more characters sets the left end. Since the pen
        // keeps this one gradient, characters drawn singly below take the colour of their place in
        // the whole figure.
        const qreal left
            = right - fm.horizontalAdvance(m_roll < 1.0 && m_previous.size() > m_text.size() ? m_previous : m_text);
        QLinearGradient g(QPointF(left, 0), QPointF(right, 0));
        g.setColorAt(0, Theme::successText().resolve(this));
        g.setColorAt(1, Theme::isDark(Theme::appearanceOf(this), rgbHex(0x4FB4FF), Theme::infoText().light));
        p.setPen(QPen(QBrush(g), 0));
    } else {
        p.setPen(Theme::asText(m_color).resolve(this));
    }
    if (m_roll >= 1.0) {
        p.drawText(QPointF(right - fm.horizontalAdvance(m_text), baseline), m_text);
        return;
    }
    // Characters are matched from the right, where the units and the low digits sit: one that stays the same in
    // the same place stays still, every other one rolls.
    const qreal shift = fm.height() * 0.6;
    // Going from "1.5 GB" to "12.5 GB" gives 7 places. Places 0 to 4 hold "B", "G", the space, "5"
    // and "." in both texts and stay still. At place 5 the "1" leaves and the "2" comes in. At
    // place 6 oldIndex is -1, so the new "1" comes in with nothing leaving.
    const qsizetype places = std::max(m_text.size(), m_previous.size());
    for (qsizetype i = 0; i < places; ++i) {
        const qsizetype oldIndex = m_previous.size() - 1 - i;
        const qsizetype newIndex = m_text.size() - 1 - i;
        // Equal characters are not enough in a proportional font: if something to the right
        // changed its width, the character has moved sideways. Comparing the widths from this
        // character to the end finds that case, and the character then rolls instead of jumping.
        const bool same = oldIndex >= 0 && newIndex >= 0 && m_previous[oldIndex] == m_text[newIndex]
            && fm.horizontalAdvance(m_previous.mid(oldIndex)) == fm.horizontalAdvance(m_text.mid(newIndex));
        if (same) {
            p.setOpacity(1);
            p.drawText(QPointF(right - fm.horizontalAdvance(m_text.mid(newIndex)), baseline), m_text.mid(newIndex, 1));
            continue;
        }
        // Old and new characters move by the same rule and cross-fade. With a line height of 20
        // the shift is 12; at m_roll 0.25 the old one sits 3 above the baseline at opacity 0.75
        // and the new one 9 below it at 0.25.
        if (oldIndex >= 0) {
            p.setOpacity(1 - m_roll);
            p.drawText(QPointF(right - fm.horizontalAdvance(m_previous.mid(oldIndex)), baseline - shift * m_roll),
                m_previous.mid(oldIndex, 1));
        }
        if (newIndex >= 0) {
            p.setOpacity(m_roll);
            p.drawText(QPointF(right - fm.horizontalAdvance(m_text.mid(newIndex)), baseline + shift * (1 - m_roll)),
                m_text.mid(newIndex, 1));
        }
    }
}

namespace {

// A 1-point line in one colour (dividers).
class Line : public QWidget {
public:
    Line(DynamicColor color, bool vertical, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        if (vertical)
            setFixedSize(1, 30);
        else {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color.resolve(this)); }

private:
    DynamicColor m_color;
};

// The footer's surface: a faint fill with a line over its top edge.
class FooterBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::surface().opacity(0.35).resolve(this));
        const QRectF top(0, 0, width(), 1);
        QLinearGradient g(top.topLeft(), top.bottomLeft());
        g.setColorAt(0, Theme::hairline().opacity(0.25).resolve(this));
        g.setColorAt(1, Theme::hairline().resolve(this));
        p.fillRect(top, g);
    }
};

// Builds one figure of the selection bar, a value over its caption. The value label is handed back
// through the reference so that updateSelection can write to it later; it is a child of the
// returned box and lives as long as that box does.
QWidget* figure(kit::StatusText*& value, const QString& label, DynamicColor color, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    value = toneLabel(kit::systemFont(16, QFont::Bold, kit::FontDesign::monospaced), color, box);
    col->addWidget(value);
    col->addWidget(new ThemedLabel(label, kit::systemFont(10.5), Theme::textTertiary(), box));
    return box;
}

} // namespace

// ---- CleanupView

CleanupView::CleanupView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : CleanupView(host, new CleanupModel, prefs, parent)
{ }

// The model becomes a child of the view and is destroyed with it. The host and the preferences are
// kept as references and must outlive the view. The widgets have to be built before the update
// calls at the end, which use them without null checks.
CleanupView::CleanupView(ScreenHost& host, CleanupModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
    , m_prefs(prefs)
{
    m_model->setParent(this);
    m_confirm = new PendingConfirm(this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new Line(Theme::hairline().opacity(0.7), false, this));

    m_content = new QStackedWidget(this);
    // The 0.02 is the same share updateProgress shows when the model has no progress yet, so the
    // orb starts with a small visible arc of progress and does not jump at its first update.
    m_orb = new ScanOrb(0.02, QString(), localized("正在分析缓存、日志与开发残留"), 176, m_content);
    m_notScanned = new EmptyHint(
        QStringLiteral("magnifyingglass"), localized("尚未扫描"), localized("点击“重新扫描”开始分析磁盘"), m_content);
    m_clean = new EmptyHint(
        QStringLiteral("checkmark.seal"), localized("没有发现可清理的内容"), localized("系统目前很干净"), m_content);

    m_listPage = new QWidget(m_content);
    auto* listColumn = new QVBoxLayout(m_listPage);
    listColumn->setContentsMargins(0, 18, 0, 0);
    listColumn->setSpacing(0);
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(24, 0, 24, 0);
    // The selection bar takes m_listPage as its parent, so the page has to exist before this call.
    barRow->addWidget(buildSelectionBar());
    listColumn->addLayout(barRow);
    m_rows = new RuleListModel(m_model, this);
    m_list = new RuleListView(m_rows, m_listPage);
    listColumn->addWidget(m_list, 1);
    connect(m_list, &RuleListView::revealRequested, this, [](const Path& p) { platform::Reveal::showItems({ p }); });

    m_content->addWidget(m_orb);
    m_content->addWidget(m_notScanned);
    m_content->addWidget(m_clean);
    m_content->addWidget(m_listPage);
    column->addWidget(m_content, 1);
    column->addWidget(buildFooter());

    // A change of scanning touches two places: the button's look and the page shown. The figures
    // follow from resultsChanged instead, which is connected to both the content and the selection
    // update because the total and the choice of page depend on the results too.
    connect(m_model, &CleanupModel::scanningChanged, this, [this] {
        m_scanButton->setScanning(m_model->scanning());
        updateContent();
    });
    connect(m_model, &CleanupModel::hasScannedChanged, this, &CleanupView::updateContent);
    connect(m_model, &CleanupModel::resultsChanged, this, &CleanupView::updateContent);
    connect(m_model, &CleanupModel::resultsChanged, this, &CleanupView::updateSelection);
    connect(m_model, &CleanupModel::progressChanged, this, &CleanupView::updateProgress);
    connect(m_model, &CleanupModel::selectionChanged, this, &CleanupView::updateSelection);
    connect(m_model, &CleanupModel::reportChanged, this, &CleanupView::updateOutcome);
    connect(m_model, &CleanupModel::hasScannedChanged, this, &CleanupView::updateOutcome);

    // Signals tell of changes only, and a model handed in may already hold results or a report.
    // One pass through the updates brings the new widgets in line with whatever it holds.
    updateContent();
    updateProgress();
    updateSelection();
    updateOutcome();
}

CleanupView::~CleanupView() = default;

QWidget* CleanupView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(24, 22, 24, 18);
    row->setSpacing(18);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(
        new ThemedLabel(localized("系统垃圾"), kit::systemFont(28, QFont::Bold), Theme::textPrimary(), header));
    titles->addWidget(new ThemedLabel(localized("扫描缓存、日志、废纸篓与开发残留，默认只勾选安全项"),
        kit::systemFont(12.5), Theme::textSecondary(), header));
    row->addLayout(titles);
    row->addStretch(1);

    m_totalBox = new QWidget(header);
    auto* totalColumn = new QVBoxLayout(m_totalBox);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->setSpacing(0);
    m_total = new RollingText(
        kit::systemFont(22, QFont::Bold), Theme::success(), 400, RollingText::Fill::successGradient, m_totalBox);
    totalColumn->addWidget(m_total, 0, Qt::AlignRight);
    totalColumn->addWidget(
        new ThemedLabel(localized("可清理"), kit::systemFont(10.5, QFont::Medium), Theme::textTertiary(), m_totalBox),
        0, Qt::AlignRight);
    row->addWidget(m_totalBox);

    // The button keeps these callbacks as long as it wishes; the guarded pointer turns them into
    // no-ops once the view is gone.
    QPointer<CleanupView> self(this);
    m_scanButton = new ScanButton(
        false, localized("重新扫描"), true,
        [self] {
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

QWidget* CleanupView::buildSelectionBar()
{
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    row->addWidget(figure(m_found, localized("扫描发现"), Theme::success(), content));
    row->addWidget(new Line(Theme::hairline(), true, content));
    row->addWidget(figure(m_selectedBytes, localized("已选择"), Theme::textPrimary(), content));
    row->addWidget(new Line(Theme::hairline(), true, content));
    row->addWidget(figure(m_rulesHit, localized("命中规则"), Theme::textPrimary(), content));
    row->addStretch(1);
    row->addSpacing(12);
    row->addWidget(new ThemedLabel(
        localized("只删除勾选内容，个人文件先进废纸篓"), kit::systemFont(11), Theme::textTertiary(), content));
    return CardBackground::wrap(content, 16, 16, false, m_listPage);
}

QWidget* CleanupView::buildFooter()
{
    auto* footer = new FooterBar(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(12);

    m_selectSafe = new StyledButton(localized("全选安全项"), QString(), GhostButtonStyle { true }, footer);
    connect(m_selectSafe, &QAbstractButton::clicked, this, [this] { m_model->selectAllSafe(); });
    m_deselect = new StyledButton(localized("取消全选"), QString(), GhostButtonStyle { true }, footer);
    connect(m_deselect, &QAbstractButton::clicked, this, [this] { m_model->deselectAll(); });
    row->addWidget(m_selectSafe);
    row->addWidget(m_deselect);
    m_outcome = toneLabel(kit::systemFont(11.5, QFont::Medium), Theme::success(), footer);
    row->addWidget(m_outcome);
    row->addStretch(1);
    row->addSpacing(12);

    auto* summary = new QVBoxLayout;
    summary->setSpacing(1);
    m_footerCount = toneLabel(kit::systemFont(10.5), Theme::textTertiary(), footer);
    m_footerBytes = new RollingText(kit::systemFont(15, QFont::Bold, kit::FontDesign::monospaced),
        Theme::textTertiary(), 300, RollingText::Fill::color, footer);
    summary->addWidget(m_footerCount, 0, Qt::AlignRight);
    summary->addWidget(m_footerBytes, 0, Qt::AlignRight);
    row->addLayout(summary);

    m_cleanButton = new StyledButton(localized("开始清理"), QStringLiteral("sparkles"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    // updateCleanButton casts the button's effect to QGraphicsOpacityEffect without a check, so
    // this effect has to be in place before the first update and must not be swapped for another
    // kind.
    m_cleanButton->setGraphicsEffect(new QGraphicsOpacityEffect(m_cleanButton));
    connect(m_cleanButton, &QAbstractButton::clicked, this, &CleanupView::requestClean);
    row->addWidget(m_cleanButton);
    return footer;
}

QString CleanupView::footerCountText(int count, int insideFolders)
{
    const QString selected = fill(localized("已选 {0} 项"), { QString::number(count) });
    // With 3 counted items and 2 more findings inside ticked folders the line reads "已选 3 项（另有 2
    // 项在选中的文件夹内）"; with none inside, the first part stands alone.
    if (insideFolders < 1)
        return selected;
    // A ticked folder stands for the findings inside it: they are not counted again, and the line says so.
    return fill(localized("{0}（另有 {1} 项在选中的文件夹内）"), { selected, QString::number(insideFolders) });
}

QString CleanupView::headerTotalText() const
{
    return m_total->text();
}

void CleanupView::updateContent()
{
    // The total and the page follow different conditions. During a repeated scan the orb covers
    // the list, yet the total stays visible as long as hasScanned() holds. The order of the tests
    // matters: a running scan wins over everything, and an empty result counts as clean only after
    // a scan.
    m_totalBox->setVisible(m_model->hasScanned());
    m_total->setText(formatBytes(m_model->totalSize()));
    QWidget* page = m_listPage;
    if (m_model->scanning())
        page = m_orb;
    else if (!m_model->hasScanned())
        page = m_notScanned;
    else if (m_model->sections().isEmpty())
        page = m_clean;
    m_content->setCurrentWidget(page);
}

void CleanupView::updateProgress()
{
    const auto& progress = m_model->progress();
    // The divisor is at least 1, so a total of 0 does not divide by zero. For example, 5 of 20
    // rules give 0.25.
    m_orb->setProgress(progress ? double(progress->completed) / std::max(progress->total, 1) : 0.02);
    m_orb->setPhase(progress ? progress->currentRule : QString());
}

void CleanupView::updateSelection()
{
    // Read once for the selection bar, the footer figure and its colour, so the three agree. The
    // colour goes by the bytes: a selection that adds up to 0 bytes keeps the muted tone even if
    // something is ticked.
    const qint64 selected = m_model->selectedSize();
    m_found->setText(formatBytes(m_model->totalSize()));
    m_selectedBytes->setText(formatBytes(selected));
    m_rulesHit->setText(QString::number(m_model->rulesWithFindings()));
    m_footerCount->setText(footerCountText(m_model->selectedCount(), m_model->selectedInsideFolders()));
    m_footerBytes->setText(formatBytes(selected));
    m_footerBytes->setColor(selected > 0 ? Theme::success() : Theme::textTertiary());
    m_total->setText(formatBytes(m_model->totalSize()));
    updateCleanButton();
}

void CleanupView::updateOutcome()
{
    const auto& report = m_model->report();
    const QString note = m_model->scanNote();
    m_outcome->setVisible(report.has_value() || !note.isEmpty());
    // A report takes the place of the scan note; the note shows only while there is none. One
    // failure in the report is enough for the warning colour.
    if (!report) {
        m_outcome->setText(note);
        m_outcome->setColor(Theme::warning());
        return;
    }
    m_outcome->setText(CleanupModel::outcomeText(*report));
    m_outcome->setColor(report->failures.isEmpty() ? Theme::success() : Theme::warning());
}

void CleanupView::updateCleanButton()
{
    // The two reasons for a disabled button look different. With nothing ticked it fades to 0.45;
    // during a removal it keeps full opacity as long as entries are selected, and its text tells
    // what is going on.
    const bool nothing = m_model->selectedEntries().isEmpty();
    m_cleanButton->setText(localized(m_cleaning ? "清理中…" : "开始清理"));
    m_cleanButton->setEnabled(!nothing && !m_cleaning);
    static_cast<QGraphicsOpacityEffect*>(m_cleanButton->graphicsEffect())->setOpacity(nothing ? 0.45 : 1.0);
}

void CleanupView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Coming back to the screen never rescans by itself; a scan that runs already makes this a no-op.
    if (!m_model->hasScanned())
        m_model->scan();
}

void CleanupView::paintEvent(QPaintEvent*)
{
    // Inside the main window the root paints the window's fill; on its own the screen paints it.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

void CleanupView::requestClean()
{
    // The same two conditions disable the button, but this is a public method and can be called
    // without it.
    if (m_model->selectedEntries().isEmpty() || m_cleaning)
        return;
    if (!m_prefs.confirmBeforeClean()) {
        startClean();
        return;
    }
    askToClean();
}

QCoro::Task<> CleanupView::askToClean()
{
    // After a clean or a put-back the scan's sizes may be wrong: the confirmation measures afresh.
    QPointer<CleanupView> self(this);
    QCoro::Task<CleanupModel::Confirmation> measuring = m_model->confirmation();
    const CleanupModel::Confirmation confirmation = co_await std::move(measuring);
    // The measuring may have taken a while. The view can have been destroyed in that time, or a
    // removal started by another path; in both cases there is nothing left to confirm. The pointer
    // is tested first because m_cleaning is a member.
    if (!self || m_cleaning)
        co_return;
    m_confirm->assign(CleanConfirmRequest(
        localized("确认清理选中的项目？"), CleanupModel::confirmationMessage(confirmation), localized("清理"), [self] {
            // The answer can come much later, so it goes through startClean, which checks
            // m_cleaning again.
            if (self)
                self->startClean();
        }));
}

void CleanupView::startClean()
{
    if (m_cleaning)
        return;
    // The returned task is dropped on purpose of design: a QCoro task starts at once and runs on
    // without its handle.
    runClean();
}

QCoro::Task<> CleanupView::runClean()
{
    // Set before the first co_await, so that a click handled while the removal is suspended
    // already finds the flag and is turned away.
    m_cleaning = true;
    updateCleanButton();
    QPointer<CleanupView> self(this);
    QCoro::Task<> removal = m_model->clean();
    co_await removal;
    if (!self)
        co_return;
    // The removal is over here, so the host can measure the disk and the Trash anew. The button is
    // freed before the next wait: settling the report's figures does not hold up another removal.
    m_host.refreshDisk();
    m_host.refreshTrash();
    m_cleaning = false;
    updateCleanButton();
    QCoro::Task<std::optional<CleanReport>> settling = Cleaner::settled(m_model->report());
    // The settled report is kept in this coroutine and passed on, so the toast describes this
    // removal even if the model's own report changes during the wait. The second check of the
    // pointer is needed because this wait, too, can outlast the view.
    const std::optional<CleanReport> report = co_await std::move(settling);
    if (!self)
        co_return;
    finishClean(report);
}

void CleanupView::finishClean(const std::optional<CleanReport>& report)
{
    // When every item failed there is nothing to call complete: the failure sheet tells what happened. A record
    // that could not be saved is told either way.
    const QString& notice = m_model->historyNotice();
    if (const std::optional<QString> toast = report ? CleanupModel::completionToast(*report) : std::nullopt)
        m_host.showToast(HistoryStore::withNotice(*toast, notice), RemovalFlow::toastAction(*report));
    else if (!notice.isEmpty())
        m_host.showToast(notice);
    // Sent even when no toast was shown, so a listener can count on it after a removal that the
    // view lived to see through.
    emit cleanFinished();
}

} // namespace qv
