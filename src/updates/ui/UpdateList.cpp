/*
 * Paints the list of updates without a widget per row and turns clicks and row actions into calls
 * on the updater model. UpdateListModel keeps a copy of the visible updates, resets it when their
 * set may have changed and asks for a repaint when only progress has. What stands at a row's end
 * is decided in trailingFor, which painting, geometry, hit testing and enabling all ask, so they
 * stay in step. Store progress passes through storeChanged into m_rings, timed ring motions that
 * ringShown evaluates while painting, and a ticker repaints the moving rows for as long as
 * something moves.
 */
#include "updates/ui/UpdateList.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Theme.h"
#include "updates/ui/StoreDownloadControls.h"
#include "updates/ui/UpdaterView.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <cmath>

namespace qv {

using Phase = StoreDownloadState::Phase;
using Kind = AppUpdate::Status::Kind;

namespace {

// The measures of the store controls repeat those of the StoreDownloadControls widgets: 168
// overall, 128 for the status, 26 for the ring and 400 ms for its motion. Changing one side alone
// makes the painted row differ from the widget.
constexpr qreal insetX = 12;
constexpr qreal insetY = 6.5;
constexpr qreal iconSide = 30;
constexpr qreal spacing = 11;
constexpr qreal controlsWidth = 168;
constexpr qreal statusBox = 128;
constexpr qreal ringSide = 26;
constexpr qreal trailingHeight = 30;
constexpr int ringMs = 400;

QFont nameFont()
{
    return kit::systemFont(12, QFont::Medium);
}
QFont versionFont()
{
    return kit::systemFont(9.5, QFont::DemiBold, kit::FontDesign::monospaced);
}
QFont smallFont()
{
    return kit::systemFont(9.5);
}
QFont indicatorFont()
{
    return kit::systemFont(10.5);
}

// Asked by both rowHeight and the delegate's paint, so the height reserved for a notes line and
// the line itself go together.
bool hasNotes(const AppUpdate& u)
{
    return u.releaseNotes && !u.releaseNotes->isEmpty();
}

QString upToDateText()
{
    return localized("已是最新");
}

qreal textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// The size text of a download: zero or less shows as zero bytes.
QString sizeText(qint64 bytes)
{
    return formatBytes(std::max<qint64>(bytes, 0));
}

// Draws `text` at x in `font`, vertically centred on `centreY`; returns the width taken.
qreal drawRun(
    QPainter& p, qreal x, qreal centreY, qreal maxRight, const QString& text, const QFont& font, const QColor& color)
{
    // The width is cut to what is left before maxRight: at x = 300 with maxRight = 340, a text of
    // 60 takes 40 and is elided. Past maxRight nothing is drawn and 0 comes back; callers still
    // add their gap, so later runs are squeezed out as well.
    const qreal w = std::min(textWidth(font, text), std::max<qreal>(0, maxRight - x));
    if (w <= 0)
        return 0;
    const qreal h = QFontMetricsF(font).height();
    // The spare pixel keeps a text that just fits from being elided over a rounding difference.
    kit::drawElidedText(p, QRectF(x, centreY - h / 2, w + 1, h), text, font, color);
    return w;
}

class UpdateRowDelegate : public QStyledItemDelegate {
public:
    explicit UpdateRowDelegate(UpdateListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(option.rect.width(), UpdateListView::rowHeight(m_view->rows()->update(index.row())));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const UpdaterModel& model = *m_view->rows()->model();
        const AppUpdate& u = m_view->rows()->update(index.row());
        const QWidget* colors = m_view;
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF row = QRectF(option.rect);
        const QRectF content = row.adjusted(insetX, insetY, -insetX, -insetY);

        AppIcon::paint(
            p, QRectF(content.left(), content.center().y() - iconSide / 2, iconSide, iconSide), u.app.url, colors);

        // The trailing control is measured first and the text gets the rest, ending 11 + 8 + 11 =
        // 30 before it.
        const QRectF trailing = m_view->trailingRect(u, row);
        const qreal textLeft = content.left() + iconSide + spacing;
        const qreal textRight = trailing.left() - spacing - 8 - spacing;
        const QFontMetricsF nameMetrics(nameFont());
        const QFontMetricsF versionMetrics(versionFont());
        const QFontMetricsF smallMetrics(smallFont());
        // The tag's height counts even in rows that show no tag, as it does in rowHeight;
        // otherwise ignoring an update would shift its text.
        const qreal versionHeight = std::max(versionMetrics.height(), Tag::sizeFor(QStringLiteral("已忽略")).height());
        qreal blockHeight = nameMetrics.height() + 2 + versionHeight;
        if (hasNotes(u))
            blockHeight += 2 + smallMetrics.height();
        // Name, version line and optional notes are centred as one block, with 2 between the
        // lines.
        qreal y = content.center().y() - blockHeight / 2;
        kit::drawElidedText(p, QRectF(textLeft, y, std::max<qreal>(0, textRight - textLeft), nameMetrics.height()),
            u.app.name, nameFont(), Theme::textPrimary().resolve(colors));
        y += nameMetrics.height() + 2;

        // The version line: installed, offered, size, reason, ignored tag, 7 apart.
        const qreal centreY = y + versionHeight / 2;
        qreal x = textLeft;
        const QColor tertiary = Theme::textTertiary().resolve(colors);
        // x runs along the line: a run adds the width it took plus a gap of 7, and an absent part
        // adds nothing.
        x += drawRun(p, x, centreY, textRight, UpdateListView::currentVersionText(u), versionFont(), tertiary) + 7;
        if (u.status.kind == Kind::available)
            x += drawRun(p, x, centreY, textRight, QStringLiteral("→ ") + u.status.latest, versionFont(),
                     Theme::asText(Theme::success()).resolve(colors))
                + 7;
        if (u.downloadSize)
            x += drawRun(p, x, centreY, textRight, sizeText(*u.downloadSize), versionFont(), tertiary) + 7;
        if (u.source)
            x += drawRun(p, x, centreY, textRight, UpdateListView::sourceText(u), smallFont(), tertiary) + 7;
        const bool ignored = model.isIgnored(u);
        const QSizeF tagSize = Tag::sizeFor(localized("已忽略"));
        if (u.status.kind == Kind::unknown) {
            // The reason gives way to the tag that follows it.
            const qreal reserve = ignored ? tagSize.width() + 7 : 0;
            x += drawRun(p, x, centreY, textRight - reserve, u.status.reason, smallFont(), tertiary) + 7;
        }
        // Unlike the runs before it, the tag is not shortened: it is left out when it does not
        // fit, with one pixel of tolerance.
        if (ignored && x + tagSize.width() <= textRight + 1)
            Tag::paint(p, QRectF(QPointF(x, centreY - tagSize.height() / 2), tagSize), localized("已忽略"),
                Theme::textTertiary().resolve(colors), Theme::asText(Theme::textTertiary()).resolve(colors));
        y += versionHeight;
        if (hasNotes(u)) {
            y += 2;
            QString line = *u.releaseNotes;
            // Notes may span many lines but get one here; simplified then also folds tabs and
            // repeated spaces into single ones.
            line.replace(QLatin1Char('\n'), QLatin1Char(' '));
            kit::drawElidedText(p, QRectF(textLeft, y, std::max<qreal>(0, textRight - textLeft), smallMetrics.height()),
                line.simplified(), smallFont(), Theme::textSecondary().resolve(colors));
        }

        paintTrailing(p, model, u, row, trailing);
        p.restore();
    }

private:
    // Paints in two stages: the first switch finishes each kind of control except the store
    // controls, which break out of it to the second switch, where the phase decides. Positions
    // must match trailingRect and buttonRect, which hit testing uses.
    void paintTrailing(
        QPainter& p, const UpdaterModel& model, const AppUpdate& u, const QRectF& row, const QRectF& trailing) const
    {
        const QWidget* colors = m_view;
        const bool enabled = UpdateListView::controlEnabled(model, u);
        // No row number reaches this method, so the pressed row is recognised by comparing its
        // update with u. The check for 0 or more comes first because -1 stands for no pressed row
        // and is no valid index.
        const bool pressed = m_view->pressedRow() >= 0 && m_view->rows()->update(m_view->pressedRow()) == u;
        switch (UpdateListView::trailingFor(model, u)) {
        case UpdateListView::Trailing::unknownTag:
            Tag::paint(p, trailing, localized("无法检查"), Theme::textTertiary().resolve(colors),
                Theme::asText(Theme::textTertiary()).resolve(colors));
            return;
        case UpdateListView::Trailing::upToDateTag:
            Tag::paint(p, trailing, upToDateText(), Theme::success().resolve(colors),
                Theme::asText(Theme::success()).resolve(colors));
            return;
        case UpdateListView::Trailing::newVersionTag:
            Tag::paint(p, trailing, localized("有新版"), Theme::success().resolve(colors),
                Theme::asText(Theme::success()).resolve(colors));
            return;
        case UpdateListView::Trailing::unignore: {
            // One hidden button serves as a stamp for all ignored rows: it is rendered at the
            // row's position, and DrawChildren alone leaves out its window background.
            StyledButton* button = m_view->unignoreTemplate();
            p.save();
            p.translate(trailing.topLeft());
            button->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
            p.restore();
            return;
        }
        case UpdateListView::Trailing::update:
            StoreActionPill::paint(p, trailing, {}, localized("更新"), pressed, enabled, colors);
            return;
        case UpdateListView::Trailing::launching: {
            const qreal side = MiniSpinner::side;
            // Spinner, a gap of 6 and the text fill the width that trailingRect computes from the
            // same parts.
            MiniSpinner::paint(p, QRectF(trailing.left(), trailing.center().y() - side / 2, side, side),
                m_view->spinnerAngle(), colors);
            drawRun(p, trailing.left() + side + 6, trailing.center().y(), trailing.right() + 1,
                u.storeName ? localized("启动中…") : localized("下载中…"), indicatorFont(),
                Theme::textTertiary().resolve(colors));
            return;
        }
        case UpdateListView::Trailing::storeControls:
            break;
        }
        // trailingFor has found the key in storeProgress, so value() returns the real state here,
        // not a default one.
        const StoreDownloadState state = model.storeProgress().value(UpdaterModel::appKey(u));
        const QString status = UpdaterView::storeStatusText(state);
        const qreal cy = trailing.center().y();
        switch (state.phase) {
        case Phase::downloading: {
            // The ring sits at the right edge and the status box ends 8 before it: with a right
            // edge of 500 the ring starts at 474 and the box spans 338 to 466.
            const QRectF ring(trailing.right() - ringSide, cy - ringSide / 2, ringSide, ringSide);
            const qreal h = QFontMetricsF(smallFont()).height();
            kit::drawElidedText(p, QRectF(ring.left() - 8 - statusBox, cy - h / 2, statusBox, h), status, smallFont(),
                Theme::textSecondary().resolve(colors), Qt::AlignRight | Qt::AlignVCenter);
            // The arc takes the eased value from m_rings, not the state's percentage, which would
            // make it jump at each progress report.
            UpdateRing::paint(p, ring, m_view->ringShown(UpdaterModel::appKey(u)), enabled, colors, state.pausable);
            return;
        }
        case Phase::starting:
        case Phase::waiting: {
            const qreal side = MiniSpinner::side;
            const QRectF spinner(trailing.right() - side, cy - side / 2, side, side);
            // At most 168 - 14 - 8 = 146, so a long status is elided rather than running into the
            // row's text.
            const qreal w = std::min(textWidth(indicatorFont(), status) + 1, controlsWidth - side - 8);
            const qreal h = QFontMetricsF(indicatorFont()).height();
            kit::drawElidedText(p, QRectF(spinner.left() - 8 - w, cy - h / 2, w, h), status, indicatorFont(),
                Theme::textTertiary().resolve(colors), Qt::AlignRight | Qt::AlignVCenter);
            MiniSpinner::paint(p, spinner, m_view->spinnerAngle(), colors);
            return;
        }
        // buttonRect supplies the rect, so the pill is drawn exactly where hitAt looks for it.
        case Phase::paused:
            StoreActionPill::paint(p, m_view->buttonRect(u, row), QStringLiteral("icloud.and.arrow.down"),
                localized("继续"), pressed, enabled, colors);
            return;
        }
    }

