/*
 * Builds and paints the navigation column and keeps it in step with AppState. A click on a row
 * only asks AppState for another module; the highlight and the open groups follow when
 * moduleChanged comes back. The current module is read from AppState each time and not kept here,
 * while the open group's id lives in m_expanded and is written to the defaults store whenever it
 * changes. Disk figures take a separate path from AppState to the footer card, where one full flag
 * picks the colours. The list must be built before selection or expansion is applied, since both
 * walk the maps it fills.
 */
#include "shell/ui/Sidebar.h"

#include "core/Format.h"
#include "kit/CardBackground.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/NavEntry.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

QColor glowViolet(qreal alpha)
{
    return rgbHex(0xC13BFF, alpha);
}

// The theme is handed the enum's number, so renumbering Module changes which accent is asked for.
DynamicColor accentOf(Module module)
{
    return Theme::moduleAccent(int(module));
}

// A 1-point line in the hairline colour, inset 8 across and 6 above and below.
class Divider : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return { 100, 13 }; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(QRectF(8, 6, width() - 16, 1), Theme::hairline().resolve(this));
    }
};

} // namespace

DiskFigures DiskFigures::from(const DiskInfo& disk)
{
    DiskFigures f;
    // The clamp comes before the early return, so a disk with total 0 still reports its used
    // bytes, while fraction, percent and full keep their defaults of 0, 0 and false.
    f.used = std::max<qint64>(disk.used, 0);
    if (disk.total < 1)
        return f;
    f.fraction = disk.usedShare();
    f.percent = disk.usedPercent();
    // Judged on the fraction rather than the whole percent, and strictly: exactly 0.85 is not yet
    // full.
    f.full = f.fraction > 0.85;
    return f;
}

// ---- Group header

SidebarGroupHeader::SidebarGroupHeader(NavGroup group, QWidget* parent)
    : QAbstractButton(parent)
    , m_group(std::move(group))
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    kit::trackKeyboardFocus();
    // The parameter was moved into m_group above, so the title has to be read from the member.
    setToolTip(m_group.title);
    setAccessibleName(m_group.title);
    // Matches the initial m_expanded of false and m_angle of -90. setExpanded(false) on a new
    // header returns early and would never set this text.
    setAccessibleDescription(localized("已收起"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_turn.setDuration(180);
    m_turn.setEasingCurve(QEasingCurve::InOutQuad);
    // The turn works through m_angle alone: each step stores the angle and repaints, and
    // paintEvent rotates the chevron by it.
    connect(&m_turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toReal();
        update();
    });
}

DynamicColor SidebarGroupHeader::accent(const NavGroup& group)
{
    // The empty case must be tested first, because first() may not be called on an empty list.
    return group.modules.isEmpty() ? Theme::success() : accentOf(group.modules.first());
}

void SidebarGroupHeader::setExpanded(bool expanded)
{
    // applyExpanded visits every header after each change. Returning here leaves an unchanged
    // header alone, including one whose chevron is still turning towards this same state.
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    setAccessibleDescription(localized(expanded ? "已展开" : "已收起"));
    const qreal target = expanded ? 0 : -90;
    // Stopped before either branch, so that a turn still running cannot overwrite the angle set
    // directly below.
    m_turn.stop();
    // A header that is not on screen jumps to its final angle. The Sidebar constructor relies on
    // this: a group restored from the store has its chevron at 0 from the first paint.
    if (kit::reduceMotion() || !isVisible()) {
        m_angle = target;
        update();
        return;
    }
    // Starts from the angle shown now, not from the opposite end. A header closed again while its
    // chevron stands at -40 turns from -40 to -90 without a jump, over the full 180 ms.
    m_turn.setStartValue(m_angle);
    m_turn.setEndValue(target);
    m_turn.start();
}

QSize SidebarGroupHeader::sizeHint() const
{
    return { 180, 34 };
}

void SidebarGroupHeader::enterEvent(QEnterEvent* e)
{
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(e);
}

