/*
 * Builds login items from the launchd property lists and systemd units in the profile's job
 * folders. scanLaunchdPlists collects and sorts the files of each folder and passes each to
 * plistItem or unitItem, which start from baseItem and go through finish for the enabled state,
 * name and program check. finish relies on resolveProgram to say why a program is broken and asks
 * signatureText for a signature only when no reason was found.
 */
#include "startup/LaunchJobs.h"

#include "core/Format.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/linux/UnitFile.h"
#include "platform/standin/CodeSigning.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace qv::LoginItems {

namespace {

using platform::UnitFile;
using platform::PropertyList::readDictionary;

// With the home folder /home/u, "~/bin/x" becomes "/home/u/bin/x". The form "~other/x" is left as
// it is.
QString expandTilde(const QString& path)
{
    if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

// Trailing slashes go first, so "/opt/tool/" gives "tool" and not an empty string.
QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

LoginItem baseItem(const Path& file, const platform::Profile::LaunchJobFolder& folder)
{
    LoginItem item;
    // Both id and path hold the job file's own path; the program it starts is kept apart in
    // item.program.
    item.id = QString::fromStdString(file.native());
    item.path = item.id;
    item.plistURL = file;
    item.kind = folder.daemon ? LoginItem::Kind::launchDaemon : LoginItem::Kind::launchAgent;
    item.scope = folder.scope;
    item.hidden = false;
    return item;
}

// Label, program and kind must be set before this call, since all three are read here. With judge
// false, the broken reason and the signature stay unset.
void finish(LoginItem& item, bool disabledFlag, const QSet<QString>& disabled, bool judge)
{
    // Either source can disable the job: its own flag or its label in the disabled set, compared
    // exactly as spelled.
    item.enabled = !disabledFlag && !disabled.contains(item.label.value_or(QString()));
    item.name = item.program ? lastComponent(*item.program) : item.label.value_or(QString());
    if (!judge)
        return;
    // A daemon gets the strict check, which looks at the file's mode and not at this user's
    // rights.
    const ProgramCheck check = resolveProgram(item.program, item.kind == LoginItem::Kind::launchDaemon);
    item.brokenReason = check.reason;
    if (!check.reason)
        item.signature = signatureText(check.path ? check.path : item.program);
}

std::optional<LoginItem> plistItem(
    const Path& file, const platform::Profile::LaunchJobFolder& folder, const QSet<QString>& disabled)
{
    const auto dict = readDictionary(file);
    if (!dict)
        return std::nullopt;
    LoginItem item = baseItem(file, folder);
    // Without a Label the file name stands in: "com.example.job.plist" gives "com.example.job".
    item.label = platform::PropertyList::text(*dict, QStringLiteral("Label"))
                     .value_or(QString::fromStdString(file.stem().native()));
    // Program takes precedence over the first of ProgramArguments. With neither, program stays
    // unset and the job is not called broken.
    if (auto program = platform::PropertyList::text(*dict, QStringLiteral("Program")))
        item.program = *program;
    else if (auto args = platform::PropertyList::textList(*dict, QStringLiteral("ProgramArguments"));
             args && !args->isEmpty())
        item.program = args->first();
    const QVariant runAtLoad = dict->value(QStringLiteral("RunAtLoad"));
    // Only a real boolean counts; a number or string in this key is taken as false.
    item.runAtLoad = runAtLoad.typeId() == QMetaType::Bool && runAtLoad.toBool();
    const QVariant keepAlive = dict->value(QStringLiteral("KeepAlive"));
    // KeepAlive may also be a dictionary of conditions, so any value that is present and not a
    // boolean counts as true.
    item.keepAlive = keepAlive.isValid() && (keepAlive.typeId() != QMetaType::Bool || keepAlive.toBool());
    const QVariant disabledFlag = dict->value(QStringLiteral("Disabled"));
    for (const QString& id :
        platform::PropertyList::textList(*dict, QStringLiteral("AssociatedBundleIdentifiers")).value_or(QStringList()))
        if (!id.trimmed().isEmpty())
            item.associatedBundleIDs.append(id.trimmed());
    finish(item, disabledFlag.typeId() == QMetaType::Bool && disabledFlag.toBool(), disabled, true);
    return item;
}

std::optional<LoginItem> unitItem(
    const Path& file, const platform::Profile::LaunchJobFolder& folder, const QSet<QString>& disabled)
{
    const auto unit = UnitFile::read(file);
    if (!unit)
        return std::nullopt;
    LoginItem item = baseItem(file, folder);
    // The label keeps its suffix, as in "foo.service", so that units of one stem but different
    // types stay distinct in the disabled set.
    item.label = QString::fromStdString(file.filename().native());
    bool judge = true;
    bool notFound = false;
    // Only services are asked for a program; other units keep program unset and so get no broken
    // reason.
    if (file.extension() == ".service") {
        // A program that still holds a specifier cannot be judged; a bare name found nowhere cannot start.
        // A machine-wide daemon runs as root: its %h, %u and %U are root's, not this user's.
        const UnitFile::Runner runner = folder.daemon ? UnitFile::Runner::root() : UnitFile::Runner::currentUser();
        if (const auto started = unit->startedProgram(runner)) {
            item.program = started->program;
            judge = started->judged;
            notFound = !started->found;
        }
    }
    item.runAtLoad = unit->installed();
    item.keepAlive = unit->restarts();
    // This must come before the two steps below: finish writes both the broken reason and the
    // name, and would overwrite theirs.
    finish(item, false, disabled, judge);
    // resolveProgram gives no reason for a bare name, so the failed lookup has to be recorded
    // here.
    if (notFound)
        item.brokenReason = LoginItem::BrokenReason::missingProgram;
    // Named as the manager names it: units that run one program ("true", "rsync") stay apart.
    item.name = unit->description().value_or(*item.label);
    return item;
}

} // namespace

QList<LoginItem> scanLaunchdPlists(const QSet<QString>& disabled)
{
    const platform::Profile& profile = platform::Profile::current();
    QList<LoginItem> out;
    // If two profile folders expand to the same place, a file is listed once, with the kind and
    // scope of the first folder that could read it.
    std::set<Path> taken;
    for (const auto& folder : profile.launchJobFolders) {
        const Path dir = profile.expand(folder.folder);
        std::error_code ec;
        std::vector<Path> files;
        // A folder that is missing or unreadable sets ec and yields nothing. An error part way
        // ends the loop but keeps the files found so far.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().native();
            const std::string ext = it->path().extension().native();
            // An extension includes its dot, so a size under 2 means none or a lone dot; substr(1)
            // turns ".plist" into "plist" for the lookup.
            if (name.starts_with('.') || ext.size() < 2
                || !profile.launchJobExtensions.contains(QString::fromStdString(ext.substr(1))))
                continue;
            files.push_back(it->path());
        }
        // Directory iteration has no fixed order; sorting keeps the result the same from scan to
        // scan.
        std::sort(files.begin(), files.end());
        for (const Path& file : files) {
            if (taken.contains(file))
                continue;
            const auto item
                = file.extension() == ".plist" ? plistItem(file, folder, disabled) : unitItem(file, folder, disabled);
            if (!item)
                continue;
            taken.insert(file);
            out.append(*item);
        }
    }
    return out;
}

