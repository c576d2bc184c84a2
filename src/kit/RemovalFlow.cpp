/*
 * Takes one removal from the user's press to the toast. request() drops calls that have nothing to
 * do, then either starts perform() at once or leaves a closure with the pending confirmation that
 * starts it later. perform() is a coroutine that can suspend twice, first for the removal and then
 * for the settled report; m_cleaning covers only the first wait.
 */
#include "kit/RemovalFlow.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ConfirmRequest.h"
#include "kit/ScreenHost.h"

#include <QWidget>

namespace qv {

RemovalFlow::RemovalFlow(ScreenHost& host, Preferences& prefs, QWidget* screen, PendingConfirm* confirm)
    : QObject(screen)
    , m_host(host)
    , m_prefs(prefs)
    , m_confirm(confirm ? confirm : new PendingConfirm(screen))
{ }

ToastAction RemovalFlow::toastAction(const CleanReport& report)
{
    return report.trashedBytes > 0 ? ToastAction::emptyTrash() : ToastAction {};
}

QString RemovalFlow::freedText(const CleanReport& report)
{
    return Cleaner::freedText(report);
}

void RemovalFlow::request(Request request)
{
    if (request.count <= 0 || m_cleaning || !request.remove)
        return;
    if (!m_prefs.confirmBeforeClean()) {
        perform(std::move(request));
        return;
    }
    QPointer<RemovalFlow> self(this);
    // The texts are copied out first because the closure moves request away inside the same
    // argument list, where the order of evaluation is not fixed.
    const QString title = request.title;
    const QString message = request.message;
    const QString confirmTitle = request.confirmTitle;
    m_confirm->assign(CleanConfirmRequest(title, message, confirmTitle, [self, request = std::move(request)] {
        if (self)
            self->perform(request);
    }));
}

QCoro::Task<> RemovalFlow::perform(Request request)
{
    // request() checked this when it asked; another removal may have started before the user
    // confirmed.
    if (m_cleaning)
        co_return;
    m_cleaning = true;
    emit cleaningChanged();
    // The screen can be destroyed during either wait and takes the flow with it, so members are
    // touched only after self is checked again. The request itself is a by-value parameter and
    // lives in the coroutine's frame.
    QPointer<RemovalFlow> self(this);
    QCoro::Task<> removal = request.remove();
    co_await removal;
    if (!self)
        co_return;
    m_host.refreshDisk();
    m_host.refreshTrash();
    // The screen is usable again once the items are gone; the toast waits for the Trash figure.
    m_cleaning = false;
    emit cleaningChanged();
    QCoro::Task<std::optional<CleanReport>> settling
        = Cleaner::settled(request.report ? request.report() : std::nullopt);
    const std::optional<CleanReport> report = co_await std::move(settling);
    if (!self)
        co_return;
    if (report) {
        const QString text = request.toastText ? request.toastText(*report) : freedText(*report);
        const ToastAction action = request.toastAction ? request.toastAction(*report) : toastAction(*report);
        m_host.showToast(text, action);
    } else if (const QString text = request.toastWithoutReport ? request.toastWithoutReport() : QString();
               !text.isEmpty()) {
        m_host.showToast(text);
    }
    // Emitted even when there was no text to show.
    emit finished();
}

} // namespace qv
