/*
 * Shows either a painted introduction or a scrolling grid of five tiles, with one round button
 * floating above whose action depends on the state of the scan. A change in the model leads to
 * refresh, which switches the visible parts, moves the focus, rebuilds the tiles and replaces the
 * button if its state differs. Tile widths live in m_shown and travel on a spring from m_from to
 * the widths slotWidths gives for the focused tile. Scanning and cleaning are coroutines that may
 * outlive the view, so they test a QPointer after each wait before touching members.
 */
#include "carescan/ui/CareScanView.h"

#include "carescan/CareScanModel.h"
#include "carescan/ui/BentoResultTile.h"
#include "carescan/ui/ScanningTile.h"
#include "carescan/ui/WaitingTile.h"
#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ActionOrb.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScreenHost.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"
#include "kit/TileArtwork.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

constexpr qreal kResponse = 0.45;
// Has to stay below 1: spring() divides by a term containing sqrt(1 - damping²), which is zero at
// 1 and undefined above it.
constexpr qreal kDamping = 0.86;
constexpr int kSpringMs = 900; // the spring is within a thousandth of its end by then

// The two rows read one after the other must give the order of tileSpecs(), because slotWidths
// joins their widths and layoutGrid applies them by slot index.
const QList<QString> kRow1 { QStringLiteral("junk"), QStringLiteral("privacy"), QStringLiteral("large") };
const QList<QString> kRow2 { QStringLiteral("duplicates"), QStringLiteral("space") };
// The order matters: isStageDone takes a stage before the focused one as finished. The disk space
// tile is not a stage and is left out.
const QList<QString> kStages { QStringLiteral("junk"), QStringLiteral("privacy"), QStringLiteral("large"),
    QStringLiteral("duplicates") };

// The introduction: the hero, the title, the subtitle and the three-row checklist card.
class CareScanIntro : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The height is summed up before drawing so that the block can be centred. It comes to
        // 512, and 116 px at the bottom are kept out of the centring: a 728 px high view starts
        // the block at (728 - 116 - 512) / 2 = 50. In a low window the start is held at 0, so the
        // top stays visible.
        const qreal contentHeight = 230 + 4 + 40 + 6 + 20 + 20 + 4 * 46 + 8;
        qreal y = std::max<qreal>(0, (height() - 116 - contentHeight) / 2);
        const qreal cx = width() / 2.0;
        QRadialGradient glow(QPointF(cx, y + 115), 132, QPointF(cx, y + 115), 8);
        QColor pink(0xF2, 0x5C, 0xFF);
        pink.setAlphaF(0.42f);
        glow.setColorAt(0, pink);
        glow.setColorAt(8.0 / 132, pink);
        glow.setColorAt(1, Qt::transparent);
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(QPointF(cx, y + 115), 115, 115);
        TileArtwork::paint(p, QPointF(cx, y + 115), QStringLiteral("wand.and.stars"),
            { QColor(0xFF, 0x5F, 0xBB), QColor(0x5C, 0x13, 0x94) }, 132, -8);
        y += 230 + 4;
        p.setFont(kit::systemFont(32, QFont::Bold));
        p.setPen(Theme::textPrimary().resolve(this));
        p.drawText(QRectF(0, y, width(), 40), Qt::AlignCenter, localized("智能扫描"));
        y += 40 + 6;
        p.setFont(kit::systemFont(13.5));
        p.setPen(Theme::textSecondary().resolve(this));
        p.drawText(QRectF(0, y, width(), 20), Qt::AlignCenter, localized("一次体检，保持 Mac 清爽、快速、安全"));
        y += 20 + 20;
        // Three rows of 46 px plus 4 px above and below, which is why the first row starts at
        // card.top() + 4.
        const QRectF card(cx - 158, y, 316, 3 * 46 + 8);
        QPainterPath shape;
        shape.addRoundedRect(card, 16, 16);
        const auto appearance = Theme::appearanceOf(this);
        const QColor shadow = appearance == Appearance::dark ? QColor::fromRgbF(0, 0, 0, 0.2f)
                                                             : QColor::fromRgbF(0.36f, 0.22f, 0.56f, 0.12f);
        kit::drawShadow(p, card, 16, shadow, 10, QPointF(0, 4));
        p.fillPath(shape, Theme::surfaceGradient(1.0).vertical(card, appearance));
        p.setPen(QPen(QBrush(Theme::strokeGradient().vertical(card, appearance)), 1));
        p.drawPath(shape);
        struct Row {
            const char* text;
            const char* symbol;
            QColor from, to;
        };
        const Row rows[] = {
            { "扫描系统垃圾与缓存", "bubbles.and.sparkles.fill", QColor(0x52, 0xDF, 0x8A), QColor(0x0A, 0x6A, 0x50) },
            { "检查隐私痕迹与浏览记录", "hand.raised.fill", QColor(0xFF, 0xA8, 0x4E), QColor(0xA6, 0x32, 0x0A) },
            { "找出大文件与重复文件", "doc.on.doc.fill", QColor(0x4C, 0x8D, 0xFF), QColor(0x1A, 0x2A, 0xA8) },
        };
        qreal ry = card.top() + 4;
        for (int i = 0; i < 3; ++i) {
            if (i > 0) {
                p.setPen(QPen(Theme::neutral(0.1).opacity(0.6).resolve(this), 1));
                p.drawLine(QPointF(card.left() + 52, ry), QPointF(card.right(), ry));
            }
            TileArtwork::paint(p, QPointF(card.left() + 14 + 14, ry + 23), QString::fromUtf8(rows[i].symbol),
                { rows[i].from, rows[i].to }, 28, -6);
            p.setFont(kit::systemFont(13, QFont::Medium));
            p.setPen(Theme::textPrimary().resolve(this));
            p.drawText(QRectF(card.left() + 14 + 28 + 12, ry, 240, 46), Qt::AlignLeft | Qt::AlignVCenter,
                localized(rows[i].text));
            ry += 46;
        }
    }
};

