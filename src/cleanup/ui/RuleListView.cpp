/*
 * Draws the grouped list of rules and their findings, and turns mouse and keyboard input into
 * calls on the cleanup model or a revealRequested signal. An open rule's card spans several rows,
 * so size hints, painting, shadows and hit tests share one set of geometry helpers and have to
 * stay in step. On a repaint the view lays the shadows down first, then the delegate draws the
 * rows over them, asking the view how far each card is hovered. Before the row model resets, the
 * view notes the current row; afterwards it restores that row and drops the hover state, whose
 * result indices no longer hold.
 */
#include "cleanup/ui/RuleListView.h"

#include "core/Format.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace qv {

namespace {

using Part = RuleRowGeometry::Part;
using Kind = RuleListModel::Kind;

constexpr qreal kHeaderPad = 15;
constexpr qreal kEntryIndent = 35;

// Opacity scales the colour's own alpha instead of replacing it: a colour with alpha 0.4 drawn at
// opacity 0.5 ends at 0.2. The widget decides which appearance the dynamic colour resolves for.
QColor color(const DynamicColor& c, const QWidget* w, double opacity = 1.0)
{
    QColor out = c.resolve(w);
    out.setAlphaF(out.alphaF() * opacity);
    return out;
}

// An invalid index yields no data, which converts to 0 and so to whichever kind has that value.
// Callers that may hold an invalid index check it first.
Kind kindOf(const QModelIndex& index)
{
    return Kind(index.data(RuleListModel::KindRole).toInt());
}

// The header part of a rule's card, in the rule row's coordinates.
QRectF headerRect(const QRectF& row, bool skippedLine)
{
    return QRectF(row.left() + RuleRowGeometry::sidePadding, row.top(), row.width() - 2 * RuleRowGeometry::sidePadding,
        RuleRowGeometry::ruleHeaderHeight(skippedLine));
}

// The first finding's row is taller by the divider above it, so its line starts below that
// divider. Controls and texts are placed in this line, not in the full row.
QRectF entryLine(const QRectF& row, bool first)
{
    const qreal top = row.top() + (first ? RuleRowGeometry::dividerHeight : 0);
    return QRectF(row.left() + RuleRowGeometry::sidePadding, top, row.width() - 2 * RuleRowGeometry::sidePadding,
        RuleRowGeometry::entryHeight);
}

// A rule's card: its header, and the findings under it while it is open.
QRectF ruleCard(const QRectF& ruleRow, const RuleResult& rr, bool noteLine, bool open)
{
    QRectF card = headerRect(ruleRow, noteLine);
    // This height has to equal what sizeHint hands out over the rule's row and its finding rows,
    // less the closing rowGap: header, divider, one entryHeight for each finding, then
    // entriesBottom.
    if (open)
        card.setHeight(card.height() + RuleRowGeometry::dividerHeight + rr.entries.size() * RuleRowGeometry::entryHeight
            + RuleRowGeometry::entriesBottom);
    return card;
}

// The card's shadow at rest and while hovered; the x offset is always 0.
struct ShadowLook {
    qreal alpha;
    qreal radius;
    qreal offsetY;
};
constexpr ShadowLook kRestShadow { 0.16, 10, 4 };
constexpr ShadowLook kHoverShadow { 0.28, 16, 8 };
// Shared by the card, its shadow and the rule's focus ring, so that their corners coincide.
constexpr qreal kCardRadius = 14;

// Room left around a card for its blurred shadow: three blur radii plus the downward shift. That
// is 10 * 3 + 4 = 34 at rest and 16 * 3 + 8 = 56 while hovered. The same margin is used on all
// four sides, which keeps the card centred in the shadow image.
qreal shadowMargin(const ShadowLook& look)
{
    return look.radius * 3 + look.offsetY;
}

// Whether the rule's header carries a third text line. The answer changes the header's height, so
// code that measures, paints or hit-tests a header has to ask here. A null model or a result out
// of range counts as no line.
bool hasSkippedLine(const CleanupModel* model, int result)
{
    return model && result >= 0 && result < model->results().size()
        && !RuleListModel::noteText(model->results()[result], model->hasStaleEntries(result)).isEmpty();
}

void drawText(QPainter& p, const QRectF& r, const QFont& font, const QColor& c, const QString& text,
    Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter, Qt::TextElideMode elide = Qt::ElideRight)
{
    p.setFont(font);
    p.setPen(c);
    // Text that fits r.width() comes back unchanged. Callers that size the rectangle from the text
    // add 2 to the measured advance, so rounding does not cut off the last character.
    const QString shown = QFontMetricsF(font).elidedText(text, elide, r.width());
    p.drawText(r, int(align | Qt::TextSingleLine), shown);
}

} // namespace

qreal RuleRowGeometry::groupHeight(bool first)
{
    // The row above already ends with rowGap, so only the rest of sectionGap is added here. Below
    // that come 6 of padding, the 14 high title line and a closing rowGap. paintGroup places its
    // line by the same sums, so the two change together.
    return (first ? listTop : sectionGap - rowGap) + 6 + 14 + rowGap;
}

qreal RuleRowGeometry::ruleHeaderHeight(bool hasSkippedLine)
{
    // The heights of the text block in paintRule: 19 + 3 + 16 = 38 for name and subtitle, and 3 +
    // 15 more for the note line makes 56. With 12 above and below, the header is 62 or 80 high;
    // the 36 high badge never decides it.
    const qreal texts = hasSkippedLine ? 56 : 38;
    return 12 + std::max<qreal>(36, texts) + 12;
}

