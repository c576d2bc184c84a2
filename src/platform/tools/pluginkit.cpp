// pluginkit: `-m -v` lists the registered extensions, one line each (marker, identifier(version), date, path,
// tab-separated); `-e use|ignore -i ID` switches every registration of ID.
//
// With $QUILLOTAVER_STANDIN_ROOT/pluginkit/registry.json (an array of objects with identifier, version, path,
// date, enabled, protected) that file is the registry: a switch rewrites it atomically while it holds the lock
// of registry.json.lock, so switches running at once never lose each other's change; a protected
// registration refuses with "Operation not permitted"; a file that does not parse fails every call and is
// never rewritten.
//
// Without it, the desktop's own plug-ins are listed (folders below $QUILLOTAVER_SYSTEM_ROOT when set), with
// two tagged fields between the identifier and the date: "app=" the owning application's name (the shell
// extension's own name, else the desktop entry or the name of the package that installed the file) and
// "locked=" the reason code when the registration cannot be switched here. Switchable are the desktop shell's
// extensions (on while their folder's uuid is in org.gnome.shell enabled-extensions and not in
// disabled-extensions) and the thumbnailers (on while any of their MIME types is missing from
// org.gnome.desktop.thumbnailers disable), both through gsettings, while a lock in the runtime folder keeps
// two switches from losing each other's change. File-manager extensions, search extractors and browser
// extensions installed for every user have no switch of their own; a file that cannot be read as its kind is
// listed off, flagged unreadable. A refused switch prints "locked=<code>".

#include "platform/AtomicSave.h"
#include "platform/PackageOwners.h"
#include "platform/PathText.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/tools/Subcommands.h"
#include "platform/tools/ToolRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <optional>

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
    QString app; // the owning application's name, when known
    QString lockCode; // why it cannot be switched here; empty when it can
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

// ---- The desktop's plug-ins: where they lie

QString systemRoot()
{
    return qEnvironmentVariable("QUILLOTAVER_SYSTEM_ROOT");
}