// The results column: paints the tiles' shadows under the grid, where they may fall past a tile's own frame.
class CareScanColumn : public QWidget {
public:
    // Holds a reference to the view's tile list and the address of its grid pointer, because
    // build() creates the column before either is filled. The column must therefore not outlive
    // the view's members.
    CareScanColumn(const QList<QWidget*>& tiles, QWidget** grid)
        : m_tiles(tiles)
        , m_grid(grid)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!*m_grid)
            return;
        // Without antialiasing: the shadow is drawn from slices, whose shared edges would show as seams.
        QPainter p(this);
        // Slots that are still null fail the cast and are skipped. A tile's geometry is relative
        // to the grid, so the grid's position is added to get column coordinates.
        for (QWidget* w : m_tiles) {
            if (auto* tile = qobject_cast<CareTile*>(w); tile && tile->isVisible())
                tile->paintShadow(p, QRectF(tile->geometry()).translated((*m_grid)->pos()));
        }
    }

private:
    const QList<QWidget*>& m_tiles;
    QWidget** m_grid;
};

} // namespace

// The position in this list is the slot number used for m_tiles, m_shown and the widths. The
// labels are localized once, on the first call, and keep that language afterwards. The last string
// is the module that the tile's open button selects.
const QList<TileSpec>& CareScanView::tileSpecs()
{
    static const QList<TileSpec> specs {
        { QStringLiteral("junk"), localized("系统垃圾"), QStringLiteral("bubbles.and.sparkles.fill"),
            { QColor(0x52, 0xDF, 0x8A), QColor(0x0A, 0x6A, 0x50) }, QStringLiteral("cleanup") },
        { QStringLiteral("privacy"), localized("隐私痕迹"), QStringLiteral("hand.raised.fill"),
            { QColor(0xFF, 0x5F, 0xBB), QColor(0x5C, 0x13, 0x94) }, QStringLiteral("privacy") },
        { QStringLiteral("large"), localized("大文件"), QStringLiteral("externaldrive.fill"),
            { QColor(0xFF, 0xA8, 0x4E), QColor(0xA6, 0x32, 0x0A) }, QStringLiteral("largeFiles") },
        { QStringLiteral("duplicates"), localized("重复文件"), QStringLiteral("doc.on.doc.fill"),
            { QColor(0x4C, 0x8D, 0xFF), QColor(0x1A, 0x2A, 0xA8) }, QStringLiteral("duplicates") },
        { QStringLiteral("space"), localized("磁盘空间"), QStringLiteral("internaldrive.fill"),
            { QColor(0x3A, 0xDF, 0xD0), QColor(0x07, 0x50, 0x71) }, QStringLiteral("spaceMap") },
    };
    return specs;
}