QRectF RuleRowGeometry::ruleCheck(const QRectF& header)
{
    // The box is 22 wide for a symbol drawn at size 18, so it starts 2 to the left of the padding
    // to keep the symbol itself on it.
    return QRectF(header.left() + kHeaderPad - 2, header.center().y() - 11, 22, 22);
}

QRectF RuleRowGeometry::badge(const QRectF& header)
{
    // Counted from the header's left edge: 15 of padding, 18 for the check symbol and a gap of 13
    // put the badge at 46. It ends at 82, and paintRule starts the texts another 13 further on.
    return QRectF(header.left() + kHeaderPad + 18 + 13, header.center().y() - 18, 36, 36);
}

QRectF RuleRowGeometry::chevron(const QRectF& header)
{
    return QRectF(header.right() - kHeaderPad - 26, header.center().y() - 13, 26, 26);
}

QRectF RuleRowGeometry::entryCheck(const QRectF& entryRow)
{
    return QRectF(entryRow.left() + kEntryIndent - 2, entryRow.center().y() - 9, 18, 18);
}

QRectF RuleRowGeometry::reveal(const QRectF& entryRow)
{
    // Uses the same right padding as the chevron, so both controls end on one vertical line down
    // the card.
    return QRectF(entryRow.right() - kHeaderPad - 22, entryRow.center().y() - 11, 22, 22);
}

// ---- Delegate

RuleListDelegate::RuleListDelegate(RuleListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// Gives the row's height; the view stretches rows to its own width, so the 100 is only nominal.
// The spacing between cards is part of the rows themselves: whichever row ends a card carries the
// rowGap.
QSize RuleListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const CleanupModel* model = m_view->ruleModel()->cleanupModel();
    const int result = index.data(RuleListModel::ResultRole).toInt();
    qreal h = 0;
    switch (kindOf(index)) {
    case Kind::group:
        h = RuleRowGeometry::groupHeight(index.row() == 0);
        break;
    case Kind::rule: {
        h = RuleRowGeometry::ruleHeaderHeight(hasSkippedLine(model, result));
        const bool open
            = index.data(RuleListModel::ExpandedRole).toBool() && index.data(RuleListModel::HasEntriesRole).toBool();
        // An open card runs straight on into its first finding, so the gap moves to the last
        // finding's row. A gap here would split the card, and paintEntry's offsets would no longer
        // meet the header.
        if (!open)
            h += RuleRowGeometry::rowGap;
        break;
    }
    case Kind::entry:
        h = RuleRowGeometry::entryHeight;
        if (index.data(RuleListModel::FirstEntryRole).toBool())
            h += RuleRowGeometry::dividerHeight;
        if (index.data(RuleListModel::LastEntryRole).toBool())
            h += RuleRowGeometry::entriesBottom + RuleRowGeometry::rowGap;
        break;
    }
    // Rows are rounded up to whole pixels, while ruleCard and paintEntry add up the unrounded
    // values. The heights that make up a card therefore need to be whole numbers for its pieces to
    // meet.
    return QSize(100, qCeil(h));
}

// Gives a part's rectangle, or an empty one when that kind of row has no such part, for example
// the chevron of a finding.
QRectF RuleListDelegate::partRect(Part part, const QRectF& row, Kind kind)
{
    // A rule row's controls sit in its header; the header's height only shifts the centre line, so the
    // caller passes the header's own rectangle for rules and the finding's line for entries.
    switch (part) {
    case Part::ruleCheck:
        return kind == Kind::rule ? RuleRowGeometry::ruleCheck(row) : QRectF();
    case Part::chevron:
        return kind == Kind::rule ? RuleRowGeometry::chevron(row) : QRectF();
    case Part::entryCheck:
        return kind == Kind::entry ? RuleRowGeometry::entryCheck(row) : QRectF();
    case Part::reveal:
        return kind == Kind::entry ? RuleRowGeometry::reveal(row) : QRectF();
    case Part::none:
        break;
    }
    return {};
}

void RuleListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_view->notePainted();
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // paintRule and paintEntry draw the whole card, which reaches far beyond one row. The clip
    // keeps each row to its own slice and off its neighbours.
    p.setClipRect(option.rect);
    const QRectF r = option.rect;
    switch (kindOf(index)) {
    case Kind::group:
        paintGroup(p, r, index);
        break;
    case Kind::rule:
        paintRule(p, r, index);
        break;
    case Kind::entry:
        paintEntry(p, r, index);
        break;
    }
    p.restore();
}

