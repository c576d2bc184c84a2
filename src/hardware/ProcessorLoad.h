#pragma once

#include "platform/SystemCounters.h"

#include <QList>

namespace qv {

// The processor load between two readings of the per-processor tick counters, shared by both programs'
// samplers. One instance per sampler; not thread-safe.
class ProcessorLoad {
public:
    using Ticks = platform::SystemCounters::ProcessorTicks;

    // busy / total summed over the processors since the previous call, clamped to 0...1. The new ticks are
    // always kept first; the first call and a call after the processor count changed give 0; a processor whose
    // total or busy ticks went backwards (taken offline and back) is left out of the sums.
    double update(const QList<Ticks>& ticks);

    const QList<Ticks>& previous() const { return m_previous; }

private:
    QList<Ticks> m_previous;
};

} // namespace qv