QString systemPath(const QString& path)
{
    const QString root = systemRoot();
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

const QString shellPrefix = QStringLiteral("org.gnome.shell.extension.");
const QString thumbnailerPrefix = QStringLiteral("org.freedesktop.thumbnailer.");

// ---- The desktop's settings, read and written by gsettings

const QString shellSchema = QStringLiteral("org.gnome.shell");
const QString thumbnailerSchema = QStringLiteral("org.gnome.desktop.thumbnailers");

// A GVariant string array as gsettings prints it ("@as []", "['a', \"it's\"]"); none when it is not one.
std::optional<QStringList> parseStrings(QString text)
{
    text = text.trimmed();
    if (text.startsWith(QLatin1String("@as ")))
        text = text.mid(4).trimmed();
    if (!text.startsWith(u'[') || !text.endsWith(u']'))
        return std::nullopt;
    QStringList out;
    qsizetype i = 1;
    const qsizetype end = text.size() - 1;
    auto skipBlanks = [&] {
        while (i < end && text[i].isSpace())
            ++i;
    };
    skipBlanks();
    while (i < end) {
        const QChar quote = text[i];
        if (quote != u'\'' && quote != u'"')
            return std::nullopt;
        ++i;
        QString value;
        bool closed = false;
        while (i < end) {
            QChar c = text[i++];
            if (c == quote) {
                closed = true;
                break;
            }
            if (c == u'\\' && i < end) {
                c = text[i++];
                if (c == u'n')
                    c = u'\n';
                else if (c == u't')
                    c = u'\t';
                else if (c == u'r')
                    c = u'\r';
                else if (c == u'u' && i + 4 <= end) {
                    bool ok = false;
                    c = QChar(char16_t(text.mid(i, 4).toUShort(&ok, 16)));
                    if (!ok)
                        return std::nullopt;
                    i += 4;
                }
            }
            value += c;
        }
        if (!closed)
            return std::nullopt;
        out.append(value);
        skipBlanks();
        if (i < end) {
            if (text[i] != u',')
                return std::nullopt;
            ++i;
            skipBlanks();
        }
    }
    return out;
}

// The GVariant text of a string array, quoted so that gsettings reads back exactly these strings.
QString formatStrings(const QStringList& values)
{
    if (values.isEmpty())
        return QStringLiteral("@as []");
    QStringList quoted;
    for (const QString& v : values) {
        QString q = QStringLiteral("'");
        for (QChar c : v) {
            if (c == u'\\' || c == u'\'')
                q += u'\\';
            if (c.unicode() < 0x20)
                q += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                q += c;
        }
        quoted.append(q + u'\'');
    }
    return u'[' + quoted.join(QStringLiteral(", ")) + u']';
}

bool settingsToolPresent()
{
    return QFileInfo(toolCommand(QStringLiteral("gsettings")).program).isExecutable();
}

// One schema's keys as gsettings lists them, or the lock code that says why they cannot be had.
struct Schema {
    QString lockCode;
    QString reason; // the tool's own words on a failure
    QHash<QString, QString> values; // key -> GVariant text
    QHash<QString, bool> writableKeys; // the keys asked about; any other counts as writable
    bool writable(const QString& key) const { return writableKeys.value(key, true); }
};

Schema readSchema(const QString& schema, const QStringList& keysToWrite, const QString& missingCode)
{
    Schema out;
    if (!settingsToolPresent()) {
        out.lockCode = QStringLiteral("no-settings-tool");
        return out;
    }
    const ToolRun run = runTool(QStringLiteral("gsettings"), { QStringLiteral("list-recursively"), schema });
    if (run.status != 0) {
        out.reason = run.reason();
        out.lockCode = run.errors.contains("No such schema") ? missingCode : QStringLiteral("settings-failed");
        return out;
    }
    // "schema key value", one a line; the schema's children are listed too and left alone.
    for (const QString& line : QString::fromUtf8(run.output).split(u'\n', Qt::SkipEmptyParts)) {
        const QString key = line.section(u' ', 1, 1);
        if (line.section(u' ', 0, 0) == schema && !key.isEmpty())
            out.values.insert(key, line.section(u' ', 2));
    }
    for (const QString& key : keysToWrite) {
        const ToolRun w = runTool(QStringLiteral("gsettings"), { QStringLiteral("writable"), schema, key });
        out.writableKeys.insert(key, !(w.status == 0 && w.output.trimmed() == "false"));
    }
    return out;
}

struct ShellSettings {
    Schema schema;
    QStringList enabled;
    QStringList disabled;
    bool allOff = false;
};

ShellSettings readShellSettings()
{
    ShellSettings s;
    s.schema = readSchema(shellSchema, { QStringLiteral("enabled-extensions"), QStringLiteral("disabled-extensions") },
        QStringLiteral("no-shell-settings"));
    if (!s.schema.lockCode.isEmpty())
        return s;
    const auto enabled = parseStrings(s.schema.values.value(QStringLiteral("enabled-extensions")));
    const auto disabled
        = parseStrings(s.schema.values.value(QStringLiteral("disabled-extensions"), QStringLiteral("@as []")));
    if (!enabled || !disabled) {
        s.schema.lockCode = QStringLiteral("settings-failed");
        return s;
    }
    s.enabled = *enabled;
    s.disabled = *disabled;
    s.allOff = s.schema.values.value(QStringLiteral("disable-user-extensions")) == QLatin1String("true");
    if (s.allOff)
        s.schema.lockCode = QStringLiteral("shell-all-off");
    else if (!s.schema.writable(QStringLiteral("enabled-extensions"))
        || !s.schema.writable(QStringLiteral("disabled-extensions")))
        s.schema.lockCode = QStringLiteral("settings-locked");
    return s;
}

struct ThumbnailerSettings {
    Schema schema;
    QStringList disabledTypes;
    bool allOff = false;
};

ThumbnailerSettings readThumbnailerSettings()
{
    ThumbnailerSettings s;
    s.schema = readSchema(thumbnailerSchema, { QStringLiteral("disable") }, QStringLiteral("no-thumbnailer-settings"));
    if (!s.schema.lockCode.isEmpty())
        return s;
    const auto types = parseStrings(s.schema.values.value(QStringLiteral("disable")));
    if (!types) {
        s.schema.lockCode = QStringLiteral("settings-failed");
        return s;
    }
    s.disabledTypes = *types;
    s.allOff = s.schema.values.value(QStringLiteral("disable-all")) == QLatin1String("true");
    if (s.allOff)
        s.schema.lockCode = QStringLiteral("thumbnailers-all-off");
    else if (!s.schema.writable(QStringLiteral("disable")))
        s.schema.lockCode = QStringLiteral("settings-locked");
    return s;
}

// Written, then read back: a settings backend whose service cannot be reached takes the value and keeps
// nothing, and the tool still exits 0. `unsaved` tells that case from a refusal.
bool writeStrings(const QString& schema, const QString& key, const QStringList& values, QString& reason, bool& unsaved)
{
    const ToolRun run
        = runTool(QStringLiteral("gsettings"), { QStringLiteral("set"), schema, key, formatStrings(values) });
    if (run.status != 0) {
        reason = run.reason();
        return false;
    }
    const ToolRun back = runTool(QStringLiteral("gsettings"), { QStringLiteral("get"), schema, key });
    if (back.status == 0 && parseStrings(QString::fromUtf8(back.output)) == values)
        return true;
    unsaved = true;
    return false;
}

// ---- The desktop's plug-ins: what each one is

struct ShellExtension {
    QString uuid;
    QString name;
    QString version;
    bool readable = false;
};

// The folder's metadata.json: an object whose "uuid" is the folder's name and that has a "name"; the shell
// loads nothing else.
ShellExtension readShellExtension(const QString& folder)
{
    ShellExtension e;
    e.uuid = QFileInfo(folder).fileName();
    e.name = e.uuid;
    QFile f(folder + QStringLiteral("/metadata.json"));
    if (!f.open(QIODevice::ReadOnly) || f.size() > (1 << 20))
        return e;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &error);
    const QJsonObject o = doc.object();
    if (error.error != QJsonParseError::NoError || !doc.isObject()
        || o.value(QLatin1String("uuid")).toString() != e.uuid || !o.value(QLatin1String("name")).isString())
        return e;
    e.readable = true;
    e.name = o.value(QLatin1String("name")).toString().simplified();
    if (e.name.isEmpty())
        e.name = e.uuid;
    const QJsonValue versionName = o.value(QLatin1String("version-name"));
    const QJsonValue version = o.value(QLatin1String("version"));
    if (versionName.isString())
        e.version = versionName.toString().simplified();
    else if (version.isDouble())
        e.version = QString::number(version.toDouble());
    return e;
}

