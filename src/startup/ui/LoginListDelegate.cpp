/*
 * Paints the rows of the login list and supplies the texts they show. A row's height comes from
 * the view's rowHeight through sizeHint, and paint then divides that height with the geometry
 * helpers that the view's partRect also uses, so sizes, drawing and click targets have to change
 * together. The static text functions feed both the painting and the accessible text in LoginRows,
 * which keeps what is read aloud equal to what is seen. Painting only reads the rows and the
 * model, including the busy set that dims controls and shows spinners.
 */
#include "startup/ui/LoginList.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "startup/ui/LoginItemsView.h"
#include "startup/ui/LoginRowLayout.h"

#include <QPainter>

#include <cmath>

namespace qv {

using namespace loginrow;

namespace {

using RowKind = LoginRows::Kind;

// A name not listed here, "tertiary" included, falls through to the tertiary text colour.
// tagTextColor knows the same names; one added to only one of the two would give a tag with
// mismatched fill and text.
QColor tagColor(const QString& name, const QWidget* w)
{
    if (name == QLatin1String("orange"))
        return Theme::orange().resolve(w);
    if (name == QLatin1String("green"))
        return Theme::green().resolve(w);
    if (name == QLatin1String("blue"))
        return Theme::blue().resolve(w);
    return Theme::textTertiary().resolve(w);
}

QColor tagTextColor(const QString& name, const QWidget* w)
{
    if (name == QLatin1String("orange"))
        return Theme::asText(Theme::orange()).resolve(w);
    if (name == QLatin1String("green"))
        return Theme::asText(Theme::green()).resolve(w);
    if (name == QLatin1String("blue"))
        return Theme::asText(Theme::blue()).resolve(w);
    return Theme::textTertiary().resolve(w);
}

// The opacity dims fill, outline and title alike, and the save and restore pair keeps it, the font
// and the pen from leaking into the rest of the row.
void paintButton(QPainter& p, const QRectF& r, const QString& title, bool enabled, const QWidget* w)
{
    p.save();
    if (!enabled)
        p.setOpacity(0.45);
    const QPainterPath shape = kit::capsule(r);
    p.fillPath(shape, Theme::neutral(0.06).resolve(w));
    kit::strokeInside(p, shape, 1, Theme::neutral(0.16).resolve(w));
    p.setFont(buttonFont());
    p.setPen(Theme::textPrimary().resolve(w));
    p.drawText(r, Qt::AlignCenter, title);
    p.restore();
}

Gradient kindGradient(LoginItem::Kind kind)
{
    return kind == LoginItem::Kind::loginApp ? Theme::brandGradient() : Theme::warmGradient();
}

} // namespace

// ---- Texts of a row

QString LoginListDelegate::kindSymbol(LoginItem::Kind kind)
{
    // The last enumerator breaks to the return below instead of returning in its case. The
    // function thus has a result for any value, while the missing default lets compilers warn when
    // an enumerator is added. The next three functions follow the same pattern.
    switch (kind) {
    case LoginItem::Kind::loginApp:
        return QStringLiteral("app.badge.checkmark");
    case LoginItem::Kind::launchAgent:
        return QStringLiteral("gearshape.2");
    case LoginItem::Kind::launchDaemon:
        break;
    }
    return QStringLiteral("gearshape.2.fill");
}

QString LoginListDelegate::kindDescription(LoginItem::Kind kind)
{
    switch (kind) {
    case LoginItem::Kind::loginApp:
        return localized("登录系统后自动打开");
    case LoginItem::Kind::launchAgent:
        return localized("当前用户登录后运行");
    case LoginItem::Kind::launchDaemon:
        break;
    }
    return localized("系统启动即在后台运行");
}

QString LoginListDelegate::brokenTagText(LoginItem::BrokenReason reason)
{
    switch (reason) {
    case LoginItem::BrokenReason::missingProgram:
        return localized("程序缺失");
    case LoginItem::BrokenReason::missingApp:
        return localized("应用已删除");
    case LoginItem::BrokenReason::missingAssociatedApp:
        break;
    }
    return localized("关联应用已删除");
}

QString LoginListDelegate::brokenHelpText(LoginItem::BrokenReason reason)
{
    switch (reason) {
    case LoginItem::BrokenReason::missingProgram:
        return localized("该登录项指向的程序已不存在，可以放心移除");
    case LoginItem::BrokenReason::missingApp:
        return localized("该登录项指向的应用已被删除，可以放心移除");
    case LoginItem::BrokenReason::missingAssociatedApp:
        break;
    }
    return localized("该登录项所属的应用已被删除，可放心移除");
}

// This one text is painted, measured for the button's rectangle and announced as the row action,
// so the click target follows the title's width in whatever language is shown.
QString LoginListDelegate::readTitle()
{
    return localized("读取后台项（需授权）");
}

// rowHeight wraps this text to work out the height of the box, so the painted and the measured
// text have to stay the same.
QString LoginListDelegate::backgroundBoxText()
{
    return localized("读取系统「登录项与扩展」后台项需要管理员授权，macOS 会弹出授权框；授权后仅在本页只读展示。");
}

// Order matters, as the parts flow from left to right and wrap in this sequence: names first, then
// tags. An item "b" of app "A" with desktop id "b.desktop" starts with A, b, b.desktop; names that
// would repeat are left out.
QList<LoginListDelegate::TitlePart> LoginListDelegate::titleParts(const LoginItem& item)
{
    using Look = TitlePart::Look;
    QList<TitlePart> parts;
    parts.append({ item.appName.value_or(item.name), Look::name, {}, {} });
    if (item.appName && *item.appName != item.name)
        parts.append({ item.name, Look::subName, {}, {} });
    // The file the item comes from, which tells apart items of one name (units are named by their description).
    const QString file = item.desktopId.value_or(item.label.value_or(QString()));
    // An absent app name compares unequal to any string, so without one only the item's own name
    // can suppress the file.
    if (!file.isEmpty() && file != item.name && file != item.appName)
        parts.append({ file, Look::subName, {}, {} });
    if (item.scope == LoginItem::scopeMachine)
        parts.append({ localized("本机"), Look::tag, QStringLiteral("orange"), {} });
    if (item.enabled && item.runAtLoad)
        parts.append({ localized("开机启动"), Look::tag, QStringLiteral("green"), {} });
    if (item.keepAlive)
        parts.append({ localized("常驻"), Look::tag, QStringLiteral("blue"), {} });
    // Independent of the enabled flag: a disabled item that still has a process shows this tag
    // without the start-up one.
    if (item.pid)
        parts.append({ fill(localized("运行中 · PID {0}"), { QString::number(*item.pid) }), Look::tag,
            QStringLiteral("green"), {} });
    if (item.brokenReason)
        parts.append({ brokenTagText(*item.brokenReason), Look::tag, QStringLiteral("orange"),
            brokenHelpText(*item.brokenReason) });
    if (item.signature)
        parts.append({ *item.signature, Look::tag, QStringLiteral("tertiary"), {} });
    return parts;
}

// An empty program counts as absent, so the path is used instead. If that is empty too, the label
// stands in, and a dash if there is no label, which leaves the line blank only for an empty label.
QString LoginListDelegate::detailLine(const LoginItem& item)
{
    QString text = item.program && !item.program->isEmpty() ? *item.program : item.path.value_or(QString());
    if (!text.isEmpty())
        return tildePath(pathFromUtf8(text));
    return item.label.value_or(QStringLiteral("—"));
}

// Without a label, the last path component serves as the name: in "/a/b/c.service" the last slash
// is at 4, so the text from 5 is "c.service". With no slash the index is -1, and the whole string
// is kept.
QString LoginListDelegate::backupName(const LoginItemBackup& backup)
{
    if (!backup.label.isEmpty())
        return backup.label;
    return backup.originalPath.mid(backup.originalPath.lastIndexOf(u'/') + 1);
}

// ---- Delegate

LoginListDelegate::LoginListDelegate(LoginListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

// Rounding up keeps a fractional height from cutting off the bottom of a row: 45.5 becomes 46. The
// index has to come from the view's own rows, as row() does no range check.
QSize LoginListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(100, int(std::ceil(m_view->rowHeight(m_view->rows()->row(index.row())))));
}

void LoginListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Nothing drawn below can spill into a neighbouring row, but text that needs more than
    // rowHeight granted is cut off as well.
    p.setClipRect(option.rect);
    const QRectF r = option.rect;
    const Row& row = m_view->rows()->row(index.row());
    const QWidget* w = m_view;
    LoginItemsModel* model = m_view->loginModel();
    const QColor primary = Theme::textPrimary().resolve(w);
    const QColor secondary = Theme::textSecondary().resolve(w);
    const QColor tertiary = Theme::textTertiary().resolve(w);