    UpdateListView* m_view;
};

} // namespace

// ---- UpdateListModel

UpdateListModel::UpdateListModel(UpdaterModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // These three signals can change which rows exist, so they rebuild the list. The three further
    // down change only how rows look, and a repaint keeps the view from resetting.
    connect(model, &UpdaterModel::updatesChanged, this, &UpdateListModel::rebuild);
    connect(model, &UpdaterModel::filterChanged, this, &UpdateListModel::rebuild);
    connect(model, &UpdaterModel::ignoredKeysChanged, this, &UpdateListModel::rebuild);
    auto repaint = [this] {
        // An empty list has no first or last index to report.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
    };
    connect(model, &UpdaterModel::storeProgressChanged, this, repaint);
    connect(model, &UpdaterModel::downloadingIDChanged, this, repaint);
    connect(model, &UpdaterModel::togglingIDChanged, this, repaint);
    m_rows = model->visibleUpdates();
}

void UpdateListModel::rebuild()
{
    beginResetModel();
    m_rows = m_model->visibleUpdates();
    endResetModel();
    // Sent after the reset has ended, so that listeners such as relayout read the new rows through
    // a consistent model.
    emit rebuilt();
}

int UpdateListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant UpdateListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const AppUpdate& u = m_rows[index.row()];
    if (role == Qt::DisplayRole)
        return u.app.name;
    // The name, version, offer, failure reason and ignored mark, otherwise only painted, are given
    // here as text for assistive tools.
    if (role == Qt::AccessibleTextRole)
        return kit::rowText({ u.app.name, UpdateListView::currentVersionText(u),
            u.status.kind == AppUpdate::Status::Kind::available ? QStringLiteral("→ ") + u.status.latest : QString(),
            u.status.kind == AppUpdate::Status::Kind::unknown ? u.status.reason : QString(),
            m_model->isIgnored(u) ? localized("已忽略") : QString() });
    // A disabled control reports no action, and neither does a store download that is starting or
    // waiting, for which trailingHit gives none.
    if (role == kit::RowActionRole && UpdateListView::controlEnabled(*m_model, u)) {
        switch (UpdateListView::trailingHit(*m_model, u)) {
        case UpdateListView::Hit::unignore:
            return localized("取消忽略");
        case UpdateListView::Hit::update:
            return localized("更新");
        case UpdateListView::Hit::pause:
            return localized("暂停");
        case UpdateListView::Hit::resume:
            return localized("继续");
        case UpdateListView::Hit::none:
            break;
        }
    }
    return {};
}