struct Thumbnailer {
    QStringList mimeTypes;
    QString program; // TryExec, else the first word of Exec, as written
    bool readable = false;
};

// A key file with a "Thumbnailer Entry" group, an Exec and at least one MIME type; anything else (binary
// garbage included) is unreadable.
Thumbnailer readThumbnailer(const QString& file)
{
    Thumbnailer t;
    const auto entry = platform::DesktopEntry::readKeyFile(pathFromUtf8(file));
    const QString group = QStringLiteral("Thumbnailer Entry");
    if (!entry || !entry->groups().contains(group))
        return t;
    const QString exec = entry->value(QStringLiteral("Exec"), group).value_or(QString()).trimmed();
    for (const QString& type : entry->value(QStringLiteral("MimeType"), group).value_or(QString()).split(u';')) {
        if (!type.trimmed().isEmpty())
            t.mimeTypes.append(type.trimmed());
    }
    t.program = entry->value(QStringLiteral("TryExec"), group).value_or(QString()).trimmed();
    if (t.program.isEmpty())
        t.program = exec.section(u' ', 0, 0);
    t.program = QFileInfo(t.program).fileName();
    t.readable = !exec.isEmpty() && !t.mimeTypes.isEmpty();
    return t;
}

// The name of the application that installed a system file: the package's first shown desktop entry, else
// the package's name; empty for a file no package lists. Answers are kept per package for one listing.
class OwnerNames {
public:
    QString of(const QString& file)
    {
        QString listed = file;
        const QString root = systemRoot();
        if (!root.isEmpty()) {
            const QString prefix = QDir::cleanPath(root) + u'/';
            if (!file.startsWith(prefix))
                return {};
            listed = file.mid(prefix.size() - 1);
        }
        const auto owner = platform::PackageOwners::shared().owner(pathFromUtf8(listed));
        if (!owner.owned())
            return {};
        if (!m_names.contains(owner.package))
            m_names.insert(owner.package, applicationName(owner.package));
        return m_names.value(owner.package);
    }

private:
    static QString applicationName(const QString& package)
    {
        const QString info = platform::Profile::current().packageDatabase + QStringLiteral("/info");
        QStringList lists { package + QStringLiteral(".list") };
        lists += QDir(info).entryList({ package + QStringLiteral(":*.list") }, QDir::Files, QDir::Name);
        QStringList entries;
        for (const QString& list : lists) {
            QFile f(QDir(info).filePath(list));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : f.readAll().split('\n')) {
                if (line.startsWith("/usr/share/applications/") && line.endsWith(".desktop"))
                    entries.append(QString::fromUtf8(line));
            }
        }
        entries.sort();
        for (const QString& path : entries) {
            const auto entry = platform::DesktopEntry::read(pathFromUtf8(systemPath(path)));
            if (!entry || entry->noDisplay() || entry->hidden() || entry->type() != QLatin1String("Application"))
                continue;
            const QString name
                = entry->localized(QStringLiteral("Name"), { QStringLiteral("zh_CN"), QStringLiteral("zh") })
                      .value_or(QString())
                      .simplified();
            if (!name.isEmpty())
                return name;
        }
        return package;
    }

    QHash<QString, QString> m_names;
};

