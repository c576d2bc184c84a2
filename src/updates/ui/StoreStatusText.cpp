/*
 * Turns a store download's state into its status line. storeStatusText picks the wording by phase
 * and fills in the percentage; while downloading it appends the remaining time, if known, as
 * remainingText words it.
 */
#include "updates/ui/UpdaterView.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qv {

using Phase = StoreDownloadState::Phase;

QString UpdaterView::storeStatusText(const StoreDownloadState& state)
{
    switch (state.phase) {
    case Phase::downloading: {
        // Rounded to a whole number but not limited: 41.6 shows as 42%, a missing percentage as
        // 0%.
        const QString percent = QString::asprintf("%.0f%%", state.percent.value_or(0));
        QString text = (state.installing ? QStringLiteral("安装中 {0}") : QStringLiteral("下载中 {0}"))
                           .replace(QLatin1String("{0}"), percent);
        if (state.remaining)
            text += QStringLiteral(" · ")
                + QStringLiteral("剩余 {0}").replace(QLatin1String("{0}"), remainingText(*state.remaining));
        return text;
    }
    case Phase::starting:
        return QStringLiteral("准备下载…");
    case Phase::paused:
        if (!state.percent)
            return QStringLiteral("已暂停");
        return QStringLiteral("已暂停 {0}%").replace(QLatin1String("{0}"), QString::asprintf("%.0f", *state.percent));
    case Phase::waiting:
        return QStringLiteral("等待中…");
    }
    return {};
}

QString UpdaterView::remainingText(double seconds)
{
    // 2^63 itself does not fit a qint64; the next double below it does.
    const double ceilingLimit = std::nextafter(0x1p63, 0.0);
    // 59.2 becomes 60 and so reads as 1 分 0 秒.
    double s = std::ceil(seconds);
    // NaN would pass through the clamp, and casting it to an integer is undefined.
    if (std::isnan(s))
        s = 0;
    s = std::clamp(s, -ceilingLimit, ceilingLimit);
    const qint64 whole = static_cast<qint64>(s);
    // Zero and negative times show as 1 秒.
    const qint64 n = std::max<qint64>(whole, 1);
    auto fill = [](QString text, qint64 a, std::optional<qint64> b = std::nullopt) {
        text.replace(QLatin1String("{0}"), QString::number(a));
        if (b)
            text.replace(QLatin1String("{1}"), QString::number(*b));
        return text;
    };
    if (whole < 60)
        return fill(QStringLiteral("{0} 秒"), n);
    if (whole < 3600)
        return fill(QStringLiteral("{0} 分 {1} 秒"), n / 60, n % 60);
    // Seconds are dropped: 7325 gives 2 小时 2 分.
    return fill(QStringLiteral("{0} 小时 {1} 分"), n / 3600, (n % 3600) / 60);
}

} // namespace qv
