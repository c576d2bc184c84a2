/*
 * Finds where an installed application gets its updates, asks that place what it offers, and
 * builds the command that installs it. Sources picked by sourceOf go to gather in one batch, so
 * each package tool runs once for many applications, and verdict then reads one application's
 * answer out of the resulting Facts. AppImages take another path: checkAppImage downloads a
 * control file per application and compares digests. Throughout, a missing optional means the
 * question could not be answered, while an empty list means nothing is offered; mixing them up
 * would report an unreachable source as up to date.
 */
#include "updates/SystemSources.h"

#include "core/Format.h"
#include "core/TaskPool.h"
#include "platform/Digest.h"
#include "platform/PackageOwners.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "updates/StoreLookup.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv::SystemSources {

namespace {

// runQuiet applies this limit to starting and to finishing separately, so it is not a bound on the
// whole call.
constexpr int queryTimeoutMs = 60000; // Flatpak and Snap ask their remotes; apt reads local files
// Applies to the section name table as well as to the wanted section: elfSection returns none when
// either is larger.
constexpr qint64 maxSectionBytes = 64 * 1024;
constexpr char noUpdateInfo[] = "没有更新信息";
constexpr char unsupportedUpdateInfo[] = "更新信息的格式不受支持";
constexpr char unreachable[] = "无法访问更新源";
constexpr char noValidVersion[] = "更新源没有有效版本";
constexpr char packagesUnreadable[] = "无法读取软件包信息";
constexpr char notInLists[] = "软件源中没有此软件包";
constexpr char unreadableFile[] = "无法读取 AppImage 文件";

// Compares path text without touching the disk. The character after the prefix must be a slash, so
// "/home/ann2/x" is not inside "/home/ann", and a folder is not inside itself.
bool isInside(const Path& p, const Path& folder)
{
    const std::string& a = p.native();
    const std::string& b = folder.native();
    return !b.empty() && a.size() > b.size() && a.compare(0, b.size(), b) == 0 && (a[b.size()] == '/' || b == "/");
}

// Standard output of a finished, successful run in the C locale; none otherwise.
std::optional<QByteArray> runQuiet(const ToolCommand& command, int timeoutMs)
{
    // Only an absolute path is started, which keeps QProcess from searching PATH for a bare name.
    if (!command.program.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The parsers match English text such as the "Name Version" heading of snap and the size units
    // of flatpak, so a translated answer would be read as empty or lose its sizes.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.remove(QStringLiteral("LANGUAGE"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that asks a question reads end of file at once instead of waiting for the timeout.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(command.program, command.arguments, QIODevice::ReadOnly);
    if (!p.waitForStarted(timeoutMs))
        return std::nullopt;
    // The wait also collects the output while the tool runs, so no event loop is needed and this
    // can be called on a pool thread. After a timeout the partial output is dropped, because a cut
    // list would look like a complete one.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return std::nullopt;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

// An entry that starts its program through one of these would be credited to the package of the
// shell or of env; sourceOf then goes by the owner of the entry file instead.
bool isShell(const Path& program)
{
    static const QSet<QString> shells { QStringLiteral("sh"), QStringLiteral("bash"), QStringLiteral("dash"),
        QStringLiteral("zsh"), QStringLiteral("fish"), QStringLiteral("env") };
    return shells.contains(QString::fromStdString(program.filename().native()));
}

// Asks for the path as given first and for its link target second, since a link in a program
// folder may belong to no package while the file it leads to does. When the path cannot be
// resolved, the first, unowned answer stands.
platform::PackageOwners::Answer ownerOfProgram(const Path& program)
{
    auto& owners = platform::PackageOwners::shared();
    platform::PackageOwners::Answer answer = owners.owner(program);
    if (answer.owned())
        return answer;
    std::error_code ec;
    const Path real = std::filesystem::canonical(program, ec);
    if (!ec && real != program)
        answer = owners.owner(real);
    return answer;
}

// With an update pending, joins the entries newer than the installed version from the first
// changelogEntries ones. Otherwise returns the top entry, and only if it is exactly the installed
// version. The result is empty when the profile has no documentation folder or nothing fits, and
// verdict relies on that to choose its fallback text.
QString docChangelogNotes(const QString& package, const QString& installed, bool update)
{
    const platform::Profile& profile = platform::Profile::current();
    if (profile.packageDocFolder.isEmpty())
        return {};
    // The architecture suffix is not part of the folder name: "libfoo:amd64" is looked up under
    // "libfoo".
    const Path folder
        = profile.expand(profile.packageDocFolder) / package.section(QLatin1Char(':'), 0, 0).toStdString();
    const int limit = update ? changelogEntries : 1;
    const QList<platform::ChangelogEntry> entries = platform::readChangelog(folder / "changelog.Debian.gz", limit);
    QStringList texts;
    for (const platform::ChangelogEntry& e : entries) {
        const int order = platform::compareDebianVersions(e.version, installed);
        if (update ? order > 0 : order == 0)
            texts << e.text;
        if (!update)
            break;
    }
    return texts.join(QStringLiteral("\n\n"));
}

// Keeps the source in a verdict of failure, so the result still says where the application's
// updates come from.
AppUpdate unknownWith(InstalledApp app, const char* reason, const UpdateSource& source)
{
    AppUpdate u = AppUpdate::unknown(app, reason);
    u.source = source;
    return u;
}

QString emptyAsUnknown(const QString& version)
{
    return version.isEmpty() ? QStringLiteral("—") : version;
}

} // namespace

// The tests run from the most specific place to the most general, and the first that fits decides.
// None means that no source handled here is responsible for the application. The filesystem calls
// take an error code, so an unreadable or vanished path counts as no match instead of throwing.
std::optional<UpdateSource> sourceOf(const InstalledApp& app)
{
    const platform::Profile& profile = platform::Profile::current();
    const Path& url = app.url;
    std::error_code ec;
    const QString extension = QString::fromStdString(url.extension().native()).toLower();
    if (extension == QLatin1String(".app"))
        return std::nullopt;
    if (extension == QLatin1String(".appimage")) {
        if (!std::filesystem::is_regular_file(url, ec))
            return std::nullopt;
        UpdateSource s;
        s.kind = UpdateSource::Kind::appImage;
        // An AppImage without a usable control file is still a source; checkAppImage uses the
        // empty controlFile to explain why it cannot be checked.
        if (const auto info = appImageUpdateInfo(url))
            s.controlFile = zsyncControlFile(*info);
        return s;
    }
    // A Flatpak deployment: <installation>/app/<id>.
    if (url.parent_path().filename() == "app" && QString::fromStdString(url.filename().native()) == app.bundleID
        && std::filesystem::is_directory(url, ec)) {
        UpdateSource s;
        s.kind = UpdateSource::Kind::flatpak;
        s.name = app.bundleID;
        // A deployment below the home folder belongs to the user's installation, any other to the
        // system's. This picks the listing that verdict reads and whether updateCommand needs
        // elevation.
        s.systemWide = !isInside(url, profile.home());
        return s;
    }
    if (!profile.snapFolder.isEmpty() && url.parent_path() == profile.expand(profile.snapFolder)) {
        UpdateSource s;
        s.kind = UpdateSource::Kind::snap;
        s.name = QString::fromStdString(url.filename().native());
        return s;
    }
    if (extension != QLatin1String(".desktop") || profile.packageDatabase.isEmpty())
        return std::nullopt;
    // The program's package first: a user's own entry may well start a packaged program.
    platform::PackageOwners::Answer owner;
    if (app.executable && !isShell(*app.executable))
        owner = ownerOfProgram(*app.executable);
    // Reached when the program is unknown, is a shell or belongs to no package: the package that
    // ships the desktop entry then stands for the application.
    if (!owner.owned())
        owner = platform::PackageOwners::shared().owner(url);
    if (!owner.owned())
        return std::nullopt;
    UpdateSource s;
    s.kind = UpdateSource::Kind::package;
    s.name = owner.package;
    return s;
}

// Column positions follow the --columns list in gatherBlocking: application, version, commit,
// download size, ref. Change both together. Lines with fewer than five fields are skipped, an
// empty version still counts as a field, and when an identifier appears twice the later line
// replaces the earlier.
FlatpakListing parseFlatpakUpdates(const QByteArray& output)
{
    FlatpakListing out;
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() < 5)
            continue;
        const QString ref = QString::fromUtf8(f[4]).trimmed();
        if (ref.startsWith(QLatin1String("app/"))) {
            const QString id = QString::fromUtf8(f[0]).trimmed();
            if (id.isEmpty())
                continue;
            out.apps.insert(id,
                { QString::fromUtf8(f[1]).trimmed(), QString::fromUtf8(f[2]).trimmed(),
                    parseSizeText(QString::fromUtf8(f[3])) });
        } else if (ref.startsWith(QLatin1String("runtime/"))) {
            // Runtimes are no applications of their own, so they are counted but not listed.
            ++out.runtimes;
        }
    }
    return out;
}

