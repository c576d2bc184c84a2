/*
 * Draws and lays out the cards on which similar pictures are shown and picked. A group card holds
 * a header over a horizontal strip of picture cards, and a picture card stacks a thumbnail, two
 * text lines and an overlay that paints the mark. The owner pushes counts, texts and flags in
 * through setters, while clicks and keys leave as signals and change no mark here. Heights come
 * from static functions that repeat the arithmetic of the constructors' layouts, so a change of
 * margin, spacing or font must be made in both places.
 */
#include "duplicates/ui/SimilarCardParts.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int cardPadding = 6;
constexpr int cardSpacing = 5;
constexpr qreal thumbRadius = 9;
constexpr qreal markSize = 12;
constexpr qreal secondLineSize = 9;

int lineHeight(const QFont& font)
{
    return qCeil(QFontMetricsF(font).height());
}

QFont firstLineFont(qreal size)
{
    return kit::systemFont(size, QFont::Medium);
}

// The mark, the keeper's badge and the border, over the thumbnail.
class ThumbOverlay : public QWidget {
public:
    explicit ThumbOverlay(SimilarPictureCard* card)
        : QWidget(card)
        , m_card(card)
    {
        // Clicks over the thumbnail pass through to the card, which handles its whole surface.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF r = QRectF(rect());
        // The state is read from the card at each paint and no copy is held here, which is why
        // setState has to update the overlay as well as the card.
        const SelectionMark::Kind kind = m_card->mark();
        const DynamicColor color = kind == SelectionMark::Kind::keeper ? Theme::orange()
            : kind == SelectionMark::Kind::marked                      ? Theme::green()
                                                                       : Theme::textSecondary();
        const qreal side = Symbol::boxSide(markSize) + 10;
        const QRectF disc(r.left() + 6, r.top() + 6, side, side);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgbF(0, 0, 0, 0.45f));
        p.drawEllipse(disc);
        Symbol(SelectionMark::symbol(kind)).paint(p, disc, color.resolve(this), markSize);

        if (m_card->isKeeper()) {
            const QFont font = kit::systemFont(9, QFont::DemiBold);
            const QString text = localized("保留");
            const QFontMetricsF fm(font);
            const QSizeF size(fm.horizontalAdvance(text) + 12, fm.height() + 5);
            // Anchored to the right edge, so a longer translation grows leftwards, towards the
            // mark.
            const QRectF badge(r.right() - 6 - size.width(), r.top() + 6, size.width(), size.height());
            p.fillPath(kit::capsule(badge), Theme::brandGradient().diagonal(badge, Theme::appearanceOf(this)));
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(badge, Qt::AlignCenter, text);
        }

        const QPainterPath frame = kit::roundedRect(r, thumbRadius);
        if (m_card->isMarked())
            kit::strokeInside(p, frame, 1.6, Theme::green().opacity(0.9).resolve(this));
        else
            kit::strokeInside(p, frame, 1, Theme::neutral(0.1).resolve(this));
    }

private:
    SimilarPictureCard* m_card;
};

} // namespace

// ---- SimilarThumbView

SimilarThumbView::SimilarThumbView(QWidget* parent)
    : QWidget(parent)
{ }

// Replacing nothing with nothing neither repaints nor signals. A null image over an existing
// picture does both and brings the placeholder back.
void SimilarThumbView::setImage(const QImage& image)
{
    if (image.isNull() && m_image.isNull())
        return;
    m_image = image;
    update();
    emit imageChanged();
}

void SimilarThumbView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    const QPainterPath clip = kit::roundedRect(r, thumbRadius);
    // Set before the first fill, so that the background and the picture both get the rounded
    // corners.
    p.setClipPath(clip);
    p.fillRect(r, Theme::neutral(0.05).resolve(this));
    if (m_image.isNull()) {
        Symbol(QStringLiteral("photo")).paint(p, r, Theme::textTertiary().resolve(this), 18);
        return;
    }
    // Aspect fill: the image covers the frame and the overflow is cut off.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatioByExpanding);
    // In a 138 × 100 frame a 400 × 300 image scales by 0.345 to 138 × 103.5. Centred, it starts at
    // y = 50 - 51.75 = -1.75, so the clip cuts 1.75 points off the top and the same off the
    // bottom.
    const QRectF target(
        r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled.width(), scaled.height());
    p.drawImage(target, m_image);
}

// ---- SelectionMark

QString SelectionMark::symbol(Kind kind)
{
    switch (kind) {
    case Kind::keeper:
        return QStringLiteral("star.fill");
    case Kind::marked:
        return QStringLiteral("checkmark.circle.fill");
    case Kind::unmarked:
        break;
    }
    return QStringLiteral("circle");
}

// ---- SimilarPictureCard

