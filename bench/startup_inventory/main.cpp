// bench_startup_inventory --list: one load of this machine's login items, one JSON object a line, members
// named as the record's fields, absent optionals left out; the listing's failure message on stderr.
#include "startup/LoginInventory.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

QJsonObject toJson(const LoginItem& item)
{
    QJsonObject o;
    o["id"] = item.id;
    o["name"] = item.name;
    if (item.label)
        o["label"] = *item.label;
    if (item.path)
        o["path"] = *item.path;
    if (item.plistURL)
        o["plistURL"] = pathToText(*item.plistURL);
    o["kind"] = toString(item.kind);
    o["scope"] = item.scope;
    o["enabled"] = item.enabled;
    o["runAtLoad"] = item.runAtLoad;
    o["keepAlive"] = item.keepAlive;
    if (item.program)
        o["program"] = *item.program;
    o["hidden"] = item.hidden;
    if (item.pid)
        o["pid"] = *item.pid;
    if (item.brokenReason)
        o["brokenReason"] = toString(*item.brokenReason);
    if (item.signature)
        o["signature"] = *item.signature;
    o["associatedBundleIDs"] = QJsonArray::fromStringList(item.associatedBundleIDs);
    if (item.appName)
        o["appName"] = *item.appName;
    if (item.appURL)
        o["appURL"] = pathToText(*item.appURL);
    if (item.desktopId)
        o["desktopId"] = *item.desktopId;
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (!app.arguments().contains(QStringLiteral("--list"))) {
        std::fprintf(stderr, "usage: bench_startup_inventory --list\n");
        return 2;
    }
    const LoginItems::Inventory inventory = QCoro::waitFor(LoginItems::loadAll());
    for (const LoginItem& item : inventory.items)
        std::printf("%s\n", QJsonDocument(toJson(item)).toJson(QJsonDocument::Compact).constData());
    if (inventory.message)
        std::fprintf(stderr, "%s\n", inventory.message->toUtf8().constData());
    return 0;
}