// Linear search for the row that shows key now, or -1. The result holds only until the next
// rebuild.
int UpdateListModel::rowOf(const UpdaterModel::AppKey& key) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (UpdaterModel::appKey(m_rows[i]) == key)
            return int(i);
    return -1;
}

// ---- UpdateListView

UpdateListView::UpdateListView(UpdateListModel* rows, UpdaterModel::OnMessage onMessage, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOff, parent)
    , m_rows(rows)
    , m_onMessage(std::move(onMessage))
{
    setModel(rows);
    setItemDelegate(new UpdateRowDelegate(this));
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Never shown itself: it is the stamp for ignored rows. No layout sizes it, so it is resized
    // by hand, and trailingRect reads that size.
    m_unignore = new StyledButton(localized("取消忽略"), {}, GhostButtonStyle { true }, this);
    m_unignore->resize(m_unignore->sizeHint());
    m_unignore->hide();
    // Must run before relayout and storeChanged below, which read the elapsed time to stamp ring
    // motions.
    m_clock.start();
    // At 40 ms a ring motion of 400 ms gets about ten frames, and the spinner, which steps every
    // 80 ms, is met on every second tick.
    m_ticker.setInterval(40);
    connect(&m_ticker, &QTimer::timeout, this, &UpdateListView::tick);
    connect(rows, &UpdateListModel::rebuilt, this, &UpdateListView::relayout);
    connect(rows->model(), &UpdaterModel::storeProgressChanged, this, &UpdateListView::storeChanged);
    connect(rows->model(), &UpdaterModel::downloadingIDChanged, this, &UpdateListView::updateTicker);
    relayout();
    storeChanged();
}

