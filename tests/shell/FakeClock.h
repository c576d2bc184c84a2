/*
 * Keeps virtual time and a queue of one-shot callbacks, and runs the callbacks in due order as a
 * test advances the time. The function handed to AppState captures the clock's address, so the
 * clock must outlive every use of it.
 */
#pragma once

#include "shell/AppState.h"

#include <QList>
#include <QPointer>

#include <chrono>
#include <functional>

namespace qv::test {

// A manual clock for AppState's timers: nothing fires until advance() moves time past its due moment.
class FakeClock {
public:
    AppState::SingleShot singleShot()
    {
        return [this](std::chrono::milliseconds delay, QObject* context, std::function<void()> fn) {
            m_pending.append({ m_now + delay, QPointer<QObject>(context), std::move(fn) });
        };
    }

    void advance(std::chrono::milliseconds by)
    {
        const auto until = m_now + by;
        for (;;) {
            int next = -1;
            for (int i = 0; i < m_pending.size(); ++i) {
                if (m_pending[i].due <= until && (next < 0 || m_pending[i].due < m_pending[next].due))
                    next = i;
            }
            if (next < 0)
                break;
            // The entry leaves the list before its callback runs, because the callback may queue
            // more. With the time set to the due moment, a timer queued there for 0 ms still fires
            // within this advance.
            Timer t = m_pending.takeAt(next);
            m_now = t.due;
            if (t.context)
                t.fn();
        }
        m_now = until;
    }

    int pending() const { return m_pending.size(); }

private:
    struct Timer {
        std::chrono::milliseconds due;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    std::chrono::milliseconds m_now { 0 };
    QList<Timer> m_pending;
};

} // namespace qv::test