// Takes name and version from the lines below the heading; anything before the heading is ignored.
// A message such as "All snaps up to date." therefore gives an empty hash, which verdict reads as
// no update for any snap.
QHash<QString, QString> parseSnapRefreshList(const QByteArray& output)
{
    QHash<QString, QString> out;
    bool header = false;
    for (const QByteArray& line : output.split('\n')) {
        // Columns are padded with runs of spaces; simplified() reduces each run to one, so the
        // split yields no empty fields between them.
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 2 || f[0].isEmpty())
            continue;
        if (!header) {
            // "Name  Version  Rev  Size  Publisher  Notes"
            header = f[0] == "Name" && f[1] == "Version";
            continue;
        }
        out.insert(QString::fromUtf8(f[0]), QString::fromUtf8(f[1]));
    }
    return out;
}

// Units are decimal: "12.5 MB" is 12.5 times 1e6, or 12500000 bytes. Text that does not match as a
// whole, including an unknown unit, gives none rather than zero.
std::optional<qint64> parseSizeText(const QString& text)
{
    static const QRegularExpression size(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)\\s*(bytes?|kB|MB|GB|TB)\\s*$"));
    // Flatpak joins the number and its unit with a no-break space.
    QString plain = text;
    plain.replace(QChar(0x00A0), QLatin1Char(' '));
    const QRegularExpressionMatch m = size.match(plain);
    if (!m.hasMatch())
        return std::nullopt;
    const double value = m.captured(1).toDouble();
    const QString unit = m.captured(2);
    double factor = 1;
    if (unit == QLatin1String("kB"))
        factor = 1e3;
    else if (unit == QLatin1String("MB"))
        factor = 1e6;
    else if (unit == QLatin1String("GB"))
        factor = 1e9;
    else if (unit == QLatin1String("TB"))
        factor = 1e12;
    // The conversion to an integer cuts off the fraction, so adding a half rounds to the nearest
    // byte.
    return qint64(value * factor + 0.5);
}