// The order of the tests is the order of precedence. Without an available version there is just a
// tag; being ignored outranks a running store download; a store download outranks the link test,
// so it keeps its controls without a link; and launching replaces the button only in the row whose
// key is being downloaded.
UpdateListView::Trailing UpdateListView::trailingFor(const UpdaterModel& model, const AppUpdate& u)
{
    switch (u.status.kind) {
    case Kind::unknown:
        return Trailing::unknownTag;
    case Kind::upToDate:
        return Trailing::upToDateTag;
    case Kind::available:
        break;
    }
    const UpdaterModel::AppKey key = UpdaterModel::appKey(u);
    if (model.isIgnored(u))
        return Trailing::unignore;
    if (model.storeProgress().contains(key))
        return Trailing::storeControls;
    // A system source installs through its tool: the button stands without a link.
    if (!u.status.url && !u.source)
        return Trailing::newVersionTag;
    if (model.downloadingID() == key)
        return Trailing::launching;
    return Trailing::update;
}

// A download in progress disables the update button in all rows, not just its own, so one starts
// at a time. A pause or resume under way blocks its own row alone. Tags and the launching
// indicator have nothing to press.
bool UpdateListView::controlEnabled(const UpdaterModel& model, const AppUpdate& u)
{
    switch (trailingFor(model, u)) {
    case Trailing::update:
        return !model.downloadingID().has_value();
    case Trailing::storeControls:
        return model.togglingID() != UpdaterModel::appKey(u);
    case Trailing::unignore:
        return true;
    default:
        return false;
    }
}