// Splits a row into widths after taking off the gaps. With 600 px left for three tiles and a share
// of 0.46, the focused tile gets 276 and the others 162 each; with no focus in this row, equal
// weights give 200 each. A width smaller than the gaps yields zeros, not negative values.
QList<qreal> CareScanView::rowWidths(qreal width, const QList<QString>& ids, const QList<qreal>& weights, qreal share,
    const std::optional<QString>& focused)
{
    const qsizetype n = ids.size();
    const qreal available = std::max<qreal>(0, width - (n - 1) * kSpacing);
    QList<qreal> out;
    if (focused && ids.contains(*focused)) {
        // The lower bound of 1 avoids a division by zero when the row holds a single tile.
        const qreal others = (1 - share) * available / std::max<qsizetype>(n - 1, 1);
        for (const QString& id : ids)
            out << (id == *focused ? share * available : others);
        return out;
    }
    qreal sum = 0;
    for (qreal w : weights)
        sum += w;
    // Weights adding up to less than 1 are not scaled up, so such a row would stay partly empty.
    sum = std::max<qreal>(sum, 1);
    for (qreal w : weights)
        out << w * available / sum;
    return out;
}

// A focus changes just the row that contains it; the other falls back to its weights. With 1000 px
// free in the second row, "duplicates" has about 574 at rest and 580 when focused.
QList<qreal> CareScanView::slotWidths(qreal width, const std::optional<QString>& focused)
{
    return rowWidths(width, kRow1, { 1, 1, 1 }, 0.46, focused) + rowWidths(width, kRow2, { 1.35, 1.0 }, 0.58, focused);
}

// Closed form of an underdamped spring released at rest: 0 at the start, about half a percent past
// 1 at its peak, then settling on 1. Widths scaled by it may briefly overshoot their target.
qreal CareScanView::spring(qreal t)
{
    if (t <= 0)
        return 0;
    const qreal omega = 2 * M_PI / kResponse;
    const qreal damped = omega * std::sqrt(1 - kDamping * kDamping);
    const qreal decay = std::exp(-kDamping * omega * t);
    return 1 - decay * (std::cos(damped * t) + kDamping * omega / damped * std::sin(damped * t));
}

QString CareScanView::headline(const QString& id)
{
    if (id == QLatin1String("junk"))
        return localized("正在扫描系统垃圾…");
    if (id == QLatin1String("privacy"))
        return localized("正在检查隐私痕迹…");
    if (id == QLatin1String("large"))
        return localized("正在查找大文件…");
    if (id == QLatin1String("duplicates"))
        return localized("正在比对重复文件…");
    return localized("正在扫描…");
}

CareScanView::CareScanView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : CareScanView(host, new CareScanModel, prefs, parent)
{ }

CareScanView::CareScanView(ScreenHost& host, CareScanModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
    , m_prefs(prefs)
{
    // Hands ownership to the view: the model must be heap allocated and is deleted with the view's
    // children.
    m_model->setParent(this);
    m_confirm = new PendingConfirm(this);
    m_focusAnimation.setStartValue(0.0);
    m_focusAnimation.setEndValue(1.0);
    m_focusAnimation.setDuration(kSpringMs);
    connect(&m_focusAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const qreal t = v.toReal() * kSpringMs / 1000.0;
        // Computed anew on every tick because the grid may be resized during the animation, and
        // eventFilter leaves the widths alone while it runs.
        const QList<qreal> target = slotWidths(m_grid->width(), m_lastFocus);
        // The last tick uses exactly 1, since the spring still has a small remainder at that time.
        const qreal k = v.toReal() >= 1 ? 1 : spring(t);
        for (int i = 0; i < m_shown.size() && i < target.size() && i < m_from.size(); ++i)
            m_shown[i] = m_from[i] + (target[i] - m_from[i]) * k;
        layoutGrid();
    });
    connect(&m_focusAnimation, &QVariantAnimation::finished, this, [this] {
        m_shown = slotWidths(m_grid->width(), m_lastFocus); // exactly on the target
        layoutGrid();
    });
    // updateOrb disarms the button when it replaces one; this timer arms it again.
    m_orbSettle.setSingleShot(true);
    m_orbSettle.setInterval(kOrbSettleMs);
    connect(&m_orbSettle, &QTimer::timeout, this, [this] { m_orbArmed = true; });
    // The widgets have to exist before refresh can run, so the signals are connected after this.
    // The closing refresh picks up whatever state the model already has.
    build();
    connect(m_model, &CareScanModel::changed, this, &CareScanView::refresh);
    connect(&m_host, &ScreenHost::diskChanged, this, &CareScanView::rebuildTiles);
    refresh();
}

