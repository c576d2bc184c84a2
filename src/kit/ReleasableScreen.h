#pragma once

namespace qv::kit {

// A module screen that the root window may discard while another module is shown and build afresh on the
// next visit, because then it holds nothing of the user's. A screen without this base is always kept.
class ReleasableScreen {
public:
    // Whether discarding the screen now would lose something: results, a selection, running work, a pending
    // confirmation. Asked on the GUI thread while the screen is hidden.
    virtual bool holdsUserState() const = 0;

protected:
    ~ReleasableScreen() = default;
};

} // namespace qv::kit
