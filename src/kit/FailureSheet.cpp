/*
 * Shows the items a cleaning run could not delete, each with its name, path, reason and a button
 * that reveals it. The sheet copies the report's failures into a list model; the delegate measures
 * and paints each row from that model and places the row's real button. A click passes the row
 * number to reveal(), which hands the path to a replaceable callback or to the platform. The
 * closing button, Return and reject() all end in closeSheet(). Sizes, fonts and wrapping come from
 * shared helpers, because measuring and painting must agree.
 */
#include "kit/FailureSheet.h"

#include "kit/FocusRing.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "platform/Reveal.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr qreal kSide = 22; // leading and trailing inset of rows, header and footer
constexpr qreal kRowPad = 9;
constexpr qreal kSpacing = 10;
constexpr qreal kLineGap = 2;

// The three font helpers serve both sizeHint and paint; a font changed in only one of those places
// would make rows too short or too tall for their text.
QFont nameFont()
{
    return kit::systemFont(12, QFont::Medium);
}
QFont pathFont()
{
    return kit::systemFont(10);
}
QFont reasonFont()
{
    return kit::systemFont(10.5);
}

// The 11 here is the same symbol size that paint passes when drawing the row's icon, so the text
// starts clear of it.
qreal docBox()
{
    return Symbol::boxSide(11);
}

QString showTitle()
{
    return localized("显示");
}

// Rows span the list's viewport; the option's rectangle is not laid out yet when a size is asked for.
qreal rowWidth(const QStyleOptionViewItem& option)
{
    // Without an item view as the option's widget, the rectangle is the only width available.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
        return view->viewport()->width();
    return option.rect.width();
}

// Used both to create the row buttons and to measure them in buttonSize(), so the space reserved
// beside the text matches the button's style.
GhostButtonStyle showStyle()
{
    return { true };
}

// The "显示" button's natural size (what StyledButton asks for a text-only label in this style).
QSizeF buttonSize()
{
    const GhostButtonStyle style = showStyle();
    const QFontMetricsF fm(kit::systemFont(style.fontSize(), QFont::Medium));
    const QMarginsF pad = style.padding();
    return { std::ceil(fm.horizontalAdvance(showTitle()) + pad.left() + pad.right()),
        std::ceil(fm.height() + pad.top() + pad.bottom()) };
}

} // namespace

// ---- FailureListModel

FailureListModel::FailureListModel(QList<CleanFailure> failures, QObject* parent)
    : QAbstractListModel(parent)
    , m_failures(std::move(failures))
{
    // Looked at once: the items were left where they were, and the sheet shows one run's outcome.
    m_folders.reserve(m_failures.size());
    // m_folders runs parallel to m_failures: entry n describes failure n, so both lists must keep
    // the same order and length.
    for (const CleanFailure& f : std::as_const(m_failures)) {
        // symlink_status does not follow links, so a link to a folder counts as a plain item. The
        // error_code overload reports failure without throwing; a path that no longer exists
        // simply yields false.
        std::error_code ec;
        m_folders.append(std::filesystem::is_directory(std::filesystem::symlink_status(f.path, ec)));
    }
}

int FailureListModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: rows exist only under the invalid root index, and an item has no children.
    return parent.isValid() ? 0 : int(m_failures.size());
}