void SidebarGroupHeader::leaveEvent(QEvent* e)
{
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void SidebarGroupHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    if (m_hovering)
        p.fillPath(kit::roundedRect(r, 10), Theme::neutral(0.06).resolve(this));

    const QColor accentColor = accent(m_group).resolve(this);
    const QRectF badge(9, (r.height() - 20) / 2, 20, 20);
    QColor tint = accentColor;
    // Scales the accent's own alpha instead of replacing it: an opaque accent gives 0.22, one at
    // 0.5 gives 0.11.
    tint.setAlphaF(tint.alphaF() * 0.22f);
    p.fillPath(kit::roundedRect(badge, 6), tint);
    Symbol(m_group.icon).paint(p, badge, accentColor, 10);

    const QRectF chevron(r.width() - 9 - 12, (r.height() - 12) / 2, 12, 12);
    // The origin moves to the chevron's centre for the rotation and back again; without that the
    // symbol would swing around the widget's top left corner. The save and restore keep the title
    // below unrotated.
    p.save();
    p.translate(chevron.center());
    p.rotate(m_angle);
    p.translate(-chevron.center());
    Symbol(QStringLiteral("chevron.down")).paint(p, chevron, Theme::textTertiary().resolve(this), 9);
    p.restore();

    p.setFont(kit::systemFont(11.5, QFont::DemiBold));
    p.setPen(Theme::textSecondary().resolve(this));
    // The title takes what lies between badge and chevron, with 8 points free on both sides. At a
    // width of 180 the badge ends at 29 and the chevron starts at 159, so the title runs from 37
    // to 151, 114 wide.
    const QRectF title(badge.right() + 8, 0, chevron.left() - 8 - badge.right() - 8, r.height());
    p.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, m_title.of(m_group.title, p.font(), int(title.width())));
    kit::paintFocusRing(p, this, 10);
}

// ---- Module row

SidebarItem::SidebarItem(Module module, qreal indent, QWidget* parent)
    : QAbstractButton(parent)
    , m_module(module)
    , m_indent(indent)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    kit::trackKeyboardFocus();
    setToolTip(moduleTitle(module));
    setAccessibleName(moduleTitle(module));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_hoverFade.setDuration(140);
    m_hoverFade.setEasingCurve(QEasingCurve::OutQuad);
    connect(&m_hoverFade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_hoverLevel = v.toReal();
        update();
    });
    // The selected row's glow reaches past the row into the list's spacing.
    setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(14, 10, 14, 16),
        [this](QPainter& p, const QRectF& r) {
            // The opacity set in paintEvent belongs to another painter, so the fade has to be
            // applied to the glow here as well: at an m_appear of 0.5 its alpha is 0.275. Without
            // it the glow would stand at full strength around a row still fading in.
            if (m_selected)
                kit::drawShadow(p, r, 11, glowViolet(0.55 * m_appear), 10, QPointF(0, 3));
        },
        this));
}

void SidebarItem::setSelected(bool selected)
{
    // applySelection calls this on every row at each module change, so rows whose state stays the
    // same skip the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    if (selected)
        setAccessibleDescription(localized("已选中"));
    else
        setAccessibleDescription(QString());
    update();
}

// Driven by the fade in applyExpanded. The level goes unclamped into the painter's opacity and the
// glow's alpha, so callers must stay within 0 to 1 and must end at 1 for the row to be fully
// shown.
void SidebarItem::setAppearLevel(qreal level)
{
    m_appear = level;
    update();
}

// The fade starts from the current level, so a pointer that leaves at 0.6 fades from 0.6 to 0
// instead of flashing to 1 first. The flag changes at once; only the painted level lags behind.
void SidebarItem::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_hoverFade.stop();
    m_hoverFade.setStartValue(m_hoverLevel);
    m_hoverFade.setEndValue(hovering ? 1.0 : 0.0);
    m_hoverFade.start();
}

void SidebarItem::enterEvent(QEnterEvent* e)
{
    setHovering(true);
    QAbstractButton::enterEvent(e);
}

void SidebarItem::leaveEvent(QEvent* e)
{
    setHovering(false);
    QAbstractButton::leaveEvent(e);
}

QSize SidebarItem::sizeHint() const
{
    return { 180, 37 };
}

void SidebarItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Covers everything painted up to the focus ring, so tile, symbol and title fade together with
    // the row's background.
    p.setOpacity(m_appear);
    const QRectF r = rect();
    const QPainterPath shape = kit::roundedRect(r, 11);
    const Appearance a = Theme::appearanceOf(this);
    // Selection wins over hover: a selected row under the pointer gets no hover tint, though its
    // level goes on changing and shows as soon as the row is deselected.
    if (m_selected) {
        p.fillPath(shape, Theme::brandGradient().diagonal(r, a));
        kit::strokeInside(p, r, 11, 1, whiteAlpha(0.35));
    } else if (m_hoverLevel > 0) {
        p.fillPath(shape, Theme::neutral(0.06 * m_hoverLevel).resolve(a));
    }

    const QColor accent = accentOf(m_module).resolve(a);
    // The indent moves the tile and, through tile.right(), the title, but not the background. With
    // an indent of 14 the tile spans 23 to 47 and the title starts at 56.
    const QRectF tile(9 + m_indent, (r.height() - 24) / 2, 24, 24);
    const QPainterPath tileShape = kit::roundedRect(tile, 7);
    if (m_selected) {
        p.fillPath(tileShape, whiteAlpha(0.24));
    } else {
        QColor shadow = accent;
        shadow.setAlphaF(shadow.alphaF() * 0.35f);
        // Drawn before the tile's fill, which then covers the part of the shadow beneath it.
        kit::drawShadow(p, tileShape, shadow, 4, QPointF(0, 2));
        QColor faded = accent;
        faded.setAlphaF(faded.alphaF() * 0.62f);
        QLinearGradient g(tile.topLeft(), tile.bottomRight());
        g.setColorAt(0, accent);
        g.setColorAt(1, faded);
        p.fillPath(tileShape, g);
    }
    const QColor onBrand = Theme::textOn(Theme::brandGradient(), a);
    Symbol(moduleIcon(m_module)).paint(p, tile, m_selected ? onBrand : QColor(Qt::white), 11);

    p.setFont(kit::systemFont(12.5, m_selected ? QFont::DemiBold : QFont::Normal));
    p.setPen(m_selected ? onBrand : Theme::textSecondary().resolve(a));
    const QRectF title(tile.right() + 9, 0, r.width() - tile.right() - 9 - 9, r.height());
    p.drawText(
        title, Qt::AlignVCenter | Qt::AlignLeft, m_title.of(moduleTitle(m_module), p.font(), int(title.width())));
    // The focus ring is left out of the fade, so keyboard focus does not dim while the row is
    // still appearing.
    p.setOpacity(1);
    kit::paintFocusRing(p, this, shape);
}

// ---- Disk footer

namespace {

// Keeps no colour of its own: fill and glow both ask the footer at paint time, so whoever changes
// the footer's figures must also update the dot. The plain pointer holds because the dot is a
// descendant of that footer and is destroyed with it.
class StateDot : public QWidget {
public:
    explicit StateDot(const DiskFooter* footer, QWidget* parent)
        : QWidget(parent)
        , m_footer(footer)
    {
        setFixedSize(6, 6);
        setGraphicsEffect(new kit::OverflowEffect(
            QMarginsF(8, 8, 8, 8),
            [this](QPainter& p, const QRectF& r) {
                QColor glow = m_footer->stateColor().resolve(this);
                glow.setAlphaF(glow.alphaF() * 0.7f);
                QPainterPath dot;
                dot.addEllipse(r);
                kit::drawShadow(p, dot, glow, 4, {});
            },
            this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_footer->stateColor().resolve(this));
        p.drawEllipse(rect());
    }

private:
    const DiskFooter* m_footer;
};

// A label whose colour is re-read at every paint from a source that may change.
class StateLabel : public QLabel {
public:
    StateLabel(std::function<QColor(const QWidget*)> color, QWidget* parent)
        : QLabel(parent)
        , m_color(std::move(color))
    { }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        // Must come before the base class paints, since QLabel draws its text with the palette. A
        // new colour shows only at the next paint, so a change of source needs an update() on the
        // label.
        Theme::setPaletteText(*this, m_color(this));
        QLabel::paintEvent(e);
    }

private:
    std::function<QColor(const QWidget*)> m_color;
};

} // namespace