SimilarPictureCard::SimilarPictureCard(SimilarThumbView* thumb, qreal firstLineSize, QWidget* parent)
    : QWidget(parent)
    , m_thumb(thumb)
    , m_firstSize(firstLineSize)
{
    // Fixed from the fonts alone, so texts set later cannot resize the card or upset the height of
    // the strip around it.
    setFixedSize(cardSize(firstLineSize));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    kit::trackKeyboardFocus();
    kit::setAccessibleRole(this, QAccessible::CheckBox);
    // setState returns early for a card that stays unmarked, so the initial accessible value has
    // to be given here.
    kit::setAccessibleChecked(this, false);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(cardPadding, cardPadding, cardPadding, cardPadding);
    col->setSpacing(cardSpacing);
    thumb->setParent(this);
    thumb->setFixedSize(thumbWidth, thumbHeight);
    col->addWidget(thumb, 0, Qt::AlignHCenter);
    m_first = new ThemedLabel(QString(), firstLineFont(firstLineSize), Theme::textSecondary(), this);
    m_second = new ThemedLabel(QString(), kit::systemFont(secondLineSize), Theme::textTertiary(), this);
    for (ThemedLabel* l : { m_first, m_second }) {
        l->setTextFormat(Qt::PlainText);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        l->setFixedWidth(thumbWidth);
        l->setWordWrap(false);
        col->addWidget(l, 0, Qt::AlignHCenter);
    }
    // The overlay is outside the layout and is placed by hand where the layout puts the thumbnail:
    // one padding in from the left and the top. It must be raised above the thumbnail, or the
    // picture would cover the mark and the border.
    m_overlay = new ThumbOverlay(this);
    m_overlay->setGeometry(cardPadding, cardPadding, thumbWidth, thumbHeight);
    m_overlay->raise();
}

QSize SimilarPictureCard::cardSize(qreal firstLineSize)
{
    // Follows the column from top to bottom: 6 + 100 + 5 + first line + 5 + second line + 6, which
    // is 122 plus the two line heights. The width is 138 + 2 · 6 = 150. Being static, it can be
    // asked before a card exists.
    const int h = cardPadding + thumbHeight + cardSpacing + lineHeight(firstLineFont(firstLineSize)) + cardSpacing
        + lineHeight(kit::systemFont(secondLineSize)) + cardPadding;
    return QSize(thumbWidth + 2 * cardPadding, h);
}

// Both flags come from the owner and are stored as given; mark() lets the keeper win if both are
// set. An unchanged pair returns early, so rebinding a card to the same state costs no repaint.
void SimilarPictureCard::setState(bool keeper, bool marked)
{
    if (keeper == m_keeper && marked == m_marked)
        return;
    m_keeper = keeper;
    m_marked = marked;
    setCursor(keeper ? Qt::ArrowCursor : Qt::PointingHandCursor);
    // The keeper is never marked: it reads as kept, not as a box to tick.
    kit::setAccessibleChecked(this, keeper ? std::nullopt : std::optional(marked));
    updateAccessibleName();
    update();
    m_overlay->update();
}

void SimilarPictureCard::updateAccessibleName()
{
    // The tooltip holds the full first line, while the label's own text may be elided. Both
    // setLines and setState call this, so they can come in either order.
    setAccessibleName(kit::rowText({ m_first->toolTip(), m_second->text(), m_keeper ? localized("保留") : QString() }));
}

void SimilarPictureCard::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A held key repeats, and each repeat would toggle the mark again. Repeats are swallowed
        // here rather than passed on to the base class.
        if (!event->isAutoRepeat())
            emit clicked();
        return;
    }
    if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
        // A key press has no pointer position, so the menu opens at the middle of the card.
        emit menuRequested(mapToGlobal(rect().center()));
        return;
    }
    QWidget::keyPressEvent(event);
}

void SimilarPictureCard::setLines(const QString& first, const QString& second)
{
    const QFontMetricsF fm(m_first->font());
    // Measured with the label's own font against the fixed 138 points. Eliding in the middle keeps
    // both the start of a name and its end, where the extension is.
    m_first->setText(fm.elidedText(first, Qt::ElideMiddle, thumbWidth));
    m_first->setToolTip(first);
    m_second->setText(second);
    updateAccessibleName();
}

QLabel* SimilarPictureCard::firstLine() const
{
    return m_first;
}

QLabel* SimilarPictureCard::secondLine() const
{
    return m_second;
}

void SimilarPictureCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_marked)
        p.fillPath(kit::roundedRect(QRectF(rect()), 12), Theme::neutral(0.05).resolve(this));
    kit::paintFocusRing(p, this, 12);
}

void SimilarPictureCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The click counts on release, and only inside the card, so dragging out before letting go
    // cancels it. Keepers emit it too; what a click on one means is up to the receiver.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
    QWidget::mouseReleaseEvent(event);
}

// The two clicks of a double-click each toggled the mark, so it is as it was: the double-click only opens.
void SimilarPictureCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