ProgramCheck resolveProgram(const std::optional<QString>& program, bool isDaemon)
{
    if (!program)
        return {};
    const QString trimmed = program->trimmed();
    if (trimmed.isEmpty())
        return {};
    // A bare name or relative path is returned without a reason, because its place on disk is not
    // known here.
    if (!trimmed.startsWith(u'/') && !trimmed.startsWith(u'~'))
        return { trimmed, std::nullopt, std::nullopt };
    const QString expanded = expandTilde(trimmed);
    const auto bundle = appBundlePath(expanded);
    const bool runnable = isRunnableProgram(expanded, isDaemon);
    std::optional<LoginItem::BrokenReason> reason;
    // The bundle is tested first, since a missing app also makes its program unrunnable. For
    // "/A/Foo.app/Contents/MacOS/Foo" the reason is missingApp when "/A/Foo.app" is gone, and
    // missingProgram when only the inner file is.
    if (bundle && !QFileInfo::exists(*bundle))
        reason = LoginItem::BrokenReason::missingApp;
    else if (!runnable)
        reason = LoginItem::BrokenReason::missingProgram;
    return { expanded, bundle, reason };
}

bool isRunnableProgram(const QString& path, bool strict)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st { };
    // Directories usually carry execute bits too, so they are ruled out before either permission
    // test.
    if (::stat(native.constData(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    // access() answers for the current user. The strict form accepts an execute bit for owner,
    // group or others, because a daemon need not run as this user.
    if (!strict)
        return ::access(native.constData(), X_OK) == 0;
    return (st.st_mode & 0111) != 0; // stat follows links, so this is the resolved file
}

std::optional<QString> signatureText(const std::optional<QString>& path)
{
    if (!path || !path->startsWith(u'/') || !QFileInfo::exists(*path))
        return std::nullopt;
    const auto info = platform::CodeSigning::copySigningInformation(QFile::encodeName(*path).toStdString());
    if (!info)
        return std::nullopt;
    std::optional<QString> value = platform::PropertyList::text(*info, QStringLiteral("teamid"));
    // The team id is preferred; the signing identifier serves when it is absent or empty, and with
    // neither there is no text.
    if (!value || value->isEmpty())
        value = platform::PropertyList::text(*info, QStringLiteral("identifier"));
    if (!value || value->isEmpty())
        return std::nullopt;
    return fill(localized("签名 {0}"), { *value });
}

std::optional<QString> appBundlePath(const QString& path)
{
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // The first match from the left is the outermost bundle: "/A/Foo.app/Contents/Helper.app/x"
    // gives "/A/Foo.app". The suffix is compared case-sensitively.
    for (qsizetype i = 0; i < parts.size(); ++i)
        if (parts[i].endsWith(QStringLiteral(".app")))
            return u'/' + parts.mid(0, i + 1).join(u'/');
    return std::nullopt;
}

} // namespace qv::LoginItems
