#include "startup/ui/LoginItemsView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/AppIcon.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/CountChip.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Profile.h"
#include "startup/LoginBackups.h"
#include "startup/ui/BannerRow.h"
#include "startup/ui/StartupParts.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <cmath>

namespace qv {

namespace {

using RowKind = LoginRows::Kind;
using Row = LoginRows::Row;
using Part = LoginListView::Part;

constexpr qreal kGap = 14;
constexpr qreal kStack = 8;
constexpr qreal kCardPad = 4;
constexpr qreal kSmallRow = 40; // background and backup rows
constexpr qreal kButtonHeight = 24;
// As tall as the button some headers carry: a row clips what it paints, so a shorter line cut the button's edge.
constexpr qreal kHeaderLine = kButtonHeight;

qreal textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

qreal wrappedHeight(const QFont& font, const QString& text, qreal width)
{
    return QFontMetricsF(font)
        .boundingRect(QRectF(0, 0, std::max<qreal>(10, width), 10000), Qt::TextWordWrap, text)
        .height();
}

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

QString trailingText(const LoginItem& item)
{
    if (item.notStarting)
        return LoginItem::notStartingText(*item.notStarting);
    return item.hidden ? localized("隐藏启动") : localized("随系统启动");
}

// Where the parts of an item row lie; `line` is the row without the card's padding.
struct ItemGeometry {
    QRectF line;
    QRectF icon;
    QRectF trash;
    QRectF control; // the switch, or the login application's text
    QRectF spinner;
    qreal textLeft;
    qreal textWidth;
};

ItemGeometry itemGeometry(const QRectF& row, const Row& r, bool busy)
{
    ItemGeometry g;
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
            sizes << QSizeF(std::min(width, textWidth(f, part.text) + 1), 17);
        }
    }
    return sizes;
}

qreal titleHeight(const LoginItem& item, qreal width)
{
    return FlowLayout::measure(titleSizes(LoginListDelegate::titleParts(item), width), width, 5).height();
}

// The headers' trailing button: in the header line, at its right end.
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
    const QRectF d = deleteButton(line);
    const qreal w = buttonWidth(localized("恢复"));
    return QRectF(d.left() - 9 - w, d.top(), w, kButtonHeight);
}

// The search field's rounded ground with its magnifying glass; the field's colours follow the appearance.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;
    QLineEdit* field = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(kit::roundedRect(QRectF(rect()), 8), Theme::neutral(0.05).resolve(this));
        Symbol(QStringLiteral("magnifyingglass"))
            .paint(p, QRectF(8, (height() - 14) / 2.0, 14, 14), Theme::textTertiary().resolve(this), 10);
        if (!field)
            return;
        const QColor text = Theme::textPrimary().resolve(this);
        const QColor placeholder = Theme::textTertiary().resolve(this);
        QPalette pal = field->palette();
        if (pal.color(QPalette::Text) != text || pal.color(QPalette::PlaceholderText) != placeholder) {
            pal.setColor(QPalette::Text, text);
            pal.setColor(QPalette::PlaceholderText, placeholder);
            field->setPalette(pal);
        }
    }
};

} // namespace

// ---- Rows

LoginRows::LoginRows(LoginItemsModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    rebuild();
}

int LoginRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant LoginRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    if (role != Qt::DisplayRole)
        return accessibleData(r, role);
    switch (r.kind) {
    case Kind::item:
        return r.item.appName.value_or(r.item.name);
    case Kind::btmRow:
        return r.task.name;
    case Kind::backupRow:
        return LoginListDelegate::backupName(r.backup);
    default:
        return {};
    }
}

