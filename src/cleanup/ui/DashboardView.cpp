/*
 * Builds a scrolling start page that sums up disk, junk, Trash and recent history, and leads to
 * the other modules. Disk and Trash figures come from the host, the junk figure from a
 * DashboardModel and the activity rows from the history store; a change in one of the first three
 * runs refresh(), a change in the records runs refreshActivity(). The static methods turn such
 * figures into texts and widths without touching widgets. Sections are built once and then updated
 * in place, except for parts that take their look at construction, which are replaced. When the
 * page appears it may start a scan, whose engine is held back until the page has painted or a
 * timer runs out.
 */
#include "cleanup/ui/DashboardView.h"

#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "core/HistoryStore.h"
#include "kit/BentoFeatureTile.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/SectionTitle.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMap>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShowEvent>
#include <QTime>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

namespace qv {

namespace {

using kit::FontDesign;
using kit::systemFont;

// The six-point dot in front of an activity row, with a soft glow of its own colour around it.
class ActivityDot : public QWidget {
public:
    ActivityDot(DynamicColor color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(14, 14); // the dot and four points of glow on each side
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QColor c = m_color.resolve(this);
        // The conversion to QRectF matters: the centre of the 14 by 14 rectangle is then 7, 7,
        // while the integer rectangle would give 6, 6 and push the glow off to one side.
        const QPointF centre = QRectF(rect()).center();
        QRadialGradient glow(centre, 7);
        QColor inner = c;
        inner.setAlphaF(0.7);
        QColor outer = c;
        outer.setAlphaF(0);
        // 0.4 of the radius 7 is 2.8, just inside the dot's own radius of 3. The fade therefore
        // starts under the dot's edge and reaches zero at the edge of the widget.
        glow.setColorAt(0.4, inner);
        glow.setColorAt(1, outer);
        p.setBrush(glow);
        p.drawEllipse(centre, 7, 7);
        p.setBrush(c);
        p.drawEllipse(centre, 3, 3);
    }

private:
    DynamicColor m_color;
};

// A one-point rule in the hairline colour at 0.6.
class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::hairline().opacity(0.6).resolve(this));
    }
};

