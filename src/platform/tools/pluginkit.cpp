// pluginkit: `-m -v` lists the registered extensions, one line each (marker, identifier(version), date, path,
// tab-separated); `-e use|ignore -i ID` switches every registration of ID.
//
// With $QUILLOTAVER_STANDIN_ROOT/pluginkit/registry.json (an array of objects with identifier, version, path,
// date, enabled, protected) that file is the registry: a switch rewrites it atomically while it holds the lock
// of registry.json.lock, so switches running at once never lose each other's change; a protected
// registration refuses with "Operation not permitted"; a file that does not parse fails every call and is
// never rewritten. Without it, the desktop's own plug-ins are listed read-only (thumbnailers, file-manager
// extensions, search extractors, browser extensions installed for every user; folders below
// $QUILLOTAVER_SYSTEM_ROOT when set) and every switch is refused the same way.

#include "platform/AtomicSave.h"
#include "platform/tools/Subcommands.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv::tools {

namespace {

struct Registration {
    QString identifier;
    QString version;
    QString path;
    QString date;
    bool enabled = true;
    bool isProtected = false;
};

const char* notPermitted = "Operation not permitted";

QString standinFile()
{
    const QString root = qEnvironmentVariable("QUILLOTAVER_STANDIN_ROOT");
    if (root.isEmpty())
        return {};
    const QString file = QDir(root).filePath(QStringLiteral("pluginkit/registry.json"));
    return QFileInfo::exists(file) ? file : QString();
}

// ---- The stand-in registry

bool readRegistry(const QString& file, QList<Registration>& out, QString& reason)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = f.errorString();
        return false;
    }
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        reason = error.error != QJsonParseError::NoError ? error.errorString() : QStringLiteral("not an array");
        return false;
    }
    const QJsonArray array = doc.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QJsonObject o = array[i].toObject();
        const QJsonValue id = o.value(QLatin1String("identifier"));
        const QJsonValue path = o.value(QLatin1String("path"));
        if (!array[i].isObject() || !id.isString() || !path.isString()) {
            reason = QStringLiteral("entry %1 lacks an identifier or a path").arg(i);
            return false;
        }
        Registration r;
        r.identifier = id.toString();
        r.path = path.toString();
        r.version = o.value(QLatin1String("version")).toString();
        r.date = o.value(QLatin1String("date")).toString();
        r.enabled = o.value(QLatin1String("enabled")).toBool(true);
        r.isProtected = o.value(QLatin1String("protected")).toBool(false);
        out.append(r);
    }
    return true;
}

// Rewrites only the "enabled" of the entries of `identifier`; every other key of the file stays as it was.
bool writeEnabled(const QString& file, const QString& identifier, bool enabled, QString& reason)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        reason = f.errorString();
        return false;
    }
    QJsonArray array = QJsonDocument::fromJson(f.readAll()).array();
    f.close();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QJsonObject o = array[i].toObject();
        if (o.value(QLatin1String("identifier")).toString() == identifier) {
            o.insert(QLatin1String("enabled"), enabled);
            array[i] = o;
        }
    }
    const QByteArray bytes = QJsonDocument(array).toJson(QJsonDocument::Indented);
    if (const std::optional<platform::SaveFailure> failure
        = platform::saveAtomically(Path(QFile::encodeName(file).toStdString()), bytes)) {
        reason = failure->reason;
        return false;
    }
    return true;
}

