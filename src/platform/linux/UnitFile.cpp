/*
 * Reads service-manager unit files and answers questions about them, chiefly which program a unit
 * starts. Parsing keeps a flat list of assignments in file order, and drop-ins are appended to its
 * end; the lookups then work out resets and overrides from that order alone. Finding the program
 * takes the last start command, strips its prefixes, reads the first word, expands specifiers and,
 * for a bare name, searches the fixed folders. Malformed text gives no unit at all rather than a
 * partial one.
 */
#include "platform/linux/UnitFile.h"

#include "platform/PropertyList.h"
#include "platform/linux/KeyFileText.h"

#include <QDir>

#include <algorithm>
#include <system_error>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::platform {

namespace {

const QStringList unitTypes { "service", "socket", "device", "mount", "automount", "swap", "target", "path", "timer",
    "slice", "scope" };

// First word by the unit syntax's quoting: double or single quotes group, a backslash escapes one character.
std::optional<QString> firstWord(const QString& text)
{
    QString word;
    int i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    QChar quote;
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else if (c == u'\\' && i + 1 < text.size())
                word += text[++i];
            else
                word += c;
        } else if (c.isSpace()) {
            break;
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'\\' && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    // An unclosed quote means the word's end is unknown, so there is no result. Quotes are dropped
    // on the way: "/opt/my app/run" in double quotes, followed by -v, gives /opt/my app/run.
    if (!quote.isNull() || word.isEmpty())
        return std::nullopt;
    return word;
}

} // namespace

