/*
 * Turns key presses into list actions and works out the row a move ends on. Both key functions ask
 * moveFor first, so arrow, Home and End keys mean the same on every kind of row, and only then
 * look at the keys of the row itself. Nothing here keeps state: the caller passes in what the row
 * is, and moveTo gets the current row and a focus test.
 */
#include "cleanup/ListKeys.h"

namespace qv::ListKeys {

namespace {

// The keys that move the current row, the same in both lists.
Action moveFor(int key)
{
    switch (key) {
    case Qt::Key_Up:
        return Action::previous;
    case Qt::Key_Down:
        return Action::next;
    case Qt::Key_Home:
        return Action::first;
    case Qt::Key_End:
        return Action::last;
    default:
        return Action::none;
    }
}

bool isReturn(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

Action ruleListAction(int key, RuleListModel::Kind kind, bool open, bool hasEntries)
{
    if (const Action move = moveFor(key); move != Action::none)
        return move;
    using Kind = RuleListModel::Kind;
    if (kind == Kind::group)
        return Action::none;
    // Handled before the hasEntries test, so Space gives toggleCheck even on a rule without
    // findings.
    if (key == Qt::Key_Space)
        return Action::toggleCheck;
    if (kind == Kind::entry) {
        if (isReturn(key))
            return Action::reveal;
        return key == Qt::Key_Left ? Action::toRule : Action::none;
    }
    // A rule without findings has nothing to open.
    if (!hasEntries)
        return Action::none;
    if (isReturn(key))
        return Action::toggleOpen;
    // On an open rule the next row is its first finding, so Right first opens the rule and then
    // steps into it.
    if (key == Qt::Key_Right)
        return open ? Action::next : Action::open;
    if (key == Qt::Key_Left)
        return open ? Action::close : Action::none;
    return Action::none;
}

Action activityAction(int key, bool canPutBack)
{
    if (const Action move = moveFor(key); move != Action::none)
        return move;
    if ((isReturn(key) || key == Qt::Key_Space) && canPutBack)
        return Action::putBack;
    return Action::none;
}

int moveTo(Action action, int current, int count, const std::function<bool(int)>& takesFocus)
{
    // Walks from `from` until a row takes focus; a start outside the list, such as row -1 or an
    // empty list, gives -1.
    auto scan = [&](int from, int step) {
        for (int row = from; row >= 0 && row < count; row += step)
            if (takesFocus(row))
                return row;
        return -1;
    };
    const bool valid = current >= 0 && current < count && takesFocus(current);
    int found = -1;
    switch (action) {
    case Action::first:
        found = scan(0, 1);
        break;
    case Action::last:
        found = scan(count - 1, -1);
        break;
    case Action::next:
        // Without a valid current row, next and previous both land on the first focusable row.
        found = valid ? scan(current + 1, 1) : scan(0, 1);
        break;
    case Action::previous:
        found = valid ? scan(current - 1, -1) : scan(0, 1);
        break;
    default:
        return valid ? current : -1;
    }
    if (found >= 0)
        return found;
    // With focusable rows 1 and 2, previous from 1 tries row 0, finds nothing and stays on 1.
    return valid ? current : -1;
}

} // namespace qv::ListKeys
