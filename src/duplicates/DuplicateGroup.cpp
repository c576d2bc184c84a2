/*
 * Hashes a file record over path, size and modification time; a missing date counts as the
 * smallest value.
 */
#include "duplicates/DuplicateGroup.h"

#include <QHash>

namespace qv {

size_t qHash(const DuplicateFile& file, size_t seed)
{
    return qHashMulti(seed, QByteArray::fromStdString(file.url.native()), file.size,
        file.modified ? file.modified->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min());
}

} // namespace qv
