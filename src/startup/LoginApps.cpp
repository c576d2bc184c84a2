/*
 * Lists the applications a session starts at login and works out which program each one runs and
 * whether it is gone. With autostart folders in the profile, readLoginApps runs
 * readAutostartLoginApps on the I/O pool; otherwise it runs an AppleScript and parses its
 * tab-separated lines. An autostart entry passes from entryFiles through itemFromEntry to
 * judgeProgram, which asks launchTarget what the command comes down to. That is text analysis
 * only: unwrap and its helpers call each other with a growing depth and never run the command.
 * Folder order matters, because earlier folders shadow later ones and only the first folder's
 * failure fails the listing.
 */
#include "startup/LoginApps.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopEntry.h"
#include "startup/LoginItemReaders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <unistd.h>

namespace qv::LoginItems {

namespace {

using platform::DesktopEntry;

// Recognised only at the start of a folder template; loginAppFolders replaces it with each
// configured folder in turn.
const QString configDirsToken = QStringLiteral("$XDG_CONFIG_DIRS");

// Splits the variable at colons and keeps its order, which is also the order of precedence.
// "/a::rel:/b" gives /a and /b: the empty part and the relative one are dropped.
QStringList configDirs()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    dirs.erase(
        std::remove_if(dirs.begin(), dirs.end(), [](const QString& d) { return !d.startsWith(u'/'); }), dirs.end());
    // Tested after the filter, so a variable that holds only relative folders gets the default
    // just as an unset one does.
    if (dirs.isEmpty())
        dirs = { QStringLiteral("/etc/xdg") };
    return dirs;
}

// The entry's file names in byte order; none when the folder exists but cannot be listed.
std::optional<std::vector<Path>> entryFiles(const Path& folder)
{
    std::error_code ec;
    std::vector<Path> out;
    (void)std::filesystem::status(folder, ec);
    // A folder that does not exist means no entries, which is not a failure. Any other error is
    // left for opening the iterator to report.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return out;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        // The type check follows links, so a link to an entry counts, while a dangling link or a
        // folder named "x.desktop" is passed over.
        if (it->path().extension() == ".desktop" && std::filesystem::is_regular_file(it->path(), ec))
            out.push_back(it->path());
    }
    // Directory iteration has no defined order; sorting keeps the listing the same from run to
    // run.
    std::sort(out.begin(), out.end());
    return out;
}

// Without a slash lastIndexOf gives -1, so mid(0) returns the whole word: "env" and "/usr/bin/env"
// both come out as "env".
QString baseName(const QString& word)
{
    return word.mid(word.lastIndexOf(u'/') + 1);
}

// NAME=value with NAME a shell variable name.
bool isAssignment(const QString& word)
{
    const qsizetype eq = word.indexOf(u'=');
    // Rejects a word without "=", one that starts with it, and a name that starts with a digit.
    if (eq <= 0 || word.front().isDigit())
        return false;
    // Only ASCII letters, digits and "_" may stand before the "=", so "LANG=C" passes while
    // "--opt=x" and "/a=b" are taken as ordinary words.
    for (qsizetype i = 0; i < eq; ++i)
        if (!(word[i] == u'_' || (word[i].unicode() < 128 && word[i].isLetterOrNumber())))
            return false;
    return true;
}

// One word of a shell script, or one of its command separators (; & | && || newline and parentheses).
struct ShellWord {
    QString text;
    // Tells an operator from a quoted word of the same text: ';' in quotes is a word, a bare ;
    // ends a command.
    bool separator = false;
};