    // Lays out symbol, title and description from the left, with the trailing text right-aligned
    // on the same line. With the line starting at 4 and a title width of 50, the symbol covers 4
    // to 18, the title starts at 26 and the description at 84. The extra 2 on the title's width is
    // slack against eliding a text that just fits.
    auto paintHeader = [&](const QString& symbol, const QString& title, const QString& description,
                           const QString& trailing) {
        const QRectF line = headerLine(r, row).adjusted(4, 0, -4, 0);
        const QRectF sym(line.left(), line.center().y() - 7, 14, 14);
        Symbol(symbol).paint(p, sym, secondary, 11);
        const QFont tf = kit::systemFont(12, QFont::DemiBold);
        const qreal tw = textWidth(tf, title) + 2;
        kit::drawElidedText(p, QRectF(sym.right() + 8, line.top(), tw, line.height()), title, tf, primary);
        if (!description.isEmpty())
            kit::drawElidedText(p, QRectF(sym.right() + 8 + tw + 8, line.top(), line.width() / 2, line.height()),
                description, kit::systemFont(10), tertiary);
        if (!trailing.isEmpty())
            kit::drawElidedText(p, line, trailing, kit::systemFont(10, QFont::Medium, kit::FontDesign::monospaced),
                tertiary, Qt::AlignRight | Qt::AlignVCenter);
    };
    auto countText = [](int n) { return fill(localized("{0} 项"), { QString::number(n) }); };
    // The inset of 4 on each side is the width minus 8 with which rowHeight wraps the footnotes. A
    // different inset would wrap the text into more or fewer lines than the row has room for.
    auto paintFootnote = [&](const QString& text) {
        const QRectF box = r.adjusted(4, kStack, -4, 0);
        p.setFont(footnoteFont());
        p.setPen(tertiary);
        p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    };
    // The ring, title and detail with their spaces add up to 114 and are centred as one block. In
    // the 150 high filtered-empty row that leaves 18 above and below, in the 190 high
    // nothing-found row 38. The gap above is taken off first, so it does not shift the centre.
    auto paintEmpty = [&](const QString& symbol, const QString& title, const QString& detail) {
        const QRectF area = r.adjusted(0, row.gapAbove ? kGap : 0, 0, 0);
        const qreal block = 56 + 12 + 22 + 6 + 18;
        const qreal top = area.center().y() - block / 2;
        const QRectF ring(area.center().x() - 28, top, 56, 56);
        p.setPen(QPen(Theme::green().opacity(0.35).resolve(w), 1));
        p.setBrush(Theme::green().opacity(0.1).resolve(w));
        p.drawEllipse(ring);
        Symbol(symbol).paint(p, ring, Theme::asText(Theme::green()).resolve(w), 24);
        kit::drawElidedText(p, QRectF(area.left(), ring.bottom() + 12, area.width(), 22), title,
            kit::systemFont(16, QFont::DemiBold), primary, Qt::AlignCenter);
        kit::drawElidedText(p, QRectF(area.left(), ring.bottom() + 12 + 22 + 6, area.width(), 18), detail,
            kit::systemFont(12), secondary, Qt::AlignCenter);
    };