// First reduces the sources to what has to be asked: distinct package names, one flag per Flatpak
// installation and one for Snap. Blocks until every started query has ended, so it belongs on a
// worker thread; gather puts it there. A field of Facts stays none when its tool failed and also
// when no source needed it.
Facts gatherBlocking(const QList<UpdateSource>& sources)
{
    QStringList packages;
    QSet<QString> seen;
    bool flatpakUser = false, flatpakSystem = false, snaps = false;
    for (const UpdateSource& s : sources) {
        switch (s.kind) {
        case UpdateSource::Kind::package:
            if (!seen.contains(s.name)) {
                seen.insert(s.name);
                packages << s.name;
            }
            break;
        case UpdateSource::Kind::flatpak:
            (s.systemWide ? flatpakSystem : flatpakUser) = true;
            break;
        case UpdateSource::Kind::snap:
            snaps = true;
            break;
        // Nothing to ask in a batch; checkAppImage fetches each control file on its own.
        case UpdateSource::Kind::appImage:
            break;
        }
    }
    packages.sort();
    // A failed run gives none and a successful run without updates an empty listing; verdict turns
    // the first into "unreachable" and the second into "up to date".
    auto flatpak = [](const char* installation) -> std::optional<FlatpakListing> {
        const ToolCommand command = toolCommand(QStringLiteral("flatpak"),
            { QStringLiteral("remote-ls"), QStringLiteral("--updates"), QString::fromLatin1(installation),
                QStringLiteral("--columns=application,version,commit,download-size,ref") });
        const std::optional<QByteArray> out = runQuiet(command, queryTimeoutMs);
        if (!out)
            return std::nullopt;
        return parseFlatpakUpdates(*out);
    };
    // Each tool on a thread of its own: the remotes of Flatpak and Snap answer at their own pace.
    QFuture<std::optional<FlatpakListing>> user = flatpakUser
        ? QtConcurrent::run(QThreadPool::globalInstance(), [flatpak] { return flatpak("--user"); })
        : QFuture<std::optional<FlatpakListing>>();
    QFuture<std::optional<FlatpakListing>> system = flatpakSystem
        ? QtConcurrent::run(QThreadPool::globalInstance(), [flatpak] { return flatpak("--system"); })
        : QFuture<std::optional<FlatpakListing>>();
    QFuture<std::optional<QHash<QString, QString>>> snapList = snaps
        ? QtConcurrent::run(QThreadPool::globalInstance(),
            []() -> std::optional<QHash<QString, QString>> {
                const ToolCommand command
                    = toolCommand(QStringLiteral("snap"), { QStringLiteral("refresh"), QStringLiteral("--list") });
                const std::optional<QByteArray> out = runQuiet(command, queryTimeoutMs);
                if (!out)
                    return std::nullopt;
                return parseSnapRefreshList(*out);
            })
        : QFuture<std::optional<QHash<QString, QString>>>();

    Facts facts;
    // The package query runs on the calling thread while the other tools are already working, so
    // the waits overlap instead of adding up.
    if (!packages.isEmpty()) {
        const ToolCommand policy = toolCommand(QStringLiteral("apt-cache"));
        facts.packages = platform::packagePolicies(packages, policy.program, policy.arguments);
    }
    // The same flag that started the query guards its result: without it the future is
    // default-constructed and has no result to take.
    if (flatpakUser)
        facts.flatpakUser = user.result();
    if (flatpakSystem)
        facts.flatpakSystem = system.result();
    if (snaps)
        facts.snaps = snapList.result();
    return facts;
}

