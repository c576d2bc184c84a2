/*
 * Builds and refreshes the update screen: a header with progress and batch controls over two
 * stacked pages, one for a first check and one for the filterable list. Clicks go to the model,
 * and its change signals call update functions that re-read its state and set the widgets from it,
 * so no button handler touches the display. The text functions turn counts and times into the
 * lines shown. Messages from model and list work come back as toasts through a guarded callback.
 * Release notes open in a modal sheet, one at a time, with the view holding both the sheet and its
 * update.
 */
#include "updates/ui/UpdaterView.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/ButtonStyles.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/ThemedLabel.h"
#include "updates/ui/UpdateList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

using Filter = UpdaterModel::Filter;

namespace {

// Shared by the header, the pages and the notes sheet, so their text gets the same font and colour
// handling. The returned label belongs to the given parent.
ThemedLabel* label(const QString& text, qreal size, DynamicColor color, QWidget* parent,
    QFont::Weight weight = QFont::Normal, kit::FontDesign design = kit::FontDesign::standard)
{
    auto* l = new ThemedLabel(text, kit::systemFont(size, weight, design), std::move(color), parent);
    // Application names, versions and release notes come from outside; as plain text, any markup
    // in them is shown literally instead of being rendered.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// A 1-point rule in the hairline colour.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    // The colour is resolved at each paint and not stored, so a repaint picks up the current
    // theme.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline().resolve(this)); }
};

// The rounded card behind the list, 5 points above and below its rows.
class ListCard : public QWidget {
public:
    explicit ListCard(QWidget* parent)
        : QWidget(parent)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The shape is used twice: filled first, then outlined on its inner side, so the 1-point
        // line is not cut off at the widget's edge.
        const QPainterPath shape = kit::roundedRect(QRectF(rect()), 14);
        p.fillPath(shape, Theme::subtleFill().resolve(this));
        kit::strokeInside(p, shape, 1, Theme::hairline().resolve(this));
    }
};

// A one-line label elided in the middle (the batch line).
class MiddleElided : public QLabel {
public:
    MiddleElided(const QFont& font, DynamicColor color, QWidget* parent)
        : QLabel(parent)
        , m_color(std::move(color))
    {
        setFont(font);
        setTextFormat(Qt::PlainText);
        // A small minimum lets the header squeeze this label when the window is narrow; the text
        // then loses its middle and the buttons beside it keep their size.
        setMinimumWidth(60);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        return QSize(std::min(420, fontMetrics().horizontalAdvance(text()) + 2), fontMetrics().height());
    }

protected:
    // Replaces QLabel's own painting, which would clip a long line instead of eliding it. Cutting
    // the middle keeps both the count at the start and the end of the progress text readable.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        kit::drawElidedText(p, QRectF(rect()), text(), font(), m_color.resolve(this), Qt::AlignRight | Qt::AlignVCenter,
            Qt::ElideMiddle);
    }

private:
    DynamicColor m_color;
};

} // namespace

// ---- UpdateFilterChip

UpdateFilterChip::UpdateFilterChip(Filter filter, QWidget* parent)
    : CountChip(UpdaterModel::title(filter), parent)
    , m_filter(filter)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// ---- ReleaseNotesSheet

