/*
 * Parses key files made of [group] headers and key=value lines, and answers questions about the
 * result. Bytes are decoded to text, split into lines and stored as groups in file order, with
 * string escapes already resolved. One malformed line rejects the whole document, so a caller gets
 * a complete entry or none. The lookups build on value(), and list() and splitExec() each undo a
 * second layer of quoting that the parser leaves in place.
 */
#include "platform/linux/DesktopEntry.h"

#include "platform/PropertyList.h"
#include "platform/linux/KeyFileText.h"

namespace qv::platform {

namespace {

// Keys are ASCII words with dashes (underscores and dots are tolerated, real files use them), optionally
// followed by a [locale].
bool validKey(QStringView key)
{
    qsizetype i = 0;
    while (i < key.size()) {
        const QChar c = key.at(i);
        if (c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.'))
            ++i;
        else
            break;
    }
    // Stopping at once means the key is empty or starts with a character outside the set, such as
    // "[".
    if (i == 0)
        return false;
    if (i == key.size())
        return true;
    // The rest must be a bracket pair around at least one character: "Name[]" leaves 2 characters
    // and is refused, "Name[d]" leaves 3 and passes.
    if (key.at(i) != u'[' || !key.endsWith(u']') || key.size() - i < 3)
        return false;
    for (QChar c : key.sliced(i + 1, key.size() - i - 2))
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'@' || c == u'.' || c == u'-')))
            return false;
    return true;
}

// Resolves escapes in a single pass, consuming both characters of a pair, so an escaped backslash
// followed by "s" stays a backslash and an "s" instead of becoming a space.
QString unescape(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw.at(i);
        // A backslash at the very end has no partner and is kept as it is.
        if (c != u'\\' || i + 1 == raw.size()) {
            out += c;
            continue;
        }
        const QChar n = raw.at(++i);
        switch (n.unicode()) {
        case 's':
            out += u' ';
            break;
        case 'n':
            out += u'\n';
            break;
        case 't':
            out += u'\t';
            break;
        case 'r':
            out += u'\r';
            break;
        case '\\':
            out += u'\\';
            break;
        default:
            // Not a string escape: kept for the next layer (Exec quoting uses \" \` \$).
            out += u'\\';
            out += n;
        }
    }
    return out;
}

} // namespace

std::optional<DesktopEntry> DesktopEntry::parseBytes(const QByteArray& bytes, bool requireMainGroup)
{
    const std::optional<QString> decoded = keyFileText(bytes, maxBytes);
    if (!decoded)
        return std::nullopt;
    // The line, key and name views below point into this string, so it has to outlive the loop.
    const QString& text = *decoded;

    DesktopEntry entry;
    Group* current = nullptr;
    for (QStringView line : QStringView(text).split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(u'#'))
            continue;
        if (trimmed.startsWith(u'[')) {
            if (!trimmed.endsWith(u']') || trimmed.size() < 3)
                return std::nullopt;
            const QStringView name = trimmed.sliced(1, trimmed.size() - 2);
            for (QChar c : name)
                if (c == u'[' || c == u']' || c.category() == QChar::Other_Control)
                    return std::nullopt;
            // A group name that appears twice rejects the document; the two are not merged.
            if (entry.group(name.toString()))
                return std::nullopt;
            // Only the first group is checked, so further groups may follow the main one in any
            // order.
            if (entry.m_groups.isEmpty() && requireMainGroup && name != mainGroup)
                return std::nullopt;
            entry.m_groups.append(Group { name.toString(), {} });
            // Appending may move the groups in memory, so the pointer is taken afresh after each
            // append.
            current = &entry.m_groups.last();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Refuses a key line before any group header, a line without "=", and one that starts with
        // "=".
        if (!current || eq <= 0)
            return std::nullopt;
        const QStringView key = line.first(eq).trimmed();
        if (!validKey(key))
            return std::nullopt;
        // A repeated key keeps its first value (systemd units repeat some; the first is the one we read).
        const QString k = key.toString();
        // Trimming comes before unescaping, so a leading or trailing space written as "\s"
        // survives.
        if (!current->values.contains(k))
            current->values.insert(k, unescape(line.sliced(eq + 1).trimmed()));
    }
    // Empty input, or input holding only blank lines and comments, gives no entry.
    if (entry.m_groups.isEmpty())
        return std::nullopt;
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& bytes)
{
    return parseBytes(bytes, true);
}

std::optional<DesktopEntry> DesktopEntry::parseKeyFile(const QByteArray& bytes)
{
    return parseBytes(bytes, false);
}