// Without the explicit delete, the scroll area would go in the QWidget base destructor, after
// m_tiles and the other members are destroyed.
CareScanView::~CareScanView()
{
    delete m_scroll; // its column reads m_tiles while it lives
}

void CareScanView::build()
{
    m_intro = new CareScanIntro(this);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_column = new CareScanColumn(m_tiles, &m_grid);
    m_column->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_column);
    column->setSpacing(10);
    auto* header = new QWidget(m_column);
    header->setFixedHeight(30);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    m_restart = new StyledButton(
        localized("重新开始"), QStringLiteral("arrow.counterclockwise"), GhostButtonStyle { true }, header);
    connect(m_restart, &QAbstractButton::clicked, this, &CareScanView::restart);
    m_history = new StyledButton(localized("查看记录"), QString(), GhostButtonStyle { true }, header);
    connect(m_history, &QAbstractButton::clicked, this, [this] { m_host.selectModule(QStringLiteral("activity")); });
    headerRow->addWidget(m_restart);
    headerRow->addStretch(1);
    headerRow->addWidget(m_history);
    column->addWidget(header);

    m_banner = new QWidget(m_column);
    auto* banner = new QVBoxLayout(m_banner);
    banner->setContentsMargins(0, 2, 0, 2);
    banner->setSpacing(5);
    auto* bannerTitle = new ThemedLabel(
        localized("太棒了！你的 Mac 状态很好"), kit::systemFont(24, QFont::Bold), Theme::textPrimary(), m_banner);
    bannerTitle->setAlignment(Qt::AlignCenter);
    m_bannerDetail = new ThemedLabel(QString(), kit::systemFont(12.5), Theme::textSecondary(), m_banner);
    m_bannerDetail->setAlignment(Qt::AlignCenter);
    banner->addWidget(bannerTitle);
    banner->addWidget(m_bannerDetail);
    column->addWidget(m_banner);

    m_grid = new QWidget(m_column);
    m_grid->setFixedHeight(int(2 * kRowHeight + kSpacing));
    // The grid has no layout of its own; the filter sees its resizes and layoutGrid places the
    // tiles by hand.
    m_grid->installEventFilter(this);
    column->addWidget(m_grid);
    column->addStretch(1);
    m_scroll->setWidget(m_column);
    // One null slot per spec, so the first rebuildTiles finds no current tile and creates them
    // all.
    for (int i = 0; i < tileSpecs().size(); ++i)
        m_tiles << nullptr;
}

// m_started covers the moment between the press and the model reporting a scan; the other two keep
// the results on screen when the model already has some or is at work.
bool CareScanView::showsIntro() const
{
    return !m_started && !m_model->hasScanned() && !m_model->scanning();
}

bool CareScanView::holdsUserState() const
{
    return !showsIntro() || m_cleaning || m_confirm->pending();
}

// Null outside a scan, even if the model should still name an active tile.
std::optional<QString> CareScanView::focusedTileID() const
{
    return m_model->scanning() ? m_model->activeTileID() : std::nullopt;
}

// With "large" in focus (index 2), "junk" and "privacy" are done and "duplicates" is not. An id
// outside kStages has index -1 and is never done.
bool CareScanView::isStageDone(const QString& id) const
{
    const std::optional<QString> focus = focusedTileID();
    if (!m_model->scanning() || !focus || !kStages.contains(*focus))
        return false;
    const qsizetype at = kStages.indexOf(id);
    return at >= 0 && at < kStages.indexOf(*focus);
}

// The first match wins. updateOrb chooses the action with the same tests in the same order, so a
// change here needs its counterpart there, or the title and the action drift apart. A selection
// below one byte offers a rescan instead of a clean.
CareScanView::Orb CareScanView::orbState() const
{
    if (showsIntro())
        return { localized("扫描"), false, true };
    if (m_model->scanning())
        return { localized("停止"), true, true };
    if (m_cleaning)
        return { localized("清理中"), true, false };
    if (m_model->selectedSize() < 1)
        return { localized("重扫"), false, true };
    return { localized("清理"), false, true };
}