// A script's words with quotes and backslashes read and redirections with their targets dropped. Expansion
// characters stay in the words, so a program word that holds one is seen as such. None for an open quote or
// a here-document.
std::optional<QList<ShellWord>> shellWords(const QString& script)
{
    QList<ShellWord> out;
    QString word;
    // Kept apart from word being empty, so that '' still counts as a word.
    bool inWord = false;
    // Survives blanks, since flush clears it only when a word was really ended: in "> /dev/null"
    // the blank leaves it set and the path is then dropped.
    bool dropNext = false; // the next word is a redirection's target
    const auto flush = [&] {
        if (inWord && !dropNext)
            out.append({ word, false });
        else if (inWord)
            dropNext = false;
        word.clear();
        inWord = false;
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        const QChar c = script[i];
        // Nothing is special between single quotes, so the text is copied up to the next one.
        // Quoted parts join what stands beside them: a'b c'd is one word.
        if (c == u'\'') {
            const qsizetype end = script.indexOf(u'\'', i + 1);
            if (end < 0)
                return std::nullopt;
            word += script.mid(i + 1, end - i - 1);
            inWord = true;
            i = end;
        } else if (c == u'"') {
            qsizetype j = i + 1;
            for (; j < script.size() && script[j] != u'"'; ++j) {
                // Between double quotes a backslash escapes only these four characters; before any
                // other it stays in the word.
                if (script[j] == u'\\' && j + 1 < script.size() && QStringLiteral("$`\"\\").contains(script[j + 1]))
                    ++j;
                word += script[j];
            }
            if (j >= script.size())
                return std::nullopt;
            inWord = true;
            i = j;
        } else if (c == u'\\') {
            // An escaped newline joins two lines: both characters vanish and the word goes on.
            if (i + 1 < script.size() && script[i + 1] != u'\n') {
                word += script[i + 1];
                inWord = true;
            }
            ++i;
        } else if (c == u'#' && !inWord) {
            // Stops before the newline, which must still be seen as a command separator. A #
            // inside a word, as in a#b, does not get here.
            while (i + 1 < script.size() && script[i + 1] != u'\n')
                ++i;
        } else if (c == u'<' || c == u'>' || (c == u'&' && i + 1 < script.size() && script[i + 1] == u'>')) {
            if (inWord && std::all_of(word.cbegin(), word.cend(), [](QChar d) { return d.isDigit(); })) {
                word.clear(); // the descriptor of "2>"
                inWord = false;
            }
            flush();
            qsizetype j = i;
            // Takes the whole operator at once: >, >>, >&, >| or &>.
            while (j < script.size() && QStringLiteral("<>&|").contains(script[j]))
                ++j;
            // Covers <<< as well. A here-document's body would otherwise be read as commands.
            if (script.mid(i, j - i).contains(QStringLiteral("<<")))
                return std::nullopt;
            // For "2>&1" the digits after & are the target, so they are consumed here and the next
            // word stays an argument. In ">&file" the target is a word and is dropped like any
            // other.
            if (script[j - 1] == u'&' && j < script.size() && (script[j].isDigit() || script[j] == u'-')) {
                while (j < script.size() && (script[j].isDigit() || script[j] == u'-'))
                    ++j; // ">&2": the target is in the operator
            } else {
                dropNext = true;
            }
            // The loop's own increment then lands on the first character after the operator.
            i = j - 1;
        } else if (c == u' ' || c == u'\t') {
            flush();
        } else if (QStringLiteral(";&|()\n").contains(c)) {
            // Ends the pending word before the separator is added, so "a;b" gives a, ; and b in
            // that order.
            flush();
            // && and || become one separator. fromScript relies on this to tell a pipeline's
            // single | from ||.
            const bool doubled = (c == u'&' || c == u'|') && i + 1 < script.size() && script[i + 1] == c;
            out.append({ doubled ? QString(2, c) : QString(c), true });
            i += doubled ? 1 : 0;
        } else {
            word += c;
            inWord = true;
        }
    }
    flush();
    return out;
}

// Declared ahead because the helpers below peel one wrapper off and hand the remaining words back
// to it.
std::optional<LaunchTarget> unwrap(const QStringList& args, int depth);

// The program a word names, when it can be told without running anything.
std::optional<LaunchTarget> plainProgram(const QString& word)
{
    // A word with any of these is only known once the shell has expanded it, so "$HOME/bin/app"
    // gives none.
    static const QRegularExpression expansion(QStringLiteral("[$`*?\\[\\]{}]"));
    if (word.isEmpty() || word.contains(expansion))
        return std::nullopt;
    // mid(1) keeps the slash: "~/bin/app" becomes the home folder followed by "/bin/app".
    if (word.startsWith(QStringLiteral("~/")))
        return LaunchTarget { QDir::homePath() + word.mid(1), false };
    if (word.contains(u'/') && !word.startsWith(u'/'))
        return std::nullopt; // relative to a folder the command may have changed to
    return LaunchTarget { word, false };
}