QVariant LoginRows::accessibleData(const Row& r, int role) const
{
    const bool switchable = r.kind == Kind::item && r.item.kind != LoginItem::Kind::loginApp;
    if (role == Qt::CheckStateRole && switchable)
        return r.item.enabled ? Qt::Checked : Qt::Unchecked;
    if (role == kit::RowActionRole && r.kind == Kind::btmHeader && !m_model->btmLoading()
        && m_model->btmItems().isEmpty())
        return LoginListDelegate::readTitle();
    if (role == kit::RowActionRole && r.kind == Kind::backupRow)
        return localized("恢复");
    if (role != Qt::AccessibleTextRole)
        return {};
    switch (r.kind) {
    case Kind::item: {
        QStringList parts;
        for (const LoginListDelegate::TitlePart& part : LoginListDelegate::titleParts(r.item))
            parts.append(part.text);
        parts.append(LoginListDelegate::detailLine(r.item));
        return kit::rowText(parts);
    }
    case Kind::kindHeader:
        return kit::rowText({ LoginItem::title(r.itemKind), LoginListDelegate::kindDescription(r.itemKind),
            fill(localized("{0} 项"), { QString::number(r.count) }) });
    case Kind::filteredEmpty: {
        const auto [title, detail] = LoginItemsView::filteredEmptyTexts(*m_model);
        return kit::rowText({ title, detail });
    }
    case Kind::nothingFound:
        return kit::rowText({ localized("没有找到登录项"), localized("当前没有第三方应用注册开机启动或后台服务") });
    case Kind::btmHeader:
        return localized("系统登录项与后台项（只读）");
    case Kind::btmBox:
        return LoginListDelegate::backgroundBoxText();
    case Kind::btmFootnote:
        return btmFootnote();
    case Kind::backupHeader:
        return localized("已移除的系统服务备份");
    case Kind::backupFootnote:
        return backupFootnote();
    case Kind::btmRow:
        return kit::rowText({ r.task.name, r.task.type, r.task.enabled ? localized("已启用") : localized("已停用") });
    case Kind::backupRow:
        return LoginListDelegate::backupName(r.backup);
    default:
        return {};
    }
}

int LoginRows::find(Kind kind) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].kind == kind)
            return int(i);
    }
    return -1;
}

void LoginRows::rebuild()
{
    beginResetModel();
    m_rows.clear();
    auto add = [this](Row r) {
        r.gapAbove = !m_rows.isEmpty()
            && (r.kind == Kind::kindHeader || r.kind == Kind::filteredEmpty || r.kind == Kind::btmHeader
                || r.kind == Kind::backupHeader || r.kind == Kind::nothingFound);
        m_rows.append(std::move(r));
    };
    const QList<LoginItemsModel::Group> groups = m_model->groups();
    for (const LoginItemsModel::Group& group : groups) {
        Row header;
        header.kind = Kind::kindHeader;
        header.itemKind = group.kind;
        header.count = int(group.items.size());
        add(header);
        for (qsizetype i = 0; i < group.items.size(); ++i) {
            Row r;
            r.kind = Kind::item;
            r.item = group.items[i];
            r.first = i == 0;
            r.last = i == group.items.size() - 1;
            add(r);
        }
    }
    if (groups.isEmpty() && !m_model->loading() && !m_model->items().isEmpty())
        add({ Kind::filteredEmpty });

    add({ Kind::btmHeader });
    const QList<BackgroundTaskItem>& tasks = m_model->btmItems();
    if (tasks.isEmpty()) {
        add({ Kind::btmBox });
    } else {
        for (qsizetype i = 0; i < tasks.size(); ++i) {
            Row r;
            r.kind = Kind::btmRow;
            r.task = tasks[i];
            r.first = i == 0;
            r.last = i == tasks.size() - 1;
            add(r);
        }
        add({ Kind::btmFootnote });
    }

    const QList<LoginItemBackup>& backups = m_model->backups();
    if (!backups.isEmpty()) {
        Row header;
        header.kind = Kind::backupHeader;
        header.count = int(backups.size());
        add(header);
        for (qsizetype i = 0; i < backups.size(); ++i) {
            Row r;
            r.kind = Kind::backupRow;
            r.backup = backups[i];
            r.first = i == 0;
            r.last = i == backups.size() - 1;
            add(r);
        }
        add({ Kind::backupFootnote });
    }
    if (m_model->items().isEmpty() && backups.isEmpty())
        add({ Kind::nothingFound });
    endResetModel();
}

// ---- Texts of a row