// Brings the whole screen in line with the model and may be called at any time after build(),
// repeatedly and without a change.
void CareScanView::refresh()
{
    const bool intro = showsIntro();
    m_intro->setVisible(intro);
    m_scroll->setVisible(!intro);
    const bool hasReport = m_model->report().has_value();
    // The 104 px at the bottom let the last row scroll clear of the floating button; with a report
    // the button is gone and 28 px are enough.
    m_column->layout()->setContentsMargins(24, 18, 24, hasReport ? 28 : 104);
    m_restart->setVisible(m_model->hasScanned() && !m_model->scanning());
    m_history->setVisible(hasReport);
    m_banner->setVisible(hasReport);
    if (hasReport) {
        const CleanReport& report = *m_model->report();
        m_bannerDetail->setText(fill(
            localized("清理 {0} 项，{1}"), { QString::number(report.removed.size()), RemovalFlow::freedText(report) }));
    }
    const std::optional<QString> focus = focusedTileID();
    // Without this test every progress signal would restart the spring. m_lastFocus is stored
    // first because focusMoved and its ticks read the target from it.
    if (focus != m_lastFocus) {
        m_lastFocus = focus;
        focusMoved();
    }
    rebuildTiles();
    updateOrb();
}

// Jumps straight to the target under reduced motion, while hidden, or when no widths have been set
// yet and there is nothing to move from.
void CareScanView::focusMoved()
{
    const QList<qreal> target = slotWidths(m_grid->width(), m_lastFocus);
    if (kit::reduceMotion() || m_shown.size() != target.size() || !isVisible()) {
        m_focusAnimation.stop();
        m_shown = target;
        layoutGrid();
        return;
    }
    // The widths on screen become the start, so a focus change in mid-spring carries on without a
    // jump. The stop is needed because start() does nothing on an animation that is already
    // running.
    m_from = m_shown;
    m_focusAnimation.stop();
    m_focusAnimation.start();
}

// Returns the current widget, updated in place, when it already has the right kind, which keeps
// its hover and its running count. Otherwise it returns a new tile parented to the grid and leaves
// the old one for rebuildTiles to remove.
QWidget* CareScanView::makeTile(int slot, QWidget* current)
{
    const TileSpec& spec = tileSpecs()[slot];
    const std::optional<QString> focus = focusedTileID();
    if (focus && *focus == spec.id) {
        if (auto* scanning = qobject_cast<ScanningTile*>(current)) {
            scanning->setState(m_model->progress(), headline(spec.id));
            return scanning;
        }
        return new ScanningTile(spec, m_model->progress(), headline(spec.id), m_grid);
    }
    const auto result
        = [&](BentoResultTile::Content c, std::function<void()> onToggle, std::function<void()> onOpen) -> QWidget* {
        if (auto* tile = qobject_cast<BentoResultTile*>(current)) {
            tile->setContent(std::move(c), std::move(onToggle), std::move(onOpen));
            return tile;
        }
        return new BentoResultTile(spec, std::move(c), std::move(onToggle), std::move(onOpen), m_grid);
    };
    const auto waiting = [&](bool done, std::optional<QString> text) -> QWidget* {
        if (auto* tile = qobject_cast<WaitingTile*>(current)) {
            tile->setState(done, std::move(text));
            return tile;
        }
        return new WaitingTile(spec, done, std::move(text), m_grid);
    };
    const auto formatted = [](qint64 bytes) { return formatBytes(std::max<qint64>(bytes, 0)); };
    // Handled before the scanning test, so this tile shows the disk figures during a scan as well.
    // It passes its bytes along, so a change in free space counts from the old figure to the new.
    if (spec.id == QLatin1String("space")) {
        const DiskInfo disk = m_host.disk();
        const int percent = disk.total >= 1 ? disk.usedPercent() : 0;
        BentoResultTile::Content c { formatted(disk.free),
            fill(localized("可用 · 已用 {0}%"), { QString::number(percent) }), std::nullopt, false, false,
            localized("分析"), std::max<qint64>(disk.free, 0) };
        return result(c, {}, [this] { m_host.selectModule(QStringLiteral("spaceMap")); });
    }
    // Earlier results are not shown during a scan: every other stage waits, marked done or not.
    if (m_model->scanning())
        return waiting(isStageDone(spec.id), std::nullopt);
    const CareScanItem* item = m_model->item(spec.id);
    if (!item)
        return waiting(false, localized("未扫描"));
    const qint64 freed = m_model->cleanedFreed().value(spec.id, 0);
    BentoResultTile::Content c;
    // The freed amount is shown only when nothing remains. With 5000 bytes freed and 2000 left,
    // the next branch shows the 2000 instead.
    if (freed > 0 && item->size == 0) {
        c.value = formatted(freed);
        c.bytes = freed;
        c.caption = localized("已清理");
        c.completed = true;
    } else if (item->size != 0) {
        c.value = formatted(item->size);
        c.bytes = std::max<qint64>(item->size, 0);
        c.caption = item->safe ? localized("可清理") : localized("需要你确认");
    } else if (item->safe) {
        // No byte count is given here or in the last branch, so a change to this text rolls in and
        // does not count down.
        c.value = localized("0 字节");
        c.caption = localized("非常干净");
        c.completed = true;
    } else {
        c.value = localized("—");
        c.caption = localized("无需处理");
    }
    // The same condition as in toggleItem, so a visible tick is one that can act.
    c.selectable = item->safe && item->size > 0;
    c.selected = m_model->selected().contains(spec.id);
    c.openTitle = localized("查看");
    const QString id = spec.id;
    const QString module = spec.module;
    return result(
        c,
        [this, id] {
            // Looked up by id at the time of the click, because the pointer held while building
            // the tile may no longer be valid. If the item is gone, the click does nothing.
            if (const CareScanItem* i = m_model->item(id))
                toggleItem(*i);
        },
        [this, module] { m_host.selectModule(module); });
}