// Splits the script into commands and keeps the target of the last one that counts. "sleep 5; X=1
// exec /opt/a/run -q" gives /opt/a/run: sleep is passed over, then the assignment and exec are
// skipped. A single command that cannot be read makes the whole script unreadable.
std::optional<LaunchTarget> fromScript(const QString& script, int depth)
{
    // As a command's first word, each of these means that what runs depends on more than the order
    // of the commands, so no answer is given.
    static const QSet<QString> structure { "if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done",
        "case", "esac", "{", "}", "!", "[[", "function", "select", "eval", ".", "source", "(", ")" };
    // Builtins and pauses: a script that ends with one is judged by the program before it.
    static const QSet<QString> passed { "cd", "export", "exit", "true", "false", ":", "echo", "printf", "test", "[",
        "set", "unset", "shift", "wait", "trap", "umask", "ulimit", "read", "sleep", "return", "readonly" };
    const auto words = shellWords(script);
    if (!words)
        return std::nullopt;
    std::optional<LaunchTarget> last;
    QStringList command;
    bool judgeable = true;
    bool piped = false; // in a pipeline past its first command, which is the one that counts
    const auto close = [&] {
        // Later members of a pipeline are discarded, so "app | logger" is judged by app.
        if (piped) {
            command.clear();
            return;
        }
        qsizetype i = 0;
        while (i < command.size() && isAssignment(command[i]))
            ++i;
        // Loops because the two may be stacked, as in "command exec app"; the options of each are
        // skipped with it.
        while (
            i < command.size() && (command[i] == QStringLiteral("exec") || command[i] == QStringLiteral("command"))) {
            ++i;
            while (i < command.size() && command[i].startsWith(u'-'))
                i += command[i] == QStringLiteral("-a") ? 2 : 1; // exec -a NAME
        }
        const QStringList rest = command.mid(i);
        command.clear();
        // Nothing is left after a bare "X=1" or between two separators in a row. Such a command
        // changes neither the target nor whether the script can be judged.
        if (rest.isEmpty() || passed.contains(rest.first()))
            return;
        if (structure.contains(rest.first())) {
            judgeable = false;
            return;
        }
        // The command may be a wrapper itself, so it goes through unwrap again. A later target
        // replaces an earlier one, but a failure is never undone.
        if (auto target = unwrap(rest, depth + 1))
            last = target;
        else
            judgeable = false;
    };
    for (const ShellWord& w : *words) {
        if (!w.separator) {
            command.append(w.text);
            continue;
        }
        if (w.text == QStringLiteral("(") || w.text == QStringLiteral(")"))
            judgeable = false;
        close();
        // Set after close, which still needs the old value for the command just ended. Separators
        // other than | start a new pipeline.
        piped = w.text == QStringLiteral("|");
    }
    // The script's last command usually has no separator after it.
    close();
    if (!judgeable)
        return std::nullopt;
    return last;
}

// Skips env's options and assignments, then looks at the command behind them. "env -u LANG X=1
// app" skips two words, then one, and leaves app.
std::optional<LaunchTarget> throughEnv(const QStringList& args, int depth)
{
    qsizetype i = 0;
    while (i < args.size()) {
        const QString& a = args[i];
        if (a == QStringLiteral("--")) {
            ++i;
            break;
        }
        if (a == QStringLiteral("-S") || a.startsWith(QStringLiteral("--split-string")))
            return std::nullopt; // a command line of its own
        // These take their value as a separate word. If that word is missing, i passes the end and
        // mid gives an empty list, for which unwrap returns none.
        if (a == QStringLiteral("-u") || a == QStringLiteral("--unset") || a == QStringLiteral("-C")
            || a == QStringLiteral("--chdir"))
            i += 2;
        else if (a.startsWith(u'-'))
            ++i; // -i, -0, -, -uNAME, --unset=NAME …
        else
            break;
    }
    while (i < args.size() && isAssignment(args[i]))
        ++i;
    return unwrap(args.mid(i), depth + 1);
}