QString LoginListDelegate::kindSymbol(LoginItem::Kind kind)
{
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

QString LoginListDelegate::readTitle()
{
    return localized("读取后台项（需授权）");
}

QString LoginListDelegate::backgroundBoxText()
{
    return localized("读取系统「登录项与扩展」后台项需要管理员授权，macOS 会弹出授权框；授权后仅在本页只读展示。");
}

QList<LoginListDelegate::TitlePart> LoginListDelegate::titleParts(const LoginItem& item)
{
    using Look = TitlePart::Look;
    QList<TitlePart> parts;
    parts.append({ item.appName.value_or(item.name), Look::name, {}, {} });
    if (item.appName && *item.appName != item.name)
        parts.append({ item.name, Look::subName, {}, {} });
    // The file the item comes from, which tells apart items of one name (units are named by their description).
    const QString file = item.desktopId.value_or(item.label.value_or(QString()));
    if (!file.isEmpty() && file != item.name && file != item.appName)
        parts.append({ file, Look::subName, {}, {} });
    if (item.scope == LoginItem::scopeMachine)
        parts.append({ localized("本机"), Look::tag, QStringLiteral("orange"), {} });
    if (item.enabled && item.runAtLoad)
        parts.append({ localized("开机启动"), Look::tag, QStringLiteral("green"), {} });
    if (item.keepAlive)
        parts.append({ localized("常驻"), Look::tag, QStringLiteral("blue"), {} });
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

QString LoginListDelegate::detailLine(const LoginItem& item)
{
    QString text = item.program && !item.program->isEmpty() ? *item.program : item.path.value_or(QString());
    if (!text.isEmpty())
        return tildePath(pathFromUtf8(text));
    return item.label.value_or(QStringLiteral("—"));
}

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

QSize LoginListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    return QSize(100, int(std::ceil(m_view->rowHeight(m_view->rows()->row(index.row())))));
}

void LoginListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipRect(option.rect);
    const QRectF r = option.rect;
    const Row& row = m_view->rows()->row(index.row());
    const QWidget* w = m_view;
    LoginItemsModel* model = m_view->loginModel();
    const QColor primary = Theme::textPrimary().resolve(w);
    const QColor secondary = Theme::textSecondary().resolve(w);
    const QColor tertiary = Theme::textTertiary().resolve(w);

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
    auto paintFootnote = [&](const QString& text) {
        const QRectF box = r.adjusted(4, kStack, -4, 0);
        p.setFont(footnoteFont());
        p.setPen(tertiary);
        p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, text);
    };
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
        if (!item.appURL || !AppIcon::paint(p, g.icon, *item.appURL, w)) {
            const IconBadge::Geometry bg = IconBadge::geometry(30);
            p.fillPath(kit::roundedRect(g.icon, bg.cornerRadius),
                kindGradient(item.kind).diagonal(g.icon, Theme::appearanceOf(w)));
            Symbol(kindSymbol(item.kind)).paint(p, g.icon, Qt::white, bg.symbolSize);
        }
        const QList<TitlePart> parts = titleParts(item);
        const QList<QSizeF> sizes = titleSizes(parts, g.textWidth);
        const QSizeF flow = FlowLayout::measure(sizes, g.textWidth, 5);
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
        kit::drawElidedText(p, QRectF(g.textLeft, top + flow.height() + 2, g.textWidth, 13), detailLine(item),
            kit::systemFont(9.5), tertiary, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        if (busy)
            paintRowSpinner(p, g.spinner, m_view->spinnerAngle(), w);
        if (item.kind == LoginItem::Kind::loginApp)
            kit::drawElidedText(p, g.control, trailingText(item), kit::systemFont(10), tertiary);
        else
            paintRowSwitch(
                p, g.control, item.enabled, busy || !model->isAvailable(LoginItemsModel::Operation::toggle), w);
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
        qreal x = line.right() - 10;
        for (qsizetype i = tags.size() - 1; i >= 0; --i) {
            if (tags[i].first.isEmpty())
                continue;
            const QSizeF s = Tag::sizeFor(tags[i].first);
            x -= s.width();
            Tag::paint(p, QRectF(QPointF(x, line.center().y() - s.height() / 2), s), tags[i].first,
                tagColor(tags[i].second, w), tagTextColor(tags[i].second, w));
            x -= 6;
        }
        const qreal left = sym.right() + 9;
        const qreal width = std::max<qreal>(20, x - 6 - left);
        kit::drawElidedText(p, QRectF(left, line.center().y() - 15, width, 16), task.name,
            kit::systemFont(11.5, QFont::Medium), task.enabled ? primary : secondary);
        QString where = tildePath(pathFromUtf8(task.path.value_or(QString())));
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
        const bool busy = model->busy().contains(LoginItemsModel::busyKey(backup));
        const QRectF del = deleteButton(line);
        const QRectF res = restoreButton(line);
        paintButton(
            p, del, localized("删除备份"), !busy && model->isAvailable(LoginItemsModel::Operation::deleteBackup), w);
        paintButton(p, res, localized("恢复"), !busy && model->isAvailable(LoginItemsModel::Operation::restore), w);
        const QString date = formatDateTime(backup.date);
        const QFont df = kit::systemFont(9.5);
        const qreal dw = textWidth(df, date) + 2;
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
    p.restore();
}

