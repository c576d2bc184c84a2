/*
 * Presents the extensions model as a screen with a header, message banners, family chips and one
 * painted list. The model's groups are flattened into rows, which the delegate draws and the list
 * view hit-tests, both taking their rectangles from the same geometry functions. A click leaves
 * the list as a signal to the screen, which hands it to the model or to the revealer. Results come
 * back as model signals that rebuild the rows and run sync(), which sets the widgets around the
 * list from the model's state.
 */
#include "extensions/ui/ExtensionsView.h"

#include "core/Format.h"
#include "kit/BannerRow.h"
#include "kit/ButtonStyles.h"
#include "kit/CountChip.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/RowParts.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

using Part = ExtensionRowGeometry::Part;
using Row = ExtensionRows::Row;

// The opacity multiplies the colour's own alpha instead of replacing it: 0.85 on a colour with
// alpha 0.8 gives 0.68.
QColor tinted(const DynamicColor& c, const QWidget* w, double opacity = 1.0)
{
    QColor out = c.resolve(w);
    out.setAlphaF(out.alphaF() * opacity);
    return out;
}

qreal textWidth(const QFont& font, const QString& text)
{
    return QFontMetricsF(font).horizontalAdvance(text);
}

// An extension point that is present but empty counts as none, so it takes no room in the row.
bool hasPointLine(const HostExtension& e)
{
    return e.extensionPoint && !e.extensionPoint->isEmpty();
}

// The third line: why the record cannot be switched, else its extension point.
bool hasThirdLine(const HostExtension& e)
{
    return !e.switchable() || hasPointLine(e);
}

// The symbol on its gradient tile, as the kit's badge draws it.
void paintBadge(QPainter& p, const QRectF& r, const QString& symbol, const Gradient& gradient, const QWidget* w)
{
    const IconBadge::Geometry g = IconBadge::geometry(r.width());
    const QPainterPath shape = kit::roundedRect(r, g.cornerRadius);
    p.fillPath(shape, gradient.diagonal(r, Theme::appearanceOf(w)));
    Symbol(symbol).paint(p, r, Qt::white, g.symbolSize);
}

} // namespace

// ---- Rows

ExtensionRows::ExtensionRows(ExtensionsModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // Fills the rows at once, so the model passed in must already exist and the view never starts
    // from a stale list.
    rebuild();
}

int ExtensionRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ExtensionRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const Row& r = m_rows[index.row()];
    const HostExtension& e = r.extension;
    switch (role) {
    case Qt::DisplayRole:
        return r.header ? HostExtension::title(r.kind) : e.hostAppName();
    case Qt::AccessibleTextRole:
        if (r.header)
            return kit::rowText(
                { HostExtension::title(r.kind), fill(localized("{0} 项"), { QString::number(r.count) }) });
        // The extension's name is left empty when it equals the host name, so it is not read out
        // twice; paintItem() applies the same rule.
        return kit::rowText({ e.hostAppName(), e.displayName() == e.hostAppName() ? QString() : e.displayName(),
            ExtensionListDelegate::versionTag(e), ExtensionListDelegate::flagTag(e),
            ExtensionListDelegate::thirdLine(e) });
    case Qt::CheckStateRole:
        // Headers and locked records report no check state at all, so they do not pass for
        // something that can be switched.
        if (!r.header && e.switchable())
            return e.enabled ? Qt::Checked : Qt::Unchecked;
        return {};
    case kit::RowActionRole:
        return r.header ? QString() : localized("在访达中显示");
    default:
        return {};
    }
}

