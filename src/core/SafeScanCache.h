#pragma once

#include "core/ScanModel.h"

#include <QDateTime>
#include <QList>

#include <functional>
#include <mutex>
#include <optional>

namespace qv {

// The last scan of the safe, pre-selected rules, reused for 120 seconds. Guarded by a lock, so any thread
// (the deletion engine's worker included) may store, read or clear it.
class SafeScanCache {
public:
    struct Clock {
        std::function<QDateTime()> wallNow; // what the user's clock says
        std::function<qint64()> monotonicMs; // never goes back
    };
    static constexpr qint64 kTtlMs = 120 * 1000;

    static SafeScanCache& shared();
    SafeScanCache();
    explicit SafeScanCache(Clock clock);

    // The stored results while fresh: less than 120 s old by the wall clock (a store dated in the future
    // counts as fresh) and, whatever the wall clock says, less than 120 s old by the monotonic clock.
    std::optional<QList<RuleResult>> freshResults() const;
    void store(const QList<RuleResult>& results);
    void clear();
    std::optional<QDateTime> storedAt() const;

private:
    Clock m_clock;
    mutable std::mutex m_lock;
    QList<RuleResult> m_results;
    std::optional<QDateTime> m_storedAt;
    qint64 m_storedMonotonicMs = 0;
};

} // namespace qv