// ---- List

LoginListView::LoginListView(LoginItemsModel* model, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOn, parent)
    , m_model(model)
    , m_rows(new LoginRows(model, this))
{
    setModel(m_rows);
    setItemDelegate(new LoginListDelegate(this));
    auto rebuild = [this] {
        m_rows->rebuild();
        m_spin.setRunning(!(m_model->busy().isEmpty() && !m_model->btmLoading()));
    };
    for (auto signal : { &LoginItemsModel::itemsChanged, &LoginItemsModel::filterChanged,
             &LoginItemsModel::queryChanged, &LoginItemsModel::busyChanged, &LoginItemsModel::btmItemsChanged,
             &LoginItemsModel::btmLoadingChanged, &LoginItemsModel::backupsChanged, &LoginItemsModel::loadingChanged })
        connect(model, signal, this, rebuild);
}

int LoginListView::spinnerAngle() const
{
    return m_spin.angle();
}

QString LoginListView::toggleLabel(const LoginItem& item)
{
    return toggleHelp(item) + u' ' + item.name;
}

QString LoginListView::toggleHelp(const LoginItem& item)
{
    return item.enabled ? localized("停用") : localized("启用");
}

qreal LoginListView::rowHeight(const Row& row) const
{
    const qreal width = std::max(100, viewport()->width());
    switch (row.kind) {
    case RowKind::kindHeader:
    case RowKind::btmHeader:
    case RowKind::backupHeader:
        return (row.gapAbove ? kGap : 0) + kHeaderLine;
    case RowKind::item: {
        if (m_heightsWidth != int(width)) {
            m_itemHeights.clear();
            m_heightsWidth = int(width);
        }
        auto it = m_itemHeights.constFind(row.item.id);
        if (it == m_itemHeights.constEnd()) {
            const ItemGeometry g = itemGeometry(QRectF(0, 0, width, 100), row, m_model->busy().contains(row.item.id));
            it = m_itemHeights.insert(
                row.item.id, 5.5 + std::max<qreal>(30, titleHeight(row.item, g.textWidth) + 2 + 13) + 5.5);
        }
        return (row.first ? kStack + kCardPad : 0) + *it + (row.last ? kCardPad : 1);
    }
    case RowKind::btmRow:
    case RowKind::backupRow:
        return (row.first ? kStack + kCardPad : 0) + kSmallRow + (row.last ? kCardPad : 1);
    case RowKind::btmBox:
        return kStack + 9 + wrappedHeight(boxFont(), LoginListDelegate::backgroundBoxText(), width - 20) + 9;
    case RowKind::btmFootnote:
        return kStack + wrappedHeight(footnoteFont(), btmFootnote(), width - 8);
    case RowKind::backupFootnote:
        return kStack + wrappedHeight(footnoteFont(), backupFootnote(), width - 8);
    case RowKind::filteredEmpty:
        return (row.gapAbove ? kGap : 0) + 150;
    case RowKind::nothingFound:
        return (row.gapAbove ? kGap : 0) + 190;
    }
    return 0;
}

QRectF LoginListView::partRect(int index, Part part) const
{
    if (index < 0 || index >= m_rows->rowCount())
        return {};
    const Row& row = m_rows->row(index);
    QRectF r = QRectF(visualRect(m_rows->index(index)));
    if (row.kind == RowKind::item) {
        const ItemGeometry g = itemGeometry(r, row, m_model->busy().contains(row.item.id));
        if (part == Part::trash)
            return g.trash;
        if (part == Part::toggle && row.item.kind != LoginItem::Kind::loginApp)
            return g.control;
    } else if (row.kind == RowKind::btmHeader && part == Part::read) {
        if (!m_model->btmLoading() && m_model->btmItems().isEmpty())
            return headerButton(headerLine(r, row), LoginListDelegate::readTitle());
    } else if (row.kind == RowKind::backupRow && (part == Part::restore || part == Part::deleteBackup)) {
        const QRectF line = smallLine(r, row);
        return part == Part::restore ? restoreButton(line) : deleteButton(line);
    }
    return {};
}

