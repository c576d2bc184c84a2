/*
 * Adapts ScanEngine::scan to the three-argument RuleScanFunction, moving each by-value argument on
 * to the engine.
 */
#include "cleanup/DefaultScan.h"

namespace qv {

RuleScanFunction engineScan()
{
    return [](QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> progress) {
        return ScanEngine::scan(std::move(rules), std::move(token), std::move(progress));
    };
}

} // namespace qv