void CareScanView::rebuildTiles()
{
    for (int i = 0; i < m_tiles.size(); ++i) {
        QWidget* next = makeTile(i, m_tiles[i]);
        if (next == m_tiles[i])
            continue;
        if (QWidget* old = m_tiles[i]) {
            // Hidden at once but deleted later, since the rebuild may have been set off from
            // inside one of the old tile's own handlers.
            old->hide();
            old->deleteLater();
        }
        m_tiles[i] = next;
        // The tile's shadow is painted by the column, so a change in it must repaint the column
        // and not just the tile.
        connect(static_cast<CareTile*>(next), &CareTile::shadowChanged, m_column, qOverload<>(&QWidget::update));
        next->show();
    }
    // Fills the widths on the first call, when the grid may not have its real size yet; the resize
    // event corrects them later.
    if (m_shown.size() != m_tiles.size())
        m_shown = slotWidths(m_grid->width(), m_lastFocus);
    layoutGrid();
}

void CareScanView::layoutGrid()
{
    qreal x = 0;
    for (int i = 0; i < m_tiles.size() && i < m_shown.size(); ++i) {
        const bool secondRow = i >= kRow1.size();
        if (i == kRow1.size())
            x = 0;
        // Each row is centred in the grid's width.
        const qreal y = secondRow ? kRowHeight + kSpacing : 0;
        if (m_tiles[i])
            m_tiles[i]->setGeometry(QRectF(x, y, m_shown[i], kRowHeight).toRect());
        // x stays fractional and rounding happens per tile in toRect(), so rounding errors do not
        // add up along the row.
        x += m_shown[i] + kSpacing;
    }
    // The shadows follow the tiles' geometry, and the column that paints them does not notice when
    // its grandchildren move.
    m_column->update();
}

// Replaces the button whenever its state changes, and removes it while a report is shown. An equal
// state keeps the existing one, so progress signals do not disarm it over and over. deleteLater is
// needed because a click on the old button can lead here, for example through startScan and
// refresh.
void CareScanView::updateOrb()
{
    if (m_model->report()) {
        if (m_orb) {
            m_orb->hide();
            m_orb->deleteLater();
            m_orb = nullptr;
        }
        m_orbShown.reset();
        return;
    }
    const Orb state = orbState();
    if (m_orb && m_orbShown == state)
        return;
    if (m_orb) {
        // The new orb sits where the pointer is: a click aimed at the old one must not reach it.
        m_orbArmed = false;
        m_orbSettle.start();
        m_orb->hide();
        m_orb->deleteLater();
    }
    std::function<void()> action;
    if (showsIntro())
        action = [this] { startScan(); };
    else if (m_model->scanning())
        action = [this] { stopScan(); };
    else if (m_cleaning)
        action = {};
    else if (m_model->selectedSize() < 1)
        action = [this] { rescan(); };
    else
        action = [this] { requestClean(); };
    // An empty action stays empty, so the button has none during cleaning. m_orbArmed is read at
    // the click, not when the action is wrapped.
    if (action) {
        action = [this, act = std::move(action)] {
            if (m_orbArmed)
                act();
        };
    }
    m_orb = new ActionOrb(state.title, state.busy, std::move(action), this);
    m_orbShown = state;
    m_orb->show();
    placeOrb();
}