QString UpdateListView::currentVersionText(const AppUpdate& u)
{
    // Trimming serves the test only; a known version is shown as it was given.
    const QString v = u.app.version.trimmed();
    if (v.isEmpty() || v == QStringLiteral("—"))
        return localized(SystemSources::versionUnknown);
    return fill(localized("当前 {0}"), { u.app.version });
}

// A package source also names the package, and a system-wide flatpak is marked as such; other
// sources show their title alone.
QString UpdateListView::sourceText(const AppUpdate& u)
{
    if (!u.source)
        return {};
    const QString title = sourceTitle(u.source->kind);
    if (u.source->kind == UpdateSource::Kind::package)
        return title + QLatin1Char(' ') + u.source->name;
    if (u.source->kind == UpdateSource::Kind::flatpak && u.source->systemWide)
        return title + localized("（系统）");
    return title;
}

// Must add up the same lines as the delegate's paint. With a block of 31 a row is max(31, 30) + 13
// = 44 high; a block under 30 still leaves room for the trailing control. The pair stays fixed for
// the life of the process, so it assumes fonts that do not change.
int UpdateListView::rowHeight(const AppUpdate& u)
{
    // Two heights only, by whether a notes line shows; measured once, as every row asks on each layout.
    static const std::pair<int, int> heights = [] {
        const qreal versionHeight
            = std::max(QFontMetricsF(versionFont()).height(), Tag::sizeFor(QStringLiteral("已忽略")).height());
        const qreal block = QFontMetricsF(nameFont()).height() + 2 + versionHeight;
        const qreal notes = block + 2 + QFontMetricsF(smallFont()).height();
        return std::pair { int(std::ceil(std::max(block, trailingHeight) + 2 * insetY)),
            int(std::ceil(std::max(notes, trailingHeight) + 2 * insetY)) };
    }();
    return hasNotes(u) ? heights.second : heights.first;
}

// The place of the whole trailing control: right-aligned 12 from the row's edge and centred
// vertically. With a right edge of 600 a tag 60 wide spans 528 to 588. The delegate paints into
// it, so a size here must be the one used there.
QRectF UpdateListView::trailingRect(const AppUpdate& u, const QRectF& row) const
{
    const qreal right = row.right() - insetX;
    const qreal cy = row.center().y();
    auto at = [&](QSizeF size) {
        return QRectF(right - size.width(), cy - size.height() / 2, size.width(), size.height());
    };
    const UpdaterModel& model = *m_rows->model();
    switch (trailingFor(model, u)) {
    case Trailing::unknownTag:
        return at(Tag::sizeFor(localized("无法检查")));
    case Trailing::upToDateTag:
        return at(Tag::sizeFor(upToDateText()));
    case Trailing::newVersionTag:
        return at(Tag::sizeFor(localized("有新版")));
    case Trailing::unignore:
        return at(QSizeF(m_unignore->size()));
    case Trailing::update:
        return at(QSizeF(StoreActionPill::sizeFor({}, localized("更新"))));
    case Trailing::launching: {
        const QString text = u.storeName ? localized("启动中…") : localized("下载中…");
        return at(QSizeF(MiniSpinner::side + 6 + textWidth(indicatorFont(), text) + 1, trailingHeight));
    }
    case Trailing::storeControls:
        break;
    }
    // Store controls take the full 168 in all phases, so the row's text does not move when a
    // download goes from starting to downloading or paused.
    return at(QSizeF(controlsWidth, trailingHeight));
}

