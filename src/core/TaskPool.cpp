#include "core/TaskPool.h"

#include <algorithm>

namespace qv {

QThreadPool* ioPool()
{
    static QThreadPool* pool = [] {
        // Never destroyed: a worker still stuck in a hung call must not hold up process exit.
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("qv-io"));
        p->setMaxThreadCount(std::max(16, QThread::idealThreadCount() * 4));
        return p;
    }();
    return pool;
}

} // namespace qv
