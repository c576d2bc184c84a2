#include "shell/ScheduledRun.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "core/QuickClean.h"
#include "platform/Notifications.h"
#include "platform/SingleInstance.h"

#include <QDateTime>

namespace qv {

QString scheduledCleanTitle()
{
    return localized("Quillotaver 计划清理完成");
}

bool needsAdministrator(const CleanFailure& failure)
{
    return failure.reason == Cleaner::escalationNotAskedReason();
}

QCoro::Task<ScheduledCleanOutcome> unattendedQuickClean(QString recordTitle)
{
    std::function<void(const ScanEngine::Progress&)> ignore = [](const ScanEngine::Progress&) {};
    QCoro::Task<QuickClean::Found> finding = QuickClean::run(std::move(ignore));
    QuickClean::Found found = co_await std::move(finding);
    QCoro::Task<QuickClean::Outcome> cleaning
        = QuickClean::cleanAndRecord(std::move(found.entries), found.scanned, std::move(recordTitle));
    const QuickClean::Outcome outcome = co_await std::move(cleaning);
    co_return ScheduledCleanOutcome { outcome.scanned, outcome.report };
}

QString scheduledCleanBody(const ScheduledCleanOutcome& outcome)
{
    const CleanReport& report = outcome.report;
    if (!report.removed.isEmpty()) {
        return fill(localized("已释放 {0}，移除 {1} 项"),
            { formatBytes(report.freed), QString::number(report.removed.size()) });
    }
    if (!report.failures.isEmpty()) {
        const bool allAdmin = std::all_of(report.failures.cbegin(), report.failures.cend(), needsAdministrator);
        if (allAdmin)
            return localized("命中的条目都需要管理员权限，本次未删除");
        return fill(localized("清理失败，{0} 项未能删除"), { QString::number(report.failures.size()) });
    }
    // Nothing removed and nothing failed: the scan found nothing, or only what the exclusions skip.
    return localized("没有发现可清理的系统垃圾");
}

QCoro::Task<> runScheduledClean(ScheduledRunHooks hooks)
{
    const bool otherCopy = hooks.interactiveCopyRunning ? hooks.interactiveCopyRunning()
                                                        : platform::SingleInstance::interactiveCopyRunning();
    if (otherCopy)
        co_return;

    Preferences& prefs = Preferences::shared();
    prefs.setLastScheduledRun(QDateTime::currentDateTimeUtc());
    QuickCleanRun quickClean = hooks.quickClean ? std::move(hooks.quickClean) : QuickCleanRun(unattendedQuickClean);
    QCoro::Task<ScheduledCleanOutcome> cleaning = quickClean(localized("计划清理"));
    const ScheduledCleanOutcome outcome = co_await std::move(cleaning);
    if (!prefs.notificationsEnabled())
        co_return;
    const QString body = scheduledCleanBody(outcome);
    QCoro::Task<> posting = hooks.post ? hooks.post(scheduledCleanTitle(), body)
                                       : platform::postUserNotification(scheduledCleanTitle(), body);
    co_await std::move(posting);
}

} // namespace qv