// Holds the place of the two rows of tiles and lays them out by weight over its own rectangle. The tiles are
// its siblings on the page, not its children: their shadows then fall onto the page instead of being cut
// at this area's edges.
class TileArea : public QWidget {
public:
    // The tiles come through a function and not as a copy, because refresh() replaces entries of
    // the list; the area then lays out the current ones.
    TileArea(qreal spacing, std::function<const QList<BentoFeatureTile*>&()> tiles, QWidget* parent)
        : QWidget(parent)
        , m_spacing(spacing)
        , m_tiles(std::move(tiles))
    {
        // 398 is the sum of the two row heights used in relayout(), 212 and 186. A change to
        // either has to be made here as well, or the tiles overlap what comes below.
        setFixedHeight(qRound(spacing + 398));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The tiles are stacked beneath the page's other parts and so beneath this area too.
        // Without the attribute it would take the clicks meant for them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void relayout()
    {
        const QList<BentoFeatureTile*>& tiles = m_tiles();
        // The area is resized and moved while the page is being built, before refresh() has made
        // the five tiles; there is nothing to lay out until then.
        if (tiles.size() != 5)
            return;
        const QList<qreal> first = DashboardView::tileWidths(width(), m_spacing, { 1.55, 1 });
        const QList<qreal> second = DashboardView::tileWidths(width(), m_spacing, { 1, 1, 1 });
        // Tiles are siblings, so their geometry is in the page's coordinates and has to start from
        // the area's own position. This is also why a move, and not just a resize, leads to a new
        // layout.
        const QPointF origin = pos();
        qreal x = 0;
        for (int i = 0; i < 2; ++i) {
            tiles[i]->setGeometry(QRectF(origin + QPointF(x, 0), QSizeF(first[i], 212)).toRect());
            x += first[i] + m_spacing;
        }
        x = 0;
        for (int i = 0; i < 3; ++i) {
            tiles[i + 2]->setGeometry(QRectF(origin + QPointF(x, 212 + m_spacing), QSizeF(second[i], 186)).toRect());
            x += second[i] + m_spacing;
        }
    }

protected:
    void resizeEvent(QResizeEvent*) override { relayout(); }
    void moveEvent(QMoveEvent*) override { relayout(); }

private:
    qreal m_spacing;
    std::function<const QList<BentoFeatureTile*>&()> m_tiles;
};

// With a parent widget the layout installs itself there; column() below returns one without an
// owner, which the caller has to add to another layout.
QHBoxLayout* row(QWidget* parent, int spacing)
{
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QVBoxLayout* column(int spacing)
{
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

ThemedLabel* label(const QString& text, const QFont& font, const DynamicColor& color, QWidget* parent)
{
    return new ThemedLabel(text, font, color, parent);
}

} // namespace

// The host and the history are kept as references and must outlive the view. Disk and Trash start
// as copies of what the host knows now, so the first refresh() has figures to show before new ones
// are asked for.
DashboardView::DashboardView(
    ScreenHost& host, HistoryStore& history, DashboardModel::Services services, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_history(history)
    , m_disk(host.disk())
    , m_trash(host.trash())
    , m_model(new DashboardModel(std::move(services), this))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    auto* page = new QWidget(scroll);
    page->setAutoFillBackground(false);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 18, 24, 28);
    layout->setSpacing(16);
    // The order of these calls is also the stacking order on the page: the header goes in first
    // and lies lowest, which lets refresh() put the tiles under everything by placing them under
    // the header.
    layout->addWidget(header());
    layout->addWidget(healthBanner());
    layout->addWidget(trashCardView());
    layout->addWidget(featureTiles());
    layout->addLayout(recentActivity(page));
    layout->addStretch(1);
    scroll->setWidget(page);

    connect(m_model, &DashboardModel::scanningChanged, this, &DashboardView::refresh);
    connect(m_model, &DashboardModel::junkChanged, this, &DashboardView::refresh);
    connect(m_model, &DashboardModel::progressChanged, this, &DashboardView::refresh);
    connect(&m_history, &HistoryStore::recordsChanged, this, &DashboardView::refreshActivity);
    // The signal is only a prompt; the value is read from the host, and setDisk drops it if
    // nothing changed. The Trash works the same way.
    connect(&m_host, &ScreenHost::diskChanged, this, [this] { setDisk(m_host.disk()); });
    connect(&m_host, &ScreenHost::trashChanged, this, [this] { setTrash(m_host.trash()); });
    connect(&m_host, &ScreenHost::lastKnownUpdateCountChanged, this, &DashboardView::refresh);
    // The first call also creates the tiles, so it has to follow featureTiles() and the placing of
    // its area on the page, whose parent becomes the tiles' parent.
    refresh();
    refreshActivity();
}

// ---- Rules

QString DashboardView::greeting(int hour)
{
    // Hours 5 to 11 are morning and 12 to 17 afternoon; the rest, 18 to 23 and 0 to 4, falls
    // through to the evening greeting.
    if (hour >= 5 && hour <= 11)
        return localized("早上好");
    if (hour >= 12 && hour <= 17)
        return localized("下午好");
    return localized("晚上好");
}

double DashboardView::usedFraction(const Disk& disk)
{
    // Without a known total there is no share to compute; 0 also keeps the disk warning in
    // healthMessage from showing.
    if (disk.total < 1)
        return 0;
    return disk.usedShare();
}

int DashboardView::usedPercent(const Disk& disk)
{
    return disk.total < 1 ? 0 : disk.usedPercent();
}

// The first condition that holds decides, so the order is the priority: a scan, a tight disk,
// junk, updates, and otherwise good health. A disk at 0.9 with junk on it gets the disk message;
// at exactly 0.85 it does not count as tight and the junk message appears.
DashboardView::HealthMessage DashboardView::healthMessage(
    bool scanning, const std::optional<ScanEngine::Progress>& progress, const Disk& disk, qint64 junk, int knownUpdates)
{
    if (scanning) {
        const QString detail = progress ? fill(localized("正在扫描 {0}（{1}/{2}）"),
                                   { localized(progress->currentRule), QString::number(progress->completed),
                                       QString::number(progress->total) })
                                        : localized("正在扫描安全规则，稍后给出健康建议");
        return { 1, "stethoscope", Theme::brandGradient(), localized("正在体检…"), detail };
    }
    if (usedFraction(disk) > 0.85)
        return { 2, "exclamationmark.triangle.fill", Theme::cautionGradient(), localized("磁盘空间紧张"),
            fill(localized("已用 {0}%，建议清理大文件与系统垃圾"), { QString::number(usedPercent(disk)) }) };
    if (junk > 0)
        return { 3, "sparkles", Theme::brandGradient(), localized("发现可清理的垃圾"),
            fill(localized("约 {0} 可安全清理，可前往系统垃圾或智能扫描处理"), { formatBytes(junk) }) };
    if (knownUpdates > 0)
        return { 4, "arrow.down.circle.fill", Theme::brandGradient(),
            fill(localized("发现 {0} 个应用可更新"), { QString::number(knownUpdates) }),
            localized("可前往「应用更新」查看新版本与更新说明") };
    return { 5, "checkmark.seal.fill", Theme::brandGradient(), localized("Mac 状态良好"),
        localized("磁盘空间充足，暂未发现安全垃圾") };
}

// Shares out what is left after the gaps in proportion to the weights. For a width of 1000, a
// spacing of 10 and weights 1.55 and 1, 990 remain, giving about 601.8 and 388.2.
QList<qreal> DashboardView::tileWidths(qreal width, qreal spacing, const QList<qreal>& weights)
{
    if (weights.isEmpty())
        return {};
    // A width smaller than the gaps alone, as can occur before the first layout, gives widths of 0
    // instead of negative ones.
    const qreal available = std::max<qreal>(0, width - (weights.size() - 1) * spacing);
    qreal total = 0;
    for (qreal w : weights)
        total += w;
    // Also keeps the division away from zero. Weights adding up to less than 1 leave part of the
    // room unused: 0.25 and 0.25 over 100 give 25 each.
    total = std::max<qreal>(total, 1);
    QList<qreal> widths;
    for (qreal w : weights)
        widths.append(w * available / total);
    return widths;
}

std::optional<DashboardView::TrashCardTexts> DashboardView::trashCard(
    const std::optional<TrashService::Snapshot>& snapshot)
{
    // No card for a Trash that is not measured yet or is known to be empty. A count of 0 from a
    // Trash that cannot be read proves nothing, so that case goes on to the card asking for
    // access.
    if (!snapshot || (snapshot->count == 0 && snapshot->accessible))
        return std::nullopt;
    if (!snapshot->accessible)
        return TrashCardTexts { localized("废纸篓"), localized("需要完全磁盘访问权限才能查看和清空废纸篓"), false };
    return TrashCardTexts { fill(localized("废纸篓中有 {0} 项"), { QString::number(snapshot->count) }),
        fill(localized("约 {0}，清空后才会真正释放磁盘空间"), { formatBytes(snapshot->size) }), true };
}

int DashboardView::knownUpdates() const
{
    return m_host.lastKnownUpdateCount();
}

// ---- Actions

void DashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. The page was not left then, so nothing is loaded again.
    if (!event->spontaneous())
        loadOnAppear();
}