std::optional<DesktopEntry> DesktopEntry::read(const Path& path)
{
    auto bytes = PropertyList::readSmallFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<DesktopEntry> DesktopEntry::readKeyFile(const Path& path)
{
    auto bytes = PropertyList::readSmallFile(path, maxBytes);
    if (!bytes)
        return std::nullopt;
    return parseKeyFile(*bytes);
}

// The pointer refers into this entry's own list, so it must not be used after the entry is gone or
// its groups change.
const DesktopEntry::Group* DesktopEntry::group(const QString& name) const
{
    for (const Group& g : m_groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

QStringList DesktopEntry::groups() const
{
    QStringList out;
    for (const Group& g : m_groups)
        out.append(g.name);
    return out;
}

std::optional<QString> DesktopEntry::value(const QString& key, const QString& groupName) const
{
    const Group* g = group(groupName);
    if (!g)
        return std::nullopt;
    auto it = g->values.constFind(key);
    if (it == g->values.constEnd())
        return std::nullopt;
    return *it;
}

// Tries key[locale] in the order given, then the plain key. No locale is shortened here, so a
// caller wanting "de" after "de_DE" must list both.
std::optional<QString> DesktopEntry::localized(
    const QString& key, const QStringList& locales, const QString& groupName) const
{
    for (const QString& loc : locales)
        if (auto v = value(key + u'[' + loc + u']', groupName))
            return v;
    return value(key, groupName);
}

bool DesktopEntry::boolean(const QString& key, const QString& groupName) const
{
    // The comparison is exact: a missing key, "True" and "1" all count as false.
    return value(key, groupName) == QStringLiteral("true");
}

QStringList DesktopEntry::list(const QString& key, const QString& groupName) const
{
    const auto raw = value(key, groupName);
    if (!raw)
        return {};
    QStringList out;
    QString cur;
    for (qsizetype i = 0; i < raw->size(); ++i) {
        const QChar c = raw->at(i);
        // The parser leaves "\;" untouched, so it can be told here from a separating ";".
        if (c == u'\\' && i + 1 < raw->size() && raw->at(i + 1) == u';') {
            cur += u';';
            ++i;
        } else if (c == u';') {
            // Empty pieces are dropped, so "a;;b;" gives "a" and "b", and the closing separator
            // adds nothing.
            if (!cur.isEmpty())
                out.append(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.isEmpty())
        out.append(cur);
    return out;
}

bool DesktopEntry::showsIn(const QStringList& desktops) const
{
    const QStringList only = list(QStringLiteral("OnlyShowIn"));
    const QStringList never = list(QStringLiteral("NotShowIn"));
    // The first desktop named in either list decides, so the order of the desktops matters; a name
    // found in both lists counts as shown.
    for (const QString& desktop : desktops) {
        if (only.contains(desktop))
            return true;
        if (never.contains(desktop))
            return false;
    }
    // With no match the entry shows unless OnlyShowIn exists. The key's presence counts, not its
    // content, so an empty OnlyShowIn hides the entry too.
    return !value(QStringLiteral("OnlyShowIn")).has_value();
}

QStringList DesktopEntry::currentDesktops()
{
    // "ubuntu:GNOME" gives two names in that order; an unset variable gives an empty list.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
}

// Splits a command line into arguments without running a shell. Quotes may open in the middle of
// an argument: --title="a b" becomes the single argument --title=a b.
std::optional<QStringList> DesktopEntry::splitExec(const QString& exec)
{
    QStringList args;
    QString cur;
    bool inArg = false;
    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        if (quoted) {
            if (c == u'"') {
                quoted = false;
            } else if (c == u'\\' && i + 1 < exec.size()) {
                // Inside quotes a backslash yields the next character as it is, so an escaped
                // quote does not end the quoted part.
                cur += exec.at(++i);
            } else {
                cur += c;
            }
            continue;
        }
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inArg)
                args.append(cur);
            cur.clear();
            inArg = false;
            continue;
        }
        // Set before the character is examined, so a quote or a field code also starts an
        // argument, even when it adds no text.
        inArg = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == u'%' && i + 1 < exec.size()) {
            // The code letter is consumed with its "%": "--name=%c" becomes "--name=". Inside
            // quotes this branch is not reached, so "%" stays literal there.
            const QChar code = exec.at(++i);
            if (code == u'%')
                cur += u'%';
            // Every other field code expands to file names or nothing at launch; for us it is nothing.
        } else {
            cur += c;
        }
    }
    // A quote left open makes the split ambiguous, so no arguments are returned at all.
    if (quoted)
        return std::nullopt;
    if (inArg)
        args.append(cur);
    // A lone %U leaves an empty argument, which is removed here; an explicit "" goes the same way.
    args.removeAll(QString());
    return args;
}

QStringList DesktopEntry::execArguments() const
{
    // An unclosed quote gives the same empty list as an empty command, so callers must check
    // before taking the first element as the program.
    return splitExec(exec()).value_or(QStringList());
}

} // namespace qv::platform