void RuleListDelegate::paintGroup(QPainter& p, const QRectF& r, const QModelIndex& index) const
{
    const QWidget* w = m_view;
    const qreal top = r.top() + (index.row() == 0 ? RuleRowGeometry::listTop : RuleRowGeometry::sectionGap - 8) + 6;
    const QRectF line(
        r.left() + RuleRowGeometry::sidePadding + 2, top, r.width() - 2 * RuleRowGeometry::sidePadding - 4, 14);

    QFont title = kit::systemFont(10.5, QFont::Bold, kit::FontDesign::rounded);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 1);
    const QString name = index.data(Qt::DisplayRole).toString();
    const qreal nameWidth = QFontMetricsF(title).horizontalAdvance(name) + 2;
    drawText(p, QRectF(line.left(), line.top(), nameWidth, line.height()), title, color(Theme::textSecondary(), w),
        name, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideNone);

    const QFont countFont = kit::systemFont(10.5, QFont::Medium);
    const QString count = index.data(RuleListModel::CountRole).toString();
    const qreal countWidth = QFontMetricsF(countFont).horizontalAdvance(count) + 2;
    drawText(p, QRectF(line.right() - countWidth, line.top(), countWidth, line.height()), countFont,
        color(Theme::textTertiary(), w), count, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone);

    const QRectF rule(
        line.left() + nameWidth + 10, line.center().y() - 0.5, line.width() - nameWidth - countWidth - 20, 1);
    if (rule.width() > 0) {
        QLinearGradient g(rule.topLeft(), rule.topRight());
        g.setColorAt(0, color(Theme::hairline(), w));
        g.setColorAt(1, color(Theme::hairline(), w, 0.1));
        p.fillRect(rule, g);
    }
}

// Draws the fill and border of a complete card. Every row of an open card calls this with the same
// full rectangle, because the gradients run diagonally across it; a rectangle cut to the row would
// restart them at each row edge. The selected look has to agree between those rows for the same
// reason.
void RuleListDelegate::paintCard(QPainter& p, const QRectF&, const QRectF& card, int result, bool selectedLook) const
{
    const QWidget* w = m_view;
    const auto appearance = Theme::appearanceOf(w);
    const qreal hover = m_view->hoverLevel(result);
    const QPainterPath shape = kit::roundedRect(card, kCardRadius);
    // Hovering raises the fill from 1.0 to 1.5, so a level of 0.5 gives 1.25. A selected card
    // stays at 1.5 and its fill does not react to hovering.
    p.fillPath(shape, Theme::surfaceGradient(selectedLook ? 1.5 : 1.0 + 0.5 * hover).diagonal(card, appearance));
    const CleanupModel::RuleSelection sel = m_view->ruleModel()->cleanupModel()->ruleSelection(result);
    if (sel.all() || sel.partial()) {
        QLinearGradient g(card.topLeft(), card.bottomRight());
        g.setColorAt(0, color(Theme::success(), w, 0.6));
        g.setColorAt(1, color(Theme::success(), w, 0.18));
        kit::strokeInside(p, shape, 1, g);
    } else {
        kit::strokeInside(p, shape, 1, Theme::strokeGradient().diagonal(card, appearance));
    }
}

