/*
 * Gives custom widgets a role, a checked state and actions that assistive technology can use. The
 * setters store these facts as dynamic properties on the widget; a factory registered with Qt
 * builds an interface for widgets that carry a role, and that interface reads the properties back.
 * State changes go out through sendAccessibleEvent, which also feeds an optional observer. The
 * role must be set for a widget to get this interface; a checked property alone is not enough.
 */
#include "kit/AccessibleFacts.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

#include <mutex>

namespace qv::kit {

namespace {

constexpr const char* kRole = "qvAccessibleRole";
constexpr const char* kChecked = "qvAccessibleChecked";

// The role is read once at construction, while the checked property is looked up on each query and
// so follows later changes.
class FactsAccessible : public QAccessibleWidget {
public:
    explicit FactsAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Role(w->property(kRole).toInt()))
    {
        // Only a widget that has the signal: Qt warns for each one that does not (painted labels, hairlines).
        if (w->metaObject()->indexOfSignal("clicked(bool)") >= 0)
            addControllingSignal(QStringLiteral("clicked(bool)"));
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        // An invalid property means the widget was given no checked state, and Qt's own flags are
        // left as they are.
        if (const QVariant checked = widget()->property(kChecked); checked.isValid()) {
            st.checkable = true;
            st.checked = checked.toBool();
        }
        return st;
    }

    QString text(QAccessible::Text t) const override
    {
        QString out = QAccessibleWidget::text(t);
        // An explicit accessible name takes precedence; the button's label fills in only when the
        // base class has none.
        if (t == QAccessible::Name && out.isEmpty())
            if (auto* button = qobject_cast<QAbstractButton*>(widget()))
                out = button->text();
        return out;
    }

    QStringList actionNames() const override
    {
        if (!acts())
            return QAccessibleWidget::actionNames();
        QStringList names = QAccessibleWidget::actionNames();
        // Placed first, ahead of the actions Qt offers itself. A widget with a checked state
        // offers toggle, the others press.
        names.prepend(widget()->property(kChecked).isValid() ? toggleAction() : pressAction());
        return names;
    }

    void doAction(const QString& name) override
    {
        // Both names are accepted whichever one was offered, and they do the same thing. A
        // disabled control passes them to the base class.
        if (!acts() || (name != pressAction() && name != toggleAction())) {
            QAccessibleWidget::doAction(name);
            return;
        }
        // click() runs the button's normal path, including its signals and any toggling.
        if (auto* button = qobject_cast<QAbstractButton*>(widget())) {
            button->click();
            return;
        }
        // Other widgets are driven as if from the keyboard, so they must handle Space themselves
        // to respond. Both halves are sent because a control may act on either one. sendEvent
        // delivers before it returns, which is why the events can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QCoreApplication::sendEvent(widget(), &release);
    }

private:
    // Containers (a table, a window) describe; controls act.
    bool acts() const
    {
        switch (role()) {
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::PushButton:
        case QAccessible::PageTab:
        case QAccessible::ListItem:
        case QAccessible::Cell:
            return widget()->isEnabled();
        default:
            return false;
        }
    }
};

QAccessibleInterface* factsFactory(const QString&, QObject* object)
{
    // Qt offers the factory objects of many kinds; returning null leaves the others to Qt's
    // remaining factories. The widget check is what makes the cast below valid.
    if (object && object->isWidgetType() && object->property(kRole).isValid())
        return new FactsAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

AccessibleObserver& observer()
{
    // One observer for the whole process, created on first use. Access to it is not locked.
    static AccessibleObserver o;
    return o;
}

} // namespace

void sendAccessibleEvent(QAccessibleEvent& event)
{
    // The observer sees the event before Qt does, and Qt is told in either case.
    if (observer())
        observer()(event);
    QAccessible::updateAccessibility(&event);
}

void setAccessibleObserver(AccessibleObserver o)
{
    // Passing an empty observer switches observation off.
    observer() = std::move(o);
}

bool accessibleEventsWanted()
{
    // Lets callers skip building an event when neither assistive technology nor an observer would
    // receive it.
    return QAccessible::isActive() || bool(observer());
}

QString rowText(const QStringList& parts)
{
    QStringList shown;
    // Empty parts leave no stray separator: "a", "", "b" becomes "a，b".
    for (const QString& part : parts)
        if (!part.isEmpty())
            shown.append(part);
    return shown.join(QStringLiteral("，"));
}

void setAccessibleRole(QWidget* widget, QAccessible::Role role)
{
    // Calls for many widgets register the factory just once; a second registration would have Qt
    // ask it twice.
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(factsFactory); });
    // Must come before the query below, because the factory recognises a widget by this property.
    widget->setProperty(kRole, int(role));
    // A text set in the widget's constructor may already have made Qt's own interface: it gives way to ours.
    if (QAccessibleInterface* known = QAccessible::queryAccessibleInterface(widget);
        known && !dynamic_cast<FactsAccessible*>(known))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
}

void setAccessibleChecked(QWidget* widget, std::optional<bool> checked)
{
    const QVariant before = widget->property(kChecked);
    // No value maps to an invalid QVariant, which makes setProperty remove the dynamic property.
    const QVariant after = checked ? QVariant(*checked) : QVariant();
    // Setting the same state again is silent, so listeners are not told of a change that did not
    // happen.
    if (before == after)
        return;
    // Stored before the event is sent, so a listener that queries the widget in response finds the
    // new state.
    widget->setProperty(kChecked, after);
    if (accessibleEventsWanted()) {
        // These flags mark what changed, not the new values. Going from true to false sets only
        // checked; going from no state to true sets checkable too.
        QAccessible::State changed;
        changed.checked = true;
        changed.checkable = before.isValid() != after.isValid();
        QAccessibleStateChangeEvent event(widget, changed);
        sendAccessibleEvent(event);
    }
}

} // namespace qv::kit