// ---- The desktop's plug-ins: the listing

// Entries of `folder` matching `filter`, each handed to `add` once per name: a name already taken by an
// earlier folder of the same family is shadowed, as the desktop itself reads them.
template <typename Add>
void eachEntry(QSet<QString>& taken, const QString& family, const QString& folder, const QString& filter,
    QDir::Filters kinds, Add add)
{
    const QFileInfoList entries = QDir(folder).entryInfoList({ filter }, kinds | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName().startsWith(u'.'))
            continue;
        const QString key = family + u'/' + entry.fileName();
        if (taken.contains(key))
            continue;
        taken.insert(key);
        add(entry);
    }
}

QString stemOf(const QFileInfo& entry)
{
    QString stem = entry.fileName();
    if (const qsizetype dot = stem.lastIndexOf(u'.'); dot > 0 && entry.isFile())
        stem.truncate(dot);
    return stem;
}

// A folder's path is written with a trailing "/": its name then stays whole as the extension's name.
QString listedPath(const QFileInfo& entry)
{
    return entry.isDir() ? entry.absoluteFilePath() + u'/' : entry.absoluteFilePath();
}

// `owners` none: the names are left out (a switch needs only the states).
QList<Registration> desktopPlugins(OwnerNames* owners)
{
    QList<Registration> out;
    QSet<QString> taken;
    auto ownerOf = [&](const QFileInfo& entry, const QString& fallback) {
        const QString name = owners ? owners->of(entry.absoluteFilePath()) : QString();
        return name.isEmpty() ? fallback : name;
    };

    const ShellSettings shell = readShellSettings();
    for (const QString& data : dataFolders()) {
        eachEntry(taken, QStringLiteral("shell"), data + QStringLiteral("/gnome-shell/extensions"), QStringLiteral("*"),
            QDir::Dirs, [&](const QFileInfo& entry) {
                const ShellExtension e = readShellExtension(entry.absoluteFilePath());
                Registration r { shellPrefix + e.uuid, e.version, listedPath(entry), stamp(entry), false, false };
                r.app = e.name;
                r.lockCode = e.readable ? shell.schema.lockCode : QStringLiteral("unreadable-shell");
                r.enabled
                    = e.readable && !shell.allOff && shell.enabled.contains(e.uuid) && !shell.disabled.contains(e.uuid);
                out.append(r);
            });
    }

    const ThumbnailerSettings thumbs = readThumbnailerSettings();
    for (const QString& data : dataFolders()) {
        eachEntry(taken, QStringLiteral("thumbnailer"), data + QStringLiteral("/thumbnailers"),
            QStringLiteral("*.thumbnailer"), QDir::Files, [&](const QFileInfo& entry) {
                const Thumbnailer t = readThumbnailer(entry.absoluteFilePath());
                Registration r { thumbnailerPrefix + stemOf(entry), {}, entry.absoluteFilePath(), stamp(entry), false,
                    false };
                r.app = ownerOf(entry, t.program.isEmpty() ? stemOf(entry) : t.program);
                r.lockCode = t.readable ? thumbs.schema.lockCode : QStringLiteral("unreadable-thumbnailer");
                r.enabled = t.readable && !thumbs.allOff
                    && std::any_of(t.mimeTypes.cbegin(), t.mimeTypes.cend(),
                        [&](const QString& type) { return !thumbs.disabledTypes.contains(type); });
                out.append(r);
            });
    }

    // The rest is loaded whole by its host: listed on, with no switch of its own.
    auto fixed = [&](const QString& family, const QString& folder, const QString& filter, QDir::Filters kinds,
                     const QString& prefix, const QString& code) {
        eachEntry(taken, family, folder, filter, kinds, [&](const QFileInfo& entry) {
            Registration r { prefix + u'.' + stemOf(entry), {}, listedPath(entry), stamp(entry), true, false };
            r.app = ownerOf(entry, stemOf(entry));
            r.lockCode = code;
            out.append(r);
        });
    };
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
            fixed(QLatin1String(m.prefix), lib + u'/' + QLatin1String(m.folder), QStringLiteral("*.so"), QDir::Files,
                QLatin1String(m.prefix), QStringLiteral("file-manager"));
    }
    for (const QString& data : dataFolders())
        fixed(QStringLiteral("tracker"), data + QStringLiteral("/tracker3-miners/extract-rules"),
            QStringLiteral("*.rule"), QDir::Files, QStringLiteral("org.freedesktop.tracker3.extract"),
            QStringLiteral("search-rule"));
    fixed(QStringLiteral("chromium"), systemPath(QStringLiteral("/usr/share/chromium/extensions")), QStringLiteral("*"),
        QDir::Files | QDir::Dirs, QStringLiteral("org.chromium.extension"), QStringLiteral("browser"));
    fixed(QStringLiteral("firefox"), systemPath(QStringLiteral("/usr/lib/firefox-esr/distribution/extensions")),
        QStringLiteral("*"), QDir::Files | QDir::Dirs, QStringLiteral("org.mozilla.firefox.extension"),
        QStringLiteral("browser"));
    return out;
}

