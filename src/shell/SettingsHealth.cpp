/*
 * Turns the state of the settings file and the stored exclusions into banner texts, and decides
 * whether the unattended clean must be held back. Both functions only query the two stores, so
 * each call reflects their state at that moment.
 */
#include "shell/SettingsHealth.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "platform/DefaultsStore.h"

#include <algorithm>

namespace qv {

QList<SettingsNotice> settingsNotices(const platform::DefaultsStore& defaults, const ExclusionStore& exclusions)
{
    QList<SettingsNotice> out;
    const std::optional<Path> copy = defaults.setAsideFile();
    if (copy) {
        out.append({ SettingsNotice::Kind::setAside,
            fill(localized("设置无法读取，已恢复默认并另存为 {0}"), { displayPath(*copy) }),
            localized("原有的排除项与偏好暂不生效，请在设置中重新设定。关闭此提示之前，计划清理不会运行。") });
    }
    if (const std::optional<platform::DefaultsWriteFailure> failure = defaults.writeFailure()) {
        out.append(
            { SettingsNotice::Kind::unsaveable, fill(localized("设置无法保存：{0}"), { displayPath(failure->file) }),
                fill(localized("更改只在本次运行中有效，重新打开后会丢失。系统原因：{0}"), { failure->reason }) });
    }
    // A reset file holds no lists to complain about.
    if (copy)
        return out;
    const QList<ExclusionReadProblem> problems = exclusions.readProblems();
    if (problems.isEmpty())
        return out;
    // One unreadable list is enough to replace the counts in the detail text with the warning that
    // the daily clean will not run.
    const bool unreadable
        = std::any_of(problems.cbegin(), problems.cend(), [](const ExclusionReadProblem& p) { return p.unreadable; });
    // Totals over all problems: one with 2 kept and 1 ignored, another with 0 and 3, are reported
    // as 2 kept and 4 ignored.
    int kept = 0, ignored = 0;
    for (const ExclusionReadProblem& p : problems) {
        kept += p.kept;
        ignored += p.ignored;
    }
    QString detail = unreadable
        ? localized("设置文件中的排除列表无法读取，已忽略；在重新添加排除项之前，计划清理不会运行。")
        : fill(localized("已保留 {0} 项有效的排除，忽略 {1} 项无法识别的内容。"),
            { QString::number(kept), QString::number(ignored) });
    out.append({ SettingsNotice::Kind::exclusions, localized("排除设置格式有误"), std::move(detail) });
    return out;
}

std::optional<QString> scheduledCleanBlocker(const platform::DefaultsStore& defaults, const ExclusionStore& exclusions)
{
    // Tested first, so the text naming the saved copy wins when the exclusions are unknown as
    // well.
    if (const std::optional<Path> copy = defaults.setAsideFile()) {
        return fill(localized("设置无法读取（已另存为 {0}），无法确定排除项，本次未清理"), { displayPath(*copy) });
    }
    if (!exclusions.exclusionsKnown())
        return localized("排除设置无法读取，无法确定排除项，本次未清理");
    return std::nullopt;
}

} // namespace qv
