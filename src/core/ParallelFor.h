#pragma once

#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

namespace qv {

// Calls body(i) for every i in [0, count) on up to `threads` workers (the machine's cores by default), each
// taking the next index as it finishes one, and returns when all are done. A pool of its own: callers already
// run on a worker of the shared pools, and waiting there on shared workers could starve them.
template <class Body> void parallelFor(int count, Body&& body, int threads = 0)
{
    if (count <= 0)
        return;
    if (threads <= 0)
        threads = QThread::idealThreadCount();
    threads = std::clamp(threads, 1, count);
    std::atomic<int> next { 0 };
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            body(i);
    };
    if (threads == 1) {
        work();
        return;
    }
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    for (int t = 0; t < threads; ++t)
        pool.start(work);
    pool.waitForDone();
}

} // namespace qv
