/*
 * Builds and paints the pieces that settings pages are assembled from. A page stacks sections in a
 * scrolled column, a section stacks rows on a painted surface, and a row is whatever widget the
 * caller passes in. Theme colours are resolved against the widget inside each paintEvent, so they
 * are looked up again at every repaint. Checked, pressed and enabled states stay in
 * QAbstractButton, and the buttons here only draw them. Adding a widget to an installed layout
 * hands it to the widget that owns the layout, so parts are mostly created without a parent.
 */
#include "shell/ui/SettingsForm.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace qv {

namespace {

// The knob is a circle 2 px inside the track, on the right when on and on the left when off. A 36
// by 20 track starting at x = 0 gets a 16 px knob, at x = 18 when on and x = 2 when off.
void paintToggle(QPainter& p, const QRectF& track, bool on, bool enabled, const QWidget* owner)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(enabled ? 1.0 : 0.45);
    const QPainterPath path = kit::capsule(track);
    p.fillPath(path, on ? Theme::successDeep().resolve(owner) : Theme::neutral(0.18).resolve(owner));
    const qreal knob = track.height() - 4;
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    // Undoes the 0.45 dimming, as callers go on to draw the focus ring with the same painter.
    p.setOpacity(1.0);
}

// A hairline between two rows of a section.
class Hairline : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::separator().resolve(this));
    }
};

// The rounded surface behind a section's rows.
class SectionBody : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset centres the 1 px outline on whole pixels, so it stays sharp and is
        // not cut off at the widget's edge.
        const QPainterPath path = kit::roundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        p.fillPath(path, Theme::neutral(0.05).resolve(this));
        p.setPen(QPen(Theme::separator().resolve(this), 1));
        p.drawPath(path);
    }
};

// The scrolled content paints the window background itself, so no style's base colour shows through.
class PageContent : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
    }
};

} // namespace

SettingsSymbol::SettingsSymbol(QString symbol, DynamicColor color, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_color(std::move(color))
    , m_size(size)
{
    // Rounded up so that a fractional box still fits. The size is settled here once; set() changes
    // only symbol and colour, so swapping them does not move neighbouring widgets.
    const int side = qCeil(Symbol::boxSide(size));
    setFixedSize(side, side);
}

void SettingsSymbol::set(const QString& symbol, const DynamicColor& color)
{
    m_symbol = symbol;
    m_color = color;
    update();
}

void SettingsSymbol::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbol(m_symbol).paint(p, QRectF(rect()), m_color.resolve(this), m_size);
}

SettingsSwitch::SettingsSwitch(const QString& title, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(title);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFont(kit::systemFont(13));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    kit::trackKeyboardFocus();
}

QSize SettingsSwitch::sizeHint() const
{
    // The 60 px cover the 36 px track and the 10 px gap before it, with 14 px to spare. The height
    // leaves 3 px above and below the 20 px track, as far as the focus ring reaches.
    return { QFontMetrics(font()).horizontalAdvance(text()) + 60, 26 };
}

void SettingsSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(width() - 36, (height() - 20) / 2.0, 36, 20);
    p.setPen((isEnabled() ? Theme::textPrimary() : Theme::textTertiary()).resolve(this));
    p.setFont(font());
    // The title ends 10 px before the track: at a width of 200 the track starts at 164 and the
    // text gets 154 px, beyond which it is elided.
    p.drawText(QRectF(0, 0, track.left() - 10, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
        QFontMetrics(font()).elidedText(text(), Qt::ElideRight, int(track.left() - 10)));
    paintToggle(p, track, isChecked(), isEnabled(), this);
    kit::paintFocusRing(p, this, kit::capsule(track.adjusted(-3, -3, 3, 3)));
}

SettingsToggle::SettingsToggle(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(accessibleName);
    // The fixed size leaves no margin around the track, so the focus ring follows the toggle's own
    // outline.
    setFixedSize(sizeHint());
    kit::trackKeyboardFocus();
}

void SettingsToggle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintToggle(p, QRectF(rect()), isChecked(), isEnabled(), this);
    kit::paintFocusRing(p, this, kit::capsule(QRectF(rect())));
}

SettingsIconButton::SettingsIconButton(QString symbol, DynamicColor color, const QString& toolTip, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(std::move(symbol))
    , m_color(std::move(color))
{
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    kit::trackKeyboardFocus();
}

void SettingsIconButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = m_color.resolve(this);
    // Only this call's copy is dimmed, so m_color keeps its strength for the repaint after
    // release. An alpha of 1.0 is drawn as 0.6 while pressed.
    if (isDown())
        c.setAlphaF(c.alphaF() * 0.6);
    Symbol(m_symbol).paint(p, QRectF(rect()), c, 13);
    kit::paintFocusRing(p, this, 6);
}

ThemedLabel* settingsNote(const QString& text, QWidget* parent)
{
    auto* l = new ThemedLabel(text, kit::systemFont(11), Theme::textTertiary(), parent);
    l->setWordWrap(true);
    return l;
}

ThemedLabel* settingsError(const QString& text, QWidget* parent)
{
    auto* l = new ThemedLabel(text, kit::systemFont(11), Theme::warning(), parent);
    l->setWordWrap(true);
    return l;
}