// The list is taken by value and copied into the task, because the caller's list may be gone while
// the coroutine is suspended.
QCoro::Task<Facts> gather(QList<UpdateSource> sources)
{
    QFuture<Facts> running = QtConcurrent::run(ioPool(), [sources] { return gatherBlocking(sources); });
    Facts facts = co_await running;
    co_return facts;
}

AppUpdate verdict(const InstalledApp& app, const UpdateSource& source, const Facts& facts)
{
    using Status = AppUpdate::Status;
    switch (source.kind) {
    case UpdateSource::Kind::package: {
        if (!facts.packages)
            return unknownWith(app, packagesUnreadable, source);
        const auto policy = facts.packages->constFind(source.name);
        // A package can be known and still lack one of the two versions. Without both there is
        // nothing to compare, so the verdict is unknown rather than up to date.
        if (policy == facts.packages->cend() || policy->installed.isEmpty() || policy->candidate.isEmpty())
            return unknownWith(app, notInLists, source);
        InstalledApp current = app;
        // The version from the package system replaces the application's own, so that installed
        // and candidate versions are shown in the same notation.
        current.version = policy->installed;
        AppUpdate u { current, Status::upToDate(), {}, {}, {}, source };
        if (policy->upgradable()) {
            u.status = Status::available(policy->candidate, std::nullopt, std::nullopt);
            const QString notes = docChangelogNotes(source.name, policy->installed, true);
            u.releaseNotes = notes.isEmpty() ? localized(notesNeedNetwork) : notes;
        } else if (const QString notes = docChangelogNotes(source.name, policy->installed, false); !notes.isEmpty()) {
            u.releaseNotes = notes;
        }
        return u;
    }
    case UpdateSource::Kind::flatpak: {
        const std::optional<FlatpakListing>& listing = source.systemWide ? facts.flatpakSystem : facts.flatpakUser;
        if (!listing)
            return unknownWith(app, unreachable, source);
        const auto offered = listing->apps.constFind(source.name);
        // The listing was requested with --updates and names only what has an update, so absence
        // means up to date.
        if (offered == listing->apps.cend())
            return AppUpdate { app, Status::upToDate(), {}, {}, {}, source };
        // Flatpak decides by commit; the version text is shown when the remote publishes one.
        const QString latest = !offered->version.isEmpty() ? offered->version : offered->commit.left(10);
        return AppUpdate { app, Status::available(emptyAsUnknown(latest), std::nullopt, std::nullopt), {}, {},
            offered->downloadSize, source };
    }
    case UpdateSource::Kind::snap: {
        if (!facts.snaps)
            return unknownWith(app, unreachable, source);
        const auto offered = facts.snaps->constFind(source.name);
        if (offered == facts.snaps->cend())
            return AppUpdate { app, Status::upToDate(), {}, {}, {}, source };
        return AppUpdate { app, Status::available(emptyAsUnknown(*offered), std::nullopt, std::nullopt), {}, {}, {},
            source };
    }
    // No field of Facts covers AppImages, so one that arrives here gets an unknown verdict;
    // checkAppImage gives the real one.
    case UpdateSource::Kind::appImage:
        break;
    }
    return unknownWith(app, noUpdateInfo, source);
}

