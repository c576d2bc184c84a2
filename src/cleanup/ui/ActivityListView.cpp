/*
 * Draws activity records as cards in a scrolling list and turns clicks and keys on a card into
 * put-back requests. The delegate's geometry helpers serve three uses, the row height, the
 * painting and the hit tests, so what is drawn and what reacts stay in the same place. The view
 * paints the shadows first, then the base class calls the delegate for the rows in view. Texts are
 * read from the model's roles on each use; rendered badges, buttons and shadows are cached under
 * keys that hold the appearance and pixel ratio. The view changes no record: it emits the record's
 * id.
 */
#include "cleanup/ui/ActivityListView.h"

#include "cleanup/ListKeys.h"
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

namespace qv {

namespace {

using kit::FontDesign;
using kit::systemFont;
using Role = ActivityListModel::Role;

// Side of the badge and also the least height of a card's content: a card with little text is
// still 32 + 2 * 12 = 56 high.
constexpr qreal kBadge = 32;
constexpr qreal kGap = 12;
// Reserved in full on every card, however short the date, so that the amounts freed end at the
// same x down the list.
constexpr qreal kDateWidth = 110;
// The rest shadow of a card: blur radius and downward offset; the reach covers both.
constexpr qreal kShadowRadius = 12;
constexpr qreal kShadowOffset = 5;
// 3 * 12 + 5 = 41, used as the margin on all four sides although the offset only goes down, so the
// card's place inside a shadow image is the same for both axes.
constexpr qreal kShadowReach = 3 * kShadowRadius + kShadowOffset;

// The fonts are functions because measuring and painting both ask for them; a size changed here
// moves the layout and the drawing together.
QFont titleFont()
{
    return systemFont(12.5, QFont::Medium);
}
QFont detailFont()
{
    return systemFont(10.5);
}
QFont restoredFont()
{
    return systemFont(9.5);
}
QFont noteFont()
{
    return systemFont(10);
}
QFont freedFont()
{
    return systemFont(11.5, QFont::DemiBold, FontDesign::monospaced);
}
QFont dateFont()
{
    return systemFont(10);
}

// A missing value or an invalid index gives an empty string, which the code below takes to mean
// that the part is not shown.
QString text(const QModelIndex& index, int role)
{
    return index.data(role).toString();
}

// The height of 1e6 leaves the text free to grow, so only the width makes it wrap. The flags must
// match those paint() draws the detail with, or the measured height would not fit the drawn lines.
QRectF detailBounds(const QString& detail, qreal width)
{
    return QFontMetricsF(detailFont()).boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap, detail);
}

// Adds up the same steps by which paint() moves y: title, 2, detail, then 2 and one more line if
// either put-back text exists. A change to one needs the same change in the other, or texts lose
// their centring and may run out of the card.
qreal textsHeight(const QModelIndex& index, qreal width)
{
    qreal h = QFontMetricsF(titleFont()).height() + 2 + detailBounds(text(index, Role::DetailRole), width).height();
    // The put-back lines share one line under the detail.
    if (!text(index, Role::RestoredTextRole).isEmpty() || !text(index, Role::UnrestorableTextRole).isEmpty())
        h += 2 + QFontMetricsF(restoredFont()).height();
    return h;
}

} // namespace

