/*
 * Finds out package versions by running package tools and reading their output, and orders
 * versions by Debian's rules. Each query goes through one process helper with time limits, and its
 * output is then parsed line by line. File ownership takes two runs, path to package and then
 * package to version, which are joined at the end. Policy output is parsed into installed and
 * candidate versions, whose comparison decides whether an upgrade exists. Changelogs are read
 * straight from gzip files, without a process.
 */
#include "platform/linux/PackageVersions.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <zlib.h>

#include <cctype>
#include <string>

namespace qv::platform {

namespace {

constexpr int timeoutMs = 8000;

// Runs a tool and returns its standard output, or none if it fails to start, times out or crashes.
// `strict` also rejects a non-zero exit status; `cLocale` is for output whose labels are parsed.
// It blocks the caller, and the limit applies to starting and finishing separately.
std::optional<QByteArray> run(const QString& tool, const QStringList& args, bool cLocale = false, bool strict = false)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (cLocale) {
        // The labels ("Installed:", "Candidate:") are translated in other locales.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.remove(QStringLiteral("LANGUAGE"));
        p.setProcessEnvironment(env);
    }
    // A tool that asks a question reads end of file instead of waiting for an answer.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start(tool, args, QIODevice::ReadOnly);
    if (!p.waitForStarted(timeoutMs))
        return std::nullopt;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        // Reaps the killed child before the QProcess is destroyed.
        p.waitForFinished(1000);
        return std::nullopt;
    }
    // "no path found" for some of the files still exits 1 with the other owners printed; a crash is nothing.
    if (p.exitStatus() != QProcess::NormalExit || (strict && p.exitCode() != 0))
        return std::nullopt;
    return p.readAllStandardOutput();
}

// dpkg's weight of one character of a non-digit run: the end and digits 0, "~" below everything, letters by
// their code, every other character after all letters.
int order(char c)
{
    if (std::isdigit(static_cast<unsigned char>(c)))
        return 0;
    if (std::isalpha(static_cast<unsigned char>(c)))
        return c;
    if (c == '~')
        return -1;
    if (c)
        return static_cast<unsigned char>(c) + 256;
    return 0;
}

// Compares two version parts by alternating non-digit and digit runs; only the sign of the result
// matters. "1.0~rc1" sorts before "1.0", since at the end of the shorter text "~" weighs -1
// against 0.
int compareRuns(const char* a, const char* b)
{
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (*a || *b) {
        int firstDiff = 0;
        // Only characters of equal weight are stepped over, so neither side steps past its end.
        while ((*a && !digit(*a)) || (*b && !digit(*b))) {
            const int ac = order(*a);
            const int bc = order(*b);
            if (ac != bc)
                return ac - bc;
            ++a;
            ++b;
        }
        // Leading zeros carry no value, so "1.05" equals "1.5".
        while (*a == '0')
            ++a;
        while (*b == '0')
            ++b;
        while (digit(*a) && digit(*b)) {
            // The first differing digit decides only if both numbers are equally long. For "10"
            // against "9" it is negative, but the left side still has a digit, so 1 is returned
            // below.
            if (!firstDiff)
                firstDiff = *a - *b;
            ++a;
            ++b;
        }
        if (digit(*a))
            return 1;
        if (digit(*b))
            return -1;
        if (firstDiff)
            return firstDiff;
    }
    return 0;
}

// An absent epoch counts as 0. An absent revision stays empty, which compares equal to "0".
struct DebianVersion {
    unsigned long long epoch = 0;
    std::string upstream;
    std::string revision;
};

// Cuts the epoch at the first colon and the revision at the last hyphen, so "1:2.3-4-5" becomes
// epoch 1, upstream "2.3-4" and revision "5".
DebianVersion split(const QString& text)
{
    std::string s = text.trimmed().toStdString();
    DebianVersion v;
    const size_t colon = s.find(':');
    if (colon != std::string::npos) {
        const std::string e = s.substr(0, colon);
        v.epoch = e.empty() ? 0 : std::strtoull(e.c_str(), nullptr, 10);
        s = s.substr(colon + 1);
    }
    const size_t hyphen = s.rfind('-');
    if (hyphen != std::string::npos) {
        v.revision = s.substr(hyphen + 1);
        s.resize(hyphen);
    }
    v.upstream = std::move(s);
    return v;
}