// Throws all rows away and copies them anew from the model's groups. Groups of 2 and 1 records
// give 5 rows: header, item, item, header, item. References obtained from row() do not survive
// this call.
void ExtensionRows::rebuild()
{
    beginResetModel();
    m_rows.clear();
    const QList<ExtensionsModel::Group> groups = m_model->groups();
    for (qsizetype g = 0; g < groups.size(); ++g) {
        const auto& group = groups[g];
        Row header;
        header.header = true;
        header.kind = group.kind;
        header.count = int(group.items.size());
        m_rows.append(header);
        for (qsizetype i = 0; i < group.items.size(); ++i) {
            Row r;
            r.kind = group.kind;
            r.extension = group.items[i];
            // A family with a single record has both flags set, so its one row carries the top and
            // the bottom of the card.
            r.firstInCard = i == 0;
            r.lastInCard = i == group.items.size() - 1;
            // Set on the items of the last group only; sizeHint() uses it to leave out the gap
            // below the final card.
            r.lastSection = g == groups.size() - 1;
            m_rows.append(r);
        }
    }
    endResetModel();
}

// ---- Geometry

QRectF ExtensionRowGeometry::line(const QRectF& row, const Row& r)
{
    // The first row of a card is 4 taller at the top for the card's padding; sizeHint() adds the
    // same 4, and the two must stay equal.
    const qreal top = row.top() + (r.firstInCard ? 4 : 0);
    return QRectF(row.left(), top, row.width(), lineHeight(hasThirdLine(r.extension)));
}

QRectF ExtensionRowGeometry::badge(const QRectF& line)
{
    return QRectF(line.left() + 12, line.center().y() - 15, 30, 30);
}

// The right-hand parts are chained from the right edge inwards. On a line from 0 to 400 the reveal
// button spans 368 to 388, the switch 331 to 357 and the spinner 308 to 320.
QRectF ExtensionRowGeometry::reveal(const QRectF& line)
{
    return QRectF(line.right() - 12 - 20, line.center().y() - 10, 20, 20);
}

QRectF ExtensionRowGeometry::toggle(const QRectF& line)
{
    const QRectF r = reveal(line);
    return QRectF(r.left() - 11 - 26, line.center().y() - 7.5, 26, 15);
}

// Placed from the switch, so moving the reveal button or the switch moves the spinner as well.
QRectF ExtensionRowGeometry::spinner(const QRectF& line)
{
    const QRectF t = toggle(line);
    return QRectF(t.left() - 11 - 12, line.center().y() - 6, 12, 12);
}

// ---- Delegate

QString ExtensionListDelegate::versionTag(const HostExtension& e)
{
    return e.version.isEmpty() ? QString() : QStringLiteral("v") + e.version;
}

// The date follows the path in one string. It is drawn elided in the middle, so a narrow row keeps
// the start of the path and the date.
QString ExtensionListDelegate::pathLine(const HostExtension& e)
{
    QString line = tildePath(pathFromUtf8(e.path));
    if (!e.date.isEmpty())
        line += QStringLiteral(" · ") + e.date;
    return line;
}

QString ExtensionListDelegate::pointLine(const HostExtension& e)
{
    return hasPointLine(e) ? fill(localized("扩展点：{0}"), { *e.extensionPoint }) : QString();
}

QString ExtensionListDelegate::flagTag(const HostExtension& e)
{
    return e.unreadable() ? localized("无法读取") : QString();
}

QString ExtensionListDelegate::thirdLine(const HostExtension& e)
{
    // A lock reason exists exactly when the record is not switchable, so this text agrees with
    // hasThirdLine(), which decides the row's height.
    return e.lockReason().value_or(pointLine(e));
}

ExtensionListDelegate::ExtensionListDelegate(ExtensionListView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{ }

QSize ExtensionListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const Row& r = m_view->rows()->row(index.row());
    if (r.header)
        return QSize(100, int(ExtensionRowGeometry::headerHeight));
    // A first row with a third line is 4 + 56 + 1 = 61 high. A last row with one is 56 + 4 = 60,
    // or 74 with the gap of 14 before the next family.
    qreal h = (r.firstInCard ? 4 : 0) + ExtensionRowGeometry::lineHeight(hasThirdLine(r.extension))
        + (r.lastInCard ? 4 : 1);
    if (r.lastInCard && !r.lastSection)
        h += ExtensionRowGeometry::sectionGap;
    return QSize(100, int(std::ceil(h)));
}

void ExtensionListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Keeps each row's drawing inside its own rectangle; paintItem() depends on this where its
    // card slice reaches past the row.
    p.setClipRect(option.rect);
    const Row& r = m_view->rows()->row(index.row());
    if (r.header)
        paintHeader(p, option.rect, r);
    else
        paintItem(p, option.rect, r);
    p.restore();
}

void ExtensionListDelegate::paintHeader(QPainter& p, const QRectF& r, const Row& row) const
{
    // The header's text takes the upper 20 of the row's 28; the remaining 8 are the space above
    // the card.
    const QRectF line(r.left() + 4, r.top(), r.width() - 8, 20);
    const QRectF symbol(line.left(), line.center().y() - 7, 14, 14);
    Symbol(HostExtension::symbol(row.kind)).paint(p, symbol, Theme::textSecondary().resolve(m_view), 11);
    const QFont titleFont = kit::systemFont(12, QFont::DemiBold);
    const QString title = HostExtension::title(row.kind);
    const QRectF titleRect(symbol.right() + 8, line.top(), textWidth(titleFont, title) + 2, line.height());
    kit::drawElidedText(p, titleRect, title, titleFont, Theme::textPrimary().resolve(m_view));
    const QFont countFont = kit::systemFont(10, QFont::Medium, kit::FontDesign::monospaced);
    // The count is aligned right within the whole header line, so it needs no position worked out
    // from the title.
    kit::drawElidedText(p, line, fill(localized("{0} 项"), { QString::number(row.count) }), countFont,
        Theme::textTertiary().resolve(m_view), Qt::AlignRight | Qt::AlignVCenter);
}