// The suffix is taken after the last dot, so "a.b.service" is valid, while ".service" is refused
// for having nothing before it. Slashes are not among the allowed characters, so a valid name
// cannot lead to another folder.
bool UnitFile::isValidUnitName(const QString& name)
{
    if (name.isEmpty() || name.toUtf8().size() > 255)
        return false;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || !unitTypes.contains(name.mid(dot + 1)))
        return false;
    for (QChar c : name) {
        const bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
            || QStringLiteral(":-_.\\@").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

std::optional<UnitFile> UnitFile::parse(const QByteArray& bytes)
{
    const std::optional<QString> decoded = keyFileText(bytes, maxBytes);
    if (!decoded)
        return std::nullopt;
    const QString& text = *decoded;

    UnitFile unit;
    QString section;
    QString pending; // a continued line so far
    bool continuing = false;
    const QStringList lines = text.split(u'\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QString trimmed = line.trimmed();
        if (trimmed.startsWith(u'#') || trimmed.startsWith(u';'))
            continue; // comments are skipped inside a continuation too
        if (!continuing && trimmed.isEmpty())
            continue;
        // Joined lines are separated by one added space. A blank line inside a continuation adds
        // nothing and ends it, as it has no backslash of its own.
        QString whole = continuing ? pending + u' ' + trimmed : trimmed;
        // On the last line there is nothing to continue with, so the backslash is just dropped
        // below and the line is handled as it stands.
        if (whole.endsWith(u'\\') && n + 1 < lines.size()) {
            whole.chop(1);
            pending = whole;
            continuing = true;
            continue;
        }
        if (whole.endsWith(u'\\'))
            whole.chop(1);
        continuing = false;
        pending.clear();
        whole = whole.trimmed();
        if (whole.isEmpty())
            continue;
        if (whole.startsWith(u'[')) {
            // The shortest header is three characters, such as "[a]"; an empty "[]" makes the
            // whole text invalid.
            if (!whole.endsWith(u']') || whole.size() < 3)
                return std::nullopt;
            section = whole.mid(1, whole.size() - 2);
            if (!unit.m_sections.contains(section))
                unit.m_sections.append(section);
            continue;
        }
        // Splits at the first equals sign, so "Environment=A=B" has the key "Environment" and the
        // value "A=B".
        const qsizetype eq = whole.indexOf(u'=');
        if (eq <= 0 || section.isEmpty())
            return std::nullopt;
        const QString key = whole.left(eq).trimmed();
        if (key.isEmpty())
            return std::nullopt;
        // Empty values are stored too, because values() needs them as resets.
        unit.m_assignments.append({ section, key, whole.mid(eq + 1).trimmed() });
    }
    return unit;
}

std::optional<UnitFile> UnitFile::read(const Path& path)
{
    std::error_code ec;
    // symlink_status looks at the link itself; plain status would follow it and let an alias or
    // mask through.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)))
        return std::nullopt;
    if (!isValidUnitName(QString::fromStdString(path.filename().string())))
        return std::nullopt;
    const auto bytes = PropertyList::readSmallFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    auto unit = parse(*bytes);
    if (!unit)
        return std::nullopt;

    Path dropIns = path;
    // The += adds to the file name, turning "a.service" into "a.service.d"; /= would look for a
    // folder below the file.
    dropIns += ".d";
    std::vector<Path> confs;
    // A unit without a drop-in folder sets ec, and the loop does not start; that is no failure of
    // the unit.
    for (std::filesystem::directory_iterator it(dropIns, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".conf" && std::filesystem::is_regular_file(it->path(), ec))
            confs.push_back(it->path());
    }
    // Directory order is unspecified, while a later assignment overrides an earlier one, so
    // without sorting the result could differ between systems.
    std::sort(confs.begin(), confs.end(),
        [](const Path& a, const Path& b) { return a.filename().native() < b.filename().native(); });
    for (const Path& conf : confs) {
        if (const auto confBytes = PropertyList::readSmallFile(conf, maxBytes))
            if (const auto dropIn = parse(*confBytes))
                unit->append(*dropIn);
    }
    return unit;
}

// The order matters: the other file's assignments go last, so its empty ones clear ours and its
// values win in last().
void UnitFile::append(const UnitFile& other)
{
    m_assignments += other.m_assignments;
    for (const QString& s : other.m_sections)
        if (!m_sections.contains(s))
            m_sections.append(s);
}

bool UnitFile::hasSection(const QString& section) const
{
    return m_sections.contains(section);
}

QStringList UnitFile::values(const QString& section, const QString& key) const
{
    QStringList out;
    for (const Assignment& a : m_assignments) {
        if (a.section != section || a.key != key)
            continue;
        // With ExecStart=/bin/a, then an empty ExecStart=, then ExecStart=/bin/b, only "/bin/b" is
        // left. Since drop-ins are appended, this is also how one replaces the unit's command.
        if (a.value.isEmpty())
            out.clear();
        else
            out.append(a.value);
    }
    return out;
}

std::optional<QString> UnitFile::last(const QString& section, const QString& key) const
{
    const QStringList all = values(section, key);
    // None covers both a key that was never set and one whose last assignment was an empty reset.
    if (all.isEmpty())
        return std::nullopt;
    return all.last();
}

std::optional<QString> UnitFile::commandProgram(const QString& command)
{
    const QString trimmed = command.trimmed();
    int i = 0;
    // Prefixes may be combined, so all leading ones are skipped: "-@/bin/sh sh" gives "/bin/sh".
    while (i < trimmed.size() && QStringLiteral("-@:+!").contains(trimmed[i]))
        ++i;
    return firstWord(trimmed.mid(i));
}

std::optional<QString> UnitFile::execProgram() const
{
    const QStringList starts = values(QStringLiteral("Service"), QStringLiteral("ExecStart"));
    if (starts.isEmpty())
        return std::nullopt;
    return commandProgram(starts.first());
}

std::optional<QString> UnitFile::mainProgram() const
{
    const QStringList starts = values(QStringLiteral("Service"), QStringLiteral("ExecStart"));
    if (starts.isEmpty())
        return std::nullopt;
    return commandProgram(starts.last());
}

std::optional<QString> UnitFile::description() const
{
    const auto text = last(QStringLiteral("Unit"), QStringLiteral("Description"));
    if (!text || text->trimmed().isEmpty())
        return std::nullopt;
    return text->trimmed();
}

std::optional<QString> UnitFile::findInSearchPath(const QString& name, const Path& root)
{
    // The name must be a single path part, or the candidate below could leave the listed folders.
    if (name.isEmpty() || name.contains(u'/') || name == QStringLiteral(".") || name == QStringLiteral(".."))
        return std::nullopt;
    // The manager's compiled-in path; the last two count where /bin and /sbin are folders of their own.
    static const char* const folders[] = { "usr/local/sbin", "usr/local/bin", "usr/sbin", "usr/bin", "sbin", "bin" };
    for (const char* folder : folders) {
        const Path candidate = root / folder / name.toStdString();
        struct stat st { };
        // stat follows links, so a link to a program counts. Any execute bit is enough; whether a
        // given user may run the file is not tested. The returned path leaves root out, as the
        // manager would see it.
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0)
            return u'/' + QLatin1String(folder) + u'/' + name;
    }
    return std::nullopt;
}