// A field's text on one line: the listing's fields are split at tabs.
QString oneLine(QString text)
{
    for (QChar& c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return text;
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
        // The package database of a fixture system lies below its root too.
        if (!systemRoot().isEmpty() && !platform::Profile::current().packageDatabase.isEmpty()) {
            platform::Profile rooted = platform::Profile::current();
            rooted.packageDatabase = systemPath(rooted.packageDatabase);
            platform::Profile::setCurrent(rooted);
        }
        OwnerNames owners;
        registrations = desktopPlugins(&owners);
    }
    for (const Registration& r : registrations) {
        out << (r.enabled ? '+' : '-') << "    " << r.identifier << '('
            << (r.version.isEmpty() ? QStringLiteral("(null)") : oneLine(r.version)) << ")\t";
        if (!r.app.isEmpty())
            out << "app=" << oneLine(r.app) << '\t';
        if (!r.lockCode.isEmpty())
            out << "locked=" << r.lockCode << '\t';
        out << (r.date.isEmpty() ? QStringLiteral("(null)") : r.date) << '\t' << r.path << '\n';
    }
    return 0;
}

// The lock that orders the desktop's read-change-write of one settings key between switches running at once.
QString desktopLockBase()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::tempPath();
    return QDir(folder).filePath(QStringLiteral("quillotaver-pluginkit-%1").arg(::getuid()));
}

