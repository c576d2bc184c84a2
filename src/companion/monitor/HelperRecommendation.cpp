/*
 * Decides which recommended actions the panel shows and remembers which of them were dismissed.
 * Each candidate is checked against the disk, memory and CPU snapshots, and one that applies is
 * offered unless the caller's `dismissed` function names its id. RecommendationDismissals can
 * answer that question from dates in a defaults store. The ids written here are part of the stored
 * keys, so renaming one makes its earlier dismissals lose their effect.
 */
#include "companion/monitor/HelperRecommendation.h"

#include "core/Format.h"
#include "platform/DefaultsStore.h"
#include "platform/VolumeSpace.h"

namespace qv {

QString toString(HelperRecommendation::Action action)
{
    switch (action) {
    case HelperRecommendation::Action::emptyTrash:
        return QStringLiteral("emptyTrash");
    case HelperRecommendation::Action::freeMemory:
        return QStringLiteral("freeMemory");
    case HelperRecommendation::Action::openMain:
        return QStringLiteral("openMain");
    }
    return QStringLiteral("openMain");
}

// Compares with the output of toString, so both directions share one spelling; the match is exact,
// including case.
std::optional<HelperRecommendation::Action> recommendationActionFromString(const QString& text)
{
    using A = HelperRecommendation::Action;
    for (A a : { A::emptyTrash, A::freeMemory, A::openMain }) {
        if (toString(a) == text)
            return a;
    }
    return std::nullopt;
}

QList<HelperRecommendation> HelperRecommendation::build(const HelperDiskSnapshot& disk,
    const HelperMemorySnapshot& memory, const HelperCPUSnapshot& cpu,
    const std::function<bool(const QString& id)>& dismissed)
{
    QList<HelperRecommendation> out;
    // The dismissal is looked up only once the condition holds.
    const auto offer = [&](HelperRecommendation r) {
        // An empty `dismissed` function hides nothing.
        if (!dismissed || !dismissed(r.id))
            out.append(std::move(r));
    };

    // Needs at least one item and a size of 1,000,000,000 bytes or more.
    if (disk.trashAccessible && disk.trashCount >= 1 && disk.trashSize >= 1'000'000'000)
        offer({ QStringLiteral("trash"), QStringLiteral("trash"), localized("废纸篓占用较多空间"),
            fill(localized("废纸篓中有 {0} 项，约 {1}"),
                { QString::number(disk.trashCount), formatBytes(disk.trashSize) }),
            localized("清空废纸篓"), Action::emptyTrash });

    if (memory.pressure == HelperMemoryPressure::warning || memory.pressure == HelperMemoryPressure::critical)
        offer({ QStringLiteral("memory"), QStringLiteral("memorychip"), localized("内存压力偏高"),
            localized("可释放可回收内存，或关闭占用较高的应用"), localized("释放内存"), Action::freeMemory });

    // A snapshot without a total says nothing about free space and gives no card.
    if (disk.total > 0) {
        const double used = platform::usedShare(disk.used, disk.free);
        // Offered when less than a tenth is left: a used share of 0.93 leaves 0.07 and qualifies,
        // 0.85 leaves 0.15 and does not.
        if (used >= 1 || 1.0 - used < 0.10)
            offer({ QStringLiteral("disk"), QStringLiteral("internaldrive"), localized("启动磁盘空间不足"),
                fill(localized("仅剩 {0}，打开主界面进行清理"), { formatBytes(disk.free) }), localized("打开主界面"),
                Action::openMain });
    }

    // 604,800 seconds are 7 days of 86,400. This card only informs, so it has neither a button
    // title nor an action.
    if (cpu.uptime > 604'800.0)
        offer({ QStringLiteral("uptime"), QStringLiteral("clock"),
            fill(localized("已连续运行 {0}"), { formatUptime(cpu.uptime) }),
            localized("适时重启有助于释放系统缓存并保持流畅"), std::nullopt, std::nullopt });
    return out;
}

RecommendationDismissals::RecommendationDismissals(platform::DefaultsStore* store, Clock clock)
    : m_store(store)
    , m_clock(std::move(clock))
{ }

// The given store is held as a plain pointer and must outlive this object; without one, each call
// asks for the shared suite.
platform::DefaultsStore& RecommendationDismissals::store() const
{
    return m_store ? *m_store : platform::DefaultsStore::sharedSuite();
}

QDateTime RecommendationDismissals::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTimeUtc();
}

// Dismissing an id again overwrites its date and so starts the 30 days anew.
void RecommendationDismissals::dismiss(const QString& id)
{
    store().setDate(keyPrefix + id, now());
}

// The age is compared in milliseconds, and 2,592,000 × 1000 no longer fits 32 bits, which is why
// the lifetime is a 64-bit value. An entry exactly 30 days old has expired.
bool RecommendationDismissals::isDismissed(const QString& id) const
{
    const std::optional<QDateTime> when = store().dateValue(keyPrefix + id);
    if (!when || !when->isValid())
        return false;
    // A date in the future gives a negative age and counts as dismissed.
    return when->msecsTo(now()) < lifetimeSeconds * 1000;
}

} // namespace qv
