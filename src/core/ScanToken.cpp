/*
 * Guards two kinds of cancellation flag with mutexes, one per scan and one for the whole process;
 * a check reads the scan's own flag first, then the shared one. A cancelled token stays cancelled,
 * whereas the shared flag can be lowered again with reset().
 */
#include "core/ScanToken.h"

namespace qv {

void ScanToken::cancel()
{
    std::scoped_lock lock(m_lock);
    m_cancelled = true;
}

bool ScanToken::cancelled() const
{
    std::scoped_lock lock(m_lock);
    return m_cancelled;
}

bool ScanToken::isCancelled(const std::shared_ptr<ScanToken>& token)
{
    if (token && token->cancelled())
        return true;
    return ScanCancellation::shared().flag();
}

ScanCancellation& ScanCancellation::shared()
{
    static ScanCancellation instance;
    return instance;
}

void ScanCancellation::raise()
{
    std::scoped_lock lock(m_lock);
    m_flag = true;
}

void ScanCancellation::reset()
{
    std::scoped_lock lock(m_lock);
    m_flag = false;
}

bool ScanCancellation::flag() const
{
    std::scoped_lock lock(m_lock);
    return m_flag;
}

} // namespace qv