    switch (row.kind) {
    case RowKind::kindHeader:
        paintHeader(kindSymbol(row.itemKind), LoginItem::title(row.itemKind), kindDescription(row.itemKind),
            countText(row.count));
        break;
    case RowKind::item: {
        const LoginItem& item = row.item;
        const bool busy = model->busy().contains(item.id);
        const ItemGeometry g = itemGeometry(r, row, busy);
        paintCardSlice(p, r, g.line.top() - (row.first ? kCardPad : 0), g.line.bottom() + (row.last ? kCardPad : 0),
            row.first, row.last, w);
        // The badge with the kind's symbol stands in both for an item without an app URL and for
        // an icon that could not be painted.
        if (!item.appURL || !AppIcon::paint(p, g.icon, *item.appURL, w)) {
            const IconBadge::Geometry bg = IconBadge::geometry(30);
            p.fillPath(kit::roundedRect(g.icon, bg.cornerRadius),
                kindGradient(item.kind).diagonal(g.icon, Theme::appearanceOf(w)));
            Symbol(kindSymbol(item.kind)).paint(p, g.icon, Qt::white, bg.symbolSize);
        }
        const QList<TitlePart> parts = titleParts(item);
        const QList<QSizeF> sizes = titleSizes(parts, g.textWidth);
        const QSizeF flow = FlowLayout::measure(sizes, g.textWidth, 5);
        // Same sum as in rowHeight: title flow, 2 of space, 13 for the detail line. A flow of 36
        // gives 51; centred at 40 it starts at 14.5, and the detail line runs from 52.5 to 65.5.
        const qreal block = flow.height() + 2 + 13;
        const qreal top = g.line.center().y() - block / 2;
        const QList<QPointF> at = FlowLayout::place(QRectF(g.textLeft, top, g.textWidth, flow.height()), sizes, 5);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            const QRectF box(at[i], sizes[i]);
            const TitlePart& part = parts[i];
            if (part.look == TitlePart::Look::tag)
                Tag::paint(p, box, part.text, tagColor(part.color, w), tagTextColor(part.color, w));
            else if (part.look == TitlePart::Look::name)
                kit::drawElidedText(p, box, part.text, titleFont(), item.enabled ? primary : secondary);
            else
                kit::drawElidedText(p, box, part.text, subNameFont(), tertiary);
        }
        // Eliding in the middle keeps both ends of a long path readable, the folder it starts in
        // and the file name.
        kit::drawElidedText(p, QRectF(g.textLeft, top + flow.height() + 2, g.textWidth, 13), detailLine(item),
            kit::systemFont(9.5), tertiary, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        if (busy)
            paintRowSpinner(p, g.spinner, m_view->spinnerAngle(), w);
        // The control area holds a text for login apps and a switch for the others, in line with
        // partRect, which returns no toggle for login apps. The switch is disabled under the same
        // conditions as in partEnabled.
        if (item.kind == LoginItem::Kind::loginApp)
            kit::drawElidedText(p, g.control, trailingText(item), kit::systemFont(10), tertiary);
        else
            paintRowSwitch(
                p, g.control, item.enabled, busy || !model->isAvailable(LoginItemsModel::Operation::toggle), w);
        // A save of its own, so that the dimming covers the trash symbol and nothing painted after
        // it.
        p.save();
        if (busy || !model->isAvailable(LoginItemsModel::Operation::remove))
            p.setOpacity(0.45);
        Symbol(QStringLiteral("trash")).paint(p, g.trash, tertiary, 10.5);
        p.restore();
        break;
    }
    case RowKind::filteredEmpty: {
        const auto [title, detail] = LoginItemsView::filteredEmptyTexts(*model);
        paintEmpty(QStringLiteral("line.3.horizontal.decrease.circle"), title, detail);
        break;
    }
    case RowKind::nothingFound:
        paintEmpty(QStringLiteral("person.badge.key"), localized("没有找到登录项"),
            localized("当前没有第三方应用注册开机启动或后台服务"));
        break;
    case RowKind::btmHeader: {
        paintHeader(QStringLiteral("list.bullet.rectangle"), localized("系统登录项与后台项（只读）"), {}, {});
        const QRectF line = headerLine(r, row);
        // Three states share this corner: a spinner while loading, the button while there is
        // nothing to show, and neither once items are there. The button's condition has to match
        // the one in partRect, or clicks would land on an invisible button.
        if (model->btmLoading())
            paintRowSpinner(p, QRectF(line.right() - 4 - 14, line.center().y() - 7, 14, 14), m_view->spinnerAngle(), w);
        else if (model->btmItems().isEmpty())
            paintButton(p, headerButton(line, LoginListDelegate::readTitle()), LoginListDelegate::readTitle(), true, w);
        break;
    }
    case RowKind::btmBox: {
        const QRectF box = r.adjusted(0, kStack, 0, 0);
        const QPainterPath shape = kit::roundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12);
        p.fillPath(shape, Theme::neutral(0.05).resolve(w));
        kit::strokeInside(p, shape, 1, Theme::neutral(0.1).resolve(w));
        p.setFont(boxFont());
        p.setPen(tertiary);
        // These insets are what rowHeight reckons with: 20 off the width for wrapping, and 9 above
        // and below the text.
        p.drawText(box.adjusted(10, 9, -10, -9), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
            LoginListDelegate::backgroundBoxText());
        break;
    }
    case RowKind::btmRow: {
        const BackgroundTaskItem& task = row.task;
        const QRectF line = smallLine(r, row);
        paintCardSlice(p, r, line.top() - (row.first ? kCardPad : 0), line.bottom() + kCardPad, row.first, row.last, w);
        const QRectF sym(line.left() + 10, line.center().y() - 7, 14, 14);
        Symbol(task.enabled ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
            .paint(p, sym, task.enabled ? Theme::green().resolve(w) : tertiary, 11);
        // Tags from the right: the state, the type, and "目标不存在" before them.
        QList<std::pair<QString, QString>> tags;
        if (task.targetMissing)
            tags.append({ localized("目标不存在"), QStringLiteral("orange") });
        tags.append({ task.type, QStringLiteral("tertiary") });
        tags.append({ task.enabled ? localized("已启用") : localized("已停用"),
            task.enabled ? QStringLiteral("green") : QStringLiteral("tertiary") });
        // x moves left as tags are placed. With the line ending at 300 it starts at 290; a state
        // tag 40 wide lands at 250 and leaves 244, and a type tag 50 wide lands at 194 and leaves
        // 188. The name and path get what remains.
        qreal x = line.right() - 10;
        for (qsizetype i = tags.size() - 1; i >= 0; --i) {
            // A task without a type shows no empty tag and spends no gap on it.
            if (tags[i].first.isEmpty())
                continue;
            const QSizeF s = Tag::sizeFor(tags[i].first);
            x -= s.width();
            Tag::paint(p, QRectF(QPointF(x, line.center().y() - s.height() / 2), s), tags[i].first,
                tagColor(tags[i].second, w), tagTextColor(tags[i].second, w));
            x -= 6;
        }
        const qreal left = sym.right() + 9;
        // The floor of 20 keeps the width positive when tags fill a narrow row; the name may then
        // run under them.
        const qreal width = std::max<qreal>(20, x - 6 - left);
        kit::drawElidedText(p, QRectF(left, line.center().y() - 15, width, 16), task.name,
            kit::systemFont(11.5, QFont::Medium), task.enabled ? primary : secondary);
        QString where = tildePath(pathFromUtf8(task.path.value_or(QString())));
        // The identifier goes before the path only when it adds something to the name already
        // shown above.
        if (task.identifier && *task.identifier != task.name)
            where = *task.identifier + QStringLiteral(" · ") + where;
        kit::drawElidedText(p, QRectF(left, line.center().y() + 2, width, 13), where, kit::systemFont(9.5), tertiary,
            Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        break;
    }
    case RowKind::btmFootnote:
        paintFootnote(btmFootnote());
        break;
    case RowKind::backupHeader:
        paintHeader(QStringLiteral("archivebox"), localized("已移除的系统服务备份"), {}, countText(row.count));
        break;
    case RowKind::backupRow: {
        const LoginItemBackup& backup = row.backup;
        const QRectF line = smallLine(r, row);
        paintCardSlice(p, r, line.top() - (row.first ? kCardPad : 0), line.bottom() + kCardPad, row.first, row.last, w);
        // Backups are looked up by their own busy key, where items use their id. While one is
        // busy, both of its buttons are dimmed, as partEnabled refuses both.
        const bool busy = model->busy().contains(LoginItemsModel::busyKey(backup));
        const QRectF del = deleteButton(line);
        const QRectF res = restoreButton(line);
        paintButton(
            p, del, localized("删除备份"), !busy && model->isAvailable(LoginItemsModel::Operation::deleteBackup), w);
        paintButton(p, res, localized("恢复"), !busy && model->isAvailable(LoginItemsModel::Operation::restore), w);
        const QString date = formatDateTime(backup.date);
        const QFont df = kit::systemFont(9.5);
        const qreal dw = textWidth(df, date) + 2;
        // The date sits left of the restore button and the name takes the rest. With the button at
        // 200 and a date width of 60, the date covers 131 to 191; a name starting at 10 then gets
        // 115, ending 6 before the date.
        const QRectF dateRect(res.left() - 9 - dw, line.top(), dw, line.height());
        kit::drawElidedText(p, dateRect, date, df, tertiary);
        const qreal left = line.left() + 10;
        const qreal width = std::max<qreal>(20, dateRect.left() - 6 - left);
        kit::drawElidedText(p, QRectF(left, line.center().y() - 15, width, 16), LoginListDelegate::backupName(backup),
            kit::systemFont(11.5, QFont::Medium), primary);
        kit::drawElidedText(p, QRectF(left, line.center().y() + 2, width, 13),
            tildePath(pathFromUtf8(backup.originalPath)), kit::systemFont(9.5), tertiary,
            Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        break;
    }
    case RowKind::backupFootnote:
        paintFootnote(backupFootnote());
        break;
    }
    // Pairs with the save at the top, so the cases leave by break; a return inside one would hand
    // the painter back with this row's clip, font and pen.
    p.restore();
}

} // namespace qv