bool UnitFile::installed() const
{
    // Goes through values(), so a WantedBy= cleared by a later empty assignment no longer counts.
    return !values(QStringLiteral("Install"), QStringLiteral("WantedBy")).isEmpty()
        || !values(QStringLiteral("Install"), QStringLiteral("RequiredBy")).isEmpty();
}

bool UnitFile::restarts() const
{
    const auto restart = last(QStringLiteral("Service"), QStringLiteral("Restart"));
    return restart && *restart != QStringLiteral("no");
}

std::optional<QString> UnitFile::expandSpecifiers(
    const QString& text, const QString& home, const QString& user, const QString& uid)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            out += text[i];
            continue;
        }
        // A lone "%" at the end has no specifier letter and cannot be judged.
        if (i + 1 >= text.size())
            return std::nullopt;
        const QChar spec = text[++i];
        // Inserted values are not scanned again, so a "%" in the home path stays as it is. With
        // home /home/a, "%h/bin/%%x" gives "/home/a/bin/%x".
        if (spec == u'h')
            out += home;
        else if (spec == u'u')
            out += user;
        else if (spec == u'U')
            out += uid;
        else if (spec == u'%')
            out += u'%';
        else
            return std::nullopt;
    }
    return out;
}

UnitFile::Runner UnitFile::Runner::currentUser()
{
    const uid_t uid = getuid();
    QString user = qEnvironmentVariable("USER");
    // The password entry replaces $USER when there is one, since the variable can be unset or
    // changed.
    if (const passwd* pw = getpwuid(uid))
        user = QString::fromLocal8Bit(pw->pw_name);
    return { QDir::homePath(), user, QString::number(uid) };
}

UnitFile::Runner UnitFile::Runner::root()
{
    QString home = QStringLiteral("/root");
    // The password entry may name another home folder; "/root" is the fallback.
    if (const passwd* pw = getpwuid(0))
        home = QString::fromLocal8Bit(pw->pw_dir);
    return { home, QStringLiteral("root"), QStringLiteral("0") };
}

std::optional<UnitFile::StartedProgram> UnitFile::startedProgram(const Runner& runner, const Path& root) const
{
    const auto word = mainProgram();
    if (!word)
        return std::nullopt;
    StartedProgram out;
    const auto expanded = expandSpecifiers(*word, runner.home, runner.user, runner.uid);
    out.program = expanded.value_or(*word);
    out.judged = expanded.has_value();
    // Expansion comes first because a specifier can bring in a slash, as %h does. A word that
    // could not be expanded is not searched for, so found stays true and says nothing about it.
    if (out.judged && !out.program.contains(u'/')) {
        if (const auto found = findInSearchPath(out.program, root))
            out.program = *found;
        else
            out.found = false;
    }
    return out;
}

} // namespace qv::platform
