/*
 * Runs the daily clean without a window and turns its result into an exit code, a log line and a
 * notification. runScheduledClean passes its gates in a fixed order: an interactive copy, another
 * daily run, then unknown exclusions; only past these does it store the run time and clean. The
 * outcome is judged by scheduledCleanStatus and worded by scheduledCleanTitle and
 * scheduledCleanBody, whose texts serve both the notification and the log line. Status and body
 * both treat items that needed administrator rights apart from other failures.
 */
#include "shell/ScheduledRun.h"

#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "core/QuickClean.h"
#include "platform/DefaultsStore.h"
#include "platform/Notifications.h"
#include "platform/SingleInstance.h"
#include "shell/SettingsHealth.h"

#include <QDateTime>

#include <algorithm>

namespace qv {

namespace {

qsizetype realFailures(const CleanReport& report)
{
    return std::count_if(
        report.failures.cbegin(), report.failures.cend(), [](const CleanFailure& f) { return !needsAdministrator(f); });
}

QString logLine(const QString& title, const QString& body)
{
    return fill(localized("{0}：{1}"), { title, body });
}

} // namespace

ScheduledCleanStatus scheduledCleanStatus(const ScheduledCleanOutcome& outcome)
{
    const CleanReport& report = outcome.report;
    // With nothing removed any failure counts, so a run that met only items needing administrator
    // rights ends as failed. An empty report is done unless its record could not be saved.
    if (report.removed.isEmpty())
        return report.failures.isEmpty() && outcome.historyError.isEmpty() ? ScheduledCleanStatus::done
                                                                           : ScheduledCleanStatus::failed;
    // Once something was removed, administrator items stop counting: 3 removed with 2 such
    // failures is done, and one more failure of another kind makes it partlyFailed.
    if (realFailures(report) > 0 || !outcome.historyError.isEmpty())
        return ScheduledCleanStatus::partlyFailed;
    return ScheduledCleanStatus::done;
}

QString scheduledCleanTitle(ScheduledCleanStatus status)
{
    switch (status) {
    case ScheduledCleanStatus::done:
        return localized("Quillotaver 计划清理完成");
    case ScheduledCleanStatus::partlyFailed:
        return localized("Quillotaver 计划清理部分失败");
    case ScheduledCleanStatus::failed:
        return localized("Quillotaver 计划清理失败");
    case ScheduledCleanStatus::skipped:
        return localized("Quillotaver 计划清理未运行");
    }
    return {};
}

bool needsAdministrator(const CleanFailure& failure)
{
    // The failure's reason must equal the one Cleaner supplies; any other wording counts as a real
    // failure.
    return failure.reason == Cleaner::escalationNotAskedReason();
}

QCoro::Task<ScheduledCleanOutcome> unattendedQuickClean(QString recordTitle)
{
    // Nobody watches an unattended run, so the scan gets a progress callback that does nothing.
    std::function<void(const ScanEngine::Progress&)> ignore = [](const ScanEngine::Progress&) {};
    QCoro::Task<QuickClean::Found> finding = QuickClean::run(std::move(ignore));
    QuickClean::Found found = co_await std::move(finding);
    QCoro::Task<QuickClean::Outcome> cleaning
        = QuickClean::cleanAndRecord(std::move(found.entries), found.scanned, std::move(recordTitle));
    const QuickClean::Outcome outcome = co_await std::move(cleaning);
    co_return ScheduledCleanOutcome { outcome.scanned, outcome.report, outcome.historyError };
}

QString scheduledCleanBody(const ScheduledCleanOutcome& outcome)
{
    const CleanReport& report = outcome.report;
    QString body;
    if (!report.removed.isEmpty()) {
        // Administrator items are left out here, while the branch for nothing removed counts all
        // failures: 2 of them and 1 other read as 3 there. The byte text splits the total: 500
        // freed with 200 in the Trash is worded from 300 and 200.
        const qsizetype failed = realFailures(report);
        // Bytes moved to the Trash are still on the disk: only what was deleted for good is freed.
        const QString bytes = removedBytesText(report.freed - report.trashedBytes, report.trashedBytes);
        body = failed > 0 ? fill(localized("移除 {0} 项，{1} 项失败，{2}"),
                   { QString::number(report.removed.size()), QString::number(failed), bytes })
                          : fill(localized("移除 {0} 项，{1}"), { QString::number(report.removed.size()), bytes });
    } else if (!report.failures.isEmpty()) {
        const bool allAdmin = std::all_of(report.failures.cbegin(), report.failures.cend(), needsAdministrator);
        body = allAdmin ? localized("命中的条目都需要管理员权限，本次未删除")
                        : fill(localized("清理失败，{0} 项未能删除"), { QString::number(report.failures.size()) });
    } else {
        // Nothing removed and nothing failed: the scan found nothing, or only what the exclusions skip.
        body = localized("没有发现可清理的系统垃圾");
    }
    // Appended to whichever text was chosen above, because saving the record can fail whether or
    // not the clean went well.
    if (!outcome.historyError.isEmpty())
        body += localized("；") + fill(localized("无法保存活动记录：{0}"), { outcome.historyError });
    return body;
}

QCoro::Task<ScheduledRunResult> runScheduledClean(ScheduledRunHooks hooks)
{
    const bool otherCopy = hooks.interactiveCopyRunning ? hooks.interactiveCopyRunning()
                                                        : platform::SingleInstance::interactiveCopyRunning();
    if (otherCopy) {
        // The running copy owns the cleaning; this start is no fault.
        co_return ScheduledRunResult { 0,
            logLine(scheduledCleanTitle(ScheduledCleanStatus::skipped), localized("Quillotaver 已在运行")) };
    }
    // Held until the run is over: a second daily start meanwhile leaves the cleaning to this one.
    platform::SingleInstance presence;
    const bool claimed = hooks.claimRun ? hooks.claimRun() : presence.claimScheduledRun();
    if (!claimed) {
        co_return ScheduledRunResult { 0,
            logLine(scheduledCleanTitle(ScheduledCleanStatus::skipped), localized("另一次计划清理正在运行")) };
    }

    Preferences& prefs = Preferences::shared();
    // Capturing hooks by reference holds across suspensions because hooks is a by-value parameter
    // and lives in the coroutine's frame.
    const auto post = [&hooks](const QString& title, const QString& body) {
        return hooks.post ? hooks.post(title, body) : platform::postUserNotification(title, body);
    };
    const std::optional<QString> blocked = hooks.blocker
        ? hooks.blocker()
        : scheduledCleanBlocker(platform::DefaultsStore::standard(), ExclusionStore::shared());
    if (blocked) {
        // Cleaning without the user's exclusions could take what they asked to keep.
        const QString title = scheduledCleanTitle(ScheduledCleanStatus::skipped);
        if (prefs.notificationsEnabled()) {
            QCoro::Task<> posting = post(title, *blocked);
            co_await std::move(posting);
        }
        // The exit code is 1 even with notifications off, and the last run time stays as it was
        // because it is stored only further down.
        co_return ScheduledRunResult { 1, logLine(title, *blocked) };
    }

    // Stored before the clean starts, so a run whose clean fails still counts as the last one.
    prefs.setLastScheduledRun(QDateTime::currentDateTimeUtc());
    QuickCleanRun quickClean = hooks.quickClean ? std::move(hooks.quickClean) : QuickCleanRun(unattendedQuickClean);
    QCoro::Task<ScheduledCleanOutcome> cleaning = quickClean(localized("计划清理"));
    const ScheduledCleanOutcome outcome = co_await std::move(cleaning);
    const ScheduledCleanStatus status = scheduledCleanStatus(outcome);
    const QString title = scheduledCleanTitle(status);
    const QString body = scheduledCleanBody(outcome);
    if (prefs.notificationsEnabled()) {
        QCoro::Task<> posting = post(title, body);
        co_await std::move(posting);
    }
    co_return ScheduledRunResult { status == ScheduledCleanStatus::done ? 0 : 1, logLine(title, body) };
}

} // namespace qv