int sign(int n)
{
    return n < 0 ? -1 : (n > 0 ? 1 : 0);
}

} // namespace

// Returns -1, 0 or 1. The epoch outranks everything, so "1:1.0" is newer than "2.0"; the revision
// counts only when the upstream parts tie.
int compareDebianVersions(const QString& a, const QString& b)
{
    const DebianVersion x = split(a);
    const DebianVersion y = split(b);
    if (x.epoch != y.epoch)
        return x.epoch < y.epoch ? -1 : 1;
    if (const int u = compareRuns(x.upstream.c_str(), y.upstream.c_str()))
        return sign(u);
    return sign(compareRuns(x.revision.c_str(), y.revision.c_str()));
}

bool PackagePolicy::upgradable() const
{
    // An empty version means none is known, and a candidate older than the installed version is no
    // upgrade.
    return !installed.isEmpty() && !candidate.isEmpty() && compareDebianVersions(candidate, installed) > 0;
}

// An unindented line ending in a colon names a package; the indented lines after it fill that
// entry. A repeated name starts again from an empty entry.
QHash<QString, PackagePolicy> parsePackagePolicy(const QByteArray& output)
{
    QHash<QString, PackagePolicy> out;
    QString current;
    auto value = [](const QByteArray& line) {
        // Cutting at the first colon keeps an epoch: "Installed: 1:2.3-4" yields "1:2.3-4".
        const QString v = QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
        return v == QLatin1String("(none)") ? QString() : v;
    };
    for (const QByteArray& raw : output.split('\n')) {
        const QByteArray line = raw.endsWith('\r') ? raw.chopped(1) : raw;
        if (line.isEmpty())
            continue;
        if (line.front() != ' ' && line.endsWith(':')) {
            current = QString::fromUtf8(line.chopped(1));
            out.insert(current, {});
            continue;
        }
        if (current.isEmpty())
            continue;
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("Installed:"))
            out[current].installed = value(trimmed);
        else if (trimmed.startsWith("Candidate:"))
            out[current].candidate = value(trimmed);
    }
    return out;
}

// None means the query failed; an empty hash for an empty package list is a valid answer, given
// without running anything.
std::optional<QHash<QString, PackagePolicy>> packagePolicies(
    const QStringList& packages, const QString& program, const QStringList& leadArguments)
{
    if (packages.isEmpty())
        return QHash<QString, PackagePolicy> {};
    if (!program.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList args = leadArguments;
    // "--" ends the options, so a package name starting with a dash is not taken for one.
    args << QStringLiteral("policy") << QStringLiteral("--");
    args << packages;
    // Unknown names only add a notice on standard error and leave the status 0; any other status is a failure.
    const std::optional<QByteArray> output = run(program, args, true, true);
    if (!output)
        return std::nullopt;
    return parsePackagePolicy(*output);
}

// Returns the latest modification time among the stamps that exist, in UTC, or none if no stamp
// exists.
std::optional<QDateTime> packageListsRefreshed(const QList<Path>& stamps)
{
    std::optional<QDateTime> newest;
    for (const Path& p : stamps) {
        const QFileInfo info(QString::fromStdString(p.native()));
        if (!info.exists())
            continue;
        const QDateTime when = info.lastModified().toUTC();
        if (!newest || when > *newest)
            newest = when;
    }
    return newest;
}

// Lines before the first heading are dropped, and later lines join the entry above them, whose
// text starts with its own heading.
QList<ChangelogEntry> parseChangelog(const QString& text, int limit)
{
    // "package (version) distribution; urgency=..." opens an entry at the start of a line.
    static const QRegularExpression heading(QStringLiteral("^[a-z0-9][a-z0-9+.\\-]*\\s+\\(([^()\\s]+)\\)"));
    QList<ChangelogEntry> out;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = heading.match(line);
        if (m.hasMatch()) {
            // Stopping at the heading after the last wanted entry lets that entry collect its
            // whole body first.
            if (out.size() == limit)
                break;
            out.append({ m.captured(1), line });
            continue;
        }
        if (!out.isEmpty())
            out.last().text += QLatin1Char('\n') + line;
    }
    for (ChangelogEntry& e : out)
        e.text = e.text.trimmed();
    return out;
}