// Renders the badge widget once into a pixmap and reuses it on later paints. The key holds what
// changes the picture: symbol, gradient, appearance and pixel ratio. A new input to the drawing
// has to join the key, or an old picture would be returned.
QPixmap RuleListDelegate::badge(const QString& symbol, bool caution, const QString& group) const
{
    const auto appearance = Theme::appearanceOf(m_view);
    const qreal dpr = m_view->devicePixelRatioF();
    const QString key = QStringLiteral("%1|%2|%3|%4|%5")
                            .arg(symbol, caution ? QStringLiteral("!") : group)
                            .arg(int(appearance))
                            .arg(dpr)
                            .arg(QString());
    auto it = m_badges.constFind(key);
    if (it != m_badges.constEnd())
        return *it;
    IconBadge tile(symbol, caution ? Theme::cautionGradient() : Theme::categoryGradient(group), 36);
    Theme::setAppearance(&tile, appearance);
    tile.resize(36, 36);
    QPixmap pm(QSize(36, 36) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    // Leaving out DrawWindowBackground keeps the widget's background from being painted, so the
    // pixmap stays transparent where the badge draws nothing.
    tile.render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
    return *m_badges.insert(key, pm);
}

// Lays the header out from both ends: check button and badge from the left, chevron and size from
// the right, and the texts in what remains. The size and the tags keep their full width; the name,
// subtitle and note are shortened instead.
void RuleListDelegate::paintRule(QPainter& p, const QRectF& r, const QModelIndex& index) const
{
    const QWidget* w = m_view;
    const CleanupModel* model = m_view->ruleModel()->cleanupModel();
    const int result = index.data(RuleListModel::ResultRole).toInt();
    const RuleResult& rr = model->results()[result];
    const bool skippedLine = hasSkippedLine(model, result);
    const bool open = index.data(RuleListModel::ExpandedRole).toBool() && !rr.entries.isEmpty();
    const Qt::CheckState state = Qt::CheckState(index.data(Qt::CheckStateRole).toInt());
    const bool selected = state == Qt::Checked;
    const qreal hover = m_view->hoverLevel(result);

    const QRectF header = headerRect(r, skippedLine);
    const QRectF card = ruleCard(r, rr, skippedLine, open);
    paintCard(p, r, card, result, selected);

    // Check button.
    const QString checkSymbol = selected ? QStringLiteral("checkmark.circle.fill")
        : state == Qt::PartiallyChecked  ? QStringLiteral("circle.lefthalf.filled")
                                         : QStringLiteral("circle");
    Symbol(checkSymbol)
        .paint(p, RuleRowGeometry::ruleCheck(header),
            color(state == Qt::Unchecked ? Theme::textSecondary() : Theme::success(), w), 18);

    // Badge.
    const QRectF badgeRect = RuleRowGeometry::badge(header);
    p.drawPixmap(badgeRect.topLeft(), badge(rr.rule.icon, rr.rule.risk == Risk::caution, rr.rule.group));

    // Chevron.
    const QRectF chev = RuleRowGeometry::chevron(header);
    p.save();
    // A rule without findings cannot be opened, so its chevron is faded; hitTest ignores clicks on
    // it as well.
    if (rr.entries.isEmpty())
        p.setOpacity(0.25);
    p.setPen(Qt::NoPen);
    p.setBrush(color(Theme::neutral(0.06 + 0.06 * hover), w));
    p.drawEllipse(chev);
    // With the origin moved to the chevron's centre, the rotation turns the symbol in place, and
    // its rectangle is given around 0,0. The restore below undoes the shift, the rotation and the
    // opacity before the texts are drawn.
    p.translate(chev.center());
    if (open)
        p.rotate(90);
    Symbol(QStringLiteral("chevron.right")).paint(p, QRectF(-13, -13, 26, 26), color(Theme::textSecondary(), w), 10.5);
    p.restore();

    // Size.
    const QFont sizeFont = kit::systemFont(13.5, QFont::DemiBold, kit::FontDesign::monospaced);
    const QString size = index.data(RuleListModel::SizeRole).toString();
    const qreal sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size) + 2;
    const QRectF sizeRect(chev.left() - 13 - sizeWidth, header.top(), sizeWidth, header.height());
    drawText(p, sizeRect, sizeFont, color(selected ? Theme::textPrimary() : Theme::textSecondary(), w), size,
        Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone);

    // Texts.
    const qreal textLeft = badgeRect.right() + 13;
    const qreal textRight = sizeRect.left() - 8;
    // Has to match the text heights in ruleHeaderHeight; otherwise the block would not sit in the
    // middle of the header.
    const qreal textHeight = skippedLine ? 56 : 38;
    qreal y = header.center().y() - textHeight / 2;
    const QFont nameFont = kit::systemFont(13.5, QFont::DemiBold);
    const QString name = index.data(Qt::DisplayRole).toString();
    QList<std::pair<QString, DynamicColor>> tags;
    if (rr.rule.risk == Risk::caution)
        tags.append({ localized("注意"), Theme::warning() });
    if (rr.rule.requiresAdmin)
        tags.append({ localized("需授权"), Theme::info() });
    qreal tagsWidth = 0;
    for (const auto& t : tags)
        tagsWidth += 7 + Tag::sizeFor(t.first).width();
    // Tags are measured before the name, which gets the rest. With 200 between badge and size and
    // two tags 40 wide, the tags take 2 * (7 + 40) = 94 and the name has at most 106. The lower
    // bound of 0 covers a view too narrow for the tags.
    const qreal nameRoom = std::max<qreal>(0, textRight - textLeft - tagsWidth);
    // A short name takes only its own width, so the tags follow right behind it instead of
    // standing at the far end.
    const qreal nameWidth = std::min(nameRoom, QFontMetricsF(nameFont).horizontalAdvance(name) + 2);
    drawText(p, QRectF(textLeft, y, nameWidth, 19), nameFont, color(Theme::textPrimary(), w), name);
    qreal x = textLeft + nameWidth;
    for (const auto& t : tags) {
        x += 7;
        const QSizeF tag = Tag::sizeFor(t.first);
        Tag::paint(p, QRectF(QPointF(x, y + (19 - tag.height()) / 2), tag), t.first, color(t.second, w),
            color(Theme::asText(t.second), w));
        x += tag.width();
    }
    y += 19 + 3;
    drawText(p, QRectF(textLeft, y, textRight - textLeft, 16), kit::systemFont(11.5), color(Theme::textTertiary(), w),
        index.data(RuleListModel::SubtitleRole).toString());
    if (skippedLine) {
        y += 16 + 3;
        drawText(p, QRectF(textLeft, y, textRight - textLeft, 15), kit::systemFont(10.5),
            color(Theme::warningText(), w), index.data(RuleListModel::SkippedRole).toString());
    }
    if (m_view->showsRowRing(index))
        kit::paintFocusRing(p, m_view, kit::roundedRect(header, kCardRadius));
}

