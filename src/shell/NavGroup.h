#pragma once

#include "shell/Module.h"

#include <QList>
#include <QString>

namespace qv {

// A collapsible sidebar group; identified by id.
struct NavGroup {
    QString id;
    QString title; // localised when the sidebar list is built
    QString icon; // symbol name
    QList<Module> modules; // in the sidebar's order, not the declaration order

    bool operator==(const NavGroup& other) const { return id == other.id; }
};

} // namespace qv
