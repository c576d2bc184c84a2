#pragma once

// Reads a widget's accessibility tree as a reader would: every element that is showing, and among them the
// interactive ones (what a user can press, tick, type into or move to) with the ones that have no name.
#include <QAccessible>
#include <QObject>
#include <QStringList>

#include <functional>

namespace qv::test {

struct AccessibleWalk {
    int elements = 0;
    int interactive = 0;
    QStringList unnamed; // "role@path" of interactive elements without a name
    QStringList names; // the names of the interactive elements, in tree order

    static bool isInteractive(const QAccessibleInterface* iface)
    {
        switch (iface->role()) {
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::RadioButton:
        case QAccessible::ButtonMenu:
        case QAccessible::ComboBox:
        case QAccessible::EditableText:
        case QAccessible::ListItem:
        case QAccessible::Cell:
        case QAccessible::PageTab:
        case QAccessible::Slider:
        case QAccessible::SpinBox:
        case QAccessible::Link:
            return true;
        case QAccessible::List:
        case QAccessible::Table:
        case QAccessible::Tree:
        case QAccessible::Client:
        case QAccessible::Window:
        case QAccessible::Dialog:
        case QAccessible::ScrollBar:
            return false; // containers: their rows and controls are the elements
        default:
            return iface->state().focusable;
        }
    }

    // Walks `root` and what is below it; elements reported as not showing are left out with their children.
    static AccessibleWalk of(QAccessibleInterface* root, int maxDepth = 40)
    {
        AccessibleWalk walk;
        std::function<void(QAccessibleInterface*, const QString&, int)> visit
            = [&](QAccessibleInterface* iface, const QString& path, int depth) {
                  if (!iface || !iface->isValid() || depth > maxDepth)
                      return;
                  const QAccessible::State st = iface->state();
                  if (st.invisible)
                      return;
                  ++walk.elements;
                  if (isInteractive(iface)) {
                      ++walk.interactive;
                      const QString name = iface->text(QAccessible::Name).trimmed();
                      if (name.isEmpty())
                          walk.unnamed << QStringLiteral("%1@%2:%3")
                                              .arg(int(iface->role()))
                                              .arg(path,
                                                  iface->object()
                                                      ? QString::fromLatin1(iface->object()->metaObject()->className())
                                                      : QString());
                      else
                          walk.names << name;
                  }
                  for (int i = 0; i < iface->childCount(); ++i)
                      visit(iface->child(i), path + QLatin1Char('/') + QString::number(i), depth + 1);
              };
        visit(root, QString(), 0);
        return walk;
    }
};

} // namespace qv::test