// The view is the QObject parent because setItemDelegate() does not take ownership of a delegate.
ActivityCardDelegate::ActivityCardDelegate(ActivityListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// The gap is cut from the bottom only, so a card starts at the top of its row: a row of 700 x 64
// holds a card of 660 x 56 at x = 20.
QRectF ActivityCardDelegate::cardRect(const QRectF& row)
{
    return row.adjusted(sideInset, 0, -sideInset, -rowGap);
}

// Renders a real IconBadge once per symbol, tone, appearance and pixel ratio, and serves the
// cached picture after that; painting a row creates no widget unless the key is new.
QPixmap ActivityCardDelegate::badge(const QString& symbol, bool caution) const
{
    const auto appearance = Theme::appearanceOf(m_view);
    const qreal dpr = m_view->devicePixelRatioF();
    const QString key = QStringLiteral("b|%1|%2|%3|%4").arg(symbol).arg(caution).arg(int(appearance)).arg(dpr);
    if (auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd())
        return *it;
    IconBadge tile(symbol, caution ? Theme::cautionGradient() : Theme::brandGradient(), kBadge);
    // The tile has no parent to take an appearance from, so it is given the view's before it is
    // rendered.
    Theme::setAppearance(&tile, appearance);
    tile.resize(int(kBadge), int(kBadge));
    // The pixmap is sized in device pixels and then tagged with the ratio, so at a ratio of 2 it
    // holds 64 x 64 pixels but is drawn as 32 x 32.
    QPixmap pm(QSize(qRound(kBadge), qRound(kBadge)) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the window colour out of the picture, so the
    // pixels around the tile's shape stay transparent over the card.
    tile.render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return *m_pixmaps.insert(key, pm);
}

// Works like badge() and shares its hash; the prefix "p|" instead of "b|" keeps the two sorts of
// key apart. The picture's size also serves as the button's size in layout and hit tests.
QPixmap ActivityCardDelegate::button(const QString& label) const
{
    const auto appearance = Theme::appearanceOf(m_view);
    const qreal dpr = m_view->devicePixelRatioF();
    const QString key = QStringLiteral("p|%1|%2|%3").arg(label).arg(int(appearance)).arg(dpr);
    if (auto it = m_pixmaps.constFind(key); it != m_pixmaps.constEnd())
        return *it;
    StyledButton b(label, {}, GhostButtonStyle { true });
    Theme::setAppearance(&b, appearance);
    b.resize(b.sizeHint());
    QPixmap pm(b.size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    b.render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return *m_pixmaps.insert(key, pm);
}

// Width of everything right of the texts, each part with the gap before it. It must agree with
// putBackRect(): with an amount 60 wide and a button 80 wide both reserve 110 + 72 + 92 = 274.
qreal ActivityCardDelegate::trailingWidth(const QModelIndex& index) const
{
    qreal w = kDateWidth;
    const QString freed = text(index, Role::FreedTextRole);
    if (!freed.isEmpty())
        w += kGap + QFontMetricsF(freedFont()).horizontalAdvance(freed);
    const QString putBack = text(index, Role::PutBackTextRole);
    // Button and note share one place, and the button wins when a record has both texts;
    // putBackRect() and paint() choose in the same order.
    if (!putBack.isEmpty())
        w += kGap + button(putBack).deviceIndependentSize().width();
    else if (const QString note = text(index, Role::NoteRole); !note.isEmpty())
        w += kGap + QFontMetricsF(noteFont()).horizontalAdvance(note);
    return w;
}

// What is left between badge and trailing parts. With a row of 700 and trailing parts of 274: 700
// - 40 - 24 = 636, less 32 + 12 + 12 + 274 leaves 306. The floor of 40 keeps the width positive in
// a very narrow list.
qreal ActivityCardDelegate::textsWidth(qreal rowWidth, const QModelIndex& index) const
{
    const qreal content = rowWidth - 2 * sideInset - 2 * padding;
    return std::max<qreal>(40, content - kBadge - kGap - kGap - trailingWidth(index));
}

QSize ActivityCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The option's rectangle may be narrower than the list while sizes are being asked for;
    // wrapping to that would make the row too high, so the viewport's width counts as the minimum.
    const qreal width = std::max(option.rect.width(), m_view->viewport()->width());
    const qreal content = std::max(kBadge, textsHeight(index, textsWidth(width, index)));
    return QSize(int(width), int(std::ceil(content + 2 * padding + rowGap)));
}

// Walks from the right edge past the date and the amount freed, then centres the control
// vertically. In a row 700 wide, content ends at 668; the date takes it to 546, an amount of 60 to
// 474, so a button of 80 starts at 394. The result is in the coordinates of the given row.
QRectF ActivityCardDelegate::putBackRect(const QRectF& row, const QModelIndex& index) const
{
    const QRectF content = cardRect(row).adjusted(padding, padding, -padding, -padding);
    qreal right = content.right() - kDateWidth - kGap;
    const QString freed = text(index, Role::FreedTextRole);
    if (!freed.isEmpty())
        right -= QFontMetricsF(freedFont()).horizontalAdvance(freed) + kGap;
    QSizeF size;
    const QString putBack = text(index, Role::PutBackTextRole);
    if (!putBack.isEmpty())
        size = button(putBack).deviceIndependentSize();
    else if (const QString note = text(index, Role::NoteRole); !note.isEmpty())
        size = QSizeF(QFontMetricsF(noteFont()).horizontalAdvance(note), QFontMetricsF(noteFont()).height());
    else
        return {};
    return QRectF(QPointF(right - size.width(), content.center().y() - size.height() / 2), size);
}

void ActivityCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_view->notePainted();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QWidget* w = m_view;
    const QRectF row = option.rect;
    const QRectF card = cardRect(row);
    const Appearance look = Theme::appearanceOf(w);
    const QPainterPath shape = kit::roundedRect(card, radius);
    p.fillPath(shape, Theme::surfaceGradient(1.0).diagonal(card, look));
    kit::strokeInside(p, shape, 1, Theme::strokeGradient().diagonal(card, look));

    const QRectF content = card.adjusted(padding, padding, -padding, -padding);
    const qreal midY = content.center().y();
    p.drawPixmap(QPointF(content.left(), midY - kBadge / 2),
        badge(text(index, Role::IconRole), index.data(Role::CautionRole).toBool()));

    // Trailing parts, right to left: the date, the bytes freed, the put-back control.
    QRectF date(content.right() - kDateWidth, content.top(), kDateWidth, content.height());
    p.setFont(dateFont());
    p.setPen(Theme::textTertiary().resolve(w));
    p.drawText(date, Qt::AlignRight | Qt::AlignVCenter, text(index, Role::DateTextRole));
    const QString freed = text(index, Role::FreedTextRole);
    if (!freed.isEmpty()) {
        const qreal fw = QFontMetricsF(freedFont()).horizontalAdvance(freed);
        p.setFont(freedFont());
        p.setPen(Theme::successText().resolve(w));
        p.drawText(QRectF(date.left() - kGap - fw, content.top(), fw, content.height()), Qt::AlignVCenter, freed);
    }
    // Taken from the function the hit tests use, so the picture of the button and its clickable
    // area cannot drift apart. Empty when there is neither button nor note.
    const QRectF control = putBackRect(row, index);
    const QString putBack = text(index, Role::PutBackTextRole);
    if (!putBack.isEmpty()) {
        p.drawPixmap(control.topLeft(), button(putBack));
    } else if (!control.isEmpty()) {
        p.setFont(noteFont());
        p.setPen(Theme::textTertiary().resolve(w));
        p.drawText(control, Qt::AlignCenter, text(index, Role::NoteRole));
    }

    // The texts, centred beside the badge.
    const qreal tw = textsWidth(row.width(), index);
    // Measured at the width the texts are drawn with; any other width could wrap the detail
    // differently and put the block off centre.
    const qreal th = textsHeight(index, tw);
    qreal y = midY - th / 2;
    const qreal x = content.left() + kBadge + kGap;
    const QFontMetricsF titleMetrics(titleFont());
    p.setFont(titleFont());
    p.setPen(Theme::textPrimary().resolve(w));
    p.drawText(QRectF(x, y, tw, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, tw));
    y += titleMetrics.height() + 2;
    const QString detail = text(index, Role::DetailRole);
    const qreal dh = detailBounds(detail, tw).height();
    p.setFont(detailFont());
    p.setPen(Theme::textTertiary().resolve(w));
    p.drawText(QRectF(x, y, tw, dh), Qt::TextWordWrap, detail);
    y += dh + 2;
    const QString restored = text(index, Role::RestoredTextRole);
    const QFontMetricsF restoredMetrics(restoredFont());
    qreal lineX = x;
    p.setFont(restoredFont());
    if (!restored.isEmpty()) {
        p.setPen(Theme::successText().resolve(w));
        p.drawText(QRectF(x, y, tw, restoredMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, restored);
        lineX += restoredMetrics.horizontalAdvance(restored) + kGap;
    }
    if (const QString unrestorable = text(index, Role::UnrestorableTextRole); !unrestorable.isEmpty()) {
        // The second text gets what the first one left: with 306 in all and a first text 100 wide,
        // 306 - 100 - 12 = 194. Zero when the first text already fills the line.
        const qreal room = std::max<qreal>(0, x + tw - lineX);
        p.setPen(Theme::textTertiary().resolve(w));
        p.drawText(QRectF(lineX, y, room, restoredMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            restoredMetrics.elidedText(unrestorable, Qt::ElideRight, room));
    }
    // Painted last so that no part of the card covers the ring.
    if (m_view->showsRowRing(index))
        kit::paintFocusRing(p, m_view, shape);
    p.restore();
}

ActivityListView::ActivityListView(ActivityListModel* model, QWidget* parent)
    : QListView(parent)
    , m_model(model)
    , m_delegate(new ActivityCardDelegate(this))
{
    setModel(model);
    setItemDelegate(m_delegate);
    // Nothing is ever selected; the current index alone marks the card that keys act on.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    kit::trackKeyboardFocus();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves arrive only while a button is held and the pointer would not change
    // shape over a put-back button.
    setMouseTracking(true);
    setUniformItemSizes(false);
    setResizeMode(QListView::Adjust);
    // Room above the first card; the cards' side insets leave room for their shadows.
    setViewportMargins(0, 20, 0, 12);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    // The current card is kept by its record across a reload (a put-back or a new record reloads the rows).
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        // The id is taken before the reset because row numbers and indexes mean nothing after it.
        const QModelIndex current = currentIndex();
        m_currentRecord = current.isValid() ? m_model->record(current.row()).id : QUuid();
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // This handler is connected after setModel(), so the view's own reset, which drops the
        // current index, has already run. A record that is gone leaves the list without a current
        // card.
        const int row = m_currentRecord.isNull() ? -1 : m_model->rowOf(m_currentRecord);
        if (row >= 0)
            setCurrentIndex(m_model->index(row));
    });
}

void ActivityListView::resizeEvent(QResizeEvent* e)
{
    QListView::resizeEvent(e);
    // Heights depend on the width: wrapped details take more lines in a narrower list.
    scheduleDelayedItemsLayout();
}

// Takes viewport coordinates, the same as visualRect() returns.
int ActivityListView::putBackAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    // putBackRect() also covers a note, so the button's text is checked first; a note must not
    // count as clickable.
    if (!index.isValid() || index.data(Role::PutBackTextRole).toString().isEmpty())
        return -1;
    return m_delegate->putBackRect(visualRect(index), index).contains(pos) ? index.row() : -1;
}