void ExtensionListDelegate::paintItem(QPainter& p, const QRectF& r, const Row& row) const
{
    const HostExtension& e = row.extension;
    const QWidget* w = m_view;
    const QRectF line = ExtensionRowGeometry::line(r, row);

    // The card's bottom is given as 4 below the line, which is the padding of a last row. Other
    // rows end 1 below the line, and the clip set in paint() cuts off the rest.
    paintCardSlice(p, r, r.top(), line.bottom() + 4, row.firstInCard, row.lastInCard, w);

    paintBadge(p, ExtensionRowGeometry::badge(line), HostExtension::symbol(e.kind),
        e.enabled ? Theme::brandGradient() : Theme::warmGradient(), w);

    // The busy state is not stored in the row but looked up by id in the model at paint time.
    const bool busy = m_view->extensionsModel()->busy().contains(e.id);
    const QRectF toggle = ExtensionRowGeometry::toggle(line);
    const qreal textLeft = line.left() + 12 + 30 + 11;
    // The text gives way to the spinner only while the record is busy. On a line from 0 to 400 the
    // text starts at 53 and ends at 323, or at 300 when busy.
    const qreal textRight = (busy ? ExtensionRowGeometry::spinner(line).left() : toggle.left()) - 8;
    const qreal width = std::max<qreal>(0, textRight - textLeft);

    // Line heights 17, 13, 12 with 2 between, centred as a block.
    const bool third = hasThirdLine(e);
    // The block is 46 high with a third line and 32 without, which leaves 5 above it in a line of
    // 56 and 6 in a line of 44.
    const qreal block = third ? 17 + 2 + 13 + 2 + 12 : 17 + 2 + 13;
    qreal y = line.center().y() - block / 2;

    const QFont hostFont = kit::systemFont(12, QFont::Medium);
    const QFont nameFont = kit::systemFont(10);
    const QString host = e.hostAppName();
    // A record named only by its file (no owner known) is not named twice.
    const QString name = e.displayName() == host ? QString() : e.displayName();
    const QString tag = versionTag(e);
    const QString flag = flagTag(e);
    // Room for the tags, with a gap of 6 each, is set aside first, so long names are shortened
    // before a tag is pushed out.
    const qreal tagWidth
        = (tag.isEmpty() ? 0 : Tag::sizeFor(tag).width() + 6) + (flag.isEmpty() ? 0 : Tag::sizeFor(flag).width() + 6);
    // The host name takes what it needs up to 60% of the room left by the tags, with a limit no
    // lower than 40. With a width of 270 and tags of 40 the limit is 138, and the extension's name
    // then has up to 86.
    const qreal hostWidth = std::min(textWidth(hostFont, host) + 1, std::max<qreal>(40, (width - tagWidth) * 0.6));
    kit::drawElidedText(p, QRectF(textLeft, y, hostWidth, 17), host, hostFont,
        (e.enabled ? Theme::textPrimary() : Theme::textSecondary()).resolve(w));
    const qreal nameLeft = textLeft + hostWidth + 6;
    const qreal nameWidth
        = std::max<qreal>(0, std::min(textWidth(nameFont, name) + 1, textLeft + width - tagWidth - nameLeft));
    kit::drawElidedText(p, QRectF(nameLeft, y, nameWidth, 17), name, nameFont, Theme::textTertiary().resolve(w));
    // The tags follow the end of the name rather than a fixed column, so they sit close to short
    // names.
    qreal tagLeft = nameLeft + nameWidth + 6;
    if (!tag.isEmpty()) {
        const QSizeF ts = Tag::sizeFor(tag);
        const QRectF tr(tagLeft, y + (17 - ts.height()) / 2, ts.width(), ts.height());
        Tag::paint(p, tr, tag, Theme::textTertiary().resolve(w), Theme::textTertiary().resolve(w));
        tagLeft = tr.right() + 6;
    }
    if (!flag.isEmpty()) {
        const QSizeF ts = Tag::sizeFor(flag);
        const QRectF tr(tagLeft, y + (17 - ts.height()) / 2, ts.width(), ts.height());
        Tag::paint(p, tr, flag, Theme::orange().resolve(w), Theme::orange().resolve(w));
    }
    y += 17 + 2;
    kit::drawElidedText(p, QRectF(textLeft, y, width, 13), pathLine(e), kit::systemFont(9.5),
        Theme::textTertiary().resolve(w), Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
    if (third) {
        y += 13 + 2;
        // A lock reason is a sentence, so it is cut at the end; an extension point is cut in the
        // middle, which keeps both its ends visible.
        kit::drawElidedText(p, QRectF(textLeft, y, width, 12), thirdLine(e), kit::systemFont(9),
            tinted(e.unreadable() ? Theme::orange() : Theme::textTertiary(), w, 0.85), Qt::AlignLeft | Qt::AlignVCenter,
            e.switchable() ? Qt::ElideMiddle : Qt::ElideRight);
    }

    if (busy)
        paintRowSpinner(p, ExtensionRowGeometry::spinner(line), m_view->spinnerAngle(), w);
    // A record without a switch here shows its state on a switch drawn disabled.
    paintRowSwitch(p, toggle, e.enabled, busy || !e.switchable(), w);
    Symbol(QStringLiteral("arrow.up.forward.square"))
        .paint(p, ExtensionRowGeometry::reveal(line), Theme::textTertiary().resolve(w), 10.5);
}

// ---- List

ExtensionListView::ExtensionListView(ExtensionsModel* model, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAlwaysOn, parent)
    , m_model(model)
    , m_rows(new ExtensionRows(model, this))
{
    setModel(m_rows);
    setItemDelegate(new ExtensionListDelegate(this));
    // One handler serves all three signals. A busy change alters no row data, but the delegate
    // reads that state while painting, and the model reset brings the repaint. The spinner's clock
    // runs only while some record is busy.
    auto rebuild = [this] {
        m_rows->rebuild();
        m_spin.setRunning(!(m_model->busy().isEmpty()));
    };
    connect(model, &ExtensionsModel::itemsChanged, this, rebuild);
    connect(model, &ExtensionsModel::filterChanged, this, rebuild);
    connect(model, &ExtensionsModel::busyChanged, this, rebuild);
}

int ExtensionListView::spinnerAngle() const
{
    return m_spin.angle();
}

QString ExtensionListView::toggleLabel(const HostExtension& e)
{
    return (e.enabled ? localized("停用") : localized("启用")) + u' ' + e.hostAppName();
}

// The lock reason comes before the action text, so a locked switch explains itself instead of
// offering something a click will not do.
QString ExtensionListView::toggleTip(const HostExtension& e)
{
    if (const std::optional<QString> reason = e.lockReason())
        return *reason;
    return e.enabled ? localized("停用扩展") : localized("启用扩展");
}

// visualRect() gives viewport coordinates, the system in which the click positions are compared
// and partCenter() answers.
QRectF ExtensionListView::rowRect(int row) const
{
    return QRectF(visualRect(m_rows->index(row)));
}

Part ExtensionListView::partAt(int row, const QPoint& pos) const
{
    // Rows out of range and headers have no parts, so callers may read the row's extension once a
    // part other than none comes back.
    if (row < 0 || row >= m_rows->rowCount() || m_rows->row(row).header)
        return Part::none;
    const QRectF line = ExtensionRowGeometry::line(rowRect(row), m_rows->row(row));
    // The hit areas are larger than the drawings: 34 by 27 for the switch and 24 by 24 for the
    // reveal button. On the line from 0 to 400 they end at 361 and start at 366, so they do not
    // overlap.
    if (ExtensionRowGeometry::toggle(line).adjusted(-4, -6, 4, 6).contains(pos))
        return Part::toggle;
    if (ExtensionRowGeometry::reveal(line).adjusted(-2, -2, 2, 2).contains(pos))
        return Part::reveal;
    return Part::none;
}

// Does not check the row, which has to exist. Any part other than the switch gives the reveal
// button's centre. performRow() feeds the result back into clickAt(), so actions without a pointer
// pass the same checks as clicks.
QPoint ExtensionListView::partCenter(int row, Part part) const
{
    const QRectF line = ExtensionRowGeometry::line(rowRect(row), m_rows->row(row));
    const QRectF r = part == Part::toggle ? ExtensionRowGeometry::toggle(line) : ExtensionRowGeometry::reveal(line);
    return r.center().toPoint();
}

void ExtensionListView::clickAt(int row, const QPoint& pos)
{
    const Part part = partAt(row, pos);
    if (part == Part::none)
        return;
    // Copied, not referenced: a slot run by the signals below can change the model, and the
    // rebuild that follows clears the rows.
    const HostExtension shown = m_rows->row(row).extension;
    if (part == Part::toggle) {
        // A click on a busy or locked switch is dropped here without a signal; clickableAt() has
        // to use the same condition.
        if (!m_model->busy().contains(shown.id) && shown.switchable())
            emit toggleRequested(shown, !shown.enabled);
    } else {
        emit revealRequested(shown);
    }
}

bool ExtensionListView::clickableAt(int row, const QPoint& pos) const
{
    const Part part = partAt(row, pos);
    if (part == Part::toggle)
        return !m_model->busy().contains(m_rows->row(row).extension.id) && m_rows->row(row).extension.switchable();
    return part == Part::reveal;
}

QString ExtensionListView::toolTipAt(int row, const QPoint& pos) const
{
    const Part part = partAt(row, pos);
    if (part == Part::none)
        return {};
    // A busy switch keeps its tooltip although clickableAt() says no for it.
    return part == Part::toggle ? toggleTip(m_rows->row(row).extension) : localized("在访达中显示");
}

// ---- Screen

ExtensionsView::ExtensionsView(ScreenHost& /*host*/, ExtensionsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model ? model : new ExtensionsModel())
    , m_revealer([](const QList<Path>& paths) { platform::Reveal::showItems(paths); })
{
    // Takes ownership of the model, whether it was passed in or created here, so a caller must not
    // delete it or share it with another screen.
    m_model->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new kit::Divider(this));
    column->addWidget(buildContent(), 1);

    // The list connected its own rebuild to itemsChanged and filterChanged inside buildContent().
    // Qt runs slots in the order of connection, so sync() already finds the new rows when it asks
    // for their count.
    connect(m_model, &ExtensionsModel::itemsChanged, this, &ExtensionsView::sync);
    connect(m_model, &ExtensionsModel::filterChanged, this, &ExtensionsView::sync);
    connect(m_model, &ExtensionsModel::loadingChanged, this, &ExtensionsView::sync);
    connect(m_model, &ExtensionsModel::errorTextChanged, this, &ExtensionsView::sync);
    connect(m_model, &ExtensionsModel::noticeChanged, this, &ExtensionsView::sync);
    connect(m_list, &ExtensionListView::toggleRequested, this, &ExtensionsView::flip);
    connect(m_list, &ExtensionListView::revealRequested, this, &ExtensionsView::reveal);
    // Sets the first state by hand, since no signal has arrived yet. It needs every widget from
    // both build functions.
    sync();
}

