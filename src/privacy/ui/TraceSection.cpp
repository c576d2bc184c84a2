/*
 * Draws one category of privacy items as a header over hand-painted rows and turns mouse presses
 * into calls on PrivacyModel. TraceSection::setItems() stores the list, sums the sizes for the
 * header and passes the list on to TraceRows. The selection lives in the model and is looked up by
 * an item's url: the rows read it while painting, the header in refresh(), so refresh() has to run
 * after the selection changes. TraceRows has no child widgets; painting, presses and tooltips
 * share the same rectangle functions, which keeps what is drawn and what reacts in step.
 */
#include "privacy/ui/TraceSection.h"

#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/PathText.h"
#include "platform/Reveal.h"
#include "privacy/PrivacyModel.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int rowPadX = 12;
constexpr int checkBox = 18;
constexpr int revealBox = 16;

} // namespace

// ---- CheckMarkButton

CheckMarkButton::CheckMarkButton(qreal size, QWidget* parent)
    : QAbstractButton(parent)
    , m_size(size)
{
    // setChecked() does nothing on a button that isn't checkable, so an owner that wants the
    // checked mark calls setCheckable(true) first, as TraceSection does.
    setCheckable(false);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

Qt::CheckState CheckMarkButton::checkState() const
{
    return isChecked() ? Qt::Checked : m_mixed ? Qt::PartiallyChecked : Qt::Unchecked;
}

void CheckMarkButton::setCheckState(Qt::CheckState state)
{
    m_mixed = state == Qt::PartiallyChecked;
    setChecked(state == Qt::Checked);
    // Going between mixed and unchecked leaves isChecked() false, so setChecked() alone would not
    // repaint.
    update();
}

Qt::CheckState groupCheckState(int selected, int total)
{
    // An empty group has to be caught here, since 0 >= 0 would otherwise read as checked. Of five
    // members, 0 gives unchecked, 2 mixed and 5 checked.
    if (total <= 0 || selected <= 0)
        return Qt::Unchecked;
    return selected >= total ? Qt::Checked : Qt::PartiallyChecked;
}

QSize CheckMarkButton::sizeHint() const
{
    const int side = qCeil(Symbol::boxSide(m_size)) + 2;
    return { side, side };
}

void CheckMarkButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Qt::CheckState state = checkState();
    const bool marked = state != Qt::Unchecked;
    Symbol(symbolFor(state)).paint(p, rect(), (marked ? Theme::green() : Theme::textTertiary()).resolve(this), m_size);
}

// ---- InsetPanel

InsetPanel::InsetPanel(qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{ }

void InsetPanel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), m_radius);
    p.fillPath(shape, Theme::neutral(0.05).resolve(this));
    kit::strokeInside(p, shape, 1, Theme::neutral(0.1).resolve(this));
}

// ---- TraceRows