QPoint ActivityListView::putBackCenter(int row) const
{
    const QModelIndex index = m_model->index(row);
    const QRectF r = m_delegate->putBackRect(visualRect(index), index);
    return r.isEmpty() ? QPoint(-1, -1) : r.center().toPoint();
}

QString ActivityListView::toolTipAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    // A row with neither button nor note has an empty rectangle, which contains no point, so it
    // shows no tooltip.
    if (!index.isValid() || !m_delegate->putBackRect(visualRect(index), index).contains(pos))
        return {};
    if (!index.data(Role::PutBackTextRole).toString().isEmpty())
        return localized("把移入废纸篓的条目放回原位置");
    return text(index, Role::NoteToolTipRole);
}

bool ActivityListView::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, viewport());
        // Handled even without a text, which keeps the base class from asking the delegate for a
        // tooltip of its own.
        return true;
    }
    return QListView::viewportEvent(e);
}

void ActivityListView::mouseMoveEvent(QMouseEvent* e)
{
    viewport()->setCursor(putBackAt(e->position().toPoint()) >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QListView::mouseMoveEvent(e);
}

void ActivityListView::mousePressEvent(QMouseEvent* e)
{
    // Cards have no press behaviour of their own; only a release on the put-back button acts.
    e->accept();
}

void ActivityListView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const int row = putBackAt(e->position().toPoint());
    if (row >= 0) {
        // The card is made current before the signal goes out: if the request reloads the rows,
        // the reset handlers can then find this card again.
        setCurrentIndex(m_model->index(row));
        emit putBackRequested(m_model->record(row).id);
    }
}