void DashboardView::loadOnAppear()
{
    // The page can stay alive for hours between two visits, so the greeting is worked out again
    // for the present hour.
    m_greeting->setText(greeting(QTime::currentTime().hour()));
    m_host.refreshDisk();
    m_host.refreshTrash();
    // A known junk figure is kept when the user comes back; a figure of 0 leads to another try,
    // unless a scan is running.
    if (m_model->junk() == 0 && !m_model->scanning()) {
        // The hold has to come before rescan(), or the engine could start ahead of the first
        // frame. Both branches below end the hold: at once if no scan is running after the call,
        // otherwise after the paint or the timeout.
        m_model->holdEngine();
        m_model->rescan();
        if (m_model->scanning())
            releaseEngineAfterPaint();
        else
            m_model->releaseEngine(); // the fresh cache answered
    }
}

void DashboardView::releaseEngineAfterPaint()
{
    // The timer is the way out for a page that gets no paint event, for example because it is
    // covered or hidden again; the scan then starts after paintWaitMs. It is created once and
    // restarted on later calls.
    if (!m_paintWait) {
        m_paintWait = new QTimer(this);
        m_paintWait->setSingleShot(true);
        m_paintWait->setInterval(paintWaitMs);
        connect(m_paintWait, &QTimer::timeout, this, &DashboardView::releaseHeldEngine);
    }
    m_paintWait->start();
    if (!m_watchingPaint) {
        m_watchingPaint = true;
        // Painting happens in the child widgets, whose events do not pass through this view, so
        // the filter sits on the application. It sees the events of the whole GUI thread and is
        // taken off again as soon as it has served.
        QCoreApplication::instance()->installEventFilter(this);
    }
}

