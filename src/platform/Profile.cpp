/*
 * Supplies the host profile in force, expands its path templates and rewords interface texts for
 * the host. Templates are expanded from the environment at each call, so a changed HOME or XDG
 * variable takes effect at once and no result is cached here. The current profile is the one
 * shared state: a lock guards the switch between the host's profile and an installed one, and
 * references handed out outlive later switches.
 */
#include "platform/Profile.h"

#include "platform/ProfileTables.h"

#include <algorithm>

#include <QDir>
#include <QStandardPaths>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <unistd.h>

namespace qv::platform {

namespace {

// Guards both g_installed and g_override.
std::mutex g_lock;
// Installed profiles are kept for the life of the process, so a reference handed out stays valid.
std::deque<Profile> g_installed;
// Null means the host's own profile is in force; otherwise it points into g_installed.
const Profile* g_override = nullptr;

// A variable set to empty text counts as unset.
QString envOr(const char* name, const QString& fallback)
{
    QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? fallback : v;
}

QString homeText()
{
    QString h = qEnvironmentVariable("HOME");
    return h.isEmpty() ? QDir::homePath() : h;
}

QString userFolder(QStandardPaths::StandardLocation loc, const QString& fallbackName)
{
    QString p = QStandardPaths::writableLocation(loc);
    // A location that comes back as the home folder itself is replaced by a named folder below it;
    // otherwise a template for the downloads would reach the whole home folder.
    if (p.isEmpty() || p == homeText())
        p = homeText() + QLatin1Char('/') + fallbackName;
    return p;
}

// Empty text means the token is unknown, and expandTemplate then leaves it as written. A new token
// needs a branch here and nothing else.
QString tokenValue(const QString& token)
{
    const QString home = homeText();
    if (token == QLatin1String("XDG_DATA_HOME"))
        return envOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    if (token == QLatin1String("XDG_CONFIG_HOME"))
        return envOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    if (token == QLatin1String("XDG_CACHE_HOME"))
        return envOr("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    if (token == QLatin1String("XDG_STATE_HOME"))
        return envOr("XDG_STATE_HOME", home + QStringLiteral("/.local/state"));
    if (token == QLatin1String("XDG_RUNTIME_DIR"))
        return envOr("XDG_RUNTIME_DIR", QStringLiteral("/run/user/%1").arg(getuid()));
    if (token == QLatin1String("XDG_DESKTOP_DIR"))
        return userFolder(QStandardPaths::DesktopLocation, QStringLiteral("Desktop"));
    if (token == QLatin1String("XDG_DOWNLOAD_DIR"))
        return userFolder(QStandardPaths::DownloadLocation, QStringLiteral("Downloads"));
    if (token == QLatin1String("XDG_DOCUMENTS_DIR"))
        return userFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents"));
    if (token == QLatin1String("XDG_MUSIC_DIR"))
        return userFolder(QStandardPaths::MusicLocation, QStringLiteral("Music"));
    if (token == QLatin1String("XDG_PICTURES_DIR"))
        return userFolder(QStandardPaths::PicturesLocation, QStringLiteral("Pictures"));
    if (token == QLatin1String("XDG_VIDEOS_DIR"))
        return userFolder(QStandardPaths::MoviesLocation, QStringLiteral("Videos"));
    if (token == QLatin1String("USER"))
        return envOr("USER", QStringLiteral("root"));
    if (token == QLatin1String("TMPDIR"))
        return envOr("TMPDIR", QStringLiteral("/tmp"));
    return QString();
}

} // namespace

// Works in one pass from left to right and never expands an inserted value again, so a "$" inside
// a variable's value stays literal.
Path expandTemplate(const QString& templ)
{
    QString out;
    out.reserve(templ.size() + 32);
    int i = 0;
    // The tilde counts only at the start and only alone or before "/"; "~name/x" and "a/~" keep
    // theirs.
    if (templ == QLatin1String("~") || templ.startsWith(QLatin1String("~/"))) {
        out = homeText();
        i = 1;
    }
    while (i < templ.size()) {
        QChar c = templ.at(i);
        if (c == QLatin1Char('$')) {
            // "${NAME}" lets a letter or digit follow the value ("mozilla_${USER}0").
            const bool braced = i + 1 < templ.size() && templ.at(i + 1) == QLatin1Char('{');
            const int start = braced ? i + 2 : i + 1;
            int j = start;
            // The name runs as far as it can: with USER set to "u", "mozilla_${USER}0" gives
            // "mozilla_u0", but "mozilla_$USER0" asks for the unknown token USER0 and stays
            // unchanged.
            while (j < templ.size() && (templ.at(j).isLetterOrNumber() || templ.at(j) == QLatin1Char('_')))
                ++j;
            // A brace left open yields no value, so the text from "$" on is copied as it stands.
            const bool closed = !braced || (j < templ.size() && templ.at(j) == QLatin1Char('}'));
            QString token = templ.mid(start, j - start);
            QString value = closed ? tokenValue(token) : QString();
            if (!value.isEmpty()) {
                out += value;
                i = braced ? j + 1 : j;
                continue;
            }
        }
        // Reached by ordinary characters and by the "$" of an unknown token; only that one
        // character is copied, and the name after it follows as ordinary text.
        out += c;
        ++i;
    }
    return pathFromUtf8(out);
}

QStringList systemToolFolders()
{
    return { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin") };
}

// The entries are all lower case, so an exact comparison needs the other name lower-cased first.
QStringList orphanToolNames()
{
    return { QStringLiteral("homebrew"), QStringLiteral("pip"), QStringLiteral("ms-playwright"), QStringLiteral("pnpm"),
        QStringLiteral("npm"), QStringLiteral("yarn"), QStringLiteral("bun"), QStringLiteral("go-build"),
        QStringLiteral("node-gyp"), QStringLiteral("typescript"), QStringLiteral("electron"),
        QStringLiteral("flutter_engine"), QStringLiteral("swift-frontend"), QStringLiteral("libreoffice-kit"),
        QStringLiteral("geoservices"), QStringLiteral("passkit"), QStringLiteral("askpermission"),
        QStringLiteral("askpermissiond"), QStringLiteral("crashreporter"), QStringLiteral("coresimulator"),
        QStringLiteral("diagnosticreports"), QStringLiteral("appanalytics"), QStringLiteral("quillotaver"),
        QStringLiteral("clouddocs"), QStringLiteral("callhistorydb"), QStringLiteral("callhistorytransactions"),
        QStringLiteral("categories"), QStringLiteral("knowledge"), QStringLiteral("mobilesync"),
        QStringLiteral("music"), QStringLiteral("facetime"), QStringLiteral("differentialprivacy"),
        QStringLiteral("animoji"), QStringLiteral("addressbook"), QStringLiteral("fileprovider"),
        QStringLiteral("icloud"), QStringLiteral("locationaccessstored"), QStringLiteral("networkserviceproxy"),
        QStringLiteral("google"), QStringLiteral("apple"), QStringLiteral("microsoft"), QStringLiteral("sentrycrash"),
        QStringLiteral("generate_appcast"), QStringLiteral("cocoapods"), QStringLiteral("gradle"),
        QStringLiteral("maven"), QStringLiteral("dart"), QStringLiteral("kotlin"), QStringLiteral("go"),
        QStringLiteral("rust"), QStringLiteral("cargo"), QStringLiteral("uv"), QStringLiteral("pipx"),
        QStringLiteral("poetry"), QStringLiteral("virtualenv"), QStringLiteral("android"), QStringLiteral("sdk"),
        QStringLiteral("jdk"), QStringLiteral("jetbrains"), QStringLiteral("vscode"), QStringLiteral("cursor"),
        QStringLiteral("windsurf"), QStringLiteral("zed"), QStringLiteral("docker"), QStringLiteral("orbstack"),
        QStringLiteral("lima"), QStringLiteral("colima"), QStringLiteral("playwright"), QStringLiteral("puppeteer"),
        QStringLiteral("chromium"), QStringLiteral("torch"), QStringLiteral("conda"), QStringLiteral("miniconda"),
        QStringLiteral("anaconda"), QStringLiteral("pyenv"), QStringLiteral("nvm"), QStringLiteral("rbenv"),
        QStringLiteral("gvm"), QStringLiteral("sdkman"), QStringLiteral("tendyron"), QStringLiteral("ccb_hdzb_ukey"),
        QStringLiteral("watchdata"), QStringLiteral("excelsecu"), QStringLiteral("assistant"),
        QStringLiteral("baseband"), QStringLiteral("finder"), QStringLiteral("sync"), QStringLiteral("xcode"),
        QStringLiteral("privacypreservingmeasurement"), QStringLiteral("sirittsservice"),
        QStringLiteral("libcachedimagedata"), QStringLiteral("runtime-info-darwin-arm64-8a6218a8cfc7c563"),
        QStringLiteral("chrome_crashpad_handler"), QStringLiteral("ocrbin"), QStringLiteral("promotedcontentagent") };
}

namespace {

// ASCII letters only: QChar::isLetter() also accepts Chinese characters, and a Latin word written
// directly against Chinese text would then never count as standing alone.
bool isLatinLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// A phrase with a space, digit or Chinese character is no word in this sense, so hostWords
// replaces it wherever it occurs, without looking at its neighbours.
bool isLatinWord(const QString& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isLatinLetter);
}

// Chinese text sets a Latin word off with spaces; a Chinese replacement takes none.
bool isCjk(QChar c)
{
    // The range takes in Chinese punctuation such as "。" but not the full-width forms such as "，"
    // (U+FF0C), so a space next to one of those is kept.
    return c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF;
}

} // namespace

// Applies the rows one after another to the same text, so a later row also sees what an earlier
// one inserted. That is why row order matters: a single word placed before a phrase containing it
// would break the phrase up.
QString Profile::hostWords(const QString& text) const
{
    if (platformWords.isEmpty())
        return text;
    QString out = text;
    for (const auto& [from, to] : platformWords) {
        // Empty text is found at every position, so such a row could insert its replacement
        // without end.
        if (from.isEmpty())
            continue;
        const bool word = isLatinWord(from);
        qsizetype at = 0;
        while ((at = out.indexOf(from, at)) >= 0) {
            const qsizetype end = at + from.size();
            // "Mac" in "MacBook" ends before "B", so the search goes on behind it and the text
            // stays.
            if (word && ((at > 0 && isLatinLetter(out[at - 1])) || (end < out.size() && isLatinLetter(out[end])))) {
                at = end;
                continue;
            }
            // The space that set a Latin edge of the phrase off from Chinese goes with it ("登录 App 的").
            qsizetype from0 = at;
            qsizetype end0 = end;
            // Each edge is judged by itself. Replacing "App" by "应用" in "登录 App 的" finds it at 3
            // to 6; both spaces have Chinese beyond them, so the range grows to 2 to 7 and the
            // result is "登录应用的". The test for at >= 2 keeps both look-backs inside the text.
            if (isLatinLetter(from.front()) && !to.isEmpty() && isCjk(to.front()) && at >= 2
                && out[at - 1] == QLatin1Char(' ') && isCjk(out[at - 2]))
                --from0;
            if (isLatinLetter(from.back()) && !to.isEmpty() && isCjk(to.back()) && end + 1 < out.size()
                && out[end] == QLatin1Char(' ') && isCjk(out[end + 1]))
                ++end0;
            out.replace(from0, end0 - from0, to);
            // Going on behind the inserted text keeps a row whose replacement contains its own
            // search text from looping forever.
            at = from0 + to.size();
        }
    }
    return out;
}

const Profile& Profile::current()
{
    std::scoped_lock lock(g_lock);
    if (g_override)
        return *g_override;
    // Built on the first call that finds no override, while the lock is held; linux() must
    // therefore not call current(), since the mutex can't be locked twice by one thread.
    static const Profile host = linux();
    return host;
}

void Profile::setCurrent(const Profile& profile)
{
    std::scoped_lock lock(g_lock);
    // The profile is copied, so the caller's object may go away. A deque leaves its existing
    // elements in place when it grows at the end, which keeps earlier references and g_override
    // valid.
    g_installed.push_back(profile);
    g_override = &g_installed.back();
}

void Profile::resetCurrent()
{
    std::scoped_lock lock(g_lock);
    // Returns to the host's profile, not to the one installed before: there is no stack of
    // overrides. The installed copies stay, since references to them may still be in use.
    g_override = nullptr;
}

// Comes from the environment and not from a field, so installing another profile does not move the
// home folder.
Path Profile::home() const
{
    return pathFromUtf8(homeText());
}

Path Profile::expand(const QString& templ) const
{
    return expandTemplate(templ);
}

// Gives one path for each template in the same order; duplicates and folders that don't exist stay
// in, and glob wildcards are left as they are.
QList<Path> Profile::expandAll(const QStringList& templs) const
{
    QList<Path> out;
    out.reserve(templs.size());
    for (const QString& t : templs)
        out.append(expandTemplate(t));
    return out;
}

} // namespace qv::platform