bool ActivityListView::showsRowRing(const QModelIndex& index) const
{
    return index.isValid() && index == currentIndex() && kit::showsFocusRing(this);
}

void ActivityListView::focusInEvent(QFocusEvent* e)
{
    QListView::focusInEvent(e);
    // Gives the keys a card to start from on the first focus; a current card from before is kept.
    if (!currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentIndex(m_model->index(0));
    viewport()->update();
}

void ActivityListView::focusOutEvent(QFocusEvent* e)
{
    QListView::focusOutEvent(e);
    viewport()->update();
}

// Page keys scroll without moving the current card. Other keys become an action through ListKeys,
// which either requests a put-back or moves the current card.
void ActivityListView::keyPressEvent(QKeyEvent* e)
{
    using ListKeys::Action;
    if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        verticalScrollBar()->triggerAction(
            e->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    const QModelIndex current = currentIndex();
    const bool canPutBack = current.isValid() && !current.data(Role::PutBackTextRole).toString().isEmpty();
    // With Control, Alt or Meta held the key is not the list's, so shortcuts pass through. Shift
    // is not among them and does not stop an action.
    const Action action = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        ? Action::none
        : ListKeys::activityAction(e->key(), canPutBack);
    if (action == Action::none) {
        // Goes past QListView on purpose: its own arrow handling and type-to-search would move the
        // current index. QWidget ignores the event, so it reaches the parent.
        QWidget::keyPressEvent(e);
        return;
    }
    if (action == Action::putBack) {
        emit putBackRequested(m_model->record(current.row()).id);
    } else {
        // Every row may become current, hence the constant predicate. Without a current card the
        // row passed in is -1; a negative result leaves things as they are.
        const int to = ListKeys::moveTo(action, current.row(), m_model->rowCount(), [](int) { return true; });
        if (to >= 0)
            setCurrentIndex(m_model->index(to));
    }
    viewport()->update();
    e->accept();
}

void ActivityListView::paintEvent(QPaintEvent* e)
{
    {
        // The cards' shadows first, under every card, reaching into the gaps between them.
        QPainter p(viewport());
        p.setClipRect(e->rect());
        // A card just outside the exposed area still throws its shadow into it, so the search is
        // widened by 41 above and below; an area from y = 100 starts looking at 59.
        const QRect exposed = e->rect().adjusted(0, -int(kShadowReach), 0, int(kShadowReach));
        QModelIndex index = indexAt(QPoint(viewport()->width() / 2, std::max(0, exposed.top())));
        // Starts at the row under the widened top edge, or at row 0 if none lies there, and stops
        // at the first row below, so a long list costs no more than its visible part.
        for (int row = index.isValid() ? index.row() : 0; row < m_model->rowCount(); ++row) {
            const QRect rowRect = visualRect(m_model->index(row));
            if (rowRect.top() > exposed.bottom())
                break;
            const QRectF card = ActivityCardDelegate::cardRect(rowRect);
            p.drawImage(card.topLeft() - QPointF(kShadowReach, kShadowReach), shadowImage(card.size()));
        }
    }
    QListView::paintEvent(e);
}

// The reference points into the cache and holds only until the next call, which may insert or
// clear; paintEvent() draws it at once. Clearing happens before the insert, so the returned image
// is never the one dropped.
const QImage& ActivityListView::shadowImage(QSizeF card)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2|%3|%4")
                            .arg(card.width())
                            .arg(card.height())
                            .arg(dpr)
                            .arg(int(Theme::appearanceOf(this)));
    if (auto it = m_shadows.constFind(key); it != m_shadows.constEnd())
        return *it;
    // Cards come in a few heights per width; a resize brings new sizes, so the cache stays small.
    if (m_shadows.size() > 32)
        m_shadows.clear();
    // A card of 660 x 56 gets an image of 742 x 138, or 1484 x 276 pixels at a ratio of 2.
    const QSizeF full(card.width() + 2 * kShadowReach, card.height() + 2 * kShadowReach);
    QImage image((full * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        // The block ends this painter before the image enters the cache, since copying a QImage
        // that is still being painted on makes a deep copy.
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        kit::drawShadow(ip,
            kit::roundedRect(QRectF(QPointF(kShadowReach, kShadowReach), card), ActivityCardDelegate::radius),
            Theme::cardShadow(false).resolve(this), kShadowRadius, QPointF(0, kShadowOffset));
    }
    return *m_shadows.insert(key, image);
}

} // namespace qv