// Finds the shell's first operand past its options, which is a script text when -c was given and a
// script file otherwise.
std::optional<LaunchTarget> throughShell(const QString& shell, const QStringList& args, int depth)
{
    qsizetype i = 0;
    bool command = false;
    while (i < args.size()) {
        const QString& a = args[i];
        if (a == QStringLiteral("--") || a == QStringLiteral("-")) {
            ++i;
            break;
        }
        // Must come before the short options, or the letters c and o in "--norc" would be read as
        // -c and -o.
        if (a.startsWith(QStringLiteral("--"))) { // --login, --norc
            ++i;
        } else if (a.size() > 1 && (a.startsWith(u'-') || a.startsWith(u'+'))) {
            // Short options may be bundled, so "-lc" counts as -c. In "-euo pipefail -c app" the o
            // skips pipefail and the script is app.
            command = command || a.contains(u'c');
            i += a.contains(u'o') ? 2 : 1; // -o takes an option's name
        } else {
            break;
        }
    }
    if (i >= args.size())
        return command ? std::nullopt : plainProgram(shell); // the shell itself, reading its input
    // Words after the script are its positional parameters and are ignored.
    if (command)
        return fromScript(args[i], depth + 1);
    return plainProgram(args[i]); // the script file it reads
}

// Reads past the options to the application id. "--user run --branch stable org.example.App//beta"
// gives org.example.App, with the flatpak flag set.
std::optional<LaunchTarget> throughFlatpak(const QStringList& args)
{
    // Options of "run" that take their value as the next word when it is not given after "=".
    static const QSet<QString> valued { "--arch", "--branch", "--command", "--cwd", "--runtime", "--runtime-version",
        "--commit", "--runtime-commit", "--parent-pid", "--instance-id-fd", "--app-path", "--usr-path", "--env",
        "--unset-env", "--env-fd", "--filesystem", "--nofilesystem", "--persist", "--socket", "--nosocket", "--device",
        "--nodevice", "--share", "--unshare", "--allow", "--disallow", "--talk-name", "--no-talk-name", "--own-name",
        "--system-talk-name", "--system-no-talk-name", "--system-own-name", "--add-policy", "--remove-policy" };
    static const QRegularExpression appId(QStringLiteral("^[A-Za-z_][A-Za-z0-9_-]*(\\.[A-Za-z0-9_-]+)+$"));
    qsizetype i = 0;
    while (i < args.size() && args[i].startsWith(u'-'))
        ++i; // --user, --system, --installation=NAME, -v
    if (i >= args.size() || args[i] != QStringLiteral("run"))
        return std::nullopt;
    for (++i; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QStringLiteral("--")) {
            ++i;
            break;
        }
        if (!a.startsWith(u'-'))
            break;
        // "--branch=stable" carries its value, while "--branch stable" needs one more word
        // skipped, or stable would be taken for the id.
        if (!a.contains(u'=') && valued.contains(a))
            ++i;
    }
    if (i >= args.size())
        return std::nullopt;
    const QString id = args[i].section(u'/', 0, 0); // ID//BRANCH, ID/ARCH/BRANCH
    // An id needs at least two parts joined by dots. This also keeps slashes out of the path
    // judgeProgram builds from it.
    if (!appId.match(id).hasMatch())
        return std::nullopt;
    return LaunchTarget { id, true };
}

std::optional<LaunchTarget> unwrap(const QStringList& args, int depth)
{
    // The limit ends deep nesting. An env adds one level and a "sh -c" two, so a program inside
    // four nested shells is reached at depth 8 and still read, inside five it is not.
    if (args.isEmpty() || depth > 8)
        return std::nullopt;
    static const QSet<QString> shells { "sh", "bash", "dash", "zsh", "ksh", "mksh", "ash" };
    const QString name = baseName(args.first());
    if (name == QStringLiteral("env"))
        return throughEnv(args.mid(1), depth);
    if (shells.contains(name))
        return throughShell(args.first(), args.mid(1), depth);
    if (name == QStringLiteral("flatpak"))
        return throughFlatpak(args.mid(1));
    return plainProgram(args.first());
}

// The Flatpak installations the profile lists exported entries of: <installation>/exports/share.
QList<Path> flatpakInstallations()
{
    const platform::Profile& profile = platform::Profile::current();
    QList<Path> out;
    for (const QString& templ : profile.applicationDataFolders) {
        // "/var/lib/flatpak/exports/share" yields /var/lib/flatpak. Folders of another shape are
        // ignored, and the profile's order is kept because judgeProgram falls back to the first.
        const Path share = profile.expand(templ).lexically_normal();
        const Path exports = share.parent_path();
        if (share.filename() == "share" && exports.filename() == "exports" && exports.has_parent_path()
            && !out.contains(exports.parent_path()))
            out.append(exports.parent_path());
    }
    return out;
}

