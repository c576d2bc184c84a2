/*
 * Supplies the text, hash and size helpers of the residue types, without touching the disk. The
 * two reason converters are inverses, and the second works by calling the first.
 */
#include "uninstaller/OrphanResidue.h"

#include "platform/Profile.h"

#include <QHash>

namespace qv {

QString OrphanResidue::displayPath() const
{
    const QString path = QString::fromStdString(url.native());
    const QString home = QString::fromStdString(platform::Profile::current().home().native());
    if (!home.isEmpty() && path.startsWith(home))
        return u'~' + path.mid(home.size());
    return path;
}

QString toString(OrphanResidue::Reason reason)
{
    switch (reason) {
    case OrphanResidue::Reason::bundleID:
        return QStringLiteral("bundleID");
    case OrphanResidue::Reason::teamID:
        return QStringLiteral("teamID");
    case OrphanResidue::Reason::nameOnly:
        return QStringLiteral("nameOnly");
    case OrphanResidue::Reason::service:
        return QStringLiteral("service");
    }
    return {};
}

std::optional<OrphanResidue::Reason> orphanReasonFromString(const QString& text)
{
    // Tries each reason through toString, so a new reason must be added to this list as well as to
    // the switch. The match is exact in case, and unknown text gives nullopt.
    for (auto r : { OrphanResidue::Reason::bundleID, OrphanResidue::Reason::teamID, OrphanResidue::Reason::nameOnly,
             OrphanResidue::Reason::service })
        if (toString(r) == text)
            return r;
    return std::nullopt;
}

size_t qHash(const OrphanResidue& r, size_t seed)
{
    // A missing date hashes as -1. Dates count in whole seconds, so residues differing only in
    // milliseconds share a hash but stay unequal.
    return qHashMulti(seed, QByteArrayView(r.url.native().data(), qsizetype(r.url.native().size())), r.size,
        r.modified ? r.modified->toSecsSinceEpoch() : qint64(-1), r.isDirectory, r.key, int(r.reason), r.requiresAdmin);
}

qint64 OrphanGroup::totalSize() const
{
    qint64 sum = 0;
    for (const OrphanResidue& r : residues)
        sum += r.size;
    return sum;
}

} // namespace qv