DiskFooter::DiskFooter(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 0, 12, 14);
    // The card lies behind its content rather than around it: nested graphics effects (the card's shadow,
    // the meter's and the dot's glows) do not paint reliably.
    auto* holder = new QWidget(this);
    auto* stack = new QGridLayout(holder);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(new CardBackground(12, 14, false, holder), 0, 0);
    // Shares cell 0, 0 with the background and so gets the same area. It has to be created after
    // it, because later siblings are stacked on top.
    auto* card = new QWidget(holder);
    stack->addWidget(card, 0, 0);
    outer->addWidget(holder);
    m_column = new QVBoxLayout(card);
    m_column->setContentsMargins(12, 12, 12, 12);
    m_column->setSpacing(8);

    auto* first = new QHBoxLayout;
    first->setSpacing(6);
    m_dot = new StateDot(this, card);
    first->addWidget(m_dot, 0, Qt::AlignVCenter);
    first->addWidget(
        new ThemedLabel(localized("磁盘空间"), kit::systemFont(11.5, QFont::Medium), Theme::textSecondary(), card));
    first->addStretch(1);
    m_percent = new StateLabel([this](const QWidget* w) { return stateColor().resolve(w); }, card);
    m_percent->setFont(kit::systemFont(12, QFont::Bold, kit::FontDesign::monospaced));
    first->addWidget(m_percent);
    m_column->addLayout(first);

    // The value 0 and the brand gradient agree with the default m_figures and with m_meterFull
    // being false, so a first disk that is not full only needs setValue.
    m_meter = new MeterBar(0, Theme::brandGradient(), 5, localized("磁盘空间"), card);
    m_column->addWidget(m_meter);

    m_capacity = new ThemedLabel(QString(), kit::systemFont(10), Theme::textTertiary(), card);
    m_column->addWidget(m_capacity);
}

const DynamicColor& DiskFooter::stateColor() const
{
    return m_figures.full ? Theme::warning() : Theme::success();
}

const Gradient& DiskFooter::meterGradient() const
{
    return m_figures.full ? Theme::cautionGradient() : Theme::brandGradient();
}

// Runs after m_figures has been updated, because both the new meter's value and its gradient are
// read from there.
void DiskFooter::rebuildMeter()
{
    // The kit's meter takes its gradient once; a change of state replaces it in place.
    auto* next = new MeterBar(m_figures.fraction, meterGradient(), 5, localized("磁盘空间"), m_meter->parentWidget());
    // replaceWidget hands back the old layout item, which is ours to delete.
    delete m_column->replaceWidget(m_meter, next);
    // Leaving the layout does not destroy the old meter; it would stay a child of the card. A
    // pointer obtained earlier from meter() ends here, so callers must fetch it again after
    // setDisk.
    delete m_meter;
    m_meter = next;
    // Records which gradient the meter now carries, for setDisk to compare with the next figures.
    m_meterFull = m_figures.full;
}

void DiskFooter::setDisk(const DiskInfo& disk)
{
    // Comes first, since the colours, the gradient and the meter below are all derived from
    // m_figures.
    m_figures = DiskFigures::from(disk);
    m_percent->setText(fill(localized("{0}%"), { QString::number(m_figures.percent) }));
    m_capacity->setText(fill(localized("剩余 {0} / 共 {1}"), { formatBytes(disk.free), formatBytes(disk.total) }));
    // The meter is replaced only when the full state flips: 0.80 to 0.84 moves the existing bar,
    // 0.84 to 0.90 builds a new one that starts at 0.90.
    if (m_meterFull != m_figures.full)
        rebuildMeter();
    else
        m_meter->setValue(m_figures.fraction);
    // The colour can change under an unchanged text: a share going from 0.85 to 0.857 still reads
    // 85% but becomes full. Both widgets are therefore repainted explicitly.
    m_dot->update();
    m_percent->update();
}

// ---- Sidebar

Sidebar::Sidebar(AppState& state, platform::DefaultsStore& defaults, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_defaults(defaults)
{
    setFixedWidth(columnWidth);
    setAttribute(Qt::WA_StyledBackground, false);
    // With nothing stored the id is empty, which means no group was opened by the user.
    m_expanded = m_defaults.stringValue(expandedGroupKey).value_or(QString());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0); // the trailing hairline
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(buildList(), 1);
    m_footer = new DiskFooter(this);
    column->addWidget(m_footer);

    // The signal below reports later changes only, so the first figures have to be fetched here.
    m_footer->setDisk(m_state.disk());
    connect(&m_state, &AppState::diskChanged, this, [this] { m_footer->setDisk(m_state.disk()); });
    connect(&m_state, &AppState::moduleChanged, this, [this](Module module) {
        // Reads the module from AppState and not from the signal's argument, so AppState must
        // already hold the new module when it emits.
        applySelection();
        expandGroupContaining(module);
        // Needed even though expanding a group applies itself, because that step does nothing for
        // a module outside the groups or in the group already named. With B opened by the user and
        // the page in A, moving to a page in B changes no id, yet A has to close.
        applyExpanded(!kit::reduceMotion());
    });
    applySelection();
    // Leaves the stored id as it is: the current page's group opens beside the stored one, and
    // nothing is written at startup.
    applyExpanded(false);
}