QWidget* ExtensionsView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = kit::screenHeaderRow(
        header, localized("扩展"), localized("管理访达、Safari、快速查看与 Spotlight 的第三方扩展"));

    m_headerLoading = headerReadingIndicator(header);
    row->addWidget(m_headerLoading);
    m_countLine = new ThemedLabel(QString(), kit::systemFont(10.5), Theme::textTertiary(), header);
    row->addWidget(m_countLine);
    m_rescan
        = new StyledButton(localized("重新扫描"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, header);
    connect(m_rescan, &QAbstractButton::clicked, this, &ExtensionsView::startLoad);
    row->addWidget(m_rescan);
    return header;
}

QWidget* ExtensionsView::buildContent()
{
    m_stack = new QStackedWidget(this);

    QWidget* reading = readingPage(localized("正在读取已注册的扩展…"), m_stack);
    // The reading page must be added first: sync() and showsReadingState() know the pages by
    // index, 0 for reading and 1 for the content.
    m_stack->addWidget(reading);

    auto* page = new QWidget(m_stack);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    // The callback clears the text in the model and leaves the banner alone, because sync() takes
    // the message from the model each time.
    m_error = new BannerRow(
        Theme::orange(), std::nullopt, [this] { m_model->setErrorText(std::nullopt); }, page);
    m_notice = new BannerRow(
        Theme::green(), std::nullopt, [this] { m_model->setNotice(std::nullopt); }, page);
    column->addWidget(m_error);
    column->addWidget(m_notice);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(8);
    auto addChip = [&](const QString& title, std::optional<HostExtension::Kind> kind) {
        auto* chip = new CountChip(title, page);
        // The kind is captured by value because the click comes long after addChip() and its
        // arguments are gone.
        connect(chip, &QAbstractButton::clicked, this, [this, kind] { m_model->setFilter(kind); });
        chips->addWidget(chip);
        m_chips.append(chip);
    };
    // The chip for all families comes first, then the families in allKinds() order. sync() matches
    // chips to kinds by position, so both places must keep this order.
    addChip(localized("全部"), std::nullopt);
    for (HostExtension::Kind kind : HostExtension::allKinds())
        addChip(HostExtension::title(kind), kind);
    chips->addStretch(1);
    column->addLayout(chips);

    m_list = new ExtensionListView(m_model, page);
    column->addWidget(m_list, 1);
    m_empty = new EmptyHint(QStringLiteral("puzzlepiece.extension"), localized("没有找到第三方扩展"),
        localized("安装带扩展的应用后，这里会列出它们的扩展组件"), page);
    m_empty->setFixedHeight(190);
    column->addWidget(m_empty);
    // sync() finds this spacer as the item right after the empty hint and changes its stretch, so
    // nothing may be inserted between the two.
    column->addStretch(0);
    m_footnote
        = new ThemedLabel(localized("扩展开关通过系统的 pluginkit 生效，部分宿主应用需要重新启动后才会应用更改。"),
            kit::systemFont(10), Theme::textTertiary(), page);
    m_footnote->setWordWrap(true);
    column->addWidget(m_footnote);
    m_stack->addWidget(page);
    return m_stack;
}