ReleaseNotesSheet::ReleaseNotesSheet(const AppUpdate& update, QWidget* parent)
    : QDialog(parent)
    , m_update(update)
{
    // The sheet is filled once, from the update passed in; showing another update takes a new
    // sheet.
    setWindowTitle(update.app.name);
    setFixedSize(460, 340);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new AppIcon(update.app.url, 28, this), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_name = label(update.app.name, 15, Theme::textPrimary(), this, QFont::Bold);
    titles->addWidget(m_name);
    // Only an available update gets a version line, since it shows the latest version from the
    // status. For the other kinds m_version is not set here.
    if (update.status.kind == AppUpdate::Status::Kind::available) {
        m_version = label(fill(localized("版本 {0}"), { update.status.latest }), 10.5, Theme::textTertiary(), this,
            QFont::DemiBold, kit::FontDesign::monospaced);
        titles->addWidget(m_version);
    }
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new StyledButton(localized("关闭"), {}, GhostButtonStyle { true }, this);
    // Closing by the button ends the dialog through reject, which emits finished; the view relies
    // on that signal to drop its sheet.
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    column->addLayout(header);
    column->addWidget(new Divider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->viewport()->setAutoFillBackground(false);
    // Missing notes and empty notes are treated alike: both show the fallback sentence. The
    // optional is tested before it is dereferenced, and again through this flag on the next line.
    const bool notes = update.releaseNotes && !update.releaseNotes->isEmpty();
    m_notes = label(notes ? *update.releaseNotes : localized("该应用没有提供更新说明"), 12, Theme::textPrimary(), this);
    // Wrapping is needed because the horizontal scroll bar is off: a long line would otherwise run
    // out of reach.
    m_notes->setWordWrap(true);
    m_notes->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_notes->setAutoFillBackground(false);
    scroll->setWidget(m_notes);
    // QScrollArea::setWidget turns the widget's background fill on, so it is switched off again
    // afterwards; without this the label would cover the sheet's own background.
    m_notes->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
}

void ReleaseNotesSheet::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

// ---- UpdaterView: view functions

QString UpdaterView::checkProgressText(int done, int total)
{
    // Until the total is known there is nothing to count against, so zero or less gives the
    // reading text. After that, 3 done of 40 gives "3/40".
    if (total <= 0)
        return localized("正在读取应用…");
    return QString::number(done) + QLatin1Char('/') + QString::number(total);
}

QString UpdaterView::batchLine(int done, int total, const QString& progress)
{
    // With 2, 5 and "vim" the result is "2/5 · vim". The count comes first, where middle elision
    // leaves it visible.
    return QString::number(done) + QLatin1Char('/') + QString::number(total) + QStringLiteral(" · ") + progress;
}

// Chooses the text for a filter without rows. It looks only at the filter and the counts given,
// and does not check that the list really is empty; updateHint does that.
UpdaterView::Hint UpdaterView::emptyHint(Filter filter, const OtherCounts& counts)
{
    switch (filter) {
    case Filter::available: {
        // The seal is kept for the case where everything found is up to date. With 12 up to date
        // and nothing else it is shown; a single unknown or ignored application leads to the tray
        // and the breakdown below.
        if (counts.upToDate > 0 && counts.unknown == 0 && counts.ignored == 0)
            return { QStringLiteral("checkmark.seal"), localized("所有应用都是最新版本"),
                localized("已安装应用的版本与官方发布一致") };
        // Only counts above zero are named. With 12 up to date, 3 unknown and 0 ignored, the
        // detail has two parts joined by the localized comma. With all three at zero the list
        // stays empty and the detail says that nothing checkable was found.
        QStringList parts;
        if (counts.upToDate > 0)
            parts << fill(localized("{0} 个已是最新版本"), { QString::number(counts.upToDate) });
        if (counts.unknown > 0)
            parts << fill(localized("{0} 个无法检查"), { QString::number(counts.unknown) });
        if (counts.ignored > 0)
            parts << fill(localized("{0} 个已忽略"), { QString::number(counts.ignored) });
        return { QStringLiteral("tray"), localized("没有可更新的应用"),
            parts.isEmpty() ? localized("没有找到可检查的应用") : parts.join(localized("，")) };
    }
    case Filter::ignored:
        return { QStringLiteral("tray"), localized("这里没有应用"),
            localized("被忽略的更新会显示在这里，可随时取消忽略") };
    // These filters share the general hint after the switch. They are listed instead of covered by
    // a default, so a compiler that warns about unhandled enum values can point out a new filter.
    case Filter::all:
    case Filter::upToDate:
    case Filter::unknown:
        break;
    }
    return { QStringLiteral("tray"), localized("这里没有应用"), localized("切换上方的分组查看其他检查结果") };
}

QString UpdaterView::lastCheckText(const QDateTime& when)
{
    return fill(localized("上次检查 {0}"), { when.toLocalTime().toString(QStringLiteral("HH:mm")) });
}

// Both times are converted to local time before their dates are compared, so "today" means the
// user's calendar day, not the last 24 hours. Lists refreshed at 23:50 and viewed at 00:10 already
// show the full date; refreshed at 08:00 and viewed at 20:00, just "08:00".
QString UpdaterView::listsRefreshedText(const QDateTime& when, const QDateTime& now)
{
    const QDateTime local = when.toLocalTime();
    const bool today = local.date() == now.toLocalTime().date();
    return fill(localized("软件源更新于 {0}"),
        { local.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("yyyy-MM-dd HH:mm")) });
}

