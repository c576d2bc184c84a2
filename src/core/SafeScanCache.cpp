/*
 * Holds one list of scan results with a wall-clock and a monotonic timestamp, and hands it back
 * only while both ages are under the limit.
 */
#include "core/SafeScanCache.h"

#include <QElapsedTimer>

namespace qv {

namespace {

SafeScanCache::Clock systemClock()
{
    return { [] { return QDateTime::currentDateTimeUtc(); },
        [] {
            // Starts on the first call; only differences between readings matter.
            static QElapsedTimer started = [] {
                QElapsedTimer t;
                t.start();
                return t;
            }();
            return started.elapsed();
        } };
}

} // namespace

SafeScanCache& SafeScanCache::shared()
{
    static SafeScanCache instance;
    return instance;
}

SafeScanCache::SafeScanCache()
    : m_clock(systemClock())
{ }

SafeScanCache::SafeScanCache(Clock clock)
    : m_clock(std::move(clock))
{ }

std::optional<QList<RuleResult>> SafeScanCache::freshResults() const
{
    // Both clocks are read before locking, so the injected functions never run under the lock.
    const QDateTime wallNow = m_clock.wallNow();
    const qint64 monoNow = m_clock.monotonicMs();
    std::scoped_lock lock(m_lock);
    if (!m_storedAt)
        return std::nullopt;
    // A clock set back an hour just after a store makes this about -3600000, which passes; the
    // monotonic age still ends freshness.
    const qint64 wallAge = m_storedAt->msecsTo(wallNow);
    const qint64 monoAge = monoNow - m_storedMonotonicMs;
    if (wallAge >= kTtlMs || monoAge >= kTtlMs)
        return std::nullopt;
    return m_results;
}

void SafeScanCache::store(const QList<RuleResult>& results)
{
    const QDateTime wallNow = m_clock.wallNow();
    const qint64 monoNow = m_clock.monotonicMs();
    std::scoped_lock lock(m_lock);
    m_results = results;
    m_storedAt = wallNow;
    m_storedMonotonicMs = monoNow;
}

void SafeScanCache::clear()
{
    std::scoped_lock lock(m_lock);
    m_results.clear();
    // This marks the cache empty; the old monotonic reading stays, ignored until the next store.
    m_storedAt.reset();
}

std::optional<QDateTime> SafeScanCache::storedAt() const
{
    std::scoped_lock lock(m_lock);
    return m_storedAt;
}

} // namespace qv