QWidget* Sidebar::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 34, 16, 14);
    row->setSpacing(10);

    auto* icon = new QLabel(header);
    icon->setFixedSize(32, 32);
    // Icon and version are read once, so the application must have set both before the sidebar is
    // constructed.
    QIcon appIcon = QApplication::windowIcon();
    if (!appIcon.isNull()) {
        icon->setPixmap(appIcon.pixmap(32, 32));
    } else {
        QPixmap pm(64, 64);
        // 64 pixels at a ratio of 2 make 32 by 32 logical points, so the drawing below uses
        // 32-point coordinates and stays sharp on dense screens.
        pm.setDevicePixelRatio(2);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, 32, 32);
        p.fillPath(kit::roundedRect(r, 9), Theme::brandGradient().diagonal(r, Appearance::dark));
        Symbol(QStringLiteral("sparkles")).paint(p, r, Qt::white, 17);
        // The painter has to let go of the pixmap before the label takes it.
        p.end();
        icon->setPixmap(pm);
    }
    icon->setGraphicsEffect(new kit::OverflowEffect(
        QMarginsF(12, 10, 12, 14),
        [](QPainter& p, const QRectF& r) {
            kit::drawShadow(p, kit::roundedRect(r, 9), glowViolet(0.45), 8, QPointF(0, 2));
        },
        icon));
    row->addWidget(icon);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(
        new ThemedLabel(localized("Quillotaver"), kit::systemFont(13.5, QFont::Bold), Theme::textPrimary(), header));
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = QStringLiteral("0.1");
    m_version = new ThemedLabel(
        QStringLiteral("v") + version, kit::systemFont(9.5, QFont::Medium), Theme::textTertiary(), header);
    texts->addWidget(m_version);
    row->addLayout(texts);
    row->addStretch(1);
    return header;
}

QWidget* Sidebar::buildList()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    // The sidebar's own backdrop shows through; no style sheet, which would restyle every row beneath it.
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(10, 4, 10, 12);
    list->setSpacing(2);

    const QList<NavEntry>& entries = NavEntry::sidebar();
    for (int i = 0; i < entries.size(); ++i) {
        const NavEntry& entry = entries.at(i);
        if (const auto module = entry.module()) {
            auto* item = new SidebarItem(*module, 0, content);
            connect(item, &QAbstractButton::clicked, this, [this, m = *module] { select(m); });
            // Top-level and grouped rows share this map, so one loop can update the selection. A
            // module listed twice would keep only its last row here, and the earlier one would
            // never be highlighted.
            m_items.insert(*module, item);
            list->addWidget(item);
        } else if (const auto group = entry.group()) {
            auto* header = new SidebarGroupHeader(*group, content);
            // The expanded state is read at the moment of the click, from the header itself, so it
            // also counts a group that is open only because it holds the current page.
            connect(header, &QAbstractButton::clicked, this,
                [this, header] { toggleGroup(header->group(), header->isExpanded()); });
            m_headers.insert(group->id, header);
            list->addWidget(header);

            // One container for each group lets applyExpanded show or hide all its rows in a
            // single call.
            auto* rows = new QWidget(content);
            auto* rowsLayout = new QVBoxLayout(rows);
            rowsLayout->setContentsMargins(0, 0, 0, 0);
            rowsLayout->setSpacing(2);
            for (Module m : group->modules) {
                auto* item = new SidebarItem(m, 14, rows);
                connect(item, &QAbstractButton::clicked, this, [this, m] { select(m); });
                m_items.insert(m, item);
                rowsLayout->addWidget(item);
            }
            // Stored under the same id as the header. applyExpanded looks the rows up by the
            // header's key and uses the result without a null test.
            m_rows.insert(group->id, rows);
            list->addWidget(rows);
        }
        // The divider goes by position, after the second entry whatever that is; a list of one
        // entry gets none.
        if (i == 1) {
            auto* divider = new Divider(content);
            divider->setFixedHeight(13);
            list->addWidget(divider);
        }
    }
    // Takes up the spare height, so a short list stays at the top instead of spreading out.
    list->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns background filling on; the column's own paint shows through instead.
    content->setAutoFillBackground(false);
    return scroll;
}