// The part of the trailing control that can be pressed, or an empty rect if there is none. hitAt
// and buttonCentre both take emptiness to mean that there is no button.
QRectF UpdateListView::buttonRect(const AppUpdate& u, const QRectF& row) const
{
    const UpdaterModel& model = *m_rows->model();
    const QRectF trailing = trailingRect(u, row);
    switch (trailingFor(model, u)) {
    case Trailing::unignore:
    case Trailing::update:
        return trailing;
    case Trailing::storeControls: {
        const StoreDownloadState state = model.storeProgress().value(UpdaterModel::appKey(u));
        const qreal cy = trailing.center().y();
        // A download that cannot be paused shows a bare ring; the empty rect takes it out of hit
        // testing.
        if (state.phase == Phase::downloading)
            return state.pausable ? QRectF(trailing.right() - ringSide, cy - ringSide / 2, ringSide, ringSide)
                                  : QRectF();
        if (state.phase == Phase::paused) {
            const QSizeF pill
                = QSizeF(StoreActionPill::sizeFor(QStringLiteral("icloud.and.arrow.down"), localized("继续")));
            return QRectF(trailing.right() - pill.width(), cy - pill.height() / 2, pill.width(), pill.height());
        }
        // Starting and waiting show a spinner only.
        return {};
    }
    default:
        return {};
    }
}

// Tells what lies under pos, in viewport coordinates like visualRect, by the shape drawn rather
// than its box. Whether the control is enabled is not considered; clickableAt and activate check
// that themselves.
UpdateListView::Hit UpdateListView::hitAt(int row, const QPoint& pos) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return Hit::none;
    const AppUpdate& u = m_rows->update(row);
    const QRectF r = QRectF(visualRect(m_rows->index(row)));
    const QRectF button = buttonRect(u, r);
    // Also settles the store phases without a button, so below a store control is either a
    // pausable ring or the resume pill.
    if (button.isEmpty())
        return Hit::none;
    const UpdaterModel& model = *m_rows->model();
    const Trailing trailing = trailingFor(model, u);
    const QPointF d = QPointF(pos) - button.center();
    switch (trailing) {
    case Trailing::unignore:
        return button.contains(pos) ? Hit::unignore : Hit::none;
    case Trailing::update:
        return kit::capsule(button).contains(QPointF(pos)) ? Hit::update : Hit::none;
    case Trailing::storeControls:
        // The ring is round: a point counts up to 13 from its centre, as in UpdateRing::hitButton.
        if (model.storeProgress().value(UpdaterModel::appKey(u)).phase == Phase::downloading)
            return std::hypot(d.x(), d.y()) <= ringSide / 2 ? Hit::pause : Hit::none;
        return kit::capsule(button).contains(QPointF(pos)) ? Hit::resume : Hit::none;
    default:
        return Hit::none;
    }
}

// A point in viewport coordinates that hits the row's button, or none when the row is out of range
// or has nothing to press.
std::optional<QPoint> UpdateListView::buttonCentre(int row) const
{
    if (row < 0 || row >= m_rows->rowCount())
        return std::nullopt;
    const QRectF button = buttonRect(m_rows->update(row), QRectF(visualRect(m_rows->index(row))));
    if (button.isEmpty())
        return std::nullopt;
    return button.center().toPoint();
}

// Clicks and row actions both end here. Out-of-range rows, Hit::none and disabled controls are
// turned away, so callers may pass on whatever they found.
void UpdateListView::activate(int row, Hit hit)
{
    if (row < 0 || row >= m_rows->rowCount() || hit == Hit::none)
        return;
    UpdaterModel* model = m_rows->model();
    const AppUpdate u = m_rows->update(row); // a copy: the action may rebuild the list
    if (!controlEnabled(*model, u))
        return;
    switch (hit) {
    case Hit::unignore:
        model->unignore(u);
        break;
    case Hit::update:
        model->update(u, m_onMessage);
        break;
    // Both directions are the same call on the model; the two hits differ for the label and the
    // pressed look.
    case Hit::pause:
    case Hit::resume:
        model->toggleStoreDownload(u, m_onMessage);
        break;
    case Hit::none:
        break;
    }
}

// The action of a row's control without a pointer position, for row actions and the accessible
// label; hitAt is its counterpart for the mouse.
UpdateListView::Hit UpdateListView::trailingHit(const UpdaterModel& model, const AppUpdate& update)
{
    switch (trailingFor(model, update)) {
    case Trailing::unignore:
        return Hit::unignore;
    case Trailing::update:
        return Hit::update;
    case Trailing::storeControls: {
        const auto phase = model.storeProgress().value(UpdaterModel::appKey(update)).phase;
        return phase == Phase::downloading ? Hit::pause : phase == Phase::paused ? Hit::resume : Hit::none;
    }
    default:
        return Hit::none;
    }
}