QString UpdaterView::runtimesText(int count)
{
    // An empty string means there is nothing to report; updateSourcesBar uses it to hide the label
    // and, when no list time is known either, the whole bar.
    if (count <= 0)
        return {};
    return fill(localized("另有 {0} 个 Flatpak 运行时可更新"), { QString::number(count) });
}

// ---- UpdaterView

UpdaterView::UpdaterView(ScreenHost& host, QWidget* parent)
    : UpdaterView(host, new UpdaterModel, parent)
{ }

UpdaterView::UpdaterView(ScreenHost& host, UpdaterModel* model, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
{
    // The view takes ownership of the model, including one passed in by the caller, which must not
    // delete it separately. The builders below connect to the model and hand it to the list, so it
    // has to be valid before they run.
    m_model->setParent(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Divider(this));
    m_main = new QStackedWidget(this);
    // The order of these two calls fixes the page indexes: updateMain selects 0 for the check page
    // and 1 for the content.
    m_main->addWidget(buildCheckState());
    m_main->addWidget(buildContent());
    root->addWidget(m_main, 1);

    auto header = [this] { updateHeader(); };
    // Each connection runs just the update functions that read the changed value. When an update
    // function starts reading another property of the model, that property's signal has to be
    // connected here too, or the widgets go stale.
    connect(m_model, &UpdaterModel::checkingChanged, this, [this] {
        updateHeader();
        updateMain();
    });
    connect(m_model, &UpdaterModel::updatesChanged, this, [this] {
        updateHeader();
        updateMain();
        updateChips();
        updateHint();
    });
    // The chips show the ignored count and the hint depends on the visible rows. The main page is
    // left out because updateMain reads nothing about ignored keys.
    connect(m_model, &UpdaterModel::ignoredKeysChanged, this, [this] {
        updateHeader();
        updateChips();
        updateHint();
    });
    connect(m_model, &UpdaterModel::filterChanged, this, [this] {
        updateChips();
        updateHint();
    });
    connect(m_model, &UpdaterModel::doneChanged, this, [this] {
        updateHeader();
        updateMain();
    });
    connect(m_model, &UpdaterModel::totalChanged, this, [this] {
        updateHeader();
        updateMain();
    });
    connect(m_model, &UpdaterModel::lastCheckChanged, this, &UpdaterView::updateChips);
    connect(m_model, &UpdaterModel::sourcesChanged, this, &UpdaterView::updateSourcesBar);
    connect(m_model, &UpdaterModel::refreshingSourcesChanged, this, &UpdaterView::updateSourcesBar);
    // The refresh button is disabled during a check or a batch, so the sources bar follows these
    // two signals as well as its own.
    connect(m_model, &UpdaterModel::checkingChanged, this, &UpdaterView::updateSourcesBar);
    connect(m_model, &UpdaterModel::batchActiveChanged, this, &UpdaterView::updateSourcesBar);
    // The batch button is enabled only while no download is running, which is why the header
    // follows the download's ID.
    connect(m_model, &UpdaterModel::downloadingIDChanged, this, header);
    connect(m_model, &UpdaterModel::batchActiveChanged, this, header);
    connect(m_model, &UpdaterModel::batchProgressChanged, this, header);
    connect(m_model, &UpdaterModel::batchDoneChanged, this, header);
    connect(m_model, &UpdaterModel::batchTotalChanged, this, header);
    // m_list is created in buildContent, so this connection can only be made after the pages are
    // built.
    connect(m_list, &UpdateListView::notesRequested, this, [this](const AppUpdate& update) { setNotesUpdate(update); });

    // Signals report changes only. These calls set the first state, which matters for a model that
    // already holds results and for hiding the parts that do not apply yet.
    updateHeader();
    updateMain();
    updateChips();
    updateHint();
    updateSourcesBar();
}

// The sheet is a child widget, deleted by the base class destructor after this class's own members
// are gone. Disconnecting it first keeps a finished signal from running the handler in
// setNotesUpdate, which writes to those members.
UpdaterView::~UpdaterView()
{
    // The model goes with the screen; what it runs ends with it (see UpdaterModel).
    if (m_sheet)
        m_sheet->disconnect(this);
}

UpdaterModel::OnMessage UpdaterView::messageCallback()
{
    // The callback can be kept by work that ends after the view is gone. The guarded pointer turns
    // null then and the message is dropped. The host is held by reference and has to outlive the
    // view.
    QPointer<UpdaterView> self(this);
    return [self](const QString& text) {
        if (self)
            self->m_host.showToast(text);
    };
}

// Creates the controls for every header state side by side; updateHeader then shows those that fit
// the state. The connections use m_model directly, so it must be set before this is called.
QWidget* UpdaterView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 22, 26, 16);
    row->setSpacing(16);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(label(localized("应用更新"), 26, Theme::textPrimary(), header, QFont::Bold));
    titles->addWidget(
        label(localized("检查 App Store 与 Sparkle 分发的应用是否有新版本"), 11.5, Theme::textTertiary(), header));
    row->addLayout(titles);
    row->addStretch(1);

    kit::Spinner::Style small;
    small.side = 16;
    small.line = 2;

    m_checkingStatus = new QWidget(header);
    auto* checking = new QHBoxLayout(m_checkingStatus);
    checking->setContentsMargins(0, 0, 0, 0);
    checking->setSpacing(8);
    checking->addWidget(new kit::Spinner(small, m_checkingStatus), 0, Qt::AlignVCenter);
    m_checkingLabel
        = label({}, 10.5, Theme::textTertiary(), m_checkingStatus, QFont::DemiBold, kit::FontDesign::monospaced);
    checking->addWidget(m_checkingLabel, 0, Qt::AlignVCenter);
    row->addWidget(m_checkingStatus, 0, Qt::AlignVCenter);

    m_batchStatus = new QWidget(header);
    auto* batch = new QHBoxLayout(m_batchStatus);
    batch->setContentsMargins(0, 0, 0, 0);
    batch->setSpacing(8);
    batch->addWidget(new kit::Spinner(small, m_batchStatus), 0, Qt::AlignVCenter);
    m_batchLabel = new MiddleElided(kit::systemFont(10.5), Theme::textSecondary(), m_batchStatus);
    // The stretch gives the label all the width its spinner leaves, so the line is elided no
    // earlier than needed.
    batch->addWidget(m_batchLabel, 1, Qt::AlignVCenter);
    row->addWidget(m_batchStatus, 0, Qt::AlignVCenter);
    // A batch can take minutes of downloads: it stops before its next item, keeping what it finished.
    m_stopBatch = new StyledButton(localized("停止"), QStringLiteral("stop.fill"), GhostButtonStyle { true }, header);
    m_stopBatch->setToolTip(localized("停止批量更新，已处理的应用保持不变"));
    connect(m_stopBatch, &QAbstractButton::clicked, m_model, &UpdaterModel::cancelBatch);
    row->addWidget(m_stopBatch, 0, Qt::AlignVCenter);

    m_batchButton = new StyledButton(localized("全部更新"), QStringLiteral("arrow.down.circle"),
        PrimaryButtonStyle { Theme::brandGradient(), true }, header);
    m_batchButton->setToolTip(
        localized("依次更新所有可用应用：Sparkle 应用会下载到“下载”目录，App Store 应用会打开商店更新页"));
    connect(m_batchButton, &QAbstractButton::clicked, this, &UpdaterView::startBatch);
    row->addWidget(m_batchButton, 0, Qt::AlignVCenter);

    m_checkButton
        = new StyledButton(localized("重新检查"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, header);
    connect(m_checkButton, &QAbstractButton::clicked, this, &UpdaterView::startCheck);
    row->addWidget(m_checkButton, 0, Qt::AlignVCenter);
    return header;
}

