#include "core/DiskInfo.h"

#include "platform/Profile.h"

#include <QFile>
#include <QStorageInfo>

namespace qv {

DiskInfo DiskInfo::read(const Path& folder)
{
    QStorageInfo info(QFile::decodeName(QByteArray::fromStdString(folder.native())));
    if (!info.isValid() || !info.isReady())
        return {};
    return { qMax<qint64>(0, info.bytesTotal()), qMax<qint64>(0, info.bytesAvailable()) };
}

DiskInfo DiskInfo::readHome()
{
    return read(platform::Profile::current().home());
}

} // namespace qv