void RuleListDelegate::paintEntry(QPainter& p, const QRectF& r, const QModelIndex& index) const
{
    const QWidget* w = m_view;
    const CleanupModel* model = m_view->ruleModel()->cleanupModel();
    const int result = index.data(RuleListModel::ResultRole).toInt();
    const int entry = index.data(RuleListModel::EntryRole).toInt();
    const RuleResult& rr = model->results()[result];
    const bool first = entry == 0;

    // The card continues through every finding of the open rule: paint it whole, clipped to this row.
    const qreal headerHeight = RuleRowGeometry::ruleHeaderHeight(hasSkippedLine(model, result));
    // Distance from the card's top to this row's top. The first finding's row includes the
    // divider, so only the header lies above it. For the third finding (entry 2) it is the header,
    // the divider and two entry heights.
    const qreal offset
        = headerHeight + (first ? 0 : RuleRowGeometry::dividerHeight + entry * RuleRowGeometry::entryHeight);
    const QRectF card(r.left() + RuleRowGeometry::sidePadding, r.top() - offset,
        r.width() - 2 * RuleRowGeometry::sidePadding,
        headerHeight + RuleRowGeometry::dividerHeight + rr.entries.size() * RuleRowGeometry::entryHeight
            + RuleRowGeometry::entriesBottom);
    const CleanupModel::RuleSelection sel = model->ruleSelection(result);
    paintCard(p, r, card, result, sel.all());

    if (first) {
        const QRectF divider(card.left() + 15, r.top(), card.width() - 30, 1);
        p.fillRect(divider, color(Theme::hairline(), w, 0.5));
    }

    const QRectF line = entryLine(r, first);
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    Symbol(checked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
        .paint(p, RuleRowGeometry::entryCheck(line), color(checked ? Theme::success() : Theme::textTertiary(), w), 14);

    const QRectF reveal = RuleRowGeometry::reveal(line);
    Symbol(QStringLiteral("arrow.up.forward.square")).paint(p, reveal, color(Theme::textTertiary(), w), 11);

    // Sizes have a fixed column of 64, so the dates beside them end on the same line in every row.
    // The date is measured, and the name takes whatever is left.
    const QRectF sizeRect(reveal.left() - 10 - 64, line.top(), 64, line.height());
    drawText(p, sizeRect, kit::systemFont(11, QFont::DemiBold, kit::FontDesign::monospaced),
        color(Theme::textSecondary(), w), index.data(RuleListModel::SizeRole).toString(),
        Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone);

    const QFont dateFont = kit::systemFont(10.5);
    const QString date = index.data(RuleListModel::DateRole).toString();
    const qreal dateWidth = QFontMetricsF(dateFont).horizontalAdvance(date) + 2;
    const QRectF dateRect(sizeRect.left() - 10 - dateWidth, line.top(), dateWidth, line.height());
    drawText(
        p, dateRect, dateFont, color(Theme::textTertiary(), w), date, Qt::AlignRight | Qt::AlignVCenter, Qt::ElideNone);

    const qreal nameLeft = RuleRowGeometry::entryCheck(line).right() + 8;
    // Elided in the middle, so both the start of a long name and its ending, such as a file
    // extension, stay readable.
    drawText(p, QRectF(nameLeft, line.top(), dateRect.left() - 10 - nameLeft, line.height()), kit::systemFont(12),
        color(Theme::textSecondary(), w), index.data(Qt::DisplayRole).toString(), Qt::AlignLeft | Qt::AlignVCenter,
        Qt::ElideMiddle);
    if (m_view->showsRowRing(index))
        kit::paintFocusRing(p, m_view, kit::roundedRect(line.adjusted(6, 1, -6, -1), 8));
}

// ---- View

namespace {

// Shared by every list (GUI thread only): closed cards share a few sizes, so a new list blurs nothing; cut-off
// tall cards bring new sizes as they scroll, so the cache is kept small. Emptied when the last list goes.
QHash<QString, QImage>& sharedShadows()
{
    static QHash<QString, QImage> shadows;
    return shadows;
}
int g_liveLists = 0;

} // namespace

RuleListView::~RuleListView()
{
    // Balances the count taken in the constructor. The shadow images are shared by all lists, so
    // they may only go once no list is left to paint with them.
    if (--g_liveLists == 0)
        sharedShadows().clear();
}

RuleListView::RuleListView(RuleListModel* model, QWidget* parent)
    : QListView(parent)
    , m_model(model)
{
    ++g_liveLists;
    // Has to come before the modelReset connections below. Qt calls slots in the order they were
    // connected, so the base view drops its current index first and the handler here can then set
    // it again.
    setModel(model);
    setItemDelegate(new RuleListDelegate(this));
    // What is ticked lives in the cleanup model, so the view keeps no selection of its own, only a
    // current row for the keyboard.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    kit::trackKeyboardFocus();
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events would arrive only while a button is held, and the hover look
    // would not follow the pointer.
    setMouseTracking(true);
    setUniformItemSizes(false);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    viewport()->setAttribute(Qt::WA_TranslucentBackground);
    verticalScrollBar()->setSingleStep(24);
    // A thin handle on a clear track, so the bar does not paint a light gutter over the dark surface.
    verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128, 128, 128, 0.45); border-radius: 4px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    // The animation always runs from 0 to 1 and supplies only the progress; hoverLevel turns it
    // into a level for each card, so one animation serves all the cards that are fading.
    m_hoverAnimation.setDuration(hoverDurationMs);
    m_hoverAnimation.setEasingCurve(QEasingCurve::OutCubic);
    m_hoverAnimation.setStartValue(0.0);
    m_hoverAnimation.setEndValue(1.0);
    connect(&m_hoverAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverProgress = v.toReal();
        viewport()->update();
    });
    connect(&m_hoverAnimation, &QVariantAnimation::finished, this, [this] {
        m_hoverProgress = 1;
        // With no start levels left, hoverLevel returns the plain target: 1 for the hovered card
        // and 0 for the others.
        m_hoverStart.clear();
        viewport()->update();
    });
    // The current row is kept by its rule and finding, which survive a rebuild; its row number does not.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        const QModelIndex current = currentIndex();
        // Cleared before the early return, so a reset without a usable current row cannot bring
        // back a row remembered from an earlier one.
        m_currentRule.clear();
        m_currentEntry = -1;
        if (!current.isValid() || !takesFocus(current.row()) || !m_model->cleanupModel())
            return;
        m_currentRule = m_model->cleanupModel()->results()[m_model->resultIndex(current.row())].id();
        m_currentEntry = m_model->entryIndex(current.row());
    });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        // A rule's findings directly follow its row, so with the rule on row 5, finding 2 is
        // expected on row 8. If the rule has closed, row 8 may be past the end, a header, another
        // rule or another rule's finding; the bounds, kind and result checks below sort these out,
        // and the rule's own row is used instead.
        int row = m_currentRule.isEmpty() ? -1 : m_model->ruleRow(m_currentRule);
        // A finding of a rule that closed gives the current row back to its rule.
        if (row >= 0 && m_currentEntry >= 0 && row + 1 + m_currentEntry < m_model->rowCount()
            && m_model->kind(row + 1 + m_currentEntry) == Kind::entry
            && m_model->resultIndex(row + 1 + m_currentEntry) == m_model->resultIndex(row))
            row += 1 + m_currentEntry;
        if (row >= 0)
            setCurrentIndex(m_model->index(row));
    });
    // Result indices mean other rules after a reset: no look carries over.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_hoverAnimation.stop();
        m_hoverResult = -1;
        m_hoverStart.clear();
        m_hoverProgress = 1;
    });
}

