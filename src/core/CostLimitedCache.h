#pragma once

#include <QCache>

#include <mutex>
#include <optional>

namespace qv {

// A cache bounded by the total cost of its values (no count limit), safe from any thread. Values are copied
// out, so hold implicitly shared types (QImage, not QPixmap, which belongs to the GUI thread). Which entries go
// when the limit is passed is QCache's policy (least recently used first).
template <typename Key, typename T> class CostLimitedCache {
public:
    explicit CostLimitedCache(qint64 maxCost) { m_cache.setMaxCost(qsizetype(maxCost)); }

    std::optional<T> find(const Key& key) const
    {
        std::scoped_lock guard(m_lock);
        if (const T* value = m_cache.object(key))
            return *value;
        return std::nullopt;
    }

    // False when the value alone costs more than the limit (it is then not kept).
    bool insert(const Key& key, T value, qint64 cost)
    {
        std::scoped_lock guard(m_lock);
        return m_cache.insert(key, new T(std::move(value)), qsizetype(cost));
    }

    qint64 totalCost() const
    {
        std::scoped_lock guard(m_lock);
        return m_cache.totalCost();
    }
    qint64 maxCost() const
    {
        std::scoped_lock guard(m_lock);
        return m_cache.maxCost();
    }
    qsizetype size() const
    {
        std::scoped_lock guard(m_lock);
        return m_cache.size();
    }

private:
    mutable std::mutex m_lock;
    mutable QCache<Key, T> m_cache; // object() reorders, so reads change it too
};

// The one shared instance of a cache holder, built with its cost limit on first use (once, also when first
// used from several threads at the same time). Each holder class calls it with one limit.
template <typename Holder> Holder& makeCostLimitedCache(qint64 limit)
{
    static Holder holder(limit);
    return holder;
}

} // namespace qv