void DashboardView::releaseHeldEngine()
{
    // Reached from the timer or from the paint that eventFilter saw. It undoes both ways of
    // waiting, so that the one that did not come first has no effect later.
    if (m_watchingPaint) {
        m_watchingPaint = false;
        QCoreApplication::instance()->removeEventFilter(this);
    }
    if (m_paintWait)
        m_paintWait->stop();
    m_model->releaseEngine();
}

bool DashboardView::eventFilter(QObject* watched, QEvent* event)
{
    // The type is checked before the cast because other objects, such as windows, receive paint
    // events as well. The next test leaves out widgets outside this page, whose painting says
    // nothing about it being on screen.
    if (m_watchingPaint && event->type() == QEvent::Paint && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == this || isAncestorOf(widget)) {
            // Stop watching now; the engine starts on the next turn of the loop, once the frame is flushed.
            m_watchingPaint = false;
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, &DashboardView::releaseHeldEngine);
        }
    }
    // The event is watched, not consumed: the base class returns false and the widget paints as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void DashboardView::rescan()
{
    m_model->rescan();
}

void DashboardView::stopScan()
{
    m_model->stopScan();
}

void DashboardView::setDisk(const Disk& disk)
{
    // An unchanged value ends here, sparing a pass over the whole page; refresh() reads the
    // member, so it has to be stored first.
    if (disk == m_disk)
        return;
    m_disk = disk;
    refresh();
}

void DashboardView::setTrash(const TrashService::Snapshot& snapshot)
{
    if (m_trash == snapshot)
        return;
    m_trash = snapshot;
    refresh();
}

void DashboardView::openModule(const QString& module)
{
    m_host.selectModule(module);
}

void DashboardView::revealTrash()
{
    platform::Reveal::showItems({ TrashService::folder() });
}

// ---- Sections

QWidget* DashboardView::header()
{
    auto* box = new QWidget(this);
    // Kept as the stacking mark: refresh() puts new tiles directly under this box.
    m_headerBox = box;
    auto* layout = row(box, 12);
    auto* texts = column(3);
    m_greeting = label(greeting(QTime::currentTime().hour()), systemFont(26, QFont::Bold), Theme::textPrimary(), box);
    m_diskLine = label({}, systemFont(12), Theme::textSecondary(), box);
    texts->addWidget(m_greeting);
    texts->addWidget(m_diskLine);
    layout->addLayout(texts);
    layout->addStretch(1);
    QPointer<DashboardView> self(this);
    m_scanButton = new ScanButton(
        false, localized("重新体检"), false,
        [self] {
            if (self)
                self->rescan();
        },
        [self] {
            if (self)
                self->stopScan();
        },
        box);
    layout->addWidget(m_scanButton, 0, Qt::AlignVCenter);
    return box;
}

QWidget* DashboardView::healthBanner()
{
    auto* content = new QWidget;
    auto* layout = row(content, 12);
    m_bannerBadgeSlot = new QWidget(content);
    // The slot has the badge's size of 34, so the texts beside it do not move while refresh()
    // swaps the badge.
    m_bannerBadgeSlot->setFixedSize(34, 34);
    auto* slotLayout = new QHBoxLayout(m_bannerBadgeSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_bannerBadgeSlot);
    auto* texts = column(2);
    m_bannerTitle = label({}, systemFont(12.5, QFont::DemiBold), Theme::textPrimary(), content);
    m_bannerDetail = label({}, systemFont(10.5), Theme::textTertiary(), content);
    texts->addWidget(m_bannerTitle);
    texts->addWidget(m_bannerDetail);
    layout->addLayout(texts, 1);
    m_goClean
        = new StyledButton(localized("前往清理"), {}, PrimaryButtonStyle { Theme::brandGradient(), true }, content);
    connect(m_goClean, &QAbstractButton::clicked, this, [this] { openModule(QStringLiteral("cleanup")); });
    layout->addWidget(m_goClean, 0, Qt::AlignVCenter);
    auto* summary = column(2);
    // Kept because refresh() replaces the percentage label inside this layout when its colour
    // changes.
    m_summaryLayout = summary;
    m_usedPercent = label({}, systemFont(10.5, QFont::DemiBold, FontDesign::monospaced), Theme::success(), content);
    m_junkLabel = label({}, systemFont(9.5), Theme::textTertiary(), content);
    m_usedPercent->setAlignment(Qt::AlignRight);
    m_junkLabel->setAlignment(Qt::AlignRight);
    summary->addWidget(m_usedPercent, 0, Qt::AlignRight);
    summary->addWidget(m_junkLabel, 0, Qt::AlignRight);
    layout->addLayout(summary);
    return CardBackground::wrap(content, 12, 14, false, this);
}