// Compares the whole file's SHA-1 with the one in the control file, so a differing digest counts
// as an update whatever the version names say. The header is fetched and checked first, which
// spares reading a large file when the source does not answer. Both arguments are by value because
// they must outlive the suspensions.
QCoro::Task<AppUpdate> checkAppImage(InstalledApp app, UpdateSource source)
{
    if (!source.controlFile) {
        // Reads the section again to tell two cases apart: information that zsyncControlFile does
        // not accept, and none at all.
        const bool hasInfo = appImageUpdateInfo(app.url).has_value();
        co_return unknownWith(app, hasInfo ? unsupportedUpdateInfo : noUpdateInfo, source);
    }
    const QUrl control = *source.controlFile;
    const std::optional<QByteArray> body = co_await UpdateChecker::fetch(control);
    if (!body)
        co_return unknownWith(app, unreachable, source);
    const std::optional<ZsyncHeader> header = parseZsyncHeader(*body);
    if (!header)
        co_return unknownWith(app, noValidVersion, source);
    const Path file = app.url;
    QFuture<std::optional<QString>> hashing = QtConcurrent::run(ioPool(), [file] { return fileSha1(file); });
    const std::optional<QString> local = co_await hashing;
    if (!local)
        co_return unknownWith(app, unreadableFile, source);
    // Plain comparison works because parseZsyncHeader lowers the digest's case and toHex writes
    // lower case.
    if (*local == header->sha1)
        co_return AppUpdate { app, AppUpdate::Status::upToDate(), {}, {}, {}, source };
    // The fallback drops only the last suffix of the control file's name: "Tool.AppImage.zsync"
    // gives "Tool.AppImage".
    const QString name = header->fileName.isEmpty() ? QFileInfo(control.path()).completeBaseName() : header->fileName;
    // A relative address is resolved against the control file's own, so a bare file name means a
    // neighbour in the same folder; an absolute address is taken as it is.
    const QUrl link = control.resolved(QUrl(header->url.isEmpty() ? name : header->url));
    // Without a version in the new file's name, its digest names what is offered (and what an ignore keeps).
    const QString latest = versionInFileName(name).value_or(header->sha1.left(10));
    // The expected digest travels with the verdict's source and so stays available to whoever
    // handles the offered file.
    source.newSha1 = header->sha1;
    co_return AppUpdate { app, AppUpdate::Status::available(latest, link, std::nullopt), {}, {},
        header->length > 0 ? std::optional<qint64>(header->length) : std::nullopt, source };
}

// ---- AppImage update information

