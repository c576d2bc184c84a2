/*
 * Builds small pieces for the space map's sections: text lines, paths shortened at the home
 * folder, see-through scroll areas, and the emptying of a layout.
 */
#include "spacemap/ui/SpaceMapViewSupport.h"

#include "platform/Profile.h"
#include "spacemap/SpaceModel.h"
#include "spacemap/ui/SpaceMapParts.h"

#include <QLayout>
#include <QScrollArea>

namespace qv::spacemap {

TextLine* text(const QString& s, qreal size, DynamicColor color, QWidget* parent, QFont::Weight weight,
    kit::FontDesign design, Qt::TextElideMode elide)
{
    return new TextLine(s, kit::systemFont(size, weight, design), std::move(color), elide, parent);
}

QString tildeText(const Path& path)
{
    const Path home = platform::Profile::current().home();
    const std::string& p = path.native();
    const std::string& h = home.native();
    // With home /home/a, the path /home/a/b becomes ~/b, since the cut keeps the slash. A home of
    // / is left out: cutting its one character would turn /usr into ~usr.
    if (!h.empty() && h != "/" && SpaceModel::isWithin(path, home))
        return QStringLiteral("~") + QString::fromUtf8(p.substr(h.size()));
    return QString::fromUtf8(p);
}

QScrollArea* clearScrollArea(QWidget* parent, Qt::Orientation orientation)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    if (orientation == Qt::Horizontal) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    return area;
}

void setScrollContent(QScrollArea* area, QWidget* content)
{
    area->setWidget(content);
    // Must follow setWidget(), which turns the content's background filling on.
    content->setAutoFillBackground(false);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* l = item->layout())
            clearLayout(l);
        // takeAt() hands the item over, so it is freed here. A nested layout is its own item, so
        // this delete frees it too; deleting l above would free it twice.
        delete item;
    }
}

} // namespace qv::spacemap