QWidget* DashboardView::trashCardView()
{
    auto* content = new QWidget;
    auto* layout = row(content, 12);
    layout->addWidget(new IconBadge("trash.fill", Theme::cautionGradient(), 34, content));
    auto* texts = column(2);
    m_trashTitle = label({}, systemFont(12.5, QFont::DemiBold), Theme::textPrimary(), content);
    m_trashDetail = label({}, systemFont(10.5), Theme::textTertiary(), content);
    texts->addWidget(m_trashTitle);
    texts->addWidget(m_trashDetail);
    layout->addLayout(texts, 1);
    layout->addSpacing(8);
    m_revealTrash = new StyledButton(localized("在访达中显示"), {}, GhostButtonStyle { true }, content);
    m_emptyTrash
        = new StyledButton(localized("清空废纸篓"), {}, PrimaryButtonStyle { Theme::brandGradient(), true }, content);
    m_grant = new StyledButton(localized("去授权"), {}, PrimaryButtonStyle { Theme::brandGradient(), true }, content);
    // Three buttons share the row but do not appear together: refresh() shows the first two for a
    // readable Trash and the third for one that needs permission.
    for (StyledButton* b : { m_revealTrash, m_emptyTrash, m_grant })
        layout->addWidget(b, 0, Qt::AlignVCenter);
    connect(m_revealTrash, &QAbstractButton::clicked, this, &DashboardView::revealTrash);
    // The application owns the emptying, its confirmation and its outcome.
    connect(m_emptyTrash, &QAbstractButton::clicked, this, [this] { m_host.requestEmptyTrash(); });
    connect(m_grant, &QAbstractButton::clicked, this, [] { platform::Reveal::open(FullDiskAccess::settingsURL()); });
    m_trashCard = CardBackground::wrap(content, 12, 14, false, this);
    return m_trashCard;
}

namespace {

// The tiles' looks, in their order on the screen.
struct TileLook {
    const char* symbol;
    // A function, not a gradient, so the table can be constexpr and the theme is asked only when a
    // tile or its layers are made.
    const Gradient& (*colors)();
    qreal artworkSize;
};
// The position ties three places together: this table, the module names in makeTile and the cases
// of tileTexts. Reordering one without the others would give a tile the wrong picture, text or
// target.
constexpr TileLook kTileLooks[] = {
    { "wand.and.stars", &Theme::tileViolet, 132 },
    { "internaldrive.fill", &Theme::tileTeal, 110 },
    { "bubbles.and.sparkles.fill", &Theme::tileGreen, 104 },
    { "trash.slash.fill", &Theme::tileOrange, 104 },
    { "doc.on.doc.fill", &Theme::tileBlue, 104 },
};

// The layer cache the tasks fill is a static of the process: the application waits for them as it ends, so that
// none outlives it. GUI thread only.
void finishBeforeExit(const QList<QFuture<void>>& tasks)
{
    static QList<QFuture<void>> pending;
    static bool registered = false;
    // The exchange returns the old value, so the routine is registered on the first call and not
    // again. Qt runs it as the application object is destroyed.
    if (!std::exchange(registered, true))
        qAddPostRoutine([] {
            for (QFuture<void>& f : pending)
                f.waitForFinished();
            pending.clear();
        });
    // Finished tasks need no waiting for. Dropping them here keeps the list from growing with
    // repeated calls for new appearances or pixel ratios.
    pending.removeIf([](const QFuture<void>& f) { return f.isFinished(); });
    pending << tasks;
}

} // namespace