std::optional<QByteArray> elfSection(const Path& file, const QByteArray& name)
{
    QFile f(QString::fromStdString(file.native()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray ident = f.read(64);
    // A 32-bit header has 52 bytes and a 64-bit one 64, so the shorter length is the first hurdle.
    // The magic is written as two literals because the E would otherwise be read as another digit
    // of the hexadecimal escape.
    if (ident.size() < 52
        || !ident.startsWith("\x7f"
                             "ELF"))
        return std::nullopt;
    const bool wide = ident[4] == 2;
    const bool little = ident[5] == 1;
    if ((ident[4] != 1 && !wide) || (ident[5] != 1 && ident[5] != 2) || (wide && ident.size() < 64))
        return std::nullopt;
    // Puts the number together from its most significant byte, whatever the machine's own byte
    // order. The little-endian bytes 34 12 are read as 12, then 34, giving 0x1234. A field outside
    // the buffer reads as 0.
    auto number = [little](const QByteArray& bytes, qsizetype at, int width) -> quint64 {
        if (at < 0 || at + width > bytes.size())
            return 0;
        quint64 v = 0;
        for (int i = 0; i < width; ++i) {
            const quint64 b = quint8(bytes[at + (little ? width - 1 - i : i)]);
            v = (v << 8) | b;
        }
        return v;
    };
    const quint64 shoff = wide ? number(ident, 0x28, 8) : number(ident, 0x20, 4);
    const quint64 shentsize = wide ? number(ident, 0x3A, 2) : number(ident, 0x2E, 2);
    const quint64 shnum = wide ? number(ident, 0x3C, 2) : number(ident, 0x30, 2);
    const quint64 shstrndx = wide ? number(ident, 0x3E, 2) : number(ident, 0x32, 2);
    const quint64 minimum = wide ? 64 : 40;
    // The minimum entry size guarantees that every field sectionAt reads lies within its entry. At
    // most 4096 entries of a 16-bit size also keep the product far from overflow.
    if (shoff == 0 || shnum == 0 || shnum > 4096 || shentsize < minimum || shstrndx >= shnum
        || shoff + shnum * shentsize > quint64(f.size()))
        return std::nullopt;
    if (!f.seek(qint64(shoff)))
        return std::nullopt;
    const QByteArray table = f.read(qint64(shnum * shentsize));
    if (quint64(table.size()) != shnum * shentsize)
        return std::nullopt;
    auto sectionAt = [&](quint64 index, quint64& offset, quint64& size, quint64& nameOffset) {
        // The step is the entry size stated by the file, which may exceed the minimum; a fixed
        // structure size would drift from the second entry on.
        const qsizetype base = qsizetype(index * shentsize);
        nameOffset = number(table, base, 4);
        offset = wide ? number(table, base + 0x18, 8) : number(table, base + 0x10, 4);
        size = wide ? number(table, base + 0x20, 8) : number(table, base + 0x14, 4);
    };
    auto readAt = [&](quint64 offset, quint64 size) -> std::optional<QByteArray> {
        if (size > quint64(maxSectionBytes) || offset + size > quint64(f.size()) || !f.seek(qint64(offset)))
            return std::nullopt;
        QByteArray bytes = f.read(qint64(size));
        if (quint64(bytes.size()) != size)
            return std::nullopt;
        return bytes;
    };
    quint64 strOffset = 0, strSize = 0, unused = 0;
    sectionAt(shstrndx, strOffset, strSize, unused);
    const std::optional<QByteArray> names = readAt(strOffset, strSize);
    if (!names)
        return std::nullopt;
    for (quint64 i = 0; i < shnum; ++i) {
        quint64 offset = 0, size = 0, nameOffset = 0;
        sectionAt(i, offset, size, nameOffset);
        if (nameOffset >= quint64(names->size()))
            continue;
        const char* text = names->constData() + nameOffset;
        const size_t room = size_t(names->size()) - size_t(nameOffset);
        // The length is compared first, so a longer name that merely begins with the wanted one
        // does not match. strnlen stops at the end of the table, since its last name may lack a
        // terminator.
        if (strnlen(text, room) == size_t(name.size()) && std::memcmp(text, name.constData(), size_t(name.size())) == 0)
            return readAt(offset, size);
    }
    return std::nullopt;
}

std::optional<QString> appImageUpdateInfo(const Path& file)
{
    const std::optional<QByteArray> section = elfSection(file, QByteArrayLiteral(".upd_info"));
    if (!section)
        return std::nullopt;
    // The text ends at the first zero byte and the remainder of the section is ignored. A section
    // with blank text counts as no information.
    const qsizetype end = section->indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? *section : section->left(end)).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Accepts exactly "zsync|<address>" with an https address and a host. The prefix test looks at the
// text as written, so the scheme must be in lower case. Other transports give none, which
// checkAppImage reports as unsupported.
std::optional<QUrl> zsyncControlFile(const QString& updateInfo)
{
    const QStringList parts = updateInfo.split(QLatin1Char('|'));
    if (parts.size() != 2 || parts[0] != QLatin1String("zsync"))
        return std::nullopt;
    const QUrl url(parts[1], QUrl::StrictMode);
    if (!url.isValid() || !parts[1].startsWith(QLatin1String("https://")) || url.host().isEmpty())
        return std::nullopt;
    return url;
}

// Only the SHA-1 is required, since checkAppImage cannot decide without it; the other fields have
// fallbacks there. A digest that is not 40 hexadecimal digits is ignored as if absent, and a
// repeated key overwrites the earlier value.
std::optional<ZsyncHeader> parseZsyncHeader(const QByteArray& data)
{
    ZsyncHeader h;
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{40}$"));
    // The header is text at the start of the file and binary data follows, so only the first 64
    // KiB are split into lines.
    for (const QByteArray& raw : data.left(64 * 1024).split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.isEmpty())
            break; // the block checksums follow
        // Cuts at the first colon only, which leaves the colons inside an address in the value.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray key = line.left(colon).trimmed();
        const QString value = QString::fromUtf8(line.mid(colon + 1)).trimmed();
        if (key == "Filename")
            h.fileName = value;
        else if (key == "URL")
            h.url = value;
        else if (key == "SHA-1" && hex.match(value).hasMatch())
            h.sha1 = value.toLower();
        else if (key == "Length")
            h.length = value.toLongLong();
    }
    if (h.sha1.isEmpty())
        return std::nullopt;
    return h;
}

// Reads in pieces of 1 MiB, so memory use does not grow with the file. A read error gives none; a
// digest of the part read so far would look like a changed file.
std::optional<QString> fileSha1(const Path& file)
{
    QFile f(QString::fromStdString(file.native()));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    platform::Digest digest(platform::Digest::Kind::sha1);
    if (!digest.isValid())
        return std::nullopt;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        if (!digest.update(buffer.constData(), size_t(n)))
            return std::nullopt;
    }
    const std::optional<QByteArray> bytes = digest.finish();
    if (!bytes)
        return std::nullopt;
    return QString::fromLatin1(bytes->toHex());
}

