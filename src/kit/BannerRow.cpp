/*
 * Shows a wrapping message between a symbol and optional buttons on a tinted, rounded ground. The
 * tint settles the symbol, and the title and action settle the first button, both once at
 * construction. showMessage changes text and visibility together, setMessage the text alone. The
 * message's colour lives in its palette, so changeEvent and paintEvent both renew it through
 * applyColors.
 */
#include "kit/BannerRow.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>

namespace qv {

namespace {

// The plain "xmark" button; its accessible name says what it does.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(18, 18);
        setAccessibleName(localized("关闭提示"));
        setToolTip(localized("关闭提示"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor c = Theme::textTertiary().resolve(this);
        if (isDown())
            c.setAlphaF(c.alphaF() * 0.6);
        Symbol(QStringLiteral("xmark")).paint(p, rect(), c, 10);
    }
};

} // namespace

// The symbol is chosen from m_tint, as the parameter has been moved from; m_tint must therefore be
// declared before m_symbol, because members are initialised in declaration order. Orange gives the
// triangle, another tint the check mark.
BannerRow::BannerRow(
    DynamicColor tint, std::optional<QString> buttonTitle, std::function<void()> action, QWidget* parent)
    : QWidget(parent)
    , m_tint(std::move(tint))
    , m_symbol(m_tint == Theme::orange() ? QStringLiteral("exclamationmark.triangle.fill")
                                         : QStringLiteral("checkmark.circle.fill"))
    , m_title(std::move(buttonTitle))
    , m_action(std::move(action))
{
    // Kept in m_row so that addButton can append to the layout later.
    auto* row = m_row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    row->addWidget(new kit::SymbolGlyph(m_symbol, 11.5, m_tint, this), 0, Qt::AlignVCenter);
    m_message = new QLabel(this);
    m_message->setFont(kit::systemFont(11));
    m_message->setWordWrap(true);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_message, 1);
    row->addSpacing(8);
    // Without an action there is no button, even if a title was given. With one, a title makes a
    // text button and nullopt the small "xmark".
    if (m_action) {
        if (m_title)
            m_button = new StyledButton(*m_title, {}, GhostButtonStyle { true }, this);
        else
            m_button = new CloseButton(this);
        row->addWidget(m_button, 0, Qt::AlignVCenter);
        connect(m_button, &QAbstractButton::clicked, this, [this] { m_action(); });
    }
    applyColors();
}

// Buttons are appended at the trailing end, so the order of calls is the order on screen. The row
// is the parent and owns the button returned. An empty action still gives a button, which is why
// the click handler tests it.
QAbstractButton* BannerRow::addButton(const QString& title, std::function<void()> action)
{
    auto* button = new StyledButton(title, {}, GhostButtonStyle { true }, this);
    m_row->addWidget(button, 0, Qt::AlignVCenter);
    connect(button, &QAbstractButton::clicked, this, [action = std::move(action)] {
        if (action)
            action();
    });
    return button;
}

void BannerRow::setMessage(const QString& message)
{
    m_message->setText(message);
}

void BannerRow::showMessage(const std::optional<QString>& message)
{
    // nullopt hides the row and empties its text. An empty string counts as a message, so the row
    // is shown with a blank label.
    setVisible(message.has_value());
    setMessage(message.value_or(QString()));
}

QString BannerRow::message() const
{
    return m_message->text();
}

void BannerRow::applyColors()
{
    Theme::setPaletteText(*m_message, Theme::textSecondary().resolve(this));
}

void BannerRow::changeEvent(QEvent* e)
{
    QWidget::changeEvent(e);
    // A new parent can bring another appearance. applyColors changes the label's palette, not the
    // row's, so it does not lead back here.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::ParentChange)
        applyColors();
}

void BannerRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 12);
    p.fillPath(shape, m_tint.opacity(0.1).resolve(this));
    // The edge uses the same tint at 0.25 against 0.1 for the ground, so it stays visible on top
    // of it.
    kit::strokeInside(p, shape, 1, m_tint.opacity(0.25).resolve(this));
    // The label's colour follows the appearance at each paint.
    if (m_message->palette().color(QPalette::WindowText) != Theme::textSecondary().resolve(this))
        applyColors();
}

} // namespace qv