// The page for a check without earlier results. The spinner and the bar take turns: updateMain
// shows the spinner while the total is unknown and the bar once it is known.
QWidget* UpdaterView::buildCheckState()
{
    m_checkPage = new QWidget(this);
    auto* column = new QVBoxLayout(m_checkPage);
    column->setSpacing(14);
    // This stretch and the equal one at the end keep the group vertically centred.
    column->addStretch(1);
    kit::Spinner::Style small;
    small.side = 16;
    small.line = 2;
    m_checkSpinner = new kit::Spinner(small, m_checkPage);
    column->addWidget(m_checkSpinner, 0, Qt::AlignHCenter);
    // Both gradient stops are the same colour, which gives an even fill.
    m_checkBar
        = new MeterBar(0, Gradient { { Theme::success(), Theme::success() } }, 6, localized("检查进度"), m_checkPage);
    m_checkBar->setFixedWidth(240);
    column->addWidget(m_checkBar, 0, Qt::AlignHCenter);
    column->addWidget(
        label(localized("正在逐个查询版本信息，应用较多时需要一点时间"), 12, Theme::textSecondary(), m_checkPage), 0,
        Qt::AlignHCenter);
    column->addStretch(1);
    return m_checkPage;
}

QScrollArea* UpdaterView::buildContent()
{
    m_contentPage = new QScrollArea(this);
    m_contentPage->setFrameShape(QFrame::NoFrame);
    m_contentPage->setWidgetResizable(true);
    m_contentPage->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always present, the width of the content does not change when a filter makes
    // the list longer or shorter than the page.
    m_contentPage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_contentPage->viewport()->setAutoFillBackground(false);
    // Created without a parent; the scroll area takes ownership in setWidget at the end.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    for (Filter f : UpdaterModel::allFilters()) {
        auto* chip = new UpdateFilterChip(f, content);
        // The filter is captured by value because the loop variable ends with each pass. The click
        // only sets the model's filter; the chip's selected look comes back through filterChanged
        // and updateChips.
        connect(chip, &QAbstractButton::clicked, this, [this, f] { m_model->setFilter(f); });
        m_chips.append(chip);
        bar->addWidget(chip);
    }
    bar->addStretch(1);
    m_lastCheck = label({}, 10, Theme::textTertiary(), content);
    bar->addWidget(m_lastCheck);
    column->addLayout(bar);

    // The package lists the check read, and their refresh; the Flatpak runtimes with updates, counted apart.
    m_sourcesBar = new QWidget(content);
    auto* sources = new QHBoxLayout(m_sourcesBar);
    sources->setContentsMargins(0, 0, 0, 0);
    sources->setSpacing(8);
    m_listsLabel = label({}, 10, Theme::textTertiary(), m_sourcesBar);
    sources->addWidget(m_listsLabel, 0, Qt::AlignVCenter);
    m_refreshButton = new StyledButton(
        localized("刷新软件源"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, m_sourcesBar);
    m_refreshButton->setToolTip(localized("从软件源下载最新的软件包列表（需要管理员授权），然后重新检查"));
    connect(m_refreshButton, &QAbstractButton::clicked, this, &UpdaterView::startRefresh);
    sources->addWidget(m_refreshButton, 0, Qt::AlignVCenter);
    sources->addStretch(1);
    m_runtimesLabel = label({}, 10, Theme::textTertiary(), m_sourcesBar);
    sources->addWidget(m_runtimesLabel, 0, Qt::AlignVCenter);
    column->addWidget(m_sourcesBar);

    m_listCard = new ListCard(content);
    auto* card = new QVBoxLayout(m_listCard);
    // These margins leave the 5 points of card visible above and below the rows; the card paints
    // its whole rectangle.
    card->setContentsMargins(0, 5, 0, 5);
    m_rows = new UpdateListModel(m_model, this);
    m_list = new UpdateListView(m_rows, messageCallback(), m_listCard);
    card->addWidget(m_list);
    column->addWidget(m_listCard);

    // Starts without texts. updateHint fills it by putting a new hint in its place, and shows
    // either the hint or the list card, not both.
    m_hint = new EmptyHint(QStringLiteral("tray"), {}, {}, content);
    m_hint->setFixedHeight(190);
    column->addWidget(m_hint);

    m_note = label(
        localized(
            "只检查 App Store 与 Sparkle 分发的应用；从官网或其他渠道安装的应用会显示为无法检查，可在应用内手动更新。"),
        10, Theme::textTertiary(), content);
    m_note->setWordWrap(true);
    m_note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_note);
    column->addStretch(1);
    m_contentPage->setWidget(content);
    content->setAutoFillBackground(false); // setWidget turns it on; the screen's backdrop shows through
    return m_contentPage;
}

