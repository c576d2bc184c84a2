/*
 * Computes sizes and rectangles for the rows of the login-items column and paints nothing itself.
 * Item rows are laid out from both ends inwards: the icon is fixed on the left, the trash, control
 * and spinner are chained from the right, and the title gets what remains. Text and button widths
 * come from font metrics of localized strings, so positions shift with the language. No state is
 * kept, so equal arguments give equal rectangles.
 */
#include "startup/ui/LoginRowLayout.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"

#include <QFontMetricsF>

namespace qv::loginrow {

qreal textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal wrappedHeight(const QFont& font, const QString& text, qreal width)
{
    // The width is held at 10 or more so that a narrow or negative column still gives a usable
    // wrap, and the 10000 height leaves room for long text.
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max<qreal>(10, width), 10000), Qt::TextWordWrap, text)
        .height();
}

QFont titleFont()
{
    return kit::systemFont(12, QFont::Medium);
}
QFont subNameFont()
{
    return kit::systemFont(10.5);
}
QFont buttonFont()
{
    return kit::systemFont(GhostButtonStyle { true }.fontSize(), QFont::Medium);
}
QFont footnoteFont()
{
    return kit::systemFont(10);
}
QFont boxFont()
{
    return kit::systemFont(10.5);
}

QString btmFootnote()
{
    return localized("这些项目由 macOS 后台任务管理（BTM）统一维护，此处只读展示，请到系统设置中开启或关闭。");
}
QString backupFootnote()
{
    return localized("移除需要管理员权限的系统后台服务前，会在应用支持目录保留一份 plist 备份，可在此恢复。");
}

qreal buttonWidth(const QString& title)
{
    return textWidth(buttonFont(), title) + 24;
}

QString trailingText(const LoginItem& item)
{
    // A reason for not starting takes precedence over the hidden flag.
    if (item.notStarting)
        return LoginItem::notStartingText(*item.notStarting);
    return item.hidden ? localized("隐藏启动") : localized("随系统启动");
}

ItemGeometry itemGeometry(const QRectF& row, const Row& r, bool busy)
{
    ItemGeometry g;
    // The first row also contains the stack gap and the card's padding, 8 + 4 = 12, which are cut
    // off here so that centring uses the visible line.
    const qreal top = row.top() + (r.first ? kStack + kCardPad : 0);
    const qreal bottom = row.bottom() - (r.last ? kCardPad : 1);
    g.line = QRectF(row.left(), top, row.width(), bottom - top);
    const qreal cy = g.line.center().y();
    g.icon = QRectF(g.line.left() + 12, cy - 15, 30, 30);
    g.trash = QRectF(g.line.right() - 12 - 20, cy - 10, 20, 20);
    if (r.item.kind == LoginItem::Kind::loginApp) {
        const qreal w = textWidth(kit::systemFont(10), trailingText(r.item)) + 2;
        g.control = QRectF(g.trash.left() - 11 - w, cy - 8, w, 16);
    } else {
        g.control = QRectF(g.trash.left() - 11 - 26, cy - 7.5, 26, 15);
    }
    // With a switch and a line from 0 to 300, trash starts at 268, control at 231 and spinner at
    // 208. Text starts at 53 and is 170 wide, or 147 when busy.
    g.spinner = QRectF(g.control.left() - 11 - 12, cy - 6, 12, 12);
    g.textLeft = g.line.left() + 12 + 30 + 11;
    const qreal right = (busy ? g.spinner.left() : g.control.left()) - 8;
    g.textWidth = std::max<qreal>(40, right - g.textLeft);
    return g;
}

QList<QSizeF> titleSizes(const QList<LoginListDelegate::TitlePart>& parts, qreal width)
{
    QList<QSizeF> sizes;
    for (const auto& part : parts) {
        if (part.look == LoginListDelegate::TitlePart::Look::tag) {
            sizes << Tag::sizeFor(part.text);
        } else {
            const QFont f = part.look == LoginListDelegate::TitlePart::Look::name ? titleFont() : subNameFont();
            // A long name is capped at the full width, so it takes at most one line of the flow.
            sizes << QSizeF(std::min(width, textWidth(f, part.text) + 1), 17);
        }
    }
    return sizes;
}

qreal titleHeight(const LoginItem& item, qreal width)
{
    return FlowLayout::measure(titleSizes(LoginListDelegate::titleParts(item), width), width, 5).height();
}

QRectF headerButton(const QRectF& headerLine, const QString& title)
{
    const qreal w = buttonWidth(title);
    return QRectF(headerLine.right() - 4 - w, headerLine.center().y() - kButtonHeight / 2, w, kButtonHeight);
}

QRectF headerLine(const QRectF& row, const Row& r)
{
    return QRectF(row.left(), row.top() + (r.gapAbove ? kGap : 0), row.width(), kHeaderLine);
}

QRectF smallLine(const QRectF& row, const Row& r)
{
    const qreal top = row.top() + (r.first ? kStack + kCardPad : 0);
    return QRectF(row.left(), top, row.width(), kSmallRow);
}

QRectF deleteButton(const QRectF& line)
{
    const qreal w = buttonWidth(localized("删除备份"));
    return QRectF(line.right() - 10 - w, line.center().y() - kButtonHeight / 2, w, kButtonHeight);
}

QRectF restoreButton(const QRectF& line)
{
    // Placed from the delete button, so a longer translation there moves this one left.
    const QRectF d = deleteButton(line);
    const qreal w = buttonWidth(localized("恢复"));
    return QRectF(d.left() - 9 - w, d.top(), w, kButtonHeight);
}

} // namespace qv::loginrow