// An exclusive lock on the registry's companion lock file, released when the object goes: the registry itself
// is replaced on every write, so a lock on it would guard a file that no longer has the name.
class RegistryLock {
public:
    explicit RegistryLock(const QString& registry)
    {
        m_fd = ::open(
            QFile::encodeName(registry + QStringLiteral(".lock")).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~RegistryLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// ---- The desktop's plug-ins

QString systemPath(const QString& path)
{
    const QString root = qEnvironmentVariable("QUILLOTAVER_SYSTEM_ROOT");
    return root.isEmpty() ? path : QDir::cleanPath(root + u'/' + path);
}

// The user's data folder as it is, then the system's, below the system root.
QStringList dataFolders()
{
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    QStringList folders { home };
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(u':', Qt::SkipEmptyParts))
        folders.append(systemPath(dir));
    folders.removeDuplicates();
    return folders;
}

// The library folders that hold the desktop's modules: every multiarch folder, then /usr/lib itself.
QStringList libraryFolders()
{
    QStringList folders;
    const QString lib = systemPath(QStringLiteral("/usr/lib"));
    const QFileInfoList children = QDir(lib).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& child : children) {
        if (child.fileName().contains(QLatin1String("-linux-")))
            folders.append(child.filePath());
    }
    folders.append(lib);
    return folders;
}

QString stamp(const QFileInfo& file)
{
    return file.lastModified().toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
}

// Files of `folder` matching `filter`, each as a registration "<prefix>.<stem>"; a name already taken by an
// earlier folder of the same family is shadowed, as the desktop itself reads them.
void addFiles(QList<Registration>& out, QSet<QString>& taken, const QString& folder, const QString& filter,
    const QString& prefix, bool filesOnly = true)
{
    const QDir::Filters kinds = filesOnly ? QDir::Files : (QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
    const QFileInfoList entries = QDir(folder).entryInfoList({ filter }, kinds, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        const QString key = prefix + u'/' + entry.fileName();
        if (taken.contains(key))
            continue;
        taken.insert(key);
        QString stem = entry.fileName();
        if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0 && entry.isFile())
            stem.truncate(dot);
        out.append({ prefix + u'.' + stem, QString(), entry.absoluteFilePath(), stamp(entry), true, true });
    }
}

QList<Registration> desktopPlugins()
{
    QList<Registration> out;
    QSet<QString> taken;
    for (const QString& data : dataFolders())
        addFiles(out, taken, data + QStringLiteral("/thumbnailers"), QStringLiteral("*.thumbnailer"),
            QStringLiteral("org.freedesktop.thumbnailer"));
    struct FileManager {
        const char* folder;
        const char* prefix;
    };
    const FileManager managers[] = {
        { "nautilus/extensions-4", "org.gnome.nautilus.extension" },
        { "nautilus/extensions-3.0", "org.gnome.nautilus.extension" },
        { "caja/extensions-2.0", "org.mate.caja.extension" },
        { "nemo/extensions-3.0", "org.cinnamon.nemo.extension" },
    };
    for (const QString& lib : libraryFolders()) {
        for (const FileManager& m : managers)
            addFiles(out, taken, lib + u'/' + QLatin1String(m.folder), QStringLiteral("*.so"), QLatin1String(m.prefix));
    }
    for (const QString& data : dataFolders())
        addFiles(out, taken, data + QStringLiteral("/tracker3-miners/extract-rules"), QStringLiteral("*.rule"),
            QStringLiteral("org.freedesktop.tracker3.extract"));
    addFiles(out, taken, systemPath(QStringLiteral("/usr/share/chromium/extensions")), QStringLiteral("*"),
        QStringLiteral("org.chromium.extension"), false);
    addFiles(out, taken, systemPath(QStringLiteral("/usr/lib/firefox-esr/distribution/extensions")),
        QStringLiteral("*"), QStringLiteral("org.mozilla.firefox.extension"), false);
    return out;
}

// ---- The two command lines

int list(QTextStream& out, QTextStream& err)
{
    QList<Registration> registrations;
    const QString file = standinFile();
    if (!file.isEmpty()) {
        QString reason;
        if (!readRegistry(file, registrations, reason)) {
            err << "pluginkit: cannot read the registry " << file << ": " << reason << '\n';
            return 1;
        }
    } else {
        registrations = desktopPlugins();
    }
    for (const Registration& r : registrations) {
        out << (r.enabled ? '+' : '-') << "    " << r.identifier << '('
            << (r.version.isEmpty() ? QStringLiteral("(null)") : r.version) << ")\t"
            << (r.date.isEmpty() ? QStringLiteral("(null)") : r.date) << '\t' << r.path << '\n';
    }
    return 0;
}

int setElection(const QString& identifier, bool use, QTextStream& err)
{
    const QString file = standinFile();
    if (file.isEmpty()) {
        const QList<Registration> plugins = desktopPlugins();
        const bool known = std::any_of(
            plugins.cbegin(), plugins.cend(), [&](const Registration& r) { return r.identifier == identifier; });
        if (known)
            err << "pluginkit: " << identifier << ": " << notPermitted << '\n';
        else
            err << "pluginkit: no plug-in matches " << identifier << '\n';
        return 1;
    }
    const RegistryLock lock(file);
    if (!lock.held()) {
        err << "pluginkit: cannot lock the registry " << file << '\n';
        return 1;
    }
    QList<Registration> registrations;
    QString reason;
    if (!readRegistry(file, registrations, reason)) {
        err << "pluginkit: cannot read the registry " << file << ": " << reason << '\n';
        return 1;
    }
    bool found = false;
    for (const Registration& r : registrations) {
        if (r.identifier != identifier)
            continue;
        found = true;
        if (r.isProtected) {
            err << "pluginkit: " << identifier << ": " << notPermitted << '\n';
            return 1;
        }
    }
    if (!found) {
        err << "pluginkit: no plug-in matches " << identifier << '\n';
        return 1;
    }
    if (!writeEnabled(file, identifier, use, reason)) {
        err << "pluginkit: cannot write the registry " << file << ": " << reason << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int pluginkit(const QStringList& arguments, QTextStream& out, QTextStream& err)
{
    if (arguments == QStringList { QStringLiteral("-m"), QStringLiteral("-v") })
        return list(out, err);
    if (arguments.size() == 4 && arguments[0] == QLatin1String("-e") && arguments[2] == QLatin1String("-i")
        && (arguments[1] == QLatin1String("use") || arguments[1] == QLatin1String("ignore")) && !arguments[3].isEmpty())
        return setElection(arguments[3], arguments[1] == QLatin1String("use"), err);
    err << "usage: pluginkit -m -v | pluginkit -e use|ignore -i identifier\n";
    return usageStatus;
}

} // namespace qv::tools