bool LoginListView::partEnabled(int index, Part part) const
{
    using Op = LoginItemsModel::Operation;
    const Row& row = m_rows->row(index);
    switch (part) {
    case Part::toggle:
        return m_model->isAvailable(Op::toggle) && !m_model->busy().contains(row.item.id);
    case Part::trash:
        return m_model->isAvailable(Op::remove) && !m_model->busy().contains(row.item.id);
    case Part::restore:
        return m_model->isAvailable(Op::restore) && !m_model->busy().contains(LoginItemsModel::busyKey(row.backup));
    case Part::deleteBackup:
        return m_model->isAvailable(Op::deleteBackup)
            && !m_model->busy().contains(LoginItemsModel::busyKey(row.backup));
    case Part::read:
        return true;
    case Part::none:
        break;
    }
    return false;
}

Part LoginListView::partAt(int row, const QPoint& pos) const
{
    for (Part part : { Part::toggle, Part::trash, Part::read, Part::restore, Part::deleteBackup }) {
        const QRectF r = partRect(row, part);
        if (!r.isEmpty() && r.adjusted(-4, -5, 4, 5).contains(pos))
            return part;
    }
    return Part::none;
}

QPoint LoginListView::partCenter(int row, Part part) const
{
    return partRect(row, part).center().toPoint();
}

void LoginListView::clickAt(int index, const QPoint& pos)
{
    runPart(index, partAt(index, pos));
}

bool LoginListView::performRow(int index, RowAction action)
{
    const RowKind kind = m_rows->row(index).kind;
    const Part part = action == RowAction::toggle ? Part::toggle
        : kind == RowKind::backupRow              ? Part::restore
                                                  : Part::read;
    if (partRect(index, part).isEmpty())
        return false;
    runPart(index, part);
    return true;
}

QMenu* LoginListView::contextMenuAt(int index)
{
    if (index < 0 || index >= m_rows->rowCount())
        return nullptr;
    const Part part = m_rows->row(index).kind == RowKind::backupRow ? Part::deleteBackup : Part::trash;
    if (partRect(index, part).isEmpty() || !partEnabled(index, part))
        return nullptr;
    // The row as it is now: the list may be rebuilt while the menu is open.
    const Row row = m_rows->row(index);
    auto* menu = new QMenu(this);
    if (part == Part::trash)
        menu->addAction(localized("移除"), this, [this, row] { emit removeRequested(row.item); });
    else
        menu->addAction(localized("删除备份"), this, [this, row] { emit deleteBackupRequested(row.backup); });
    return menu;
}

void LoginListView::runPart(int index, Part part)
{
    if (part == Part::none || !partEnabled(index, part))
        return;
    const Row row = m_rows->row(index);
    switch (part) {
    case Part::toggle:
        emit toggleRequested(row.item, !row.item.enabled);
        break;
    case Part::trash:
        emit removeRequested(row.item);
        break;
    case Part::read:
        emit readRequested();
        break;
    case Part::restore:
        emit restoreRequested(row.backup);
        break;
    case Part::deleteBackup:
        emit deleteBackupRequested(row.backup);
        break;
    case Part::none:
        break;
    }
}

bool LoginListView::clickableAt(int row, const QPoint& pos) const
{
    const Part part = partAt(row, pos);
    return part != Part::none && partEnabled(row, part);
}

QString LoginListView::toolTipAt(int index, const QPoint& pos) const
{
    if (index < 0)
        return {};
    const Row& row = m_rows->row(index);
    const Part part = partAt(index, pos);
    if (part == Part::trash)
        return localized("移除");
    if (part == Part::toggle)
        return toggleHelp(row.item);
    if (row.kind == RowKind::item && row.item.brokenReason)
        return LoginListDelegate::brokenHelpText(*row.item.brokenReason);
    return {};
}

// ---- Screen