// Three states in order of precedence: checking, then a batch, then idle. During a batch with 3
// updates available, the batch line and the stop button are visible, the batch button is hidden
// and the check button is disabled. If a check is running, the batch parts are hidden even when a
// batch is active.
void UpdaterView::updateHeader()
{
    const bool checking = m_model->checking();
    const bool batch = !checking && m_model->batchActive();
    // The button also needs something to update: when idle with no available updates it stays
    // hidden.
    const bool button = !checking && !batch && !m_model->availableUpdates().isEmpty();
    m_checkingStatus->setVisible(checking);
    if (checking)
        m_checkingLabel->setText(checkProgressText(m_model->done(), m_model->total()));
    m_batchStatus->setVisible(batch);
    m_stopBatch->setVisible(batch);
    if (batch) {
        m_batchLabel->setText(batchLine(m_model->batchDone(), m_model->batchTotal(), m_model->batchProgress()));
        m_batchLabel->updateGeometry();
    }
    m_batchButton->setVisible(button);
    // A download started from a single row blocks the batch button but leaves it visible, so the
    // header does not shift.
    m_batchButton->setEnabled(!m_model->downloadingID().has_value());
    m_checkButton->setText(checking ? localized("检查中…") : localized("重新检查"));
    m_checkButton->setEnabled(!checking && !m_model->batchActive());
    // The label differs in width between its two texts, so the layout is asked to measure the
    // button again.
    m_checkButton->updateGeometry();
}