bool tryExecFound(const QString& tryExec)
{
    if (tryExec.isEmpty())
        return true;
    // Folders carry the execute bit too, so they are excluded explicitly.
    if (tryExec.startsWith(u'/'))
        return QFileInfo(tryExec).isExecutable() && !QFileInfo(tryExec).isDir();
    return !QStandardPaths::findExecutable(tryExec).isEmpty();
}

// Where the program the entry runs is, and whether it is gone.
void judgeProgram(LoginItem& item, const QStringList& args)
{
    const auto target = launchTarget(args);
    if (target && target->flatpak) {
        const QList<Path> installations = flatpakInstallations();
        for (const Path& installation : installations) {
            const Path deployment = installation / "app" / target->program.toStdString();
            std::error_code ec;
            // The first installation that has the application wins.
            if (std::filesystem::is_directory(deployment, ec)) {
                item.path = QString::fromStdString(deployment.native());
                item.program = item.path;
                return;
            }
        }
        // The application is in none of them, so the item shows where the first one would hold it.
        // With no installations at all, judging goes on below with the command's first word.
        if (!installations.isEmpty()) {
            item.path
                = QString::fromStdString((installations.first() / "app" / target->program.toStdString()).native());
            item.program = item.path;
            item.brokenReason = LoginItem::BrokenReason::missingApp;
            return;
        }
    }
    const QString word = target && !target->flatpak ? target->program : args.first();
    const bool bare = !word.contains(u'/');
    const QString found = bare ? QStandardPaths::findExecutable(word) : QString();
    item.path = found.isEmpty() ? word : found;
    item.program = item.path;
    // A bare name that PATH does not resolve is gone. A path, given or found, is judged by what is
    // on disk.
    if (bare && found.isEmpty())
        item.brokenReason = LoginItem::BrokenReason::missingApp;
    else
        item.brokenReason = loginAppBrokenReason(item.path);
}

// Turns one entry file into an item, or none when the entry is hidden, switched off, unreadable,
// or lacks a name or a command.
std::optional<LoginItem> itemFromEntry(const Path& file, const QStringList& desktops)
{
    const auto entry = DesktopEntry::read(file);
    if (!entry || entry->hidden())
        return std::nullopt;
    if (entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return std::nullopt;
    const QStringList locales { QStringLiteral("zh_CN"), QStringLiteral("zh") };
    const QString name = entry->localized(QStringLiteral("Name"), locales).value_or(QString()).trimmed();
    const QStringList args = entry->execArguments();
    if (name.isEmpty() || args.isEmpty())
        return std::nullopt;

    LoginItem item;
    item.id = QStringLiteral("app:") + QString::fromStdString(file.native());
    item.name = name;
    item.kind = LoginItem::Kind::loginApp;
    item.scope = LoginItem::scopeUser;
    // Only one reason is kept, and the desktop is tested first: an entry for another desktop never
    // gets as far as its TryExec.
    if (!entry->showsIn(desktops))
        item.notStarting = LoginItem::NotStarting::otherDesktop;
    else if (!tryExecFound(entry->tryExec()))
        item.notStarting = LoginItem::NotStarting::tryExecMissing;
    item.enabled = !item.notStarting;
    item.runAtLoad = true;
    item.keepAlive = false;
    item.hidden = false;
    item.desktopId = QString::fromStdString(file.filename().native());
    item.entryFile = file;
    // Done for entries that will not start as well, so they too show their program and whether it
    // is gone.
    judgeProgram(item, args);
    return item;
}

} // namespace

QString loginAppsDeniedMessage()
{
    return localized("无法读取登录 App，请在「系统设置 › 隐私与安全性 › 自动化」中允许控制 System Events");
}

QList<Path> loginAppFolders()
{
    QList<Path> out;
    for (const QString& templ : platform::Profile::current().loginAppFolders) {
        // "$XDG_CONFIG_DIRS/autostart" with "/a:/b" adds /a/autostart and /b/autostart at this
        // template's place in the order.
        if (templ.startsWith(configDirsToken)) {
            for (const QString& dir : configDirs())
                out.append(pathFromUtf8(dir + templ.mid(configDirsToken.size())));
        } else {
            out.append(platform::Profile::current().expand(templ));
        }
    }
    return out;
}