// How far a card is hovered, from 0 to 1. A card that is fading moves from its stored start level
// towards its target as the progress grows: one that started at 0.4 and is no longer hovered
// stands at 0.2 halfway through.
qreal RuleListView::hoverLevel(int result) const
{
    const qreal target = result == m_hoverResult && result >= 0 ? 1.0 : 0.0;
    const auto it = m_hoverStart.constFind(result);
    if (it == m_hoverStart.constEnd())
        return target;
    return *it + (target - *it) * m_hoverProgress;
}

// Shadows spread over neighbouring rows, which the delegate's clipping would cut off, so the view
// paints them beneath all rows first. The inner scope ends this painter before the base class
// opens its own on the same viewport; two at once are not allowed.
void RuleListView::paintEvent(QPaintEvent* e)
{
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        paintShadows(p, e->rect());
    }
    QListView::paintEvent(e);
}

void RuleListView::paintShadows(QPainter& p, const QRect& exposed)
{
    const CleanupModel* model = m_model->cleanupModel();
    if (!model || m_model->rowCount() == 0)
        return;
    const qreal reach = shadowMargin(kHoverShadow);
    // Looks above the exposed area by the largest shadow's reach, since a card up there can cast
    // its shadow into it. The point is kept inside the viewport. Where it hits no row, the search
    // starts from the first one.
    QModelIndex index = indexAt(QPoint(viewport()->width() / 2, std::max(0, exposed.top() - int(reach))));
    if (!index.isValid())
        index = m_model->index(0);
    // A finding at the top belongs to an open card that starts above: its shadow starts with the rule.
    int row = index.row();
    while (row > 0 && kindOf(m_model->index(row)) == Kind::entry)
        --row;
    // The cut lies 2 * 56 = 112 beyond the view while a shadow reaches 56 at most, so the false
    // edge stays out of sight. It also bounds the images: in a view 600 high, a card counts as at
    // most 824 high, however many findings it has.
    const QRectF area = QRectF(viewport()->rect()).adjusted(0, -2 * reach, 0, 2 * reach);
    p.setClipRect(exposed);
    for (; row < m_model->rowCount(); ++row) {
        const QModelIndex at = m_model->index(row);
        const QRect rowRect = visualRect(at);
        if (rowRect.top() > exposed.bottom() + reach)
            break;
        if (kindOf(at) != Kind::rule)
            continue;
        const int result = at.data(RuleListModel::ResultRole).toInt();
        const RuleResult& rr = model->results()[result];
        const bool open = at.data(RuleListModel::ExpandedRole).toBool() && !rr.entries.isEmpty();
        // A card taller than the view casts its shadow from the part near the view; its cut ends lie beyond reach.
        const QRectF card = ruleCard(rowRect, rr, hasSkippedLine(model, result), open).intersected(area);
        if (card.isEmpty())
            continue;
        const qreal level = hoverLevel(result);
        // The two looks are blended by opacity, so fading needs only two cached images for a card
        // and no blur for each step. A look with no weight is skipped, which also avoids creating
        // its image.
        const auto draw = [&](const ShadowLook& look, bool hover, qreal opacity) {
            if (opacity <= 0)
                return;
            const qreal margin = shadowMargin(look);
            p.setOpacity(opacity);
            p.drawImage(card.topLeft() - QPointF(margin, margin), shadowImage(card.size(), hover));
        };
        draw(kRestShadow, false, 1 - level);
        draw(kHoverShadow, true, level);
    }
    p.setOpacity(1);
}