void SimilarPictureCard::contextMenuEvent(QContextMenuEvent* event)
{
    emit menuRequested(event->globalPos());
    // Accepting keeps the event from travelling on to the parent widgets.
    event->accept();
}

// ---- GroupCheckButton

GroupCheckButton::GroupCheckButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(localized("选择整组"));
}

// The button is not checkable: a click only emits the signal, and the drawing changes when the
// owner calls this with the new state.
void GroupCheckButton::setFull(bool full)
{
    if (full == m_full)
        return;
    m_full = full;
    update();
}

QSize GroupCheckButton::sizeHint() const
{
    const int side = qCeil(Symbol::boxSide(13));
    return QSize(side, side);
}

void GroupCheckButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbol(m_full ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
        .paint(p, QRectF(rect()), (m_full ? Theme::green() : Theme::textTertiary()).resolve(this), 13);
}

// ---- SimilarGroupCard

SimilarGroupCard::SimilarGroupCard(QWidget* trailing, MakePicture makePicture, qreal firstLineSize, QWidget* parent)
    : CardBackground(14, 16, false, parent)
    , m_trailing(trailing)
    , m_makePicture(std::move(makePicture))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(14, 14, 14, 14);
    col->setSpacing(10);
    // The widget's own margins would add to the layout's 14 points, which cardHeight counts just
    // once per side.
    setContentsMargins(0, 0, 0, 0);

    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    m_check = new GroupCheckButton(this);
    header->addWidget(m_check, 0, Qt::AlignVCenter);
    m_title = new ThemedLabel(QString(), kit::systemFont(12, QFont::DemiBold), Theme::textPrimary(), this);
    m_title->setTextFormat(Qt::PlainText);
    header->addWidget(m_title, 0, Qt::AlignVCenter);
    m_tag = new Tag(QString(), Theme::green(), this);
    header->addWidget(m_tag, 0, Qt::AlignVCenter);
    header->addStretch(1);
    trailing->setParent(this);
    header->addWidget(trailing, 0, Qt::AlignVCenter);
    col->addLayout(header);

    m_strip = new QScrollArea(this);
    m_strip->setFrameShape(QFrame::NoFrame);
    // The hidden bars still hold the scroll position, which setPictureCount resets through them.
    m_strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_strip->setWidgetResizable(false);
    m_strip->viewport()->setAutoFillBackground(false);
    m_strip->setAutoFillBackground(false);
    auto* content = new QWidget;
    m_row = new QHBoxLayout(content);
    m_row->setContentsMargins(0, 2, 0, 2);
    m_row->setSpacing(10);
    // The scroll area does not resize its content, so the row has to: it takes the size of the
    // visible cards and grows or shrinks as they are shown and hidden.
    m_row->setSizeConstraint(QLayout::SetFixedSize);
    m_strip->setWidget(content);
    // The scroll area makes its content fill itself with the window colour; the card shows through instead.
    content->setAutoFillBackground(false);
    // The extra 4 points are the row's margins of 2 above and 2 below.
    m_strip->setFixedHeight(SimilarPictureCard::cardSize(firstLineSize).height() + 4);
    col->addWidget(m_strip);
    col->addStretch(1);
}

QLabel* SimilarGroupCard::title() const
{
    return m_title;
}

// Picture cards are added but never removed. Going from 5 to 3 hides the last two, and going on to
// 6 shows them again and makes one more. pictures() can therefore be longer than pictureCount(),
// and its hidden tail keeps old contents. A negative count is taken as 0.
void SimilarGroupCard::setPictureCount(int count)
{
    count = std::max(0, count);
    while (m_pictures.size() < count) {
        SimilarPictureCard* card = m_makePicture(this, m_strip->widget());
        m_row->addWidget(card);
        m_pictures.append(card);
    }
    for (int i = 0; i < m_pictures.size(); ++i)
        m_pictures[i]->setVisible(i < count);
    // Scrolling back only on a new count keeps the strip in place when a mark changes and the same
    // group is bound again.
    if (count != m_shown)
        m_strip->horizontalScrollBar()->setValue(0);
    m_shown = count;
}

int SimilarGroupCard::cardHeight(qreal firstLineSize)
{
    // The header is as tall as the tallest of the check, the title and the tag, measured with a
    // sample digit. The trailing widget is not measured, so it must not be taller than these.
    const int header = std::max({ qCeil(Symbol::boxSide(13)), lineHeight(kit::systemFont(12, QFont::DemiBold)),
        qCeil(Tag::sizeFor(QStringLiteral("0")).height()) });
    // The constructor's column again: margin 14, header, spacing 10, the strip with its 4 extra
    // points, margin 14.
    return 14 + header + 10 + SimilarPictureCard::cardSize(firstLineSize).height() + 4 + 14;
}

} // namespace qv
