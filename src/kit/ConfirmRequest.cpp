#include "kit/ConfirmRequest.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "kit/WindowChrome.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

namespace qv {

CleanConfirmRequest::CleanConfirmRequest(
    QString title_, QString message_, QString confirmTitle_, std::function<void()> action_)
    : id(QUuid::createUuid())
    , title(std::move(title_))
    , message(std::move(message_))
    , confirmTitle(std::move(confirmTitle_))
    , action(std::move(action_))
{ }

ConfirmAlert* CleanConfirmRequest::makeAlert(const CleanConfirmRequest& request, QWidget* parent)
{
    return new ConfirmAlert(request, parent);
}

ConfirmAlert::ConfirmAlert(CleanConfirmRequest request, QWidget* parent)
    : QDialog(parent)
    , m_request(std::move(request))
{
    setObjectName(QStringLiteral("confirmAlert"));
    setWindowTitle(m_request.title);
    setFixedWidth(380);
    // The program's one window look: a card without the system's title bar; Escape or "取消" closes it.
    kit::applyWindowChrome(this);

    m_title = new QLabel(m_request.title, this);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(kit::systemFont(15, QFont::DemiBold));

    m_message = new QLabel(m_request.message, this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setFont(kit::systemFont(12.5));

    // The destructive step in the risky filled capsule, the way out in the ghost one.
    auto* confirm = new StyledButton(
        m_request.confirmTitle, QString(), PrimaryButtonStyle { Theme::alertGradient(), true }, this);
    confirm->setObjectName(QStringLiteral("confirm"));
    auto* cancel = new StyledButton(localized("取消"), QString(), GhostButtonStyle { true }, this);
    cancel->setObjectName(QStringLiteral("cancel"));
    // A destructive step is never the default: the keyboard starts on "取消", so neither Return nor Space
    // confirms until the user moves to the confirming button; Escape cancels.
    cancel->setFocus();
    m_confirm = confirm;
    m_cancel = cancel;
    connect(m_confirm, &QAbstractButton::clicked, this, &ConfirmAlert::confirm);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 22); // room below for the filled button's shadow
    column->setSpacing(8);
    column->addWidget(m_title);
    column->addWidget(m_message);
    column->addSpacing(10);
    column->addLayout(buttons);

    applyColors();
}

void ConfirmAlert::applyColors()
{
    m_appearance = Theme::appearanceOf(this);
    Theme::setPaletteText(*m_title, Theme::textPrimary().resolve(m_appearance));
    Theme::setPaletteText(*m_message, Theme::textSecondary().resolve(m_appearance));
}

void ConfirmAlert::confirm()
{
    // The alert's own copy: the slot that presented it is emptied while the alert closes.
    const std::function<void()> action = m_request.action;
    accept();
    if (action)
        action();
}

void ConfirmAlert::paintEvent(QPaintEvent*)
{
    if (Theme::appearanceOf(this) != m_appearance)
        applyColors(); // the labels follow an appearance switch
    QPainter p(this);
    kit::paintWindowSurface(p, this);
}

void ConfirmAlert::showEvent(QShowEvent* event)
{
    // A window is sized from its unwrapped size hint: a message of several lines would be cut at the fixed width.
    if (layout() && layout()->hasHeightForWidth())
        resize(width(), qMax(height(), layout()->totalHeightForWidth(width())));
    QDialog::showEvent(event);
    if (!event->spontaneous() && isWindow())
        kit::centreOver(this, parentWidget());
}

void ConfirmAlert::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Only this alert's own buttons: QDialog would look for a default push button, and there is none.
        QWidget* focus = focusWidget();
        if (focus == m_confirm || focus == m_cancel)
            static_cast<QAbstractButton*>(focus)->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ConfirmAlert::mousePressEvent(QMouseEvent* event)
{
    if (!m_drag.press(this, event))
        QDialog::mousePressEvent(event);
}

void ConfirmAlert::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag.move(this, event))
        QDialog::mouseMoveEvent(event);
}

void ConfirmAlert::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drag.release(event))
        QDialog::mouseReleaseEvent(event);
}

PendingConfirm::PendingConfirm(QWidget* host)
    : QObject(host)
    , m_host(host)
{ }

PendingConfirm::~PendingConfirm()
{
    closeAlert();
}

void PendingConfirm::assign(CleanConfirmRequest request)
{
    closeAlert();
    m_pending = std::move(request);
    ConfirmAlert* alert = CleanConfirmRequest::makeAlert(*m_pending, m_host);
    m_alert = alert;
    alert->setWindowModality(Qt::WindowModal);
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_alert == alert) {
            m_alert = nullptr;
            m_pending.reset();
            emit changed();
        }
        alert->deleteLater();
    });
    emit changed();
    alert->open();
}

void PendingConfirm::closeAlert()
{
    if (!m_alert)
        return;
    ConfirmAlert* old = m_alert;
    m_alert = nullptr;
    old->disconnect(this);
    old->reject();
    old->deleteLater();
}

} // namespace qv
