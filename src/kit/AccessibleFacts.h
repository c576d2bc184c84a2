#pragma once

#include <QAccessible>
#include <QStringList>

#include <functional>

#include <optional>

class QWidget;

namespace qv::kit {

// What a painted widget is to assistive technology where Qt's own interface would call it a filler or a plain
// button: its role and whether it is checked (a chip that is the selected one, a picture that is marked).
// Set the role once, in the constructor; an interface Qt made before gives way. Its actions work as a
// click does: a button clicks, any other widget receives the Space key it answers.
void setAccessibleRole(QWidget* widget, QAccessible::Role role);
// Checkable with this state, or not checkable (nullopt); a change tells assistive technology.
void setAccessibleChecked(QWidget* widget, std::optional<bool> checked);

// Sends an event of the kit's own interfaces (a row ticked, a chip chosen) to assistive technology. The observer,
// when one is set, sees each one too, also while no reader is connected (Qt then drops them): tests read it.
void sendAccessibleEvent(QAccessibleEvent& event);
using AccessibleObserver = std::function<void(QAccessibleEvent& event)>;
void setAccessibleObserver(AccessibleObserver observer);
// Whether anything listens: a reader, or the observer. Events are only worth building then.
bool accessibleEventsWanted();

// A row's accessible text: its non-empty parts joined as a reader says them ("big2.iso，1.2 GB，~/下载").
QString rowText(const QStringList& parts);

} // namespace qv::kit