// Needs a separator or the start of the name, then at least two numbers joined by a dot.
// "Tool-1.2.3-x86_64.AppImage" gives "1.2.3", as the hyphen ends the match; "Tool2.0.AppImage" and
// "Tool-x86_64.AppImage" give none.
std::optional<QString> versionInFileName(const QString& fileName)
{
    static const QRegularExpression version(QStringLiteral("(?:^|[-_ ])v?([0-9]+(?:\\.[0-9]+)+[0-9A-Za-z.+~]*)"));
    const QRegularExpressionMatch m = version.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    QString v = m.captured(1);
    // "1.2.AppImage" style endings leave the dot behind.
    while (v.endsWith(QLatin1Char('.')))
        v.chop(1);
    // The tail of the pattern also takes letters and dots, so "Tool-1.2.AppImage" is captured as
    // "1.2.AppImage"; removing the nine characters of the suffix leaves "1.2".
    if (v.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive))
        v.chop(9);
    return v;
}

// ---- Installing

std::optional<Progress> parseAptStatus(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    Progress p;
    QByteArray rest;
    if (text.startsWith("dlstatus:")) {
        p.phase = Progress::Phase::download;
        rest = text.mid(9);
    } else if (text.startsWith("pmstatus:")) {
        p.phase = Progress::Phase::install;
        rest = text.mid(9);
    } else {
        return std::nullopt;
    }
    // "<id or package>:<percent>:<text>"; a package may carry ":<arch>", so the percent is the first number.
    const QList<QByteArray> fields = rest.split(':');
    // Starts at the second field, because the first may itself be a number:
    // "dlstatus:1:20.5:Retrieving" gives 20.5, not 1. In "pmstatus:libfoo:amd64:40:Unpacking" the
    // field "amd64" is no number, so 40 is the percent and what precedes it, without the
    // architecture, is the package.
    for (qsizetype i = 1; i < fields.size(); ++i) {
        bool ok = false;
        const double percent = fields[i].toDouble(&ok);
        if (!ok)
            continue;
        p.percent = std::clamp(percent, 0.0, 100.0);
        if (p.phase == Progress::Phase::install) {
            const QString package = QString::fromUtf8(fields.mid(0, i).join(':'));
            // "dpkg-exec" stands for the run of dpkg itself, so no package is named.
            p.package = package == QLatin1String("dpkg-exec") ? QString() : package.section(QLatin1Char(':'), 0, 0);
        }
        return p;
    }
    return std::nullopt;
}

