#pragma once

// Builders for application bundles and desktop entries in a TestTree.
#include "support/TestTree.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace qv::test {

inline QByteArray plistXml(const QByteArray& dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + dictBody + "</dict></plist>\n";
}

// <key>k</key><string>v</string> for each pair.
inline QByteArray plistStrings(const QList<QPair<QByteArray, QByteArray>>& pairs)
{
    QByteArray out;
    for (const auto& [k, v] : pairs)
        out += "<key>" + k + "</key><string>" + v + "</string>";
    return out;
}

// A bundle folder with Contents/Info.plist holding dictBody; returns the bundle path.
inline Path makeBundle(TestTree& tree, const QString& bundle, const QByteArray& dictBody)
{
    tree.file(tree.path(bundle) / "Contents" / "Info.plist", plistXml(dictBody));
    return tree.path(bundle);
}

inline Path makeApp(TestTree& tree, const QString& bundle, const QByteArray& id, const QByteArray& name = {})
{
    QList<QPair<QByteArray, QByteArray>> pairs { { "CFBundleIdentifier", id } };
    if (!name.isEmpty())
        pairs.append({ "CFBundleName", name });
    return makeBundle(tree, bundle, plistStrings(pairs));
}

} // namespace qv::test