QVariant FailureListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_failures.size())
        return {};
    const CleanFailure& f = m_failures.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case FileNameRole:
        return fileName(f.path);
    case Qt::ToolTipRole:
    case PathTextRole:
        return displayPath(f.path);
    case ReasonRole:
        return f.reason;
    case IsFolderRole:
        return m_folders.value(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> FailureListModel::roleNames() const
{
    return { { FileNameRole, "fileName" }, { PathTextRole, "path" }, { ReasonRole, "reason" },
        { IsFolderRole, "isFolder" } };
}

// Trailing slashes go first, because the filename of "/a/b/" is empty while that of "/a/b" is "b".
// The size check keeps the root "/" from being trimmed to nothing; its filename is empty, so the
// root itself is shown.
QString FailureListModel::fileName(const Path& path)
{
    std::string s = path.native();
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    const Path trimmed(s);
    const Path name = trimmed.filename();
    return displayPath(name.empty() ? trimmed : name);
}

// ---- FailureRowDelegate

FailureRowDelegate::FailureRowDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{ }

// The button is aligned with the top of the row's text, not centred, so it stays beside the name
// when a long reason makes the row taller.
QRectF FailureRowDelegate::buttonRect(const QRectF& row)
{
    const QSizeF size = buttonSize();
    return { row.right() - kSide - size.width(), row.top() + kRowPad, size.width(), size.height() };
}

// For a row 540 wide, a symbol box of 14 and a button 50 wide, the text gets 540 - 44 - 14 - 10 -
// 8 - 10 - 50 = 404. The floor of 40 keeps the wrapping width positive in a very narrow list.
qreal FailureRowDelegate::textWidth(const QRectF& row)
{
    // Between the document symbol and the button, with the spacer's minimum gap before the button.
    return std::max<qreal>(40, row.width() - 2 * kSide - docBox() - kSpacing - 8 - kSpacing - buttonSize().width());
}

// Splits a reason into at most two lines. sizeHint counts the lines and paint draws them, so both
// must pass the same width to get the same split.
QStringList FailureRowDelegate::reasonLines(const QString& reason, qreal width)
{
    // An empty list tells both callers to leave out the reason block together with the gap above
    // it.
    if (reason.isEmpty())
        return {};
    const QFont font = reasonFont();
    QTextLayout layout(reason, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // The width decides how much text this line takes, and the next createLine() continues
        // from there, so it must be set before the line's start and length are used.
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line takes the rest, shortened at its end when it does not fit.
            lines.append(QFontMetricsF(font).elidedText(reason.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // Trimming drops the space left at the wrap point.
        lines.append(reason.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

// Adds up the same blocks that paint stacks. With heights of 15 for the name, 12 for the path and
// 13 for each of two reason lines, the content is 15 + 2 + 12 + 2 + 26 = 57, and the row is 57 +
// 18 = 75. The button's height takes over when the text is shorter than the button.
QSize FailureRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const qreal name = QFontMetricsF(nameFont()).height();
    const qreal path = QFontMetricsF(pathFont()).height();
    qreal content = name + kLineGap + path;
    const qreal width = rowWidth(option);
    const QStringList reason
        = reasonLines(index.data(FailureListModel::ReasonRole).toString(), textWidth(QRectF(0, 0, width, 0)));
    if (!reason.isEmpty())
        content += kLineGap + reason.size() * QFontMetricsF(reasonFont()).height();
    const qreal height = 2 * kRowPad + std::max(content, buttonSize().height());
    return { int(width), int(std::ceil(height)) };
}

void FailureRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QWidget* colors = option.widget;
    // Uses the viewport's width, as sizeHint does, so the reason wraps here exactly as it did when
    // the row was measured.
    const QRectF row(option.rect.left(), option.rect.top(), rowWidth(option), option.rect.height());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);

    const qreal x0 = row.left() + kSide;
    const qreal top = row.top() + kRowPad;
    Symbol(index.data(FailureListModel::IsFolderRole).toBool() ? QStringLiteral("folder") : QStringLiteral("doc"))
        .paint(*painter, QRectF(x0, top + 2, docBox(), docBox()), Theme::textTertiary().resolve(colors), 11);

    const qreal tx = x0 + docBox() + kSpacing;
    const qreal tw = textWidth(row);
    qreal y = top;

    const QFontMetricsF nameFm(nameFont());
    painter->setFont(nameFont());
    painter->setPen(Theme::textPrimary().resolve(colors));
    const QString name = index.data(FailureListModel::FileNameRole).toString();
    painter->drawText(QRectF(tx, y, tw, nameFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        nameFm.elidedText(name, Qt::ElideRight, tw));
    y += nameFm.height() + kLineGap;

    const QFontMetricsF pathFm(pathFont());
    painter->setFont(pathFont());
    painter->setPen(Theme::textTertiary().resolve(colors));
    const QString path = index.data(FailureListModel::PathTextRole).toString();
    // Shortening in the middle keeps both the start of the path and the item's own name visible
    // where possible.
    painter->drawText(QRectF(tx, y, tw, pathFm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        pathFm.elidedText(path, Qt::ElideMiddle, tw));
    y += pathFm.height();

    const QStringList reason = reasonLines(index.data(FailureListModel::ReasonRole).toString(), tw);
    if (!reason.isEmpty()) {
        y += kLineGap;
        const QFontMetricsF fm(reasonFont());
        painter->setFont(reasonFont());
        painter->setPen(Theme::warningText().resolve(colors));
        for (const QString& line : reason) {
            painter->drawText(QRectF(tx, y, tw, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += fm.height();
        }
    }

    painter->restore();
}

// The view calls this for widgets set with setIndexWidget too, which is how the row buttons follow
// scrolling and resizing. toAlignedRect rounds outwards, so the button is not made smaller than
// its measured size.
void FailureRowDelegate::updateEditorGeometry(
    QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QRectF row(option.rect.left(), option.rect.top(), rowWidth(option), option.rect.height());
    editor->setGeometry(buttonRect(row).toAlignedRect());
}

// ---- FailureSheet

FailureSheet::FailureSheet(CleanReport report, std::function<void()> onClose, QWidget* parent)
    : QDialog(parent)
    , m_report(std::move(report))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("failureSheet"));
    setFixedSize(560, 420);
    // The model gets its own copy of the failures; m_report keeps the full report.
    m_model = new FailureListModel(m_report.failures, this);

    // Header
    auto* badge = new IconBadge(QStringLiteral("exclamationmark.triangle.fill"), Theme::alertGradient(), 34, this);
    m_title = new QLabel(titleText(m_report), this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setFont(kit::systemFont(16, QFont::DemiBold));
    auto* subtitle = new QLabel(localized("文件可能受系统保护、正在被占用，或需要额外授权"), this);
    subtitle->setObjectName(QStringLiteral("subtitle"));
    subtitle->setFont(kit::systemFont(11.5));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(m_title);
    titles->addWidget(subtitle);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->setContentsMargins(kSide, 20, kSide, 14);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    header->addLayout(titles);
    header->addStretch(1);

    // List
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("failures"));
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership, so the list is made the delegate's parent.
    auto* delegate = new FailureRowDelegate(m_list);
    m_list->setItemDelegate(delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that is always there keeps the viewport width, and with it the wrapping of the
    // reasons, from depending on how many rows there are.
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(0);
    m_list->setResizeMode(QListView::Adjust); // row heights depend on the width the reasons wrap in
    m_list->setContentsMargins(0, 6, 0, 6);
    // The viewport and the style sheet below both leave the background unpainted, so the colour
    // filled by the sheet's paintEvent shows through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Each row's "显示" is a real button laid over the row's trailing edge by the delegate.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        // Created without a parent because setIndexWidget hands the button to the view. The model
        // must already be set on the list, since the index has to belong to the view's model.
        auto* show = new StyledButton(showTitle(), QString(), showStyle());
        show->setObjectName(QStringLiteral("reveal"));
        connect(show, &QAbstractButton::clicked, this, [this, row] { reveal(row); });
        m_list->setIndexWidget(m_model->index(row), show);
    }

    // Footer
    auto* hint = new QLabel(localized("被占用的文件退出相关应用后可以重试"), this);
    hint->setObjectName(QStringLiteral("hint"));
    hint->setFont(kit::systemFont(10.5));
    m_close
        = new StyledButton(localized("知道了"), QString(), PrimaryButtonStyle { Theme::brandGradient(), true }, this);
    m_close->setObjectName(QStringLiteral("close"));
    connect(m_close, &QAbstractButton::clicked, this, &FailureSheet::closeSheet);
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(kSide, 14, kSide, 14);
    footer->addWidget(hint);
    footer->addStretch(1);
    footer->addWidget(m_close);

    // A divider only reserves a 1-point strip in the layout. The sheet's paintEvent finds it by
    // this object name among the direct children and fills its geometry, so the name and the
    // parent must stay as they are.
    auto divider = [this] {
        auto* line = new QWidget(this);
        line->setObjectName(QStringLiteral("divider"));
        line->setFixedHeight(1);
        line->setAttribute(Qt::WA_StyledBackground, false);
        return line;
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addWidget(divider());
    column->addWidget(m_list, 1);
    column->addWidget(divider());
    column->addLayout(footer);

    m_subtitle = subtitle;
    m_hint = hint;
    // Has to come last: it uses the title, subtitle, hint and list pointers set above.
    applyColors();
}

// Resolves the colours for the current appearance and remembers which one that was, so that
// paintEvent calls this again only after a switch.
void FailureSheet::applyColors()
{
    m_appearance = Theme::appearanceOf(this);
    auto setText = [this](QLabel* label, const DynamicColor& color) {
        Theme::setPaletteText(*label, color.resolve(m_appearance));
    };
    setText(m_title, Theme::textPrimary());
    setText(m_subtitle, Theme::textTertiary());
    setText(m_hint, Theme::textTertiary());
    // The scroll bar in the sheet's colours rather than the style's light grey.
    QScrollBar* bar = m_list->verticalScrollBar();
    QPalette pal = bar->palette();
    const QColor window = Theme::windowBackground().resolve(m_appearance);
    pal.setColor(QPalette::Window, window);
    pal.setColor(QPalette::Base, window);
    pal.setColor(QPalette::Button, Theme::surface().resolve(m_appearance));
    pal.setColor(QPalette::Dark, Theme::separator().resolve(m_appearance));
    pal.setColor(QPalette::Shadow, Theme::separator().resolve(m_appearance));
    bar->setPalette(pal);
}

// Three failures give "3 项没有删除成功".
QString FailureSheet::titleText(const CleanReport& report)
{
    return fill(localized("{0} 项没有删除成功"), { QString::number(report.failures.size()) });
}

// A row outside the model is ignored. A callback set through setRevealer replaces the platform
// call entirely; with none set, the platform shows the item.
void FailureSheet::reveal(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const Path& path = m_model->failure(row).path;
    if (m_revealer)
        m_revealer(path);
    else
        platform::Reveal::showItems({ path });
}

void FailureSheet::setRevealer(std::function<void(const Path&)> revealer)
{
    m_revealer = std::move(revealer);
}

// QDialog's own handling runs only when focusWithin returns false.
bool FailureSheet::focusNextPrevChild(bool next)
{
    // Shown as a card inside a window, Tab goes round the sheet's own controls only.
    return kit::focusWithin(this, next) || QDialog::focusNextPrevChild(next);
}

// Enter on the numeric keypad arrives with KeypadModifier, so that modifier is accepted as well.
// Other keys go on to QDialog, whose Escape handling calls reject().
void FailureSheet::keyPressEvent(QKeyEvent* event)
{
    // "知道了" is the sheet's default action.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            closeSheet();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

// Overridden so that Escape and closing the window take the same route as the closing button, and
// onClose is not bypassed.
void FailureSheet::reject()
{
    closeSheet();
}

// With a callback set, closing is left to it and the dialog does not hide itself here. Otherwise
// the base version is called by its qualified name; a plain reject() would come straight back to
// this method and recurse.
void FailureSheet::closeSheet()
{
    if (m_onClose)
        m_onClose();
    else
        QDialog::reject();
}

void FailureSheet::paintEvent(QPaintEvent*)
{
    if (Theme::appearanceOf(this) != m_appearance)
        applyColors(); // the labels follow an appearance switch
    QPainter p(this);
    // The background must be filled before the dividers, which are drawn on top of it.
    p.fillRect(rect(), Theme::windowBackground().resolve(this));
    const QColor separator = Theme::separator().resolve(this);
    for (QWidget* line : findChildren<QWidget*>(QStringLiteral("divider"), Qt::FindDirectChildrenOnly))
        p.fillRect(line->geometry(), separator);
}

} // namespace qv
