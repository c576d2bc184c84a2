/*
 * Answers from a JSON state file when a usable one exists, else by trying to open the library
 * folder. Both public functions read the file afresh, so no state is kept between calls. Only
 * request() writes, and only to settle a status that is not determined.
 */
#include "platform/standin/PhotoAuthorization.h"

#include "platform/AtomicSave.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <dirent.h>
#include <optional>

namespace qv::platform::PhotoAuthorization {

namespace {

std::optional<QString> stateFile()
{
    const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
    if (root.isEmpty())
        return std::nullopt;
    return root + QStringLiteral("/photos/auth.json");
}

// Gives a whole number from 0 to 4, the range of Status, so callers can cast it; 2.5, 7 or a
// string give none.
std::optional<int> field(const QJsonObject& o, const char* name)
{
    const QJsonValue v = o.value(QLatin1String(name));
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != double(int(d)) || d < 0 || d > 4)
        return std::nullopt;
    return int(d);
}

std::optional<QJsonObject> readState()
{
    const std::optional<QString> name = stateFile();
    if (!name)
        return std::nullopt;
    QFile f(*name);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 * 1024));
    if (!doc.isObject() || !field(doc.object(), "status"))
        return std::nullopt;
    return doc.object();
}

Status fromFolder(const Path& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    // Any failure but a missing folder counts as denied, also a plain file in the folder's place.
    if (!dir)
        return errno == ENOENT ? authorized : denied;
    ::closedir(dir);
    return authorized;
}

} // namespace

Status status(const Path& libraryFolder)
{
    // readState() has checked the status already, so the dereference always finds a value.
    if (std::optional<QJsonObject> state = readState())
        return Status(*field(*state, "status"));
    return fromFolder(libraryFolder);
}

Status request(const Path& libraryFolder)
{
    std::optional<QJsonObject> state = readState();
    if (!state)
        return fromFolder(libraryFolder);
    const Status current = Status(*field(*state, "status"));
    if (current != notDetermined)
        return current;
    // Without a valid answer the status stays notDetermined, and the next request reads the answer
    // again.
    const Status answer = Status(field(*state, "answer").value_or(notDetermined));
    state->insert(QStringLiteral("status"), int(answer));
    saveAtomically(Path(QFile::encodeName(*stateFile()).toStdString()), QJsonDocument(*state).toJson());
    return answer;
}

} // namespace qv::platform::PhotoAuthorization
