#pragma once

#include "core/ScanToken.h"
#include "core/TaskPool.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace qv {

// Resumes one suspended caller exactly once, with the first value offered; later offers are dropped. The
// worker and the timer of one time-limited call each hold it.
template <typename T> class OnceResume {
public:
    // context lives on the caller's thread; the caller is resumed there by a queued call.
    OnceResume(std::coroutine_handle<> caller, QObject* context)
        : m_caller(caller)
        , m_context(context)
    { }

    // True when this offer resumed the caller.
    bool resume(std::optional<T> value)
    {
        {
            std::scoped_lock lock(m_lock);
            if (m_done)
                return false;
            m_done = true;
            m_value = std::move(value);
        }
        // The context outlives this call: the caller deletes it only after it has been resumed.
        QMetaObject::invokeMethod(
            m_context, [caller = m_caller] { caller.resume(); }, Qt::QueuedConnection);
        return true;
    }

    std::optional<T> take()
    {
        std::scoped_lock lock(m_lock);
        return std::move(m_value);
    }

private:
    std::mutex m_lock;
    bool m_done = false;
    std::optional<T> m_value;
    std::coroutine_handle<> m_caller;
    QObject* m_context;
};

namespace detail {

inline constexpr int kCancelPollMs = 10;

template <typename T> class BoundedAwaiter {
public:
    BoundedAwaiter(double seconds, std::function<T()> work, ScanTokenPtr token)
        : m_seconds(seconds)
        , m_work(std::move(work))
        , m_token(std::move(token))
    { }
    // Moved only before it suspends (the coroutine machinery may move it into place).
    BoundedAwaiter(BoundedAwaiter&& other) noexcept
        : m_seconds(other.m_seconds)
        , m_work(std::move(other.m_work))
        , m_token(std::move(other.m_token))
        , m_context(std::exchange(other.m_context, nullptr))
        , m_once(std::move(other.m_once))
    { }
    BoundedAwaiter(const BoundedAwaiter&) = delete;
    BoundedAwaiter& operator=(const BoundedAwaiter&) = delete;
    BoundedAwaiter& operator=(BoundedAwaiter&&) = delete;
    ~BoundedAwaiter()
    {
        if (m_context)
            m_context->deleteLater();
    }

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> caller)
    {
        m_context = new QObject;
        m_once = std::make_shared<OnceResume<T>>(caller, m_context);
        ioPool()->start([once = m_once, work = std::move(m_work)] { once->resume(work()); });
        const int ms = int(std::clamp(m_seconds * 1000.0, 0.0, 2147483647.0));
        QTimer::singleShot(ms, Qt::PreciseTimer, m_context, [once = m_once] { once->resume(std::nullopt); });
        if (m_token) {
            // A cancelled scan stops waiting at once; the work itself runs on and its value is dropped.
            auto* poll = new QTimer(m_context);
            poll->setInterval(kCancelPollMs);
            QObject::connect(poll, &QTimer::timeout, m_context, [once = m_once, token = m_token] {
                if (ScanToken::isCancelled(token))
                    once->resume(std::nullopt);
            });
            poll->start();
        }
    }

    std::optional<T> await_resume()
    {
        // Stop the timers now; the object itself goes later, as its own queued call may still be unwinding.
        for (QTimer* t : m_context->findChildren<QTimer*>())
            t->stop();
        return m_once->take();
    }

private:
    double m_seconds;
    std::function<T()> m_work;
    ScanTokenPtr m_token;
    QObject* m_context = nullptr;
    std::shared_ptr<OnceResume<T>> m_once;
};

} // namespace detail

// Runs one blocking call on the I/O pool and waits for it at most `seconds` (and, with a token, only until
// the scan is cancelled): its value, or none. The call is never interrupted; a late value is dropped.
// The awaiting thread needs a running event loop; it is resumed on that thread.
template <typename T>
QCoro::Task<std::optional<T>> bounded(double seconds, std::function<T()> work, ScanTokenPtr token = {})
{
    // A named awaiter: this compiler mishandles temporaries inside co_await expressions.
    detail::BoundedAwaiter<T> awaiter(seconds, std::move(work), std::move(token));
    std::optional<T> value = co_await std::move(awaiter);
    co_return value;
}

} // namespace qv
