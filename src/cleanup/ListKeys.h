#pragma once

#include "cleanup/RuleListModel.h"

#include <functional>

namespace qv {

// What a key does in the two keyboard-driven lists of the cleanup screens: the system-junk rule list and the
// activity cards. Pure rules over what the current row is, so the views only carry them out.
namespace ListKeys {

enum class Action {
    none,
    previous, // the current row moves up to the previous row that takes focus
    next,
    first,
    last,
    toggleCheck, // the row's check box: a rule's (tri-state: a partial rule becomes whole) or a finding's
    open, // shows the rule's findings
    close,
    toggleOpen,
    toRule, // from a finding up to its rule
    reveal, // shows a finding in the file manager
    putBack, // the card's put-back button
};

// A key pressed on a row of the rule list. `open` and `hasEntries` describe the row's rule (a finding's own
// rule is always open). Group headers never become current.
Action ruleListAction(int key, RuleListModel::Kind kind, bool open, bool hasEntries);
// A key pressed on an activity card; `canPutBack` when the card shows its put-back button.
Action activityAction(int key, bool canPutBack);

// The row a move lands on among `count` rows, where only rows with `takesFocus` may be current; `current`
// (-1: none yet) stays when there is nowhere to go; -1 when no row takes focus. Other actions keep `current`.
int moveTo(Action action, int current, int count, const std::function<bool(int)>& takesFocus);

} // namespace ListKeys

} // namespace qv