// True means the action was taken up for an existing row, even if activate then found nothing to
// do or a disabled control.
bool UpdateListView::performRow(int row, RowAction action)
{
    if (action != RowAction::activate || row < 0 || row >= m_rows->rowCount())
        return false;
    activate(row, trailingHit(*m_rows->model(), m_rows->update(row)));
    return true;
}

void UpdateListView::clickAt(int row, const QPoint& pos)
{
    activate(row, hitAt(row, pos));
}

bool UpdateListView::clickableAt(int row, const QPoint& pos) const
{
    // hitAt gives none for a row out of range, so the second half, which reads the row's update,
    // is not reached with a bad index.
    return hitAt(row, pos) != Hit::none && controlEnabled(*m_rows->model(), m_rows->update(row));
}

// Returns a menu even when it has no entries or the row does not exist; contextMenuAt sorts out
// the empty ones. The caller deletes it, or leaves that to parent.
QMenu* UpdateListView::rowMenu(int row, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    if (row < 0 || row >= m_rows->rowCount())
        return menu;
    // Copied, and copied again into the actions: they run when an entry is chosen, by which time
    // the rows may have been rebuilt.
    const AppUpdate u = m_rows->update(row);
    UpdaterModel* model = m_rows->model();
    if (hasNotes(u))
        menu->addAction(localized("查看更新说明"), this, [this, u] { emit notesRequested(u); });
    // Tested before the kind, so an ignored available version offers to be restored, not to be
    // ignored again.
    if (model->isIgnored(u))
        menu->addAction(localized("取消忽略此版本"), model, [model, u] { model->unignore(u); });
    else if (u.status.kind == Kind::available)
        menu->addAction(localized("忽略此版本"), model, [model, u] { model->ignore(u); });
    return menu;
}

// -1 means no row. Both the row losing the pressed look and the one gaining it are repainted, as
// long as they are in range.
void UpdateListView::setPressedRow(int row)
{
    if (row == m_pressedRow)
        return;
    for (int r : { m_pressedRow, row })
        if (r >= 0 && r < m_rows->rowCount())
            viewport()->update(visualRect(m_rows->index(r)));
    m_pressedRow = row;
}

void UpdateListView::mousePressEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const int row = indexAt(pos).row();
    const Hit hit = event->button() == Qt::LeftButton ? hitAt(row, pos) : Hit::none;
    // Only the two pills have a pressed look; the pause ring and the unignore button are painted
    // the same while held. A press on a disabled pill or with another button clears the mark.
    setPressedRow((hit == Hit::update || hit == Hit::resume) && clickableAt(row, pos) ? row : -1);
    kit::PaintedListView::mousePressEvent(event);
}

void UpdateListView::mouseReleaseEvent(QMouseEvent* event)
{
    // Cleared wherever the pointer is released, so a press dragged off the pill leaves nothing
    // behind.
    setPressedRow(-1);
    kit::PaintedListView::mouseReleaseEvent(event);
}