// The returned widget has no parent until the caller adds it somewhere. Its layout is already
// installed, so each child is reparented to it and is deleted with it.
QWidget* settingsColumn(std::initializer_list<QWidget*> widgets, int spacing)
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(spacing);
    for (QWidget* child : widgets)
        l->addWidget(child);
    return w;
}

// Starts with the warning symbol and an empty title, in step with m_fine being false, until
// setState is called. The detail text is set here and setState leaves it alone.
SettingsStatusRow::SettingsStatusRow(qreal titleSize, QFont::Weight titleWeight, const QString& detail, QWidget* parent)
    : QWidget(parent)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_symbol = new SettingsSymbol(QStringLiteral("exclamationmark.triangle.fill"), Theme::warning(), 16);
    m_row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ThemedLabel(QString(), kit::systemFont(titleSize, titleWeight), Theme::textPrimary());
    texts->addWidget(m_title);
    m_detail = settingsNote(detail);
    texts->addWidget(m_detail);
    // The stretch gives the texts the spare width, which pushes a trailing widget to the right
    // edge.
    m_row->addLayout(texts, 1);
}

void SettingsStatusRow::setState(bool fine, const QString& title)
{
    m_fine = fine;
    m_symbol->set(fine ? QStringLiteral("checkmark.seal.fill") : QStringLiteral("exclamationmark.triangle.fill"),
        fine ? Theme::success() : Theme::warning());
    m_title->setText(title);
}

// Each call appends; an earlier trailing widget stays, to the left of the new one.
void SettingsStatusRow::setTrailing(QWidget* widget)
{
    m_row->addWidget(widget, 0, Qt::AlignVCenter);
}

SettingsSection::SettingsSection(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // Without a title, m_header and m_headerRow stay null, and the body is the first thing in the
    // column.
    if (!title.isEmpty()) {
        m_header = new QWidget;
        m_headerRow = new QHBoxLayout(m_header);
        m_headerRow->setContentsMargins(4, 0, 0, 0);
        m_headerRow->setSpacing(8);
        m_headerRow->addWidget(
            new ThemedLabel(title, kit::systemFont(12, QFont::DemiBold), Theme::textSecondary()), 0, Qt::AlignVCenter);
        m_headerRow->addStretch(1);
        column->addWidget(m_header);
    }
    m_body = new SectionBody;
    m_rows = new QVBoxLayout(m_body);
    m_rows->setContentsMargins(14, 10, 14, 10);
    m_rows->setSpacing(8);
    column->addWidget(m_body);
    m_body->hide(); // until it has a row
}

// In a section without a title this does nothing: the widget is neither placed nor reparented, so
// it still belongs to the caller.
void SettingsSection::addHeaderTrailing(QWidget* widget)
{
    if (m_headerRow)
        m_headerRow->addWidget(widget, 0, Qt::AlignVCenter);
}

// The hairline goes in before the row, so the layout items alternate row, hairline, row. rowCount
// depends on that pattern.
void SettingsSection::addRow(QWidget* row)
{
    if (m_rows->count() > 0)
        m_rows->addWidget(new Hairline);
    m_rows->addWidget(row);
    m_body->show();
}

// The first call creates the label below the body; later calls replace its text in place.
void SettingsSection::setFooter(const QString& text)
{
    if (!m_footer) {
        m_footer = settingsNote(text);
        m_footer->setContentsMargins(4, 0, 4, 0);
        layout()->addWidget(m_footer);
    }
    m_footer->setText(text);
}

// takeAt only detaches an item, so the widget and the item are both deleted by hand. Deletion is
// immediate: pointers to rows or their children dangle afterwards, and a signal handler of a
// widget inside a row must not call this directly.
void SettingsSection::clearRows()
{
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_body->hide();
}

// Three rows make 5 items, and (5 + 1) / 2 = 3. With no items, 1 / 2 is 0 in integer division.
int SettingsSection::rowCount() const
{
    // Hairlines sit between rows.
    return (m_rows->count() + 1) / 2;
}

SettingsPage::SettingsPage(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The form's own background is hidden so the window background shows through.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // A style sheet takes colours as text, so this one is resolved once, for the dark appearance,
    // and not at each repaint. HexArgb keeps the alpha.
    const auto css = [](const DynamicColor& c) { return c.resolve(Appearance::dark).name(QColor::HexArgb); };
    verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; }"
                       "QScrollBar::handle:vertical { background: %1; border-radius: 4px;"
                       " min-height: 24px; }"
                       "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                       "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
            .arg(css(Theme::neutral(0.22))));
    auto* content = new PageContent;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(20, 16, 20, 16);
    m_column->setSpacing(16);
    // This stretch must stay the last item: it keeps short pages at the top, and addSection and
    // addNote insert just before it.
    m_column->addStretch(1);
    setWidget(content);
}

// With two sections present the count is 3 including the stretch, so the new one goes in at index
// 2.
void SettingsPage::addSection(SettingsSection* section)
{
    m_column->insertWidget(m_column->count() - 1, section);
}

ThemedLabel* SettingsPage::addNote(const QString& text)
{
    ThemedLabel* note = settingsNote(text);
    note->setContentsMargins(4, 0, 4, 0);
    m_column->insertWidget(m_column->count() - 1, note);
    return note;
}

} // namespace qv