// Returns the shadow for a card of this size, with the card's place starting at the margin inside
// the image; paintShadows shifts it back by the same margin. The reference points into the shared
// cache, so use it before the next call, which may empty or grow the cache.
const QImage& RuleListView::shadowImage(QSizeF card, bool hover)
{
    const qreal dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2|%3|%4").arg(card.width()).arg(card.height()).arg(hover).arg(dpr);
    QHash<QString, QImage>& shadows = sharedShadows();
    if (auto it = shadows.constFind(key); it != shadows.constEnd())
        return *it;
    // Emptied as a whole instead of image by image, so the cache holds at most 33 images. Those
    // still needed are drawn again on their next paint.
    if (shadows.size() > 32)
        shadows.clear();
    const ShadowLook& look = hover ? kHoverShadow : kRestShadow;
    const qreal margin = shadowMargin(look);
    const QSizeF full(card.width() + 2 * margin, card.height() + 2 * margin);
    QImage image((full * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    {
        QPainter ip(&image);
        ip.setRenderHint(QPainter::Antialiasing);
        QColor black(Qt::black);
        black.setAlphaF(float(look.alpha));
        kit::drawShadow(ip, kit::roundedRect(QRectF(QPointF(margin, margin), card), kCardRadius), black, look.radius,
            QPointF(0, look.offsetY));
    }
    return *shadows.insert(key, image);
}

// Finds the row and the control under a viewport position. Outside any row the index is invalid;
// on a row but off its controls the part is none. The rectangles come from the same helpers as the
// painting.
std::pair<QModelIndex, Part> RuleListView::hitTest(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return { index, Part::none };
    const QRectF row = visualRect(index);
    const Kind kind = kindOf(index);
    const QPointF pt(pos);
    if (kind == Kind::rule) {
        const int result = index.data(RuleListModel::ResultRole).toInt();
        const QRectF header = headerRect(row, hasSkippedLine(m_model->cleanupModel(), result));
        // Check buttons accept clicks 4 beyond their box on each side: 30 by 30 for a rule and 26
        // by 26 for a finding. The chevron and the reveal button take only their own box.
        if (RuleRowGeometry::ruleCheck(header).adjusted(-4, -4, 4, 4).contains(pt))
            return { index, Part::ruleCheck };
        if (RuleRowGeometry::chevron(header).contains(pt) && index.data(RuleListModel::HasEntriesRole).toBool())
            return { index, Part::chevron };
    } else if (kind == Kind::entry) {
        const QRectF line = entryLine(row, index.data(RuleListModel::FirstEntryRole).toBool());
        if (RuleRowGeometry::entryCheck(line).adjusted(-4, -4, 4, 4).contains(pt))
            return { index, Part::entryCheck };
        if (RuleRowGeometry::reveal(line).contains(pt))
            return { index, Part::reveal };
    }
    return { index, Part::none };
}

// Gives the centre of a part in viewport coordinates at the current scroll position. A part the
// row does not have has an empty rectangle, so the result is then 0,0.
QPoint RuleListView::partCenter(int row, Part part) const
{
    const QModelIndex index = m_model->index(row);
    const QRectF r = visualRect(index);
    const Kind kind = kindOf(index);
    if (kind == Kind::rule) {
        const QRectF header
            = headerRect(r, hasSkippedLine(m_model->cleanupModel(), index.data(RuleListModel::ResultRole).toInt()));
        return RuleListDelegate::partRect(part, header, kind).center().toPoint();
    }
    const QRectF line = entryLine(r, index.data(RuleListModel::FirstEntryRole).toBool());
    return RuleListDelegate::partRect(part, line, kind).center().toPoint();
}

// Moves the hover to another result, or to none with -1. Going from card 2, fully hovered, to card
// 3 stores the levels 1 and 0; at a progress of 0.25 they stand at 0.75 and 0.25.
void RuleListView::setHoverResult(int result)
{
    if (result == m_hoverResult)
        return;
    // Every card that is easing, and the two that change, start from where they are now.
    QHash<int, qreal> start;
    for (auto it = m_hoverStart.constBegin(); it != m_hoverStart.constEnd(); ++it)
        start.insert(it.key(), hoverLevel(it.key()));
    for (int r : { m_hoverResult, result })
        if (r >= 0)
            start.insert(r, hoverLevel(r));
    // Replaced only now, because hoverLevel reads the old start levels, result and progress while
    // the new ones are gathered. Changing any of them earlier would make cards jump.
    m_hoverStart = std::move(start);
    m_hoverResult = result;
    m_hoverProgress = 0;
    // Stopping before the end emits no finished signal, so the start levels just stored survive
    // the restart.
    m_hoverAnimation.stop();
    m_hoverAnimation.start();
    viewport()->update();
}

void RuleListView::mouseMoveEvent(QMouseEvent* e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    // Findings report their rule's result, so an open card stays hovered as a whole while the
    // pointer travels over its rows. Group headers count as no card.
    setHoverResult(
        index.isValid() && kindOf(index) != Kind::group ? index.data(RuleListModel::ResultRole).toInt() : -1);
    QListView::mouseMoveEvent(e);
}

void RuleListView::leaveEvent(QEvent* e)
{
    setHoverResult(-1);
    QListView::leaveEvent(e);
}

// The base class is not called, so a press neither moves the current row nor starts an edit or a
// drag.
void RuleListView::mousePressEvent(QMouseEvent* e)
{
    // Rows have no press behaviour of their own; only the release on a part acts.
    e->accept();
}

void RuleListView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    const auto [index, part] = hitTest(e->position().toPoint());
    CleanupModel* model = m_model->cleanupModel();
    if (!index.isValid() || !model || part == Part::none)
        return;
    // The row clicked becomes the current one, so the keyboard carries on from there.
    setCurrentIndex(index);
    const int result = index.data(RuleListModel::ResultRole).toInt();
    const RuleResult& rr = model->results()[result];
    // The current row has to be set before this point: if a toggle resets the list, the reset
    // handler remembers the row just clicked and not the one before it. rr refers into the model's
    // results, so nothing reads it after a toggle has run.
    switch (part) {
    case Part::ruleCheck:
        model->toggleRule(rr.id());
        break;
    case Part::chevron:
        model->toggleExpanded(rr.id());
        break;
    case Part::entryCheck:
        model->toggleEntry(rr.entries[index.data(RuleListModel::EntryRole).toInt()].url);
        break;
    case Part::reveal:
        emit revealRequested(rr.entries[index.data(RuleListModel::EntryRole).toInt()].url);
        break;
    case Part::none:
        break;
    }
}

// ---- Keyboard

bool RuleListView::takesFocus(int row) const
{
    // Also false for -1, the row of an invalid index, so callers can pass currentIndex().row()
    // unchecked.
    return row >= 0 && row < m_model->rowCount() && m_model->kind(row) != Kind::group;
}

bool RuleListView::showsRowRing(const QModelIndex& index) const
{
    return index.isValid() && index == currentIndex() && kit::showsFocusRing(this);
}

void RuleListView::focusInEvent(QFocusEvent* e)
{
    QListView::focusInEvent(e);
    // The base view makes the first row current, which is a group header here.
    if (!takesFocus(currentIndex().row())) {
        // Starts from -1, before the first row, to find the first one that is not a group header.
        // A negative answer means there is none, and the current index is left alone.
        const int row = ListKeys::moveTo(
            ListKeys::Action::first, -1, m_model->rowCount(), [this](int r) { return takesFocus(r); });
        if (row >= 0)
            setCurrentIndex(m_model->index(row));
    }
    // The row ring depends on whether the view has focus, so gaining or losing it needs a repaint
    // even when the current row stays the same.
    viewport()->update();
}

void RuleListView::focusOutEvent(QFocusEvent* e)
{
    QListView::focusOutEvent(e);
    viewport()->update();
}

void RuleListView::keyPressEvent(QKeyEvent* e)
{
    const QModelIndex current = currentIndex();
    // Paging only scrolls; the current row stays where it is, even out of view. This comes before
    // the modifier test, so it works with modifiers held too.
    if (e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        verticalScrollBar()->triggerAction(
            e->key() == Qt::Key_PageUp ? QAbstractSlider::SliderPageStepSub : QAbstractSlider::SliderPageStepAdd);
        return;
    }
    const Kind kind = current.isValid() ? kindOf(current) : Kind::group;
    // Ctrl, Alt and Meta combinations are left to others, while Shift does not block an action.
    // Without a current row the kind counts as a group header and both flags read as false.
    const ListKeys::Action action = (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        ? ListKeys::Action::none
        : ListKeys::ruleListAction(e->key(), kind, current.data(RuleListModel::ExpandedRole).toBool(),
            current.data(RuleListModel::HasEntriesRole).toBool());
    // Moves work before a row is current too: the first move picks the first row.
    const bool move = action == ListKeys::Action::previous || action == ListKeys::Action::next
        || action == ListKeys::Action::first || action == ListKeys::Action::last;
    // Everything except a move acts on the current row, so it needs one that is a rule or a
    // finding.
    if (action == ListKeys::Action::none || (!move && !takesFocus(current.row()))) {
        QWidget::keyPressEvent(e); // not the base view's: its arrows would land on group headers
        return;
    }
    perform(action);
    e->accept();
}

void RuleListView::perform(ListKeys::Action action)
{
    using ListKeys::Action;
    CleanupModel* model = m_model->cleanupModel();
    const int row = currentIndex().row();
    switch (action) {
    case Action::previous:
    case Action::next:
    case Action::first:
    case Action::last: {
        // The predicate makes moves skip group headers. A negative result means there is no row to
        // go to, and the current one stays.
        const int to = ListKeys::moveTo(action, row, m_model->rowCount(), [this](int r) { return takesFocus(r); });
        if (to >= 0)
            setCurrentIndex(m_model->index(to));
        break;
    }
    case Action::toRule:
        // Walks up from a finding to the rule it belongs to, the nearest rule row above. On a
        // rule's own row it stops at once, and with no current row the loop does not run.
        for (int r = row; r >= 0; --r) {
            if (m_model->kind(r) == Kind::rule) {
                setCurrentIndex(m_model->index(r));
                break;
            }
        }
        break;
    case Action::none:
    case Action::putBack:
        break;
    // The actions that need a rule or finding. entryIndex tells them apart: from 0 up it is a
    // finding, below 0 the rule itself.
    default: {
        if (!model || !takesFocus(row))
            break;
        const RuleResult& rr = model->results()[m_model->resultIndex(row)];
        const int entry = m_model->entryIndex(row);
        if (action == Action::toggleCheck) {
            if (entry >= 0)
                model->toggleEntry(rr.entries[entry].url);
            else
                model->toggleRule(rr.id());
        } else if (action == Action::reveal) {
            // Only findings carry a url to reveal, so on a rule's row this does nothing.
            if (entry >= 0)
                emit revealRequested(rr.entries[entry].url);
        } else if (action == Action::toggleOpen || (action == Action::open) != model->isExpanded(rr.id())) {
            // Reached for toggleOpen in either state, and otherwise only when the state would
            // change. Open on a closed rule gives true != false and toggles; on an open rule true
            // != true leaves it alone. Any other action that gets this far counts as closing, so a
            // newly added one needs its own branch or case.
            model->toggleExpanded(rr.id());
        }
        break;
    }
    }
    viewport()->update();
}

} // namespace qv
