/*
 * Puts a yes/no question to the user in a frameless, always-on-top window and turns the answer
 * into a bool. The static ask() builds the dialog on the stack, places it over the parent and
 * blocks in exec(); the two buttons feed QDialog's accept and reject, which end that loop. The
 * constructor fixes the size once from the wrapped texts, so the texts are expected to be final by
 * then. AlertButton and the dialog both paint themselves completely, taking their colours from
 * HelperTheme.
 */
#include "companion/panel/HelperConfirmDialog.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "core/Format.h"
#include "kit/Paint.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace qv {

namespace P = PanelParts;

namespace {

class AlertButton : public QPushButton {
public:
    AlertButton(const QString& title, QColor tint, bool filled)
        : QPushButton(title)
        , m_tint(tint)
        , m_filled(filled)
    {
        // The font is set before any layout asks for a size, because sizeHint() measures the title
        // with it.
        setFont(P::font(11.5, QFont::DemiBold));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // With auto-default off, QDialog does not pick this button as its default, so Return is
        // not routed to it.
        setAutoDefault(false);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF fm(font());
        // Leaves 14 on either side of the title but never goes below 88: a 40 wide title gives 88,
        // a 70.4 wide one gives 99.
        return QSize(std::max(88, int(std::ceil(fm.horizontalAdvance(text()) + 28))), int(std::ceil(fm.height() + 12)));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = kit::roundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8);
        p.fillPath(
            shape, HelperTheme::withOpacity(m_tint, m_filled ? (isDown() ? 0.45 : 0.3) : (isDown() ? 0.2 : 0.1)));
        // Nothing of QPushButton's own look is drawn, so this stronger outline is the one sign of
        // keyboard focus.
        kit::strokeInside(p, shape, hasFocus() ? 1.5 : 1,
            hasFocus() ? HelperTheme::withOpacity(m_tint, 0.9) : HelperTheme::withOpacity(m_tint, 0.35));
        p.setPen(m_filled ? m_tint : HelperTheme::textPrimary());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QColor m_tint;
    bool m_filled;
};

} // namespace

HelperConfirmDialog::HelperConfirmDialog(
    QString message, QString informative, QString confirmTitle, bool destructive, QWidget* parent, QString cancelTitle)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_message(P::label(message, 13, QFont::Bold, HelperTheme::textPrimary(), PanelLabel::Mode::wrap))
    , m_informative(P::label(informative, 11, QFont::Normal, HelperTheme::textSecondary(), PanelLabel::Mode::wrap))
    , m_confirm(new AlertButton(confirmTitle, destructive ? HelperTheme::red() : HelperTheme::magenta(), true))
    , m_cancel(new AlertButton(cancelTitle.isEmpty() ? localized("取消") : cancelTitle, QColor(Qt::white), false))
{
    setModal(true);
    setWindowTitle(message);
    // Qt no longer clears the background with this attribute, so paintEvent() has to cover the
    // whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedWidth(320);
    auto* column = P::column(10, this);
    column->setContentsMargins(20, 18, 20, 16);
    column->addWidget(m_message);
    column->addWidget(m_informative);
    column->addSpacing(6);
    auto* buttons = P::row(8);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);
    connect(m_confirm, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // A window does not grow for wrapped text by itself: take the height the layout needs at this width.
    column->activate();
    setFixedHeight(column->totalHeightForWidth(width()));
}

bool HelperConfirmDialog::ask(QWidget* parent, const QString& message, const QString& informative,
    const QString& confirmTitle, bool destructive, const QString& cancelTitle)
{
    HelperConfirmDialog dialog(message, informative, confirmTitle, destructive, parent, cancelTitle);
    // 160 is half the fixed width of 320, so the two must change together; 80 is a fixed lift, not
    // half the height. A parent centred at (500, 400) puts the top left corner at (340, 320).
    if (parent)
        dialog.move(parent->geometry().center() - QPoint(160, 80));
    dialog.raise();
    dialog.activateWindow();
    // Cancel and Escape both end in reject(), so they return false.
    return dialog.exec() == QDialog::Accepted;
}

void HelperConfirmDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    m_cancel->setFocus(Qt::OtherFocusReason);
}

void HelperConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), HelperTheme::backgroundGradient(QRectF(rect())));
    kit::strokeInside(p, kit::roundedRect(QRectF(rect()), 0), 1, HelperTheme::hairline());
}

} // namespace qv
