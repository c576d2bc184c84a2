#pragma once

#include "core/ScanModel.h"
#include "kit/ScreenHost.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

namespace qv {

class PendingConfirm;
class Preferences;
class ScreenHost;

// The removal flow every finder screen shares (large files, duplicates, similar images, mail attachments):
// nothing while nothing is selected or a removal runs; the confirmation while the user wants one; then the
// screen's own removal, new disk figures, a new Trash measurement (not awaited), the end of the busy state,
// and, once the bytes of folders moved to the Trash are known, the toast, which offers to empty the Trash
// exactly when something went there. Failures are not the toast's: the deletion engine
// announces them to the failure sheet. Lives on the GUI thread, owned by its screen.
class RemovalFlow : public QObject {
    Q_OBJECT
public:
    struct Request {
        int count = 0; // how many items are selected; nothing happens at 0
        QString title; // the confirmation's texts, localised and filled
        QString message;
        QString confirmTitle;
        std::function<QCoro::Task<>()> remove; // the screen model's removal
        std::function<std::optional<CleanReport>()> report; // the report that removal left
        // The toast's text for a report; empty: "已释放 {0}" with the freed bytes.
        std::function<QString(const CleanReport&)> toastText;
        // The toast's text when the removal left no report (nothing went to the deletion engine); empty: none.
        std::function<QString()> toastWithoutReport;
        // The toast's button for a report; empty: the empty-Trash offer exactly when something went there.
        std::function<ToastAction(const CleanReport&)> toastAction;
    };

    // The host outlives the screen that owns the flow. A screen with other confirmations hands in its own
    // pending confirmation so that one alert at a time stands over it; else the flow makes one.
    RemovalFlow(ScreenHost& host, Preferences& prefs, QWidget* screen, PendingConfirm* confirm = nullptr);

    bool cleaning() const { return m_cleaning; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }

    // Asks (when confirmBeforeClean is on) and then removes; does nothing with nothing selected or while a
    // removal runs.
    void request(Request request);

    // The default toast: what was deleted for good is freed, what went to the Trash is only moved there; while
    // the Trash figure is pending, it says that instead of a figure.
    static QString freedText(const CleanReport& report);
    // The toast's action after a removal: emptying the Trash when something went there.
    static ToastAction toastAction(const CleanReport& report);

signals:
    void cleaningChanged();
    // A removal has been applied and its toast shown (after the busy state ended).
    void finished();

private:
    QCoro::Task<> perform(Request request);

    ScreenHost& m_host;
    Preferences& m_prefs;
    PendingConfirm* m_confirm;
    bool m_cleaning = false;
};

} // namespace qv