void CareScanView::placeOrb()
{
    m_intro->setGeometry(rect());
    m_scroll->setGeometry(rect());
    if (m_orb) {
        const QSize s = m_orb->sizeHint();
        m_orb->setGeometry((width() - s.width()) / 2, height() - 2 - s.height(), s.width(), s.height());
        // The button overlaps the introduction and the scroll area, which are its siblings, so it
        // has to be put on top.
        m_orb->raise();
    }
}

void CareScanView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    placeOrb();
}

bool CareScanView::eventFilter(QObject* watched, QEvent* event)
{
    // The grid's width follows the column at once; only a focus change animates (its ticks read the width).
    if (watched == m_grid && event->type() == QEvent::Resize
        && m_focusAnimation.state() != QAbstractAnimation::Running) {
        m_shown = slotWidths(m_grid->width(), m_lastFocus);
        layoutGrid();
    }
    return QWidget::eventFilter(watched, event);
}

// The flag and the refresh come before the scan, so the introduction gives way at once. The task
// returned by runScan is dropped: a QCoro coroutine starts running immediately and goes on without
// it.
void CareScanView::startScan()
{
    m_started = true;
    refresh();
    runScan(false);
}

void CareScanView::stopScan()
{
    m_model->stop();
}

void CareScanView::rescan()
{
    m_model->reset();
    m_started = true;
    refresh();
    runScan(false);
}

// Unlike rescan, clears m_started, which brings the introduction back once the model is empty.
void CareScanView::restart()
{
    m_model->reset();
    m_started = false;
    refresh();
}

QCoro::Task<> CareScanView::runScan(bool)
{
    QPointer<CareScanView> self(this);
    QCoro::Task<> scanning = m_model->scan();
    co_await std::move(scanning);
    // The view may have been destroyed during the wait; refresh touches members and must not run
    // then.
    if (self)
        refresh();
}

void CareScanView::toggleItem(const CareScanItem& item)
{
    if (!item.safe || item.size < 1)
        return;
    m_model->toggle(item.id);
}

QString CareScanView::confirmationMessage() const
{
    return CareScanModel::confirmationMessage(m_model->confirmation());
}

// Does nothing with an empty selection or during a clean. With confirmation turned off in the
// preferences it cleans directly; otherwise performClean runs when the user accepts.
void CareScanView::requestClean()
{
    if (m_model->selectedSize() < 1 || m_cleaning)
        return;
    if (!m_prefs.confirmBeforeClean()) {
        performClean();
        return;
    }
    QPointer<CareScanView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(localized("确认清理选中的项目？"), confirmationMessage(), localized("清理"), [self] {
            if (self)
                self->performClean();
        }));
}

// Tests m_cleaning again because a confirmation can be answered after another clean has begun.
void CareScanView::performClean()
{
    if (m_cleaning)
        return;
    runClean();
}

// Sets m_cleaning before updateOrb, so the button turns busy and loses its action before any
// removal starts.
QCoro::Task<> CareScanView::runClean()
{
    m_cleaning = true;
    updateOrb();
    QPointer<CareScanView> self(this);
    QCoro::Task<> removal = m_model->clean();
    co_await std::move(removal);
    if (!self)
        co_return;
    m_host.refreshDisk();
    m_host.refreshTrash();
    // Cleared before refresh, which would otherwise put the busy button back.
    m_cleaning = false;
    refresh();
    // The tiles are usable again; the toast waits for the bytes of the folders moved to the Trash.
    QCoro::Task<std::optional<CleanReport>> settling = Cleaner::settled(m_model->report());
    const std::optional<CleanReport> report = co_await std::move(settling);
    // The second wait needs its own test, as the view can go away during it too.
    if (!self)
        co_return;
    if (report) {
        m_host.showToast(HistoryStore::withNotice(RemovalFlow::freedText(*report), m_model->historyNotice()),
            RemovalFlow::toastAction(*report));
    }
    // Emitted even when there is no report and so no toast; it is skipped just when the view is
    // gone.
    emit cleanFinished();
}

} // namespace qv