// The try block lets an item whose path cannot be had stay in the output with an empty field.
// Field order and the tabs must match parseLoginAppListing.
QString listScript()
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "    set output to \"\"\n"
                          "    repeat with entry_ in login items\n"
                          "        set entryName to name of entry_\n"
                          "        set entryPath to \"\"\n"
                          "        try\n"
                          "            set entryPath to POSIX path of (path of entry_)\n"
                          "        end try\n"
                          "        if hidden of entry_ then\n"
                          "            set entryFlag to \"1\"\n"
                          "        else\n"
                          "            set entryFlag to \"0\"\n"
                          "        end if\n"
                          "        set output to output & entryName & tab & entryPath & tab & entryFlag & linefeed\n"
                          "    end repeat\n"
                          "end tell\n"
                          "return output");
}

QList<LoginItem> parseLoginAppListing(const QString& output)
{
    QList<LoginItem> out;
    for (const QString& line : output.split(u'\n')) {
        if (line.isEmpty())
            continue;
        // A line may be short: a name alone still makes an item, with no path and not hidden.
        const QStringList fields = line.split(u'\t');
        const QString& name = fields.first();
        if (name.isEmpty())
            continue;
        LoginItem item;
        item.id = QStringLiteral("app:") + name;
        item.name = name;
        item.kind = LoginItem::Kind::loginApp;
        item.scope = LoginItem::scopeUser;
        if (fields.size() >= 2 && !fields[1].isEmpty())
            item.path = fields[1];
        item.program = item.path;
        if (fields.size() >= 3) {
            QString flag = fields[2];
            while (!flag.isEmpty() && (flag.front() == u' ' || flag.front() == u'\t'))
                flag.remove(0, 1);
            while (!flag.isEmpty() && (flag.back() == u' ' || flag.back() == u'\t'))
                flag.chop(1);
            item.hidden = flag == QStringLiteral("1");
        }
        item.brokenReason = loginAppBrokenReason(item.path);
        out.append(item);
    }
    return out;
}

QCoro::Task<LoginAppListing> readLoginApps()
{
    if (!platform::Profile::current().loginAppFolders.isEmpty()) {
        // Listing the folders blocks, hence the pool.
        QFuture<LoginAppListing> read = QtConcurrent::run(ioPool(), [] { return readAutostartLoginApps(); });
        const LoginAppListing listing = co_await read;
        platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), listing.message.has_value());
        co_return listing;
    }
    const ToolCommand tool = toolCommand(QStringLiteral("osascript"), { QStringLiteral("-e"), listScript() });
    // The listing waits as long as the tool runs: a permission dialog may be on screen.
    QCoro::Task<Shell::Result> running = Shell::run(tool.program, tool.arguments);
    const Shell::Result run = co_await running;
    LoginAppListing listing;
    // Any nonzero status is reported as denied permission, whatever the cause.
    if (run.status != 0) {
        platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), true);
        listing.message = loginAppsDeniedMessage();
        co_return listing;
    }
    platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), false);
    listing.items = parseLoginAppListing(run.output);
    co_return listing;
}

std::optional<LaunchTarget> launchTarget(const QStringList& arguments)
{
    return unwrap(arguments, 0);
}

LoginAppListing readAutostartLoginApps()
{
    const QStringList desktops = DesktopEntry::currentDesktops();
    LoginAppListing listing;
    std::set<Path> seenNames;
    const QList<Path> folders = loginAppFolders();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const auto files = entryFiles(folders[i]);
        if (!files) {
            // Later folders that cannot be listed are skipped and the rest still count.
            if (i == 0) // the user's own folder: the listing cannot be trusted without it
                return { {}, loginAppsDeniedMessage() };
            continue;
        }
        for (const Path& file : *files) {
            // The name is claimed before the entry is judged. A user's foo.desktop with
            // Hidden=true gives no item itself, yet still keeps the system's foo.desktop off the
            // list.
            if (!seenNames.insert(file.filename()).second)
                continue; // shadowed by an earlier folder's entry
            if (auto item = itemFromEntry(file, desktops))
                listing.items.append(std::move(*item));
        }
    }
    return listing;
}

} // namespace qv::LoginItems
