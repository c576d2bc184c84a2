#pragma once

#include "updates/StoreDownloadState.h"

#include <QString>

namespace qv::UpdaterView {

// The one-line status beside a store download's ring or spinner.
QString storeStatusText(const UpdaterModel::StoreDownloadState& state);

// Whole seconds (rounded up, at least one) as seconds, minutes and seconds, or hours and minutes.
// Any double is accepted: non-finite and out-of-range values are clamped before the conversion.
QString remainingText(double seconds);

} // namespace qv::UpdaterView