void UpdaterView::updateMain()
{
    // The check page appears only while there is nothing to list. A new check with results still
    // present stays on the content page, and only the header tells of its progress.
    const bool checkState = m_model->checking() && m_model->updates().isEmpty();
    m_main->setCurrentIndex(checkState ? 0 : 1);
    const int total = m_model->total();
    m_checkSpinner->setVisible(total <= 0);
    m_checkBar->setVisible(total > 0);
    // The conversion to double avoids integer division: 3 of 40 gives 0.075, not 0. The condition
    // also keeps a zero total out of the divisor.
    if (total > 0)
        m_checkBar->setValue(double(m_model->done()) / double(total));
}

void UpdaterView::updateChips()
{
    for (UpdateFilterChip* chip : m_chips) {
        // The count is per chip and independent of the selected filter, so each chip tells how
        // many entries it would show.
        chip->setCount(m_model->count(chip->filter()));
        chip->setSelected(chip->filter() == m_model->filter());
    }
    const auto& last = m_model->lastCheck();
    m_lastCheck->setVisible(last.has_value());
    if (last)
        m_lastCheck->setText(lastCheckText(*last));
}

void UpdaterView::updateHint()
{
    // Emptiness is judged by the visible updates, after the current filter, so the hint can appear
    // while other filters still have rows.
    const bool empty = m_model->visibleUpdates().isEmpty();
    m_listCard->setVisible(!empty);
    m_hint->setVisible(empty);
    const Hint hint = emptyHint(m_model->filter(),
        { m_model->count(Filter::upToDate), m_model->count(Filter::unknown), m_model->count(Filter::ignored) });
    // Replaces the hint only when it is needed and its symbol or texts differ. Several model
    // signals lead here, and without the comparison each would rebuild an identical widget.
    if (empty
        && (m_hint->symbol() != hint.symbol || m_hint->titleLabel()->text() != hint.title
            || m_hint->detailLabel()->text() != hint.detail)) {
        // The kit's hint takes its symbol at construction: a new one replaces the old.
        auto* layout = static_cast<QVBoxLayout*>(m_hint->parentWidget()->layout());
        // The position is read before the swap. If the old hint is at index 3, the new one goes in
        // at 3 and pushes the old one to 4; deleting the old one leaves the new hint in its place,
        // above the note.
        const int at = layout->indexOf(m_hint);
        auto* next = new EmptyHint(hint.symbol, hint.title, hint.detail, m_hint->parentWidget());
        next->setFixedHeight(190);
        layout->insertWidget(at, next);
        delete m_hint;
        // The member has to point to the new widget, since the next call sets visibility and
        // compares texts through it.
        m_hint = next;
    }
}