// One line may hold several percentages, and the last is the most recent. None means the line
// carries no progress, not that it is zero.
std::optional<Progress> parseFlatpakProgress(const QByteArray& line)
{
    static const QRegularExpression percent(QStringLiteral("(\\d{1,3})%"));
    std::optional<Progress> out;
    for (const QRegularExpressionMatch& m : percent.globalMatch(QString::fromUtf8(line))) {
        Progress p;
        p.phase = Progress::Phase::install;
        p.percent = std::clamp(m.captured(1).toDouble(), 0.0, 100.0);
        out = p;
    }
    return out;
}

// Each phase fills half of the scale: a download at 80 gives 40 overall, an installation at 40
// gives 70.
double overallPercent(const Progress& progress)
{
    return progress.phase == Progress::Phase::download ? progress.percent / 2 : 50 + progress.percent / 2;
}

// One call covers one kind and, for Flatpak, one installation, so callers group their names
// accordingly. An empty list gives none: without names, flatpak and snap would update everything.
// The "--" before the names keeps a name that begins with a hyphen from being taken as an option.
std::optional<UpdateCommand> updateCommand(UpdateSource::Kind kind, bool systemWide, const QStringList& names)
{
    if (names.isEmpty())
        return std::nullopt;
    ToolCommand command;
    bool elevated = true;
    switch (kind) {
    case UpdateSource::Kind::package:
        // The status goes to standard output: the elevator closes every other descriptor it is handed. With no
        // terminal to ask, changed configuration files keep the user's version.
        command = toolCommand(QStringLiteral("apt-get"),
            QStringList { QStringLiteral("install"), QStringLiteral("--only-upgrade"), QStringLiteral("-y"),
                QStringLiteral("-o"), QStringLiteral("APT::Status-Fd=1"), QStringLiteral("-o"),
                QStringLiteral("Dpkg::Options::=--force-confdef"), QStringLiteral("-o"),
                QStringLiteral("Dpkg::Options::=--force-confold"), QStringLiteral("--") }
                + names);
        break;
    case UpdateSource::Kind::flatpak:
        command = toolCommand(QStringLiteral("flatpak"),
            QStringList { QStringLiteral("update"), QStringLiteral("-y"), QStringLiteral("--noninteractive"),
                systemWide ? QStringLiteral("--system") : QStringLiteral("--user"), QStringLiteral("--") }
                + names);
        // The user's own installation is updated as that user; run as root, --user would mean
        // root's installation.
        elevated = systemWide;
        break;
    case UpdateSource::Kind::snap:
        command = toolCommand(
            QStringLiteral("snap"), QStringList { QStringLiteral("refresh"), QStringLiteral("--") } + names);
        break;
    // No package tool manages AppImages, so there is no command to give.
    case UpdateSource::Kind::appImage:
        return std::nullopt;
    }
    return UpdateCommand { command.program, command.arguments, elevated };
}

UpdateCommand refreshCommand()
{
    const ToolCommand command = toolCommand(QStringLiteral("apt-get"), { QStringLiteral("update") });
    return { command.program, command.arguments, true };
}

// None when the profile names no stamp files, so the age of the package lists is unknown rather
// than old.
std::optional<QDateTime> listsRefreshed()
{
    const platform::Profile& profile = platform::Profile::current();
    if (profile.packageListStamps.isEmpty())
        return std::nullopt;
    return platform::packageListsRefreshed(profile.expandAll(profile.packageListStamps));
}

// The profile must describe both the lists and the database, and apt-get must exist as an
// executable file; the profile alone does not show that the tool is installed.
bool hasPackageSystem()
{
    const platform::Profile& profile = platform::Profile::current();
    if (profile.packageListStamps.isEmpty() || profile.packageDatabase.isEmpty())
        return false;
    const QFileInfo tool(toolCommand(QStringLiteral("apt-get")).program);
    return tool.isFile() && tool.isExecutable();
}

} // namespace qv::SystemSources