bool ExtensionsView::showsReadingState() const
{
    return m_stack->currentIndex() == 0;
}

void ExtensionsView::sync()
{
    const bool loading = m_model->loading();
    const bool empty = m_model->items().isEmpty();
    // The reading page appears only while there is nothing to show; a rescan with records present
    // leaves the list on screen and shows just the indicator in the header.
    m_stack->setCurrentIndex(loading && empty ? 0 : 1);
    m_headerLoading->setVisible(loading);
    m_countLine->setVisible(!loading);
    m_countLine->setText(fill(localized("已启用 {0} / {1} 项"),
        { QString::number(m_model->enabledCount()), QString::number(m_model->items().size()) }));
    m_rescan->setEnabled(!loading);

    m_error->showMessage(m_model->errorText());
    m_notice->showMessage(m_model->notice());

    const QList<std::optional<HostExtension::Kind>> kinds = [] {
        QList<std::optional<HostExtension::Kind>> out { std::nullopt };
        for (HostExtension::Kind k : HostExtension::allKinds())
            out.append(k);
        return out;
    }();
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setCount(m_model->count(kinds[i]));
        // No filter equals the empty first entry, so the chip for all families is the selected one
        // then.
        m_chips[i]->setSelected(m_model->filter() == kinds[i]);
    }
    // The list hides when it has no rows, while the hint appears only when the model has no items.
    // With items but no rows, neither is shown.
    m_list->setVisible(m_list->rows()->rowCount() > 0);
    m_empty->setVisible(empty);
    // Without the list something must take the column's height, so the footnote stays under the chips.
    if (auto* column = qobject_cast<QVBoxLayout*>(m_list->parentWidget()->layout()))
        column->setStretch(column->indexOf(m_empty) + 1, m_list->isVisible() ? 0 : 1);
}