QList<ChangelogEntry> readChangelog(const Path& file, int limit)
{
    constexpr qsizetype maxText = 256 * 1024; // the newest entries stand at the top
    gzFile gz = gzopen(file.c_str(), "rb");
    if (!gz)
        return {};
    // A plain file reads through gzread unchanged: only gzip is taken.
    if (gzdirect(gz)) {
        gzclose(gz);
        return {};
    }
    QByteArray text;
    char buffer[16384];
    // The cap counts unpacked bytes, so a small file that expands hugely stays bounded. A read
    // error ends the loop and keeps the text gathered so far.
    while (text.size() < maxText) {
        const int n = gzread(gz, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    gzclose(gz);
    return parseChangelog(QString::fromUtf8(text), limit);
}

// Maps each file to the version of its owning package. Files without a known owner or version are
// absent from the result, and a failed run gives an empty one.
QHash<std::string, QString> packageVersions(
    const QList<Path>& files, const QString& program, const QStringList& leadArguments)
{
    QHash<std::string, QString> out;
    // A bare name would be searched on PATH; only a resolved tool is run.
    if (files.isEmpty() || !program.startsWith(QLatin1Char('/')))
        return out;
    QStringList args = leadArguments;
    args.append(QStringLiteral("-S"));
    for (const Path& f : files)
        args.append(QString::fromStdString(f.native()));
    auto owners = run(program, args);
    if (!owners)
        return out;

    // "pkg[:arch][, pkg2]: /path"; diversion lines ("diversion by ...") are not ownership.
    QHash<std::string, QString> ownerOf;
    QSet<QString> packages;
    for (const QByteArray& line : owners->split('\n')) {
        if (line.startsWith("diversion by"))
            continue;
        // The separator includes the slash because an architecture also follows a colon.
        // "libc6:amd64, libc6:i386: /lib/x" gives package "libc6" and path "/lib/x".
        const qsizetype sep = line.indexOf(": /");
        if (sep <= 0)
            continue;
        QString pkg = QString::fromUtf8(line.first(sep)).split(QLatin1String(", ")).first().trimmed();
        pkg = pkg.section(QLatin1Char(':'), 0, 0);
        if (pkg.isEmpty())
            continue;
        ownerOf.insert(line.sliced(sep + 2).toStdString(), pkg);
        packages.insert(pkg);
    }
    if (packages.isEmpty())
        return out;

    QStringList wargs = leadArguments;
    // The doubled backslashes pass \t and \n on for the tool itself to expand, giving one
    // tab-separated line per package.
    wargs << QStringLiteral("-W") << QStringLiteral("-f=${Package}\\t${Version}\\n");
    wargs.append(QStringList(packages.begin(), packages.end()));
    auto versions = run(program, wargs);
    if (!versions)
        return out;
    QHash<QString, QString> versionOf;
    for (const QByteArray& line : versions->split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        // A package listed without a version is skipped, as is the empty piece after the last
        // newline.
        if (parts.size() == 2 && !parts[0].isEmpty() && !parts[1].trimmed().isEmpty())
            versionOf.insert(QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]).trimmed());
    }
    // Joins both answers on the package name, which carries no architecture on either side.
    for (auto it = ownerOf.cbegin(); it != ownerOf.cend(); ++it)
        if (auto v = versionOf.constFind(it.value()); v != versionOf.cend())
            out.insert(it.key(), *v);
    return out;
}

} // namespace qv::platform
