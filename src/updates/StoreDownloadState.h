#pragma once

#include <optional>

namespace qv {

// What the store (or a system tool) is doing with one application's update, as the tracking last saw it. Reached as
// UpdaterModel::StoreDownloadState; kept apart so the controls that draw it need not include the model.
struct StoreDownloadState {
    enum class Phase { downloading, starting, paused, waiting };
    Phase phase = Phase::starting;
    std::optional<double> percent; // 0 to 100 as the store shows it
    std::optional<double> remaining; // estimated seconds left
    // An update the system's tools run: it cannot be paused, and past its download it is being installed.
    bool pausable = true;
    bool installing = false;
    bool operator==(const StoreDownloadState&) const = default;
};

} // namespace qv