// `values` with `add` appended where missing and `remove` taken out; the others keep their order.
QStringList changed(QStringList values, const QStringList& add, const QStringList& remove)
{
    for (const QString& r : remove)
        values.removeAll(r);
    for (const QString& a : add) {
        if (!values.contains(a))
            values.append(a);
    }
    return values;
}

int setDesktopElection(const QString& identifier, bool use, QTextStream& err)
{
    const RegistryLock lock(desktopLockBase());
    if (!lock.held()) {
        err << "pluginkit: cannot lock the desktop's settings\n";
        return 1;
    }
    const QList<Registration> plugins = desktopPlugins(nullptr);
    const auto found = std::find_if(
        plugins.cbegin(), plugins.cend(), [&](const Registration& r) { return r.identifier == identifier; });
    if (found == plugins.cend()) {
        err << "pluginkit: no plug-in matches " << identifier << '\n';
        return 1;
    }
    if (!found->lockCode.isEmpty()) {
        err << "pluginkit: " << identifier << ": locked=" << found->lockCode << '\n';
        return 1;
    }
    QString reason;
    bool unsaved = false;
    bool written = false;
    QString schema;
    if (identifier.startsWith(shellPrefix)) {
        const QString uuid = identifier.mid(shellPrefix.size());
        const ShellSettings s = readShellSettings();
        const QStringList enabled = use ? changed(s.enabled, { uuid }, {}) : changed(s.enabled, {}, { uuid });
        const QStringList disabled = use ? changed(s.disabled, {}, { uuid }) : changed(s.disabled, { uuid }, {});
        schema = shellSchema;
        written = (disabled == s.disabled
                      || writeStrings(shellSchema, QStringLiteral("disabled-extensions"), disabled, reason, unsaved))
            && (enabled == s.enabled
                || writeStrings(shellSchema, QStringLiteral("enabled-extensions"), enabled, reason, unsaved));
    } else {
        // A thumbnailer: every MIME type it declares goes into or out of the disabled list.
        const Thumbnailer t = readThumbnailer(found->path);
        const ThumbnailerSettings s = readThumbnailerSettings();
        const QStringList types
            = use ? changed(s.disabledTypes, {}, t.mimeTypes) : changed(s.disabledTypes, t.mimeTypes, {});
        schema = thumbnailerSchema;
        written = types == s.disabledTypes
            || writeStrings(thumbnailerSchema, QStringLiteral("disable"), types, reason, unsaved);
    }
    if (written)
        return 0;
    if (unsaved)
        err << "pluginkit: " << identifier << ": locked=settings-not-saved\n";
    else
        err << "pluginkit: cannot change " << schema << ": " << reason << '\n';
    return 1;
}

int setElection(const QString& identifier, bool use, QTextStream& err)
{
    const QString file = standinFile();
    if (file.isEmpty())
        return setDesktopElection(identifier, use, err);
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