TraceRows::TraceRows(PrivacyModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_reveal([](const Path& path) { platform::Reveal::showItems({ path }); })
{
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TraceRows::setItems(QList<PrivacyItem> items)
{
    m_items = std::move(items);
    // sizeHint() depends on the item count, so the layout has to ask again; update() covers a new
    // list of the same length.
    updateGeometry();
    update();
}

QSize TraceRows::sizeHint() const
{
    // The 8 is a 4-pixel margin above the first row and below the last: three rows need 3 * 40 + 8
    // = 128.
    return { 420, int(m_items.size()) * rowHeight + 8 };
}

QSize TraceRows::minimumSizeHint() const
{
    return { 240, sizeHint().height() };
}

QRect TraceRows::checkRect(int row) const
{
    // Row 2 starts at 4 + 2 * 40 = 84, and centring its 18-pixel box puts the box's top at 84 + 11
    // = 95.
    const int top = 4 + row * rowHeight;
    return { rowPadX, top + (rowHeight - checkBox) / 2, checkBox, checkBox };
}

QRect TraceRows::revealRect(int row) const
{
    const int top = 4 + row * rowHeight;
    return { width() - rowPadX - revealBox, top + (rowHeight - revealBox) / 2, revealBox, revealBox };
}

QRect TraceRows::textRect(int row) const
{
    const int top = 4 + row * rowHeight;
    // QRect::right() is the last pixel inside, hence the + 1: 29 + 1 + 10 starts the text at x =
    // 40.
    const int left = checkRect(row).right() + 1 + 10;
    // Has to be the same font as sizeFont in paintEvent(), or the space kept for the size would
    // not fit the drawn text.
    const QFontMetrics size(kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced));
    const int sizeWidth = row < m_items.size() ? size.horizontalAdvance(formatBytes(m_items[row].size)) : 0;
    // With the reveal box at 392 and a size 50 wide, the text ends at 392 - 10 - 50 - 8 = 324 and
    // is 284 wide. In a very narrow widget std::max keeps the width from going negative.
    const int right = revealRect(row).left() - 10 - sizeWidth - 8;
    return { left, top + 5, std::max(right - left, 0), rowHeight - 10 };
}

QString TraceRows::checkLabel(int row) const
{
    const PrivacyItem& item = m_items.at(row);
    const QString name = TraceSection::displayName(item);
    return fill(localized(m_model.isSelected(item.url) ? "取消选择 {0}" : "选择 {0}"), { name });
}

int TraceRows::rowAt(const QPoint& p) const
{
    // Integer division rounds toward zero, so y = 1 would give (1 - 4) / 40 = 0 and count the top
    // margin as the first row.
    if (p.y() < 4)
        return -1;
    const int row = (p.y() - 4) / rowHeight;
    return row < m_items.size() ? row : -1;
}

void TraceRows::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QFont nameFont = kit::systemFont(11.5, QFont::Medium);
    const QFont pathFont = kit::systemFont(9.5);
    const QFont sizeFont = kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced);
    const QFont tagFont = kit::systemFont(9, QFont::DemiBold);
    for (int row = 0; row < m_items.size(); ++row) {
        const PrivacyItem& item = m_items[row];
        const bool on = m_model.isSelected(item.url);
        Symbol(CheckMarkButton::symbolFor(on))
            .paint(p, checkRect(row), (on ? Theme::green() : Theme::textTertiary()).resolve(this), 13);

        const QRect text = textRect(row);
        const QFontMetrics nameMetrics(nameFont);
        const QString name = nameMetrics.elidedText(TraceSection::displayName(item), Qt::ElideRight, text.width());
        p.setFont(nameFont);
        p.setPen(Theme::textPrimary().resolve(this));
        const QRect nameRect(text.left(), text.top(), text.width(), nameMetrics.height());
        p.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, name);
        if (item.holdsBookmarks) {
            const QString tag = localized("含书签");
            const QFontMetrics tm(tagFont);
            // The tag follows the name as shortened: a name 100 wide from x = 40 puts it at 148.
            // The 12 added to the text width leaves 6 on each side.
            const QRectF box(text.left() + nameMetrics.horizontalAdvance(name) + 8, nameRect.center().y() - 8,
                tm.horizontalAdvance(tag) + 12, 16);
            const QColor orange = Theme::orange().resolve(this);
            QColor fillColor = orange;
            fillColor.setAlphaF(0.14);
            p.setPen(Qt::NoPen);
            p.setBrush(fillColor);
            p.drawPath(kit::capsule(box));
            p.setFont(tagFont);
            p.setPen(orange);
            p.drawText(box, Qt::AlignCenter, tag);
        }
        const QFontMetrics pathMetrics(pathFont);
        p.setFont(pathFont);
        p.setPen(Theme::textTertiary().resolve(this));
        p.drawText(QRect(text.left(), nameRect.bottom() + 2, text.width(), pathMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            pathMetrics.elidedText(tildePath(item.url), Qt::ElideMiddle, text.width()));

        const QRect reveal = revealRect(row);
        p.setFont(sizeFont);
        p.setPen(Theme::textSecondary().resolve(this));
        // Fills the gap textRect() kept free. With the text's last pixel at 323 and the reveal box
        // at 392, it starts at 331 and is 51 wide, enough for a size of 50.
        p.drawText(QRect(text.right() + 8, 4 + row * rowHeight, reveal.left() - 10 - text.right() - 8, rowHeight),
            Qt::AlignRight | Qt::AlignVCenter, formatBytes(item.size));
        Symbol(QStringLiteral("arrow.up.forward.square")).paint(p, reveal, Theme::textTertiary().resolve(this), 10.5);
    }
}