QList<QFuture<void>> DashboardView::prepareTileLayers(Appearance appearance, qreal devicePixelRatio)
{
    // Colours are resolved here: the pool tasks read nothing shared but the layer cache. Tasks never blur the same
    // mask twice: one for the tiles' shadows, one for each size of artwork.
    QList<QList<QColor>> all;
    // Palettes are grouped by artwork size, since tiles of one size share a mask. The sizes 132,
    // 110 and three times 104 make three groups, so with the shadow task four futures are
    // returned.
    QMap<qreal, QList<QList<QColor>>> bySize;
    for (const TileLook& look : kTileLooks) {
        all << look.colors().resolve(appearance);
        bySize[look.artworkSize] << all.last();
    }
    QList<QFuture<void>> tasks;
    QThreadPool* pool = QThreadPool::globalInstance();
    // The lambda captures copies of the palettes, the size and the ratio, because the map is gone
    // when this method returns and the task may still be running.
    for (auto it = bySize.cbegin(); it != bySize.cend(); ++it)
        tasks << QtConcurrent::run(pool, [palettes = it.value(), size = it.key(), devicePixelRatio] {
            BentoFeatureTile::prepareArtworkLayers(palettes, size, devicePixelRatio);
        });
    tasks << QtConcurrent::run(
        pool, [all, devicePixelRatio] { BentoFeatureTile::prepareShadowLayers(all, devicePixelRatio); });
    finishBeforeExit(tasks);
    return tasks;
}

DashboardView::TileTexts DashboardView::tileTexts(int index) const
{
    // The waiting texts appear only while there is no figure. In a scan that begins with, or has
    // already found, some junk, the tile shows that amount instead.
    const bool estimating = m_model->scanning() && m_model->junk() == 0;
    switch (index) {
    case 0:
        return { localized("智能扫描"), estimating ? localized("体检中…") : localized("一键体检"),
            localized("系统垃圾 · 隐私痕迹 · 大文件 · 重复文件") };
    case 1:
        return { localized("磁盘空间"), formatBytes(m_disk.free),
            fill(localized("可用 · 已用 {0}%"), { QString::number(usedPercent(m_disk)) }) };
    case 2:
        return { localized("系统垃圾"), formatBytes(m_model->junk()),
            estimating ? localized("正在扫描…") : localized("可清理") };
    case 3:
        return { localized("应用卸载"), localized("彻底移除"), localized("应用本体与残留") };
    default:
        return { localized("重复文件"), localized("找出重复"), localized("按内容哈希比对") };
    }
}

BentoFeatureTile* DashboardView::makeTile(int index, TileTexts texts)
{
    static const char* const modules[] = { "careScan", "spaceMap", "cleanup", "uninstaller", "duplicates" };
    // The index is limited once and then used for both tables, so neither can be read out of
    // bounds.
    const int slot = std::clamp(index, 0, 4);
    const TileLook& look = kTileLooks[slot];
    // The pointer refers to a string literal in a static table, so the click handler can keep it
    // for the life of the tile.
    const char* module = modules[slot];
    auto* tile = new BentoFeatureTile(
        std::move(texts.label), std::move(texts.value), std::move(texts.caption), QString::fromLatin1(look.symbol),
        look.colors(), look.artworkSize, [this, module] { openModule(QString::fromLatin1(module)); },
        m_tileArea->parentWidget());
    // A child added to a parent that is already visible stays hidden until it is shown. Tiles made
    // in a later refresh() depend on this call.
    tile->show();
    return tile;
}

QWidget* DashboardView::featureTiles()
{
    // The return type is spelled out because a lambda would otherwise return a copy of the list,
    // and the reference the area receives would point to a temporary.
    m_tileArea = new TileArea(
        m_spacing, [this]() -> const QList<BentoFeatureTile*>& { return m_tiles; }, this);
    return m_tileArea;
}

