#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace qv {

// One slot of the check-up grid: its item id, label, symbol, gradient and the module its open button shows.
struct TileSpec {
    QString id;
    QString label; // looked up
    QString symbol;
    QList<QColor> colors; // start and end of the gradient, the same in both appearances
    QString module;

    bool operator==(const TileSpec&) const = default;
};

} // namespace qv
