#pragma once

#include "core/TaskPool.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent>

#include <type_traits>
#include <utility>

namespace qv {

// Runs `work` on the I/O pool, then `done` with its result on `context`'s thread, unless `context` is gone by
// then: the watcher is the context's child and dies with it. (A QFuture continuation with a context asserts
// when that context is destroyed first.)
template <typename Work, typename Done> void onIoPoolThen(QObject* context, Work work, Done done)
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run(ioPool(), std::move(work)));
}

} // namespace qv