void TraceRows::mousePressEvent(QMouseEvent* e)
{
    const QPoint at = e->position().toPoint();
    const int row = rowAt(at);
    if (row < 0 || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    // A copy, so the item stays valid if a call below leads to setItems() replacing the list.
    const PrivacyItem item = m_items[row];
    // The target is 4 pixels larger on each side than the symbol's box, 24 by 24 instead of 16 by
    // 16; the tooltips in event() use the same areas.
    if (revealRect(row).adjusted(-4, -4, 4, 4).contains(at)) {
        // setRevealer() may have been given an empty function, and calling one throws.
        if (m_reveal)
            m_reveal(item.url);
    } else if (checkRect(row).adjusted(-4, -4, 4, 4).contains(at) || textRect(row).contains(at)) {
        m_model.toggle(item);
    }
    e->accept();
}

bool TraceRows::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int row = rowAt(help->pos());
        if (row >= 0 && revealRect(row).adjusted(-4, -4, 4, 4).contains(help->pos()))
            QToolTip::showText(help->globalPos(), localized("在访达中显示"), this);
        else if (row >= 0 && checkRect(row).adjusted(-4, -4, 4, 4).contains(help->pos()))
            QToolTip::showText(help->globalPos(), checkLabel(row), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QWidget::event(e);
}

// ---- TraceSection

QString TraceSection::displayName(const PrivacyItem& item)
{
    if (!item.label.isEmpty())
        return item.label;
    return displayPath(item.url.filename());
}

QString TraceSection::symbolFor(PrivacyItem::Category category)
{
    switch (category) {
    case PrivacyItem::Category::browser:
        return QStringLiteral("safari");
    case PrivacyItem::Category::recent:
        return QStringLiteral("clock.arrow.circlepath");
    case PrivacyItem::Category::shell:
        // Shell leaves the switch for the return below, which also gives a result for a value
        // outside the enumeration.
        break;
    }
    return QStringLiteral("terminal");
}

TraceSection::TraceSection(PrivacyModel& model, PrivacyItem::Category category, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_category(category)
{
    setObjectName(toString(category));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setSpacing(8);
    m_selectAll = new CheckMarkButton(12.5, this);
    m_selectAll->setCheckable(true);
    // The lambda reads m_items at the time of the click, so it acts on the latest list. The click
    // also flips the button's own check; refresh() sets it from the model again.
    connect(m_selectAll, &QAbstractButton::clicked, this, [this] { m_model.toggleGroup(m_items); });
    header->addWidget(m_selectAll);
    auto* symbol = new QLabel(this);
    symbol->setPixmap(
        Symbol(symbolFor(category)).pixmap(14, Theme::textSecondary().resolve(this), devicePixelRatioF()));
    header->addWidget(symbol);
    header->addWidget(new ThemedLabel(
        PrivacyItem::title(category), kit::systemFont(12, QFont::DemiBold), Theme::textPrimary(), this));
    header->addWidget(
        new ThemedLabel(PrivacyItem::subtitle(category), kit::systemFont(10), Theme::textTertiary(), this));
    header->addStretch(1);
    m_total = new ThemedLabel(
        QString(), kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced), Theme::textSecondary(), this);
    header->addWidget(m_total);
    column->addLayout(header);

    auto* panel = new InsetPanel(12, this);
    auto* panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    m_rows = new TraceRows(model, panel);
    panelColumn->addWidget(m_rows);
    column->addWidget(panel);
}

void TraceSection::setItems(QList<PrivacyItem> items)
{
    m_items = std::move(items);
    qint64 total = 0;
    for (const PrivacyItem& item : m_items)
        total += item.size;
    m_total->setText(formatBytes(total));
    m_rows->setItems(m_items);
    refresh();
}

bool TraceSection::allSelected() const
{
    // std::all_of is true for an empty list, so emptiness is tested first.
    return !m_items.isEmpty() && std::all_of(m_items.cbegin(), m_items.cend(), [this](const PrivacyItem& i) {
        return m_model.isSelected(i.url);
    });
}

Qt::CheckState TraceSection::selectionState() const
{
    const auto selected = std::count_if(
        m_items.cbegin(), m_items.cend(), [this](const PrivacyItem& i) { return m_model.isSelected(i.url); });
    return groupCheckState(int(selected), int(m_items.size()));
}

void TraceSection::refresh()
{
    // A mixed group is still announced as "选择"; only a full selection is named as something to
    // undo.
    const bool all = allSelected();
    m_selectAll->setCheckState(selectionState());
    m_selectAll->setAccessibleName(
        localized(all ? "取消选择" : "选择") + QLatin1Char(' ') + PrivacyItem::title(m_category));
    m_rows->update();
}

} // namespace qv