std::optional<Path> LoginItemsView::chooseApplication(QWidget* parent)
{
    QFileDialog dialog(parent, localized("选择要开机启动的应用"),
        QString::fromStdString(
            platform::Profile::current().expand(platform::Profile::current().applicationChooserFolder).native()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, localized("添加"));
    dialog.setNameFilter(localized("应用程序") + QStringLiteral(" (*.desktop *.AppImage *.appimage)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return Path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
}

std::pair<QString, QString> LoginItemsView::filteredEmptyTexts(const LoginItemsModel& model)
{
    const QString title = model.filter() == LoginItemsModel::Filter::broken ? localized("没有失效登录项")
                                                                            : localized("没有匹配的登录项");
    const QString detail = model.query().isEmpty() ? localized("可以切换筛选条件或清空搜索")
                                                   : localized("没有符合当前搜索与筛选条件的项目");
    return { title, detail };
}

LoginItemsView::LoginItemsView(ScreenHost& /*host*/, Preferences& prefs, LoginItemsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_model(model ? model : new LoginItemsModel())
    , m_chooser(&LoginItemsView::chooseApplication)
    , m_confirm(new PendingConfirm(this))
{
    m_model->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new kit::Divider(this));
    column->addWidget(buildContent(), 1);

    connect(m_confirm, &PendingConfirm::changed, this, [this] {
        if (!m_confirm->pending())
            m_pendingRemoval.reset();
    });
    for (auto signal : { &LoginItemsModel::itemsChanged, &LoginItemsModel::filterChanged,
             &LoginItemsModel::queryChanged, &LoginItemsModel::loadingChanged, &LoginItemsModel::errorTextChanged,
             &LoginItemsModel::noticeChanged, &LoginItemsModel::backupsChanged })
        connect(m_model, signal, this, &LoginItemsView::sync);
    connect(m_list, &LoginListView::toggleRequested, this, &LoginItemsView::switchChanged);
    connect(m_list, &LoginListView::removeRequested, this, &LoginItemsView::requestRemoval);
    connect(m_list, &LoginListView::readRequested, this, [this] { m_model->loadBackgroundTasks(); });
    connect(m_list, &LoginListView::restoreRequested, this, &LoginItemsView::requestRestore);
    connect(m_list, &LoginListView::deleteBackupRequested, this, &LoginItemsView::deleteBackup);
    sync();
}

QWidget* LoginItemsView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = kit::screenHeaderRow(
        header, localized("登录项"), localized("管理开机自动启动的应用与后台服务，关闭不需要的项目可以加快登录"));
    m_headerLoading = headerReadingIndicator(header);
    row->addWidget(m_headerLoading);
    m_add = new StyledButton(localized("添加登录项"), QStringLiteral("plus"), GhostButtonStyle { true }, header);
    connect(m_add, &QAbstractButton::clicked, this, &LoginItemsView::add);
    row->addWidget(m_add);
    m_reload
        = new StyledButton(localized("重新读取"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, header);
    connect(m_reload, &QAbstractButton::clicked, this, &LoginItemsView::startRefresh);
    row->addWidget(m_reload);
    return header;
}

QWidget* LoginItemsView::buildContent()
{
    m_stack = new QStackedWidget(this);
    QWidget* loadingPage = readingPage(localized("正在读取登录项与后台服务…"), m_stack);
    m_stack->addWidget(loadingPage);

    auto* page = new QWidget(m_stack);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    // No settings pane to send the user to here: the error banner closes like the notice.
    m_error = new BannerRow(
        Theme::orange(), std::nullopt, [this] { m_model->setErrorText(std::nullopt); }, page);
    m_notice = new BannerRow(
        Theme::green(), std::nullopt, [this] { m_model->setNotice(std::nullopt); }, page);
    m_broken = new BannerRow(Theme::orange(), std::nullopt, {}, page);
    m_onlyBroken
        = m_broken->addButton(localized("只查看失效"), [this] { m_model->setFilter(LoginItemsModel::Filter::broken); });
    m_removeAllBroken = m_broken->addButton(localized("移除全部失效项"), [this] { requestRemoveAllBroken(); });
    column->addWidget(m_error);
    column->addWidget(m_notice);
    column->addWidget(m_broken);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    for (LoginItemsModel::Filter filter : LoginItemsModel::allFilters()) {
        auto* chip = new CountChip(LoginItemsModel::title(filter), page);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { m_model->setFilter(filter); });
        bar->addWidget(chip);
        m_chips.append(chip);
    }
    bar->addStretch(1);
    auto* searchBox = new SearchBox(page);
    searchBox->setFixedWidth(160);
    searchBox->setObjectName(QStringLiteral("loginSearch"));
    auto* search = new QHBoxLayout(searchBox);
    search->setContentsMargins(8 + 14 + 6, 5, 8, 5);
    search->setSpacing(6);
    m_search = new QLineEdit(searchBox);
    searchBox->field = m_search;
    m_search->setPlaceholderText(localized("搜索登录项"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    m_search->setFont(kit::systemFont(11));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_search, &QLineEdit::textEdited, m_model, &LoginItemsModel::setQuery);
    search->addWidget(m_search, 1);
    bar->addWidget(searchBox);
    m_countLine = kit::themedLabel(QString(), 10, Theme::textTertiary(), page);
    bar->addWidget(m_countLine);
    column->addLayout(bar);

    m_list = new LoginListView(m_model, page);
    column->addWidget(m_list, 1);
    m_stack->addWidget(page);
    return m_stack;
}

bool LoginItemsView::showsLoadingState() const
{
    return m_stack->currentIndex() == 0;
}

void LoginItemsView::sync()
{
    const bool loading = m_model->loading();
    m_stack->setCurrentIndex(loading && m_model->items().isEmpty() ? 0 : 1);
    m_headerLoading->setVisible(loading);
    m_reload->setEnabled(!loading);

    m_error->showMessage(m_model->errorText());
    m_notice->showMessage(m_model->notice());
    const int broken = m_model->brokenCount();
    m_broken->setVisible(broken > 0);
    m_broken->setMessage(
        fill(localized("发现 {0} 个失效登录项，指向的程序或关联应用已不存在"), { QString::number(broken) }));
    m_onlyBroken->setVisible(m_model->filter() != LoginItemsModel::Filter::broken);
    m_removeAllBroken->setEnabled(m_model->isAvailable(LoginItemsModel::Operation::removeAllBroken));
    m_add->setEnabled(m_model->isAvailable(LoginItemsModel::Operation::addLoginApp));

    const QList<LoginItemsModel::Filter> filters = LoginItemsModel::allFilters();
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setCount(m_model->count(filters[i]));
        m_chips[i]->setSelected(m_model->filter() == filters[i]);
    }
    if (m_search->text() != m_model->query())
        m_search->setText(m_model->query());
    m_countLine->setText(fill(localized("已启用 {0} / {1} 项"),
        { QString::number(m_model->enabledCount()), QString::number(m_model->items().size()) }));
}

void LoginItemsView::startRefresh()
{
    if (m_refreshRunning)
        return;
    m_refreshRunning = true;
    QPointer<LoginItemsView> self(this);
    [](QPointer<LoginItemsView> self) -> QCoro::Task<> {
        QCoro::Task<> refresh = self->m_model->refresh();
        co_await refresh;
        if (self)
            self->m_refreshRunning = false;
    }(self);
}

void LoginItemsView::switchChanged(const LoginItem& shown, bool enable)
{
    if (m_model->busy().contains(shown.id) || !m_model->isAvailable(LoginItemsModel::Operation::toggle))
        return;
    m_model->setEnabledLocally(shown, enable);
    // Not kept: the model publishes the outcome and lives as long as this screen.
    m_model->toggle(shown, enable);
}

void LoginItemsView::requestRemoval(const LoginItem& item)
{
    if (!m_model->isAvailable(LoginItemsModel::Operation::remove))
        return;
    if (m_prefs.confirmBeforeClean())
        confirmRemoval({ item });
    else
        m_model->remove(item);
}

void LoginItemsView::requestRemoveAllBroken()
{
    confirmRemoval({ std::nullopt });
}

void LoginItemsView::confirmRemoval(RemovalTarget target)
{
    QString title;
    QString message;
    if (target.item) {
        title = fill(localized("移除「{0}」？"), { target.item->name });
        message = target.item->kind == LoginItem::Kind::loginApp
            ? localized("只是从登录项中移除，不会删除应用本体。")
            : localized("会删除后台服务的配置文件并停止运行，需要时可由应用重新创建。");
    } else {
        title = localized("移除全部失效登录项？");
        message = removeAllBrokenMessage(m_model->removableBroken());
    }
    QPointer<LoginItemsView> self(this);
    const std::optional<LoginItem> item = target.item;
    // What the alert lists is what goes: an item that turns broken while it is open stays.
    QSet<QString> listed;
    for (const LoginItem& broken : m_model->removableBroken())
        listed.insert(broken.id);
    m_confirm->assign(CleanConfirmRequest(title, message, localized("移除"), [self, item, listed] {
        if (!self)
            return;
        if (item)
            self->m_model->remove(*item);
        else
            self->m_model->removeBroken(listed);
    }));
    m_pendingRemoval = std::move(target);
}

QString LoginItemsView::removeAllBrokenMessage(const QList<LoginItem>& items)
{
    constexpr qsizetype shown = 10;
    QStringList lines;
    lines << localized(
        "将移除所有指向的程序或宿主应用已不存在的登录项；用户级项目会移入废纸篓，系统级项目只需一次管理员授权，"
        "并在应用内保留备份。");
    lines << fill(localized("将移除以下 {0} 项："), { QString::number(items.size()) });
    for (qsizetype i = 0; i < items.size() && i < shown; ++i) {
        const LoginItem& item = items[i];
        const std::optional<Path> file = item.entryFile ? item.entryFile : item.plistURL;
        QString line = QStringLiteral("· ") + item.name;
        if (file)
            line += QStringLiteral("（") + tildePath(*file) + QStringLiteral("）");
        else if (item.path)
            line += QStringLiteral("（") + tildePath(pathFromUtf8(*item.path)) + QStringLiteral("）");
        lines << line;
    }
    if (items.size() > shown)
        lines << fill(localized("以及其他 {0} 项"), { QString::number(items.size() - shown) });
    return lines.join(u'\n');
}

void LoginItemsView::deleteBackup(const LoginItemBackup& backup)
{
    // The copy is the only one left of a file removed for good: asked first, as every removal is.
    if (!m_prefs.confirmBeforeClean()) {
        m_model->deleteBackup(backup);
        return;
    }
    QPointer<LoginItemsView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(fill(localized("删除备份「{0}」？"), { LoginListDelegate::backupName(backup) }),
            localized("删除后将无法再恢复这个服务配置。"), localized("删除"), [self, backup] {
                if (self)
                    self->m_model->deleteBackup(backup);
            }));
}

QString LoginItemsView::restoreConfirmText(const LoginItemBackup& backup, const QByteArray& bytes)
{
    constexpr int shownLines = 40;
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString unit = lines.mid(0, shownLines).join(u'\n');
    if (lines.size() > shownLines)
        unit += u'\n' + fill(localized("……（另有 {0} 行未显示）"), { QString::number(lines.size() - shownLines) });
    return LoginItemsModel::restorePrompt(backup).value_or(QString()) + QStringLiteral("\n\n")
        + fill(localized("将以管理员权限写入 {0}，内容如下："), { backup.originalPath }) + QStringLiteral("\n\n")
        + unit;
}

void LoginItemsView::requestRestore(const LoginItemBackup& backup)
{
    if (!LoginItemsModel::restorePrompt(backup)) {
        m_model->restoreBackup(backup);
        return;
    }
    auto* reading = new QFutureWatcher<LoginItems::BackupContent>(this);
    connect(reading, &QFutureWatcher<LoginItems::BackupContent>::finished, this, [this, reading, backup] {
        reading->deleteLater();
        const LoginItems::BackupContent content = reading->result();
        if (!content.bytes) {
            m_model->restoreBackup(backup);
            return;
        }
        QPointer<LoginItemsView> self(this);
        m_confirm->assign(
            CleanConfirmRequest(fill(localized("恢复「{0}」？"), { LoginListDelegate::backupName(backup) }),
                restoreConfirmText(backup, *content.bytes), localized("恢复"), [self, backup] {
                    if (self)
                        self->m_model->restoreBackup(backup);
                }));
    });
    reading->setFuture(QtConcurrent::run(ioPool(), [backup] { return LoginItems::readBackup(backup, true); }));
}

void LoginItemsView::add()
{
    if (!m_model->isAvailable(LoginItemsModel::Operation::addLoginApp))
        return;
    const std::optional<Path> chosen = m_chooser(this);
    if (chosen && !chosen->empty())
        m_model->addLoginApp(*chosen);
}

void LoginItemsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_model->items().isEmpty())
        startRefresh();
}

void LoginItemsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (isWindow())
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
