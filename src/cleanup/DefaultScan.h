#pragma once

#include "core/ScanEngine.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace qv {

// A rule scan as the screen models call it: rules, the token that stops it, progress per finished rule.
using RuleScanFunction = std::function<QCoro::Task<QList<RuleResult>>(
    QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>)>;

// The scan engine with its default options: what a model uses when it is handed no scan of its own.
RuleScanFunction engineScan();

} // namespace qv