void UpdaterView::updateSourcesBar()
{
    const std::optional<QDateTime>& lists = m_model->listsRefreshed();
    // An unknown number of runtimes counts as zero and so gives an empty text.
    const QString runtimes = runtimesText(m_model->runtimeUpdates().value_or(0));
    // The bar stays if either half has content: with no list time but 2 runtimes, only the
    // runtimes label is shown.
    m_sourcesBar->setVisible(lists.has_value() || !runtimes.isEmpty());
    m_listsLabel->setVisible(lists.has_value());
    m_refreshButton->setVisible(lists.has_value());
    if (lists)
        m_listsLabel->setText(listsRefreshedText(*lists, QDateTime::currentDateTime()));
    const bool refreshing = m_model->refreshingSources();
    m_refreshButton->setText(refreshing ? localized("正在刷新…") : localized("刷新软件源"));
    m_refreshButton->setEnabled(!refreshing && !m_model->checking() && !m_model->batchActive());
    m_refreshButton->updateGeometry();
    m_runtimesLabel->setVisible(!runtimes.isEmpty());
    m_runtimesLabel->setText(runtimes);
}

void UpdaterView::startRefresh()
{
    m_model->refreshSources(messageCallback());
}

void UpdaterView::startCheck()
{
    m_model->check();
}

void UpdaterView::startBatch()
{
    m_model->updateAll(messageCallback());
}

// Shows the notes of an update, or closes the open sheet when given none. An open sheet is always
// taken down first, so there is at most one.
void UpdaterView::setNotesUpdate(std::optional<AppUpdate> update)
{
    if (m_sheet) {
        ReleaseNotesSheet* old = m_sheet;
        // The member is cleared and the handler disconnected before close, because closing emits
        // finished and the handler would otherwise do its own cleanup in the middle of this one.
        // Deletion is deferred in case the call comes from an event the old sheet is still
        // handling.
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
        old->deleteLater();
    }
    m_notesUpdate = std::move(update);
    if (!m_notesUpdate)
        return;
    m_sheet = new ReleaseNotesSheet(*m_notesUpdate, this);
    // Runs when the user closes the sheet. The sheet is the sender of this signal and still on the
    // call stack, so it is released with deleteLater, not deleted at once.
    connect(m_sheet, &QDialog::finished, this, [this] {
        m_notesUpdate.reset();
        if (m_sheet) {
            m_sheet->deleteLater();
            m_sheet = nullptr;
        }
    });
    // open returns immediately instead of waiting as exec would, so the cleanup has to live in the
    // finished handler.
    m_sheet->open();
}

void UpdaterView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The first appearance checks; a kept screen coming back finds its results and starts none.
    if (!m_model->checked() && !m_model->checking())
        startCheck();
}

void UpdaterView::paintEvent(QPaintEvent*)
{
    // As a window of its own the view has nothing behind it and fills its background; embedded, it
    // paints nothing and lets its parent's backdrop show through.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