QLayout* DashboardView::recentActivity(QWidget* page)
{
    // A layout, not a box of its own: the card's shadow falls onto the page instead of being cut at a box.
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* heading = new QHBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(new SectionTitle(localized("最近活动"), std::nullopt, page), 0, Qt::AlignBottom);
    heading->addStretch(1);
    m_allRecords = new StyledButton(localized("全部记录"), {}, GhostButtonStyle { true }, page);
    connect(m_allRecords, &QAbstractButton::clicked, this, [this] { openModule(QStringLiteral("activity")); });
    heading->addWidget(m_allRecords, 0, Qt::AlignBottom);
    layout->addLayout(heading);

    auto* content = new QWidget;
    m_activityLayout = new QVBoxLayout(content);
    m_activityLayout->setContentsMargins(0, 0, 0, 0);
    m_activityLayout->setSpacing(0);
    m_activityCard = CardBackground::wrap(content, 18, 18, false, page);
    layout->addWidget(m_activityCard);
    return layout;
}

// The row is made without a parent; adding it to the activity layout gives it one. The caller
// tells whether it is the last, since the line below separates it from a following row.
QWidget* DashboardView::activityRow(const ActivityRecord& record, bool last)
{
    auto* box = new QWidget;
    auto* outer = new QVBoxLayout(box);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 9, 0, 9);
    line->setSpacing(11);
    const DynamicColor dot = record.kind == ActivityRecord::Kind::uninstall ? Theme::warning() : Theme::success();
    line->addWidget(new ActivityDot(dot, box), 0, Qt::AlignVCenter);
    line->addWidget(label(record.title, systemFont(12.5, QFont::Medium), Theme::textPrimary(), box), 0);
    line->addStretch(1);
    // A record that freed nothing shows no amount, rather than a "+" in front of zero.
    if (record.freed >= 1)
        line->addWidget(label("+" + formatBytes(record.freed),
            systemFont(11.5, QFont::DemiBold, FontDesign::monospaced), Theme::success(), box));
    ThemedLabel* date = label(formatDateTime(record.date), systemFont(10.5), Theme::textTertiary(), box);
    // The fixed width lines up the dates, and the amounts before them, from row to row.
    date->setFixedWidth(96);
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(date);
    outer->addLayout(line);
    if (!last)
        outer->addWidget(new Divider(box));
    return box;
}

// ---- Updates

void DashboardView::refresh()
{
    const Disk disk = m_disk;
    const qint64 junk = m_model->junk();
    const bool scanning = m_model->scanning();

    m_diskLine->setText(fill(
        localized("磁盘已用 {0}，剩余 {1}"), { formatBytes(std::max<qint64>(0, disk.used)), formatBytes(disk.free) }));
    m_scanButton->setScanning(scanning);

    const HealthMessage message = healthMessage(scanning, m_model->progress(), disk, junk, knownUpdates());
    // Comparing the symbol is enough: the five messages have five different symbols, and a
    // gradient belongs to its symbol. During a scan progress changes the texts often, while the
    // badge stays as it is.
    if (!m_bannerBadge || m_bannerBadge->symbol() != message.symbol) {
        delete m_bannerBadge;
        m_bannerBadge = new IconBadge(message.symbol, message.gradient, 34, m_bannerBadgeSlot);
        m_bannerBadgeSlot->layout()->addWidget(m_bannerBadge);
        // In the same frame as the texts it goes with: added to a shown layout, a child shows only at the next turn
        // of the event loop.
        m_bannerBadge->show();
    }
    m_bannerTitle->setText(message.title);
    m_bannerDetail->setText(message.detail);
    m_goClean->setVisible(junk > 0 && !scanning);
    // The same limit as in healthMessage, so the percentage turns to the warning colour together
    // with the disk's tight-space condition, even while a scan's message hides that text.
    const DynamicColor tone = usedFraction(disk) > 0.85 ? Theme::warning() : Theme::success();
    if (m_usedPercent->color() != tone) {
        // The label gets its colour at construction, so a new tone means a new label.
        // replaceWidget returns the old layout item and leaves the old widget alone; both have to
        // be deleted here. The text is set below, for a new label and an old one alike.
        ThemedLabel* recoloured = label({}, m_usedPercent->font(), tone, m_usedPercent->parentWidget());
        recoloured->setAlignment(Qt::AlignRight);
        delete m_summaryLayout->replaceWidget(m_usedPercent, recoloured);
        delete m_usedPercent;
        m_usedPercent = recoloured;
    }
    m_usedPercent->setText(fill(localized("磁盘已用 {0}%"), { QString::number(usedPercent(disk)) }));
    m_junkLabel->setText(fill(localized("可清理 {0}"), { formatBytes(junk) }));

    const std::optional<TrashCardTexts> trash = trashCard(m_trash);
    m_trashCard->setVisible(trash.has_value());
    if (trash) {
        m_trashTitle->setText(trash->title);
        m_trashDetail->setText(trash->detail);
        m_revealTrash->setVisible(trash->accessible);
        m_emptyTrash->setVisible(trash->accessible);
        m_grant->setVisible(!trash->accessible);
    }

    // Tiles carry their texts from construction: one whose texts changed is built again.
    for (int i = 0; i < 5; ++i) {
        TileTexts texts = tileTexts(i);
        // The accessible name is made of the three texts and so serves as a record of what the
        // tile shows. If only the disk changes, the disk tile is rebuilt and the other four
        // remain.
        if (i < m_tiles.size()
            && m_tiles[i]->accessibleName()
                == BentoFeatureTile::accessibilityLabel(texts.label, texts.value, texts.caption))
            continue;
        BentoFeatureTile* fresh = makeTile(i, std::move(texts));
        if (i < m_tiles.size()) {
            // Deletion waits for the event loop, so a tile whose own handler is still on the stack
            // is not destroyed under it. Hiding takes effect now and keeps the old tile from
            // showing next to its replacement.
            m_tiles[i]->deleteLater();
            m_tiles[i]->hide();
            m_tiles[i] = fresh;
        } else {
            m_tiles.append(fresh);
        }
        // Under the page's other parts, so a shadow never covers them; each tile above the ones before it.
        fresh->stackUnder(m_headerBox);
    }
    // New tiles have no geometry yet, and the area itself may not have been resized or moved, so
    // no event would place them.
    static_cast<TileArea*>(m_tileArea)->relayout();
}

