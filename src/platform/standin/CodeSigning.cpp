/*
 * Looks a bundle up in a JSON file that is read anew on each call, so an edit shows at the next
 * query.
 */
#include "platform/standin/CodeSigning.h"

#include "platform/PropertyList.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qv::platform::CodeSigning {

std::optional<QVariantMap> copySigningInformation(const Path& bundle)
{
    const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
    if (root.isEmpty())
        return std::nullopt;
    auto bytes = PropertyList::readSmallFile(pathFromUtf8(root) / "codesign.json", 4 * PropertyList::maxBytes);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (!doc.isObject())
        return std::nullopt;
    // The key must match the bundle's path text exactly; another spelling, such as a trailing
    // slash, finds no entry.
    const QJsonValue entry = doc.object().value(QString::fromStdString(bundle.native()));
    if (!entry.isObject())
        return std::nullopt;
    return entry.toObject().toVariantMap();
}

} // namespace qv::platform::CodeSigning