void Sidebar::select(Module module)
{
    m_state.setModule(module);
}

// Closing means storing an empty id. The group of the current page stays open even then, because
// applyExpanded adds it back.
void Sidebar::toggleGroup(const NavGroup& group, bool isExpanded)
{
    setExpandedGroup(isExpanded ? QString() : group.id);
}

void Sidebar::expandGroupContaining(Module module)
{
    for (const NavEntry& entry : NavEntry::sidebar()) {
        const auto group = entry.group();
        // Skipping the group already named avoids a needless write to the store and a needless
        // pass over the headers.
        if (group && group->modules.contains(module) && m_expanded != group->id)
            setExpandedGroup(group->id);
    }
}

QString Sidebar::groupOf(Module module)
{
    for (const NavEntry& entry : NavEntry::sidebar()) {
        const auto group = entry.group();
        if (group && group->modules.contains(module))
            return group->id;
    }
    return {};
}

void Sidebar::setExpandedGroup(const QString& id)
{
    m_expanded = id;
    // An empty id is stored as well, so a closed list is remembered just like an open group.
    m_defaults.set(expandedGroupKey, id);
    applyExpanded(!kit::reduceMotion());
}

void Sidebar::applyExpanded(bool animate)
{
    // The group of the current page stays open beside the one the user opened, so the selected row never hides.
    const QString current = groupOf(m_state.module());
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it) {
        const bool open = it.key() == m_expanded || it.key() == current;
        it.value()->setExpanded(open);
        QWidget* rows = m_rows.value(it.key());
        // isHidden() tells whether these rows themselves are hidden. isVisible() would also be
        // false whenever the window is not shown, and open rows would then count as newly opened.
        const bool wasShown = !rows->isHidden();
        rows->setVisible(open);
        // Only a change from closed to open fades. One module change can bring two passes through
        // here, and the second finds the rows shown and does not start the fade again.
        if (open && !wasShown && animate && isVisible()) {
            // The rows fade in themselves: an opacity effect over them would break their own glow effects.
            auto* anim = new QVariantAnimation(rows);
            anim->setDuration(200);
            anim->setEasingCurve(QEasingCurve::InOutQuad);
            anim->setStartValue(0.0);
            anim->setEndValue(1.0);
            const QList<SidebarItem*> items = rows->findChildren<SidebarItem*>();
            // The captured row pointers stay valid because the rows, the animation and the
            // connection's context all belong to the same container and go with it.
            connect(anim, &QVariantAnimation::valueChanged, rows, [items](const QVariant& v) {
                for (SidebarItem* item : items)
                    item->setAppearLevel(v.toReal());
            });
            // Set before the event loop can paint, or the rows just made visible could appear at
            // full strength for a moment.
            for (SidebarItem* item : items)
                item->setAppearLevel(0);
            anim->start(QAbstractAnimation::DeleteWhenStopped);
        }
    }
}

// A module without a row in the list leaves every row unselected.
void Sidebar::applySelection()
{
    for (auto it = m_items.cbegin(); it != m_items.cend(); ++it)
        it.value()->setSelected(it.key() == m_state.module());
}

void Sidebar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRectF r = rect();
    // A translucent layer stands in for the frosted material: the window's own background shows through.
    // Black at 40/255 under the surface at 0.22, composed into the one colour the two fills would leave.
    const QColor surface = Theme::surface().resolve(this);
    constexpr qreal kShade = 40 / 255.0, kSurface = 0.22;
    // Usual source-over arithmetic: 0.22 + 0.157 * 0.78 gives about 0.342. Black adds nothing to
    // the channels, so each is the surface's times 0.22, divided by that alpha because QColor is
    // not premultiplied; a full channel becomes about 0.643.
    const qreal alpha = kSurface + kShade * (1 - kSurface);
    const QColor layer = QColor::fromRgbF(float(surface.redF() * kSurface / alpha),
        float(surface.greenF() * kSurface / alpha), float(surface.blueF() * kSurface / alpha), float(alpha));
    kit::fillInRuns(p, r, layer);
    kit::fillInRuns(p, QRectF(r.right(), 0, 1, r.height()), Theme::hairline().resolve(this));
}

} // namespace qv