void DashboardView::refreshActivity()
{
    // Still no record (the history's load came in empty): the hint stays, unless its symbol was drawn for
    // another appearance or pixel ratio (before the screen had its place in the window).
    if (m_activityEmpty && m_history.records().isEmpty()
        && m_activityEmptyLook == std::pair(Theme::appearanceOf(this), devicePixelRatioF()))
        return;
    // Deleting a widget also takes it out of its layout, so the activity layout is empty before
    // the new content goes in. The pointers are cleared with it, because the next call goes
    // through them again.
    for (QWidget* w : m_activityRows)
        delete w;
    m_activityRows.clear();
    delete m_activityEmpty;
    m_activityEmpty = nullptr;
    m_dividers = 0;

    const QList<ActivityRecord>& records = m_history.records();
    m_allRecords->setVisible(!records.isEmpty());
    if (records.isEmpty()) {
        m_activityEmpty = new QWidget;
        auto* layout = row(m_activityEmpty, 10);
        layout->setContentsMargins(0, 10, 0, 10);
        auto* symbol = new QLabel(m_activityEmpty);
        const Symbol clock("clock");
        symbol->setPixmap(clock.pixmap(13, Theme::textTertiary().resolve(this), devicePixelRatioF()));
        // The pixmap is fixed to one colour and one pixel ratio. Both are noted here so that the
        // test at the top can tell whether the hint still fits.
        m_activityEmptyLook = { Theme::appearanceOf(this), devicePixelRatioF() };
        layout->addWidget(symbol);
        layout->addWidget(label(localized("还没有清理记录，完成一次清理后会出现在这里"), systemFont(12),
                              Theme::textTertiary(), m_activityEmpty),
            1);
        m_activityLayout->addWidget(m_activityEmpty);
        return;
    }
    // The first four records at most, in the order of the store. Six records give four rows and
    // three dividers; a single record gives one row and none.
    const int shown = std::min<int>(4, records.size());
    for (int i = 0; i < shown; ++i) {
        QWidget* w = activityRow(records[i], i == shown - 1);
        m_activityLayout->addWidget(w);
        m_activityRows.append(w);
        if (i < shown - 1)
            ++m_dividers;
    }
}

} // namespace qv