// The flag keeps a second load from starting while one is under way, whether it was asked for by
// the button or by showEvent().
void ExtensionsView::startLoad()
{
    if (m_loadRunning)
        return;
    m_loadRunning = true;
    QPointer<ExtensionsView> self(this);
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, whereas captures would die with the temporary lambda at its first suspension.
    [](QPointer<ExtensionsView> self) -> QCoro::Task<> {
        QCoro::Task<> load = self->m_model->load();
        co_await load;
        // The screen may have been destroyed during the wait, so the guarded pointer is tested
        // before the flag is cleared.
        if (self)
            self->m_loadRunning = false;
    }(self);
}

void ExtensionsView::flip(const HostExtension& shown, bool enable)
{
    // Checked again although clickAt() has done so, because this method is public and can be
    // called without a click.
    if (m_model->busy().contains(shown.id) || !shown.switchable())
        return;
    // The record takes its new state first, ahead of the actual switching. `shown` is used again
    // afterwards, so it must not refer to a row that a rebuild could clear; clickAt() passes its
    // own copy.
    m_model->setEnabledLocally(shown, enable);
    // Not kept: the model publishes the outcome, and it lives as long as this screen.
    m_model->toggle(shown, enable);
}

void ExtensionsView::reveal(const HostExtension& extension)
{
    Path bundle = pathFromUtf8(extension.path);
    // A folder's path ends in "/", and its parent_path() would be the folder itself. Dropping the
    // slash first makes "/a/b/" reveal "/a", the same as "/a/b".
    if (!bundle.has_filename())
        bundle = bundle.parent_path();
    m_revealer({ bundle.parent_path() });
}

void ExtensionsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Loads on any show that finds the model empty, so a scan that found nothing is repeated the
    // next time; with records present only the button reads again.
    if (m_model->items().isEmpty())
        startLoad();
}

void ExtensionsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The background is filled only when the screen is a window of its own; as a child widget it
    // paints nothing here.
    if (isWindow())
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