// Null when there is nothing to offer. A returned menu has the view as parent and lives as long as
// the view unless deleted earlier.
QMenu* UpdateListView::contextMenuAt(int row)
{
    QMenu* menu = rowMenu(row, this);
    if (menu->isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

// Runs after each rebuild. The pressed row is reset directly, not through setPressedRow, because
// its number refers to rows that are gone. The view is made as tall as all its rows together, so
// it does not scroll itself.
void UpdateListView::relayout()
{
    m_pressedRow = -1; // the rows were rebuilt
    int height = 0;
    for (const AppUpdate& u : m_rows->rows())
        height += rowHeight(u);
    m_contentHeight = height;
    setFixedHeight(std::max(height, 0));
    storeChanged();
}

// Computes the arc from the clock at the moment of painting, so skipped frames do no harm. From
// 0.2 to 0.6, 200 ms in, t is 0.5, the easing gives 0.5 and the result is 0.4. After 400 ms the
// clamp holds it at the target; an unknown key gives 0.
double UpdateListView::ringShown(const UpdaterModel::AppKey& key) const
{
    const auto it = m_rings.constFind(key);
    if (it == m_rings.cend())
        return 0;
    const double t = std::clamp(double(m_clock.elapsed() - it->startMs) / ringMs, 0.0, 1.0);
    const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
    return it->from + (it->to - it->from) * eased;
}

// Builds the ring motions anew from the model's progress, so a download that has left the
// downloading phase drops out by itself. A ring seen for the first time stands at its value
// without moving.
void UpdateListView::storeChanged()
{
    const UpdaterModel& model = *m_rows->model();
    QMap<UpdaterModel::AppKey, RingMotion> next;
    const qint64 now = m_clock.elapsed();
    for (auto it = model.storeProgress().cbegin(); it != model.storeProgress().cend(); ++it) {
        if (it->phase != Phase::downloading)
            continue;
        const double target = UpdateRing::fraction(it->percent.value_or(0));
        const auto old = m_rings.constFind(it.key());
        if (old == m_rings.cend()) {
            next.insert(it.key(), { target, target, now });
        } else if (old->to != target && !kit::reduceMotion()) {
            // Starts from where the arc stands, not from the old target: a ring at 0.4 on its way
            // to 0.6 that is told 0.8 now runs from 0.4 to 0.8.
            next.insert(it.key(), { ringShown(it.key()), target, now });
        } else {
            next.insert(it.key(), { target, target, old->to != target ? now : old->startMs });
        }
    }
    // Replaced only after the loop, because ringShown reads the old motions from m_rings while the
    // new ones are being made.
    m_rings = std::move(next);
    updateTicker();
}

// Keeps the timer running only while there is something to animate: an update being launched, a
// store download starting or waiting, or a ring on its way to a new value.
void UpdateListView::updateTicker()
{
    const UpdaterModel& model = *m_rows->model();
    bool needed = model.downloadingID().has_value();
    for (auto it = model.storeProgress().cbegin(); !needed && it != model.storeProgress().cend(); ++it)
        needed = it->phase == Phase::starting || it->phase == Phase::waiting;
    const qint64 now = m_clock.elapsed();
    for (auto it = m_rings.cbegin(); !needed && it != m_rings.cend(); ++it)
        needed = it->from != it->to && now - it->startMs < ringMs;
    // Starting an active QTimer restarts its interval, so frequent progress signals could keep
    // putting off the tick.
    if (needed && !m_ticker.isActive())
        m_ticker.start();
    else if (!needed)
        m_ticker.stop();
}

void UpdateListView::tick()
{
    // Taken from the clock rather than counted, so late ticks do not slow the spinner: at 200 ms
    // it is 200 / 80 = 2 steps, 60 degrees.
    if (!kit::reduceMotion())
        m_angle = int((m_clock.elapsed() / MiniSpinner::intervalMs) * MiniSpinner::stepDegrees % 360);
    const UpdaterModel& model = *m_rows->model();
    // Only the moving rows that are in view: the list sits in a scrolling column taller than the window.
    QRect shown = viewport()->rect();
    // Climbs to the window and cuts the area by each ancestor on the way, all in viewport
    // coordinates. A viewport 2000 high, scrolled by 500 in a column 600 high, leaves 500 to 1100.
    for (QWidget* w = viewport(); w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        const QRect parentRect(viewport()->mapFrom(w->parentWidget(), QPoint(0, 0)), w->parentWidget()->size());
        shown = shown.intersected(parentRect);
    }
    m_tickRows.clear();
    const qint64 now = m_clock.elapsed();
    for (int row = 0; row < m_rows->rowCount(); ++row) {
        const AppUpdate& u = m_rows->update(row);
        const UpdaterModel::AppKey key = UpdaterModel::appKey(u);
        const Trailing trailing = trailingFor(model, u);
        bool moving = trailing == Trailing::launching;
        if (trailing == Trailing::storeControls) {
            const StoreDownloadState state = model.storeProgress().value(key);
            if (state.phase == Phase::starting || state.phase == Phase::waiting)
                moving = true;
            const auto ring = m_rings.constFind(key);
            // The 40 ms on top are one tick: a ring last painted at 390 ms, just short of its
            // value, is painted once more at 430 ms at its end. Without them it could stay short.
            if (ring != m_rings.cend() && ring->from != ring->to && now - ring->startMs < ringMs + 40)
                moving = true;
        }
        if (!moving)
            continue;
        const QRect r = visualRect(m_rows->index(row));
        // Skipping a hidden row loses nothing, as angle and arc depend on the time and are right
        // whenever it is next painted.
        if (!shown.intersects(r))
            continue;
        m_tickRows.append(row);
        viewport()->update(r);
    }
    // Comes after the repaints, so the tick that finds all motion over still paints the final
    // frame before the timer stops.
    updateTicker();
}

} // namespace qv
