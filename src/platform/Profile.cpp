#include "platform/Profile.h"

#include <algorithm>

#include <QDir>
#include <QOperatingSystemVersion>
#include <QStandardPaths>
#include <QtGlobal>

#include <deque>
#include <mutex>
#include <unistd.h>

namespace qv::platform {

namespace {

std::mutex g_lock;
// Installed profiles are kept for the life of the process, so a reference handed out stays valid.
std::deque<Profile> g_installed;
const Profile* g_override = nullptr;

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
    if (p.isEmpty() || p == homeText())
        p = homeText() + QLatin1Char('/') + fallbackName;
    return p;
}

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

// Where a maintenance row's programs are looked for: the system's own folders, never the user's PATH.
QStringList systemToolFolders()
{
    return { QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"), QStringLiteral("/bin") };
}

// major.minor.patch of the running system, as feeds state their minimum.
QString runningSystemVersion()
{
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    return QStringLiteral("%1.%2.%3")
        .arg(qMax(0, v.majorVersion()))
        .arg(qMax(0, v.minorVersion()))
        .arg(qMax(0, v.microVersion()));
}

} // namespace

Path expandTemplate(const QString& templ)
{
    QString out;
    out.reserve(templ.size() + 32);
    int i = 0;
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
            while (j < templ.size() && (templ.at(j).isLetterOrNumber() || templ.at(j) == QLatin1Char('_')))
                ++j;
            const bool closed = !braced || (j < templ.size() && templ.at(j) == QLatin1Char('}'));
            QString token = templ.mid(start, j - start);
            QString value = closed ? tokenValue(token) : QString();
            if (!value.isEmpty()) {
                out += value;
                i = braced ? j + 1 : j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return pathFromUtf8(out);
}

namespace {

// The leftover search of the other platform, in its order: Library folders of the user, then of the system.
QList<Profile::OrphanLocation> macosOrphanLocations()
{
    const QStringList plist { QStringLiteral(".plist") };
    QList<Profile::OrphanLocation> out;
    auto add = [&](const char* folder, bool isPlist = false, bool programAware = false, bool service = false) {
        out.append({ QString::fromUtf8(folder), isPlist ? plist : QStringList(), programAware, service });
    };
    add("~/Library/Caches");
    add("~/Library/Caches/SentryCrash");
    add("~/Library/Preferences", true);
    add("~/Library/Preferences/ByHost", true);
    add("~/Library/Application Support");
    add("~/Library/Application Support/Caches");
    add("~/Library/Application Scripts");
    add("~/Library/Logs");
    add("~/Library/Logs/DiagnosticReports");
    add("~/Library/Containers");
    add("~/Library/Group Containers");
    add("~/Library/Saved Application State");
    add("~/Library/HTTPStorages");
    add("~/Library/WebKit");
    add("~/Library/Cookies");
    add("~/Library/Internet Plug-Ins");
    add("~/Library/PreferencePanes");
    add("~/Library/QuickLook");
    add("~/Library/Screen Savers");
    add("~/Library/Services");
    add("~/Library/LaunchAgents", true, true, true);
    add("/Library/Caches");
    add("/Library/Preferences", true);
    add("/Library/Application Support");
    add("/Library/Logs");
    add("/Library/Logs/DiagnosticReports");
    add("/Library/Internet Plug-Ins");
    add("/Library/PreferencePanes");
    add("/Library/QuickLook");
    add("/Library/Screen Savers");
    add("/Library/Services");
    add("/Library/Extensions");
    add("/Library/LaunchAgents", true, true, true);
    add("/Library/LaunchDaemons", true, true, true);
    add("/Library/PrivilegedHelperTools", false, false, true);
    return out;
}

// Folder names of tool chains, package managers, editors, runtimes and system services that are never the
// leftovers of one removed application.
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

} // namespace

Profile Profile::macos()
{
    Profile p;
    p.kind = Kind::macos;
    p.lengthWhenNoBlocks = true;
    p.ruleTableResource = QStringLiteral(":/Rules.json");
    p.trashFolder = QStringLiteral("~/.Trash");
    p.spaceMapApplicationsFolder = QStringLiteral("/Applications");
    p.supportFolder = QStringLiteral("~/Library/Application Support/Quillotaver");
    p.fullDiskAccessPrefixes = {
        QStringLiteral("~/Library/Containers/"),
        QStringLiteral("~/Library/Group Containers/"),
        QStringLiteral("~/Library/Safari/"),
        QStringLiteral("~/Library/Mail/"),
        QStringLiteral("~/Library/Mail Downloads/"),
    };
    p.cleanupRoots = {};
    p.tools = {
        { QStringLiteral("osascript"), QStringLiteral("/usr/bin/osascript") },
        { QStringLiteral("launchctl"), QStringLiteral("/bin/launchctl") },
        { QStringLiteral("pluginkit"), QStringLiteral("/usr/bin/pluginkit") },
        { QStringLiteral("pkgutil"), QStringLiteral("/usr/sbin/pkgutil") },
        { QStringLiteral("sfltool"), QStringLiteral("/usr/bin/sfltool") },
        { QStringLiteral("ps"), QStringLiteral("/bin/ps") },
        { QStringLiteral("top"), QStringLiteral("/usr/bin/top") },
        { QStringLiteral("networksetup"), QStringLiteral("/usr/sbin/networksetup") },
        { QStringLiteral("zsh"), QStringLiteral("/bin/zsh") },
        { QStringLiteral("sqlite3"), QStringLiteral("/usr/bin/sqlite3") },
        { QStringLiteral("networkQuality"), QStringLiteral("/usr/bin/networkQuality") },
        { QStringLiteral("system_profiler"), QStringLiteral("/usr/sbin/system_profiler") },
        { QStringLiteral("ipconfig"), QStringLiteral("/usr/sbin/ipconfig") },
        { QStringLiteral("scutil"), QStringLiteral("/usr/sbin/scutil") },
    };
    // The program's own privileged remover and unit installer, on every host.
    for (const char* own : { "remove", "install-unit" })
        p.tools.insert(QString::fromLatin1(own), toolShim);
    // Update check of installed applications
    p.storeLookupBase = QStringLiteral("https://itunes.apple.com");
    p.storeDatabase = QStringLiteral("~/Library/Caches/com.apple.appstoreagent/storeSystem.db");
    p.feedSystemVersion = runningSystemVersion();
    p.updatePackageExtensions
        = { QStringLiteral("dmg"), QStringLiteral("zip"), QStringLiteral("pkg"), QStringLiteral("mpkg") };
    // Installed applications and their leftovers
    p.applicationFolders = {
        QStringLiteral("/Applications"),
        QStringLiteral("~/Applications"),
    };
    p.leftoverIdentifierPatterns = {
        QStringLiteral("~/Library/Caches/{key}*"),
        QStringLiteral("~/Library/Caches/SentryCrash/{key}*"),
        QStringLiteral("~/Library/Preferences/{key}*"),
        QStringLiteral("~/Library/Preferences/ByHost/{key}*"),
        QStringLiteral("~/Library/Application Support/{key}*"),
        QStringLiteral("~/Library/Application Support/Caches/{key}*"),
        QStringLiteral("~/Library/Application Support/CrashReporter/{key}*"),
        QStringLiteral("~/Library/Application "
                       "Support/com.apple.sharedfilelist/com.apple.LSSharedFileList.ApplicationRecentDocuments/{key}*"),
        QStringLiteral("~/Library/Application Scripts/*{key}*"),
        QStringLiteral("~/Library/Logs/{key}*"),
        QStringLiteral("~/Library/Logs/DiagnosticReports/{key}*"),
        QStringLiteral("~/Library/Containers/{key}*"),
        QStringLiteral("~/Library/Group Containers/*{key}*"),
        QStringLiteral("~/Library/Saved Application State/{key}*"),
        QStringLiteral("~/Library/HTTPStorages/{key}*"),
        QStringLiteral("~/Library/WebKit/{key}*"),
        QStringLiteral("~/Library/Cookies/{key}*"),
        QStringLiteral("~/Library/Internet Plug-Ins/{key}*"),
        QStringLiteral("~/Library/PreferencePanes/{key}*"),
        QStringLiteral("~/Library/QuickLook/{key}*"),
        QStringLiteral("~/Library/Screen Savers/{key}*"),
        QStringLiteral("~/Library/Services/{key}*"),
        QStringLiteral("~/Library/LaunchAgents/{key}*"),
        QStringLiteral("/Library/Caches/{key}*"),
        QStringLiteral("/Library/Preferences/{key}*"),
        QStringLiteral("/Library/Application Support/{key}*"),
        QStringLiteral("/Library/Application Support/CrashReporter/{key}*"),
        QStringLiteral("/Library/Logs/{key}*"),
        QStringLiteral("/Library/Logs/DiagnosticReports/{key}*"),
        QStringLiteral("/Library/Internet Plug-Ins/{key}*"),
        QStringLiteral("/Library/PreferencePanes/{key}*"),
        QStringLiteral("/Library/QuickLook/{key}*"),
        QStringLiteral("/Library/Screen Savers/{key}*"),
        QStringLiteral("/Library/Services/{key}*"),
        QStringLiteral("/Library/Extensions/{key}*"),
        QStringLiteral("/Library/LaunchAgents/{key}*"),
        QStringLiteral("/Library/LaunchDaemons/{key}*"),
        QStringLiteral("/Library/PrivilegedHelperTools/{key}*"),
        QStringLiteral("/private/var/db/receipts/{key}*"),
    };
    p.leftoverTeamPatterns = {
        QStringLiteral("~/Library/Group Containers/*{key}*"),
        QStringLiteral("~/Library/Application Scripts/*{key}*"),
    };
    p.leftoverNamePatterns = {
        QStringLiteral("~/Library/Caches/{key}"),
        QStringLiteral("~/Library/Logs/{key}"),
        QStringLiteral("~/Library/Logs/DiagnosticReports/{key}*"),
        QStringLiteral("~/Library/Application Support/{key}"),
        QStringLiteral("~/Library/Application Support/Caches/{key}"),
        QStringLiteral("~/Library/Preferences/{key}.plist"),
        QStringLiteral("~/Library/Caches/SentryCrash/{key}"),
        QStringLiteral("~/Library/Internet Plug-Ins/{key}"),
        QStringLiteral("~/Library/PreferencePanes/{key}"),
        QStringLiteral("~/Library/QuickLook/{key}"),
        QStringLiteral("~/Library/Screen Savers/{key}"),
        QStringLiteral("~/Library/Services/{key}"),
        QStringLiteral("/Library/Caches/{key}"),
        QStringLiteral("/Library/Application Support/{key}"),
        QStringLiteral("/Library/Logs/DiagnosticReports/{key}*"),
        QStringLiteral("/Library/Internet Plug-Ins/{key}"),
        QStringLiteral("/Library/PreferencePanes/{key}"),
        QStringLiteral("/Library/QuickLook/{key}"),
        QStringLiteral("/Library/Screen Savers/{key}"),
        QStringLiteral("/Library/Services/{key}"),
        QStringLiteral("/private/var/db/receipts/{key}*"),
    };
    p.leftoverVendorPatterns = {
        QStringLiteral("~/Library/Application Support/{vendor}/{name}*"),
        QStringLiteral("/Library/Application Support/{vendor}/{name}*"),
    };
    p.leftoverLibraryLocations = {
        QStringLiteral("~/Library/Caches"),
        QStringLiteral("~/Library/Preferences"),
        QStringLiteral("~/Library/Preferences/ByHost"),
        QStringLiteral("~/Library/Application Support"),
        QStringLiteral("~/Library/Application Scripts"),
        QStringLiteral("~/Library/Logs"),
        QStringLiteral("~/Library/Containers"),
        QStringLiteral("~/Library/Group Containers"),
        QStringLiteral("~/Library/Saved Application State"),
        QStringLiteral("~/Library/HTTPStorages"),
        QStringLiteral("~/Library/WebKit"),
        QStringLiteral("~/Library/Cookies"),
        QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("/Library/Caches"),
        QStringLiteral("/Library/Preferences"),
        QStringLiteral("/Library/Application Support"),
        QStringLiteral("/Library/Logs"),
        QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons"),
        QStringLiteral("/Library/PrivilegedHelperTools"),
    };
    p.leftoverLaunchFolders = {
        QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons"),
    };
    p.userAgentFolder = QStringLiteral("~/Library/LaunchAgents");
    p.autostartFolder = QStringLiteral("~/Library/LaunchAgents");
    p.mediaLibraries = {
        QStringLiteral("~/Music/Music"),
        QStringLiteral("~/Music/TV"),
        QStringLiteral("~/Music/MusicMedia"),
        QStringLiteral("~/Library/Caches/com.apple.Music"),
        QStringLiteral("~/Library/Caches/com.apple.MusicMedia"),
        QStringLiteral("~/Library/Application Support/Music"),
        QStringLiteral("~/Library/Application Support/com.apple.Music"),
        QStringLiteral("~/Library/Application Support/com.apple.MusicMedia"),
        QStringLiteral("~/Pictures/Photos Library.photoslibrary"),
    };
    p.containersSegment = QStringLiteral("/Library/Containers/");
    p.mediaContainerPrefixes
        = { QStringLiteral("com.apple.music"), QStringLiteral("com.apple.tv"), QStringLiteral("com.apple.itunes") };
    p.groupContainersSegment = QStringLiteral("/Library/Group Containers/");
    p.mediaGroupContainerPrefixes = { QStringLiteral("group.com.apple.music"), QStringLiteral("group.com.apple.tv"),
        QStringLiteral("group.com.apple.itunes") };
    p.guardAllowedRoots = {
        QStringLiteral("~/.Trash"),
        QStringLiteral("~/Downloads"),
        QStringLiteral("~/Desktop"),
        QStringLiteral("~/Documents"),
        QStringLiteral("~/Pictures"),
        QStringLiteral("~/Movies"),
        QStringLiteral("~/Music"),
        QStringLiteral("~/Applications"),
        QStringLiteral("~/Library/Safari"),
        QStringLiteral("~/Library/Mail"),
        QStringLiteral("~/Library/Mail Downloads"),
        QStringLiteral("~/Library/Caches"),
        QStringLiteral("~/Library/Logs"),
        QStringLiteral("~/Library/Preferences"),
        QStringLiteral("~/Library/Application Support"),
        QStringLiteral("~/Library/Application Scripts"),
        QStringLiteral("~/Library/Saved Application State"),
        QStringLiteral("~/Library/Containers"),
        QStringLiteral("~/Library/Group Containers"),
        QStringLiteral("~/Library/HTTPStorages"),
        QStringLiteral("~/Library/WebKit"),
        QStringLiteral("~/Library/Cookies"),
        QStringLiteral("~/Library/Internet Plug-Ins"),
        QStringLiteral("~/Library/PreferencePanes"),
        QStringLiteral("~/Library/QuickLook"),
        QStringLiteral("~/Library/Screen Savers"),
        QStringLiteral("~/Library/Services"),
        QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("~/Library/pnpm"),
        QStringLiteral("~/.npm"),
        QStringLiteral("~/.cargo"),
        QStringLiteral("~/.gradle"),
        QStringLiteral("~/Library/Developer/Xcode/DerivedData"),
        QStringLiteral("~/Library/Developer/Xcode/ModuleCache.noindex"),
        QStringLiteral("~/Library/Developer/Xcode/iOS DeviceSupport"),
        QStringLiteral("~/Library/Developer/Xcode/watchOS DeviceSupport"),
        QStringLiteral("~/Library/Developer/Xcode/Archives"),
        QStringLiteral("~/Library/Developer/CoreSimulator/Caches"),
        QStringLiteral("/Applications"),
        QStringLiteral("/Library/Caches"),
        QStringLiteral("/Library/Logs"),
        QStringLiteral("/Library/Preferences"),
        QStringLiteral("/Library/Application Support"),
        QStringLiteral("/Library/PrivilegedHelperTools"),
        QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons"),
        QStringLiteral("/Library/Internet Plug-Ins"),
        QStringLiteral("/Library/PreferencePanes"),
        QStringLiteral("/Library/QuickLook"),
        QStringLiteral("/Library/Screen Savers"),
        QStringLiteral("/Library/Services"),
        QStringLiteral("/Library/Extensions"),
        QStringLiteral("/private/var/db/receipts"),
        QStringLiteral("/Volumes"),
    };
    p.guardAllowedFiles = {
        QStringLiteral("~/Library/Developer/Xcode/ModuleCache.noindex"),
        QStringLiteral("~/.zsh_history"),
        QStringLiteral("~/.zhistory"),
        QStringLiteral("~/.bash_history"),
        QStringLiteral("~/.local/share/fish/fish_history"),
    };
    p.guardProtectedPaths = {
        QStringLiteral("~"),
        QStringLiteral("~/Library"),
        QStringLiteral("~/Library/Application Support/MobileSync"),
        QStringLiteral("~/Library/Application Support/MobileSync/Backup"),
        QStringLiteral("~/Library/Application Support/CrashReporter"),
        QStringLiteral("~/Library/Preferences/SystemConfiguration"),
        QStringLiteral("~/Library/Developer/Xcode"),
        QStringLiteral("~/Library/Developer/Xcode/DerivedData"),
        QStringLiteral("~/Library/Developer/CoreSimulator"),
        QStringLiteral("~/Library/Containers"),
        QStringLiteral("~/Library/Group Containers"),
        QStringLiteral("~/Library/Containers/com.apple.Safari"),
        QStringLiteral("~/Library/Group Containers/group.com.apple"),
        QStringLiteral("/Applications"),
        QStringLiteral("/Library"),
        QStringLiteral("/Library/Application Support/Apple"),
        QStringLiteral("/Library/Preferences/SystemConfiguration"),
        QStringLiteral("/System"),
        QStringLiteral("/usr"),
        QStringLiteral("/bin"),
        QStringLiteral("/sbin"),
        QStringLiteral("/private"),
        QStringLiteral("/etc"),
        QStringLiteral("/var"),
        QStringLiteral("/tmp"),
        QStringLiteral("/dev"),
        QStringLiteral("/Volumes"),
        QStringLiteral("/cores"),
    };
    p.guardProtectedSubtrees = {
        QStringLiteral("~/Library/Preferences/SystemConfiguration"),
        QStringLiteral("~/Library/Application Support/Apple"),
        QStringLiteral("/Library/Preferences/SystemConfiguration"),
        QStringLiteral("/Library/Application Support/Apple"),
    };
    p.guardMountParents = { QStringLiteral("/Volumes") };
    p.guardContainersRoot = QStringLiteral("~/Library/Containers");
    p.guardSystemContainerPrefixes = { QStringLiteral("com.apple.") };
    p.guardGroupContainersRoot = QStringLiteral("~/Library/Group Containers");
    p.guardSystemGroupContainerPrefixes = { QStringLiteral("com.apple."), QStringLiteral("group.com.apple.") };
    p.launchServiceFolders = {
        QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons"),
    };
    p.launchServiceExtensions = { QStringLiteral("plist") };
    p.fullDiskAccessProbes = {
        QStringLiteral("~/Library/Safari"),
        QStringLiteral("~/Library/Mail"),
        QStringLiteral("~/Library/Messages"),
        QStringLiteral("~/Library/Application Support/MobileSync"),
        QStringLiteral("/Library/Application Support/com.apple.TCC"),
    };
    p.fullDiskAccessSettings
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    // Privacy traces. Firefox's places database also holds the bookmarks, so it is a row of its own.
    const QString chromium = QStringLiteral("~/Library/Application Support/%1/*/%2");
    const auto chromiumRow = [&](const char* label, const char* folder) {
        QStringList patterns;
        for (const char* file : { "History", "Cookies", "Local Storage" })
            patterns << chromium.arg(QLatin1String(folder), QLatin1String(file));
        return PrivacySource { QString::fromUtf8(label), QStringLiteral("browser"), patterns };
    };
    p.privacySources = {
        { QStringLiteral("Safari 历史记录"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Safari/History.db"), QStringLiteral("~/Library/Safari/Downloads.plist") } },
        chromiumRow("Chrome 历史记录", "Google/Chrome"),
        chromiumRow("Edge 历史记录", "Microsoft Edge"),
        chromiumRow("Brave 历史记录", "BraveSoftware/Brave-Browser"),
        { QStringLiteral("Firefox 历史记录"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Application Support/Firefox/Profiles/*/places.sqlite") }, true },
        { QStringLiteral("Firefox 历史记录"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Application Support/Firefox/Profiles/*/cookies.sqlite") } },
        { QStringLiteral("最近使用的文件"), QStringLiteral("recent"),
            { QStringLiteral("~/Library/Application Support/com.apple.sharedfilelist/*.sfl2"),
                QStringLiteral("~/Library/Application Support/com.apple.sharedfilelist/*.sfl3") } },
        { QStringLiteral("Safari Cookie"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Cookies/Cookies.binarycookies") } },
        { QStringLiteral("Safari 网站数据"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Safari/WebsiteData") } },
        { QStringLiteral("Safari 表单与搜索记录"), QStringLiteral("browser"),
            { QStringLiteral("~/Library/Safari/Form Values") } },
        { QStringLiteral("Shell 命令历史"), QStringLiteral("shell"),
            { QStringLiteral("~/.zsh_history"), QStringLiteral("~/.zhistory"), QStringLiteral("~/.bash_history"),
                QStringLiteral("~/.local/share/fish/fish_history") } },
    };
    p.browsers = {
        { QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), {} },
        { QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome"), {} },
        { QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge"), {} },
        { QStringLiteral("com.brave.Browser"), QStringLiteral("Brave"), {} },
        { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), {} },
    };
    p.automationSettings = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
    p.notificationSettings = QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension");
    p.packageExtensions = { QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework"),
        QStringLiteral("plugin"), QStringLiteral("kext"), QStringLiteral("photoslibrary"), QStringLiteral("rtfd"),
        QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("xcodeproj") };
    p.installerExtensions = { QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
        QStringLiteral("iso"), QStringLiteral("xip"), QStringLiteral("img") };
    p.largeFileRoots = { QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads"), QStringLiteral("~/Documents"),
        QStringLiteral("~/Movies"), QStringLiteral("~/Music"), QStringLiteral("~/Pictures") };
    p.mailAttachmentPatterns = {
        QStringLiteral("~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads"),
        QStringLiteral("~/Library/Mail Downloads"),
        QStringLiteral("~/Library/Containers/com.apple.mail/Data/Library/Mail/V*/MailData/Attachments"),
        QStringLiteral("~/Library/Mail/V*/MailData/Attachments"),
        QStringLiteral("~/Library/Containers/com.apple.mail/Data/Library/Mail/V*/MailData/*/Attachments"),
        QStringLiteral("~/Library/Mail/V*/MailData/*/Attachments"),
    };
    p.runningAppExecutables = { { QStringLiteral("com.apple.mail"), { QStringLiteral("Mail") } } };
    p.mailApplications = { { QStringLiteral("com.apple.mail"), QStringLiteral("邮件") } };
    p.launchJobFolders = {
        { QStringLiteral("~/Library/LaunchAgents"), false, QStringLiteral("用户") },
        { QStringLiteral("/Library/LaunchAgents"), false, QStringLiteral("本机") },
        { QStringLiteral("/Library/LaunchDaemons"), true, QStringLiteral("本机") },
    };
    p.launchJobExtensions = { QStringLiteral("plist") };
    p.loginAppFolders = {};
    p.packageAppFolder = QStringLiteral("Applications");
    p.packageAppExtension = QStringLiteral("app");
    p.applicationChooserFolder = QStringLiteral("/Applications");
    p.backgroundTaskSystemPrefixes = { QStringLiteral("/System/"), QStringLiteral("/usr/") };
    p.appFolderRoots = {};
    p.packageDatabase = QString();
    p.orphanLocations = macosOrphanLocations();
    p.orphanNameLocations = { { QStringLiteral("~/Library/Application Support"), 5'242'880 },
        { QStringLiteral("~/Library/Caches"), 5'242'880 }, { QStringLiteral("~/Library/Logs"), 262'144 },
        { QStringLiteral("/Library/Application Support"), 5'242'880 } };
    p.orphanAdminPrefixes = { QStringLiteral("/Library/"), QStringLiteral("/private/var/db/receipts/") };
    p.orphanKeySuffixes
        = { QStringLiteral(".plist"), QStringLiteral(".savedState"), QStringLiteral(".bom"), QStringLiteral(".pkg") };
    p.orphanProtectedNames = orphanToolNames();
    p.liveServiceFolders = { QStringLiteral("~/Library/LaunchAgents"), QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons") };
    p.inputMethodFolders = { QStringLiteral("/Library/Input Methods") };
    p.webAppIdPatterns = { QStringLiteral("\\.app\\.[a-z]{32}$") };
    p.trashedAppSuffixes = {};
    p.duplicateRoots = { QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads"), QStringLiteral("~/Documents"),
        QStringLiteral("~/Pictures"), QStringLiteral("~/Movies") };
    p.similarImageRoots = { QStringLiteral("~/Pictures"), QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads") };
    p.photoLibraryFolder = QStringLiteral("~/Pictures");
    p.photoLibrarySettings = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Photos");
    p.leftoverContainerMarkers = {
        QStringLiteral("/Group Containers/"),
        QStringLiteral("/Application Scripts/"),
        QStringLiteral("/Containers/"),
    };
    p.purgeNote = QStringLiteral("请求内核丢弃可回收内存，不需要管理员权限");
    // System maintenance: the periodic scripts are listed only where their runner exists.
    p.maintenanceToolFolders = systemToolFolders();
    p.maintenanceTasks = {
        { QStringLiteral("dns"), QStringLiteral("刷新 DNS 缓存"),
            QStringLiteral("清空域名解析缓存并重启 mDNSResponder，解决网络解析异常"), QStringLiteral("network"),
            QStringLiteral("dscacheutil -flushcache; killall -HUP mDNSResponder"), true, QStringLiteral("safe"), {} },
        { QStringLiteral("launchservices"), QStringLiteral("重建 Launch Services 数据库"),
            QStringLiteral("修复“打开方式”重复、应用图标错乱等问题"), QStringLiteral("square.stack.3d.up"),
            QStringLiteral("/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
                           "Support/lsregister -kill -r -domain local -domain system -domain user"),
            false, QStringLiteral("safe"), {} },
        { QStringLiteral("snapshot"), QStringLiteral("精简本地时间机器快照"),
            QStringLiteral("释放至少 10GB 的本地快照空间（可能移除多个快照，紧急程度 4）"),
            QStringLiteral("clock.arrow.circlepath"), QStringLiteral("tmutil thinlocalsnapshots / 10000000000 4"), true,
            QStringLiteral("caution"), {} },
        { QStringLiteral("spotlight"), QStringLiteral("重建 Spotlight 索引"),
            QStringLiteral("搜索不到文件时使用，重建期间索引会暂时变慢"), QStringLiteral("magnifyingglass.circle"),
            QStringLiteral("mdutil -E /"), true, QStringLiteral("caution"), {} },
        { QStringLiteral("periodic"), QStringLiteral("执行系统维护脚本"),
            QStringLiteral("手动触发 macOS 每日/每周/每月的例行维护脚本"), QStringLiteral("calendar.badge.clock"),
            QStringLiteral("/usr/sbin/periodic daily weekly monthly"), true, QStringLiteral("safe"),
            { QStringLiteral("/usr/sbin/periodic") } },
        { QStringLiteral("verify"), QStringLiteral("校验启动磁盘"),
            QStringLiteral("只读校验 APFS 卷结构，不会修改任何文件"), QStringLiteral("checkmark.shield"),
            QStringLiteral("diskutil verifyVolume /System/Volumes/Data"), true, QStringLiteral("safe"), {} },
    };
    p.networkExcludedPrefixes = { QStringLiteral("lo"), QStringLiteral("utun"), QStringLiteral("awdl"),
        QStringLiteral("llw"), QStringLiteral("bridge"), QStringLiteral("ap"), QStringLiteral("gif"),
        QStringLiteral("stf"), QStringLiteral("anpi") };
    p.defaultVolumeName = QStringLiteral("Macintosh HD");
    p.protectionVersionFiles = {
        QStringLiteral(
            "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.meta.plist"),
        QStringLiteral("/private/var/protected/xprotect/XProtect.bundle/Contents/Resources/XProtect.meta.plist"),
    };
    p.speedTestServer = QStringLiteral("https://speed.cloudflare.com");
    return p;
}

Profile Profile::linux()
{
    Profile p;
    p.kind = Kind::linux;
    p.lengthWhenNoBlocks = false;
    p.ruleTableResource = QStringLiteral(":/Rules.json");
    p.trashFolder = QStringLiteral("$XDG_DATA_HOME/Trash/files");
    p.spaceMapApplicationsFolder = QStringLiteral("/usr");
    p.supportFolder = QStringLiteral("$XDG_DATA_HOME/Quillotaver");
    // No permission gates other applications' data here: Flatpak data folders are the user's own files.
    p.fullDiskAccessPrefixes = {};
    p.cleanupRoots = {
        QStringLiteral("~/.cache"),
        QStringLiteral("~/.config"),
        QStringLiteral("~/.local/share"),
        QStringLiteral("~/.local/state"),
        QStringLiteral("~/.var/app"),
        QStringLiteral("~/.npm"),
        QStringLiteral("~/.cargo/registry/cache"),
        QStringLiteral("~/.gradle/caches"),
        QStringLiteral("~/.m2/repository"),
        QStringLiteral("$XDG_DATA_HOME/Trash"),
        QStringLiteral("/var/log"),
        QStringLiteral("/var/crash"),
        QStringLiteral("/var/lib/systemd/coredump"),
        QStringLiteral("/var/cache/apt/archives"),
    };
    // Tools with a Linux counterpart run it; the others are answered by the shim.
    p.tools = {
        { QStringLiteral("systemctl"), QStringLiteral("/usr/bin/systemctl") },
        { QStringLiteral("sqlite3"), QStringLiteral("/usr/bin/sqlite3") },
        { QStringLiteral("sh"), QStringLiteral("/bin/sh") },
        { QStringLiteral("zsh"), QStringLiteral("/bin/sh") },
    };
    for (const char* shimmed : { "ps", "top", "networksetup", "system_profiler", "ipconfig", "scutil", "networkQuality",
             "pkgutil", "sfltool", "pluginkit", "drivehealth", "remove", "install-unit" })
        p.tools.insert(QString::fromLatin1(shimmed), toolShim);
    // Update check of installed applications: no store here; a stand-in root may supply one
    p.storeLookupBase = QString();
    p.storeDatabase = QStringLiteral("$QUILLOTAVER_STANDIN_ROOT/appstore/storeSystem.db");
    p.feedSystemVersion = QString();
    p.updatePackageExtensions
        = { QStringLiteral("dmg"), QStringLiteral("zip"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
              QStringLiteral("appimage"), QStringLiteral("deb"), QStringLiteral("rpm"), QStringLiteral("gz"),
              QStringLiteral("xz"), QStringLiteral("bz2"), QStringLiteral("zst"), QStringLiteral("tgz") };
    // The package system, Flatpak and Snap are the update sources here; their tools answer from local lists.
    // A refresh that finds every list unchanged rewrites none of them, but always works in lists/partial.
    p.packageListStamps = { QStringLiteral("/var/lib/apt/lists"), QStringLiteral("/var/lib/apt/lists/partial"),
        QStringLiteral("/var/lib/apt/periodic/update-success-stamp") };
    p.packageDocFolder = QStringLiteral("/usr/share/doc");
    p.storeAutomationSetting = false;
    p.tools.insert(QStringLiteral("apt-cache"), QStringLiteral("/usr/bin/apt-cache"));
    p.tools.insert(QStringLiteral("apt-get"), QStringLiteral("/usr/bin/apt-get"));
    p.tools.insert(QStringLiteral("snap"), QStringLiteral("/usr/bin/snap"));
    // Installed applications and their leftovers: desktop entries, Flatpak and Snap exports, AppImages
    p.tools.insert(QStringLiteral("dpkg-query"), QStringLiteral("/usr/bin/dpkg-query"));
    // What the shim's networksetup asks about saved networks.
    p.tools.insert(QStringLiteral("nmcli"), QStringLiteral("/usr/bin/nmcli"));
    p.applicationFolders = {
        QStringLiteral("~/Applications"),
    };
    p.applicationDataFolders = {
        QStringLiteral("$XDG_DATA_HOME"),
        QStringLiteral("$XDG_DATA_HOME/flatpak/exports/share"),
        QStringLiteral("/var/lib/flatpak/exports/share"),
        QStringLiteral("/var/lib/snapd/desktop"),
        QStringLiteral("$XDG_DATA_DIRS"),
    };
    p.appImageFolders = {
        QStringLiteral("~/Applications"),
    };
    p.snapFolder = QStringLiteral("/snap");
    p.leftoverIdentifierPatterns = {
        QStringLiteral("~/.config/{key}"),
        QStringLiteral("~/.cache/{key}"),
        QStringLiteral("~/.local/share/{key}"),
        QStringLiteral("~/.local/state/{key}"),
        QStringLiteral("~/.var/app/{key}"),
        QStringLiteral("$XDG_DATA_HOME/applications/{key}.desktop"),
        QStringLiteral("~/.config/autostart/{key}.desktop"),
    };
    p.leftoverNamePatterns = {
        QStringLiteral("~/.config/{key}"),
        QStringLiteral("~/.cache/{key}"),
        QStringLiteral("~/.local/share/{key}"),
        QStringLiteral("~/.local/state/{key}"),
    };
    p.leftoverVendorPatterns = {
        QStringLiteral("~/.config/{vendor}/{name}*"),
        QStringLiteral("~/.local/share/{vendor}/{name}*"),
        QStringLiteral("~/.cache/{vendor}/{name}*"),
    };
    p.leftoverLibraryLocations = {
        QStringLiteral("~/.config"),
        QStringLiteral("~/.cache"),
        QStringLiteral("~/.local/share"),
        QStringLiteral("~/.local/state"),
        QStringLiteral("~/.var/app"),
        QStringLiteral("$XDG_DATA_HOME/applications"),
        QStringLiteral("~/.config/autostart"),
        QStringLiteral("~/.config/systemd/user"),
    };
    p.leftoverLaunchFolders = {
        QStringLiteral("~/.config/autostart"),
        QStringLiteral("~/.config/systemd/user"),
    };
    p.userAgentFolder = QStringLiteral("$XDG_CONFIG_HOME/systemd/user");
    p.autostartFolder = QStringLiteral("$XDG_CONFIG_HOME/autostart");
    // Photo and music managers whose data folders hold their library databases.
    p.mediaLibraries = {
        QStringLiteral("$XDG_DATA_HOME/shotwell"),
        QStringLiteral("$XDG_DATA_HOME/digikam"),
        QStringLiteral("$XDG_DATA_HOME/rhythmbox"),
    };
    // Flatpak data folders stand for application containers.
    p.containersSegment = QStringLiteral("/.var/app/");
    p.mediaContainerPrefixes = { QStringLiteral("org.gnome.shotwell"), QStringLiteral("org.kde.digikam"),
        QStringLiteral("org.gnome.rhythmbox") };
    // The Linux counterparts of the guard's lists; the visible-home-folder rule needs no list.
    p.guardAllowedRoots = {
        QStringLiteral("$XDG_DATA_HOME/Trash/files"),
        QStringLiteral("$XDG_DATA_HOME/Trash/info"),
        QStringLiteral("$XDG_DESKTOP_DIR"),
        QStringLiteral("$XDG_DOWNLOAD_DIR"),
        QStringLiteral("$XDG_DOCUMENTS_DIR"),
        QStringLiteral("$XDG_PICTURES_DIR"),
        QStringLiteral("$XDG_VIDEOS_DIR"),
        QStringLiteral("$XDG_MUSIC_DIR"),
        QStringLiteral("~/.cache"),
        QStringLiteral("~/.config"),
        QStringLiteral("~/.local/share"),
        QStringLiteral("~/.local/state"),
        QStringLiteral("~/.var/app"),
        QStringLiteral("~/.mozilla"),
        QStringLiteral("~/Applications"),
        QStringLiteral("~/.config/autostart"),
        QStringLiteral("~/.config/systemd/user"),
        QStringLiteral("/var/cache"),
        QStringLiteral("/var/log"),
        QStringLiteral("/var/tmp"),
        // The attachments mail clients opened: their folders outside the allowed ones above.
        QStringLiteral("~/.claws-mail/mimetmp"),
        QStringLiteral("~/.sylpheed-2.0/mimetmp"),
        QStringLiteral("$TMPDIR/mozilla_${USER}0"),
        QStringLiteral("/var/crash"),
        QStringLiteral("/var/lib/systemd/coredump"),
        QStringLiteral("/opt"),
        QStringLiteral("/etc/xdg/autostart"),
        QStringLiteral("/etc/systemd/system"),
        QStringLiteral("/etc/systemd/user"),
        QStringLiteral("/media/$USER"),
        QStringLiteral("/run/media/$USER"),
    };
    p.guardAllowedFiles = {
        QStringLiteral("~/.zsh_history"),
        QStringLiteral("~/.zhistory"),
        QStringLiteral("~/.bash_history"),
        QStringLiteral("~/.local/share/fish/fish_history"),
        QStringLiteral("~/.xsession-errors.old"),
    };
    p.guardProtectedPaths = {
        QStringLiteral("/"),
        QStringLiteral("/usr"),
        QStringLiteral("/etc"),
        QStringLiteral("/boot"),
        QStringLiteral("/proc"),
        QStringLiteral("/sys"),
        QStringLiteral("/dev"),
        QStringLiteral("/run"),
        QStringLiteral("/var"),
        QStringLiteral("/var/lib"),
        QStringLiteral("/var/cache"),
        QStringLiteral("/var/log"),
        QStringLiteral("/lib"),
        QStringLiteral("/lib32"),
        QStringLiteral("/lib64"),
        QStringLiteral("/libx32"),
        QStringLiteral("/bin"),
        QStringLiteral("/sbin"),
        QStringLiteral("/srv"),
        QStringLiteral("/root"),
        QStringLiteral("/snap"),
        QStringLiteral("/opt"),
        QStringLiteral("/media"),
        QStringLiteral("/mnt"),
        QStringLiteral("/tmp"),
        QStringLiteral("/home"),
        QStringLiteral("~"),
        QStringLiteral("~/.cache"),
        QStringLiteral("~/.config"),
        QStringLiteral("~/.local"),
        QStringLiteral("~/.local/share"),
        QStringLiteral("~/.local/share/Trash"),
        QStringLiteral("~/.var"),
        QStringLiteral("~/.var/app"),
    };
    // A root is never removed itself, also where another root or the visible-home-folder rule would allow it.
    p.guardProtectedPaths += p.guardAllowedRoots + p.cleanupRoots;
    p.guardProtectedSubtrees = {
        QStringLiteral("~/.ssh"),
        QStringLiteral("~/.gnupg"),
        QStringLiteral("~/.pki"),
        QStringLiteral("~/.local/share/keyrings"),
        QStringLiteral("~/.password-store"),
        QStringLiteral("/var/lib/dpkg"),
        QStringLiteral("/var/lib/apt"),
    };
    p.guardMountParents = { QStringLiteral("/media/$USER"), QStringLiteral("/run/media/$USER") };
    p.launchServiceFolders = {
        QStringLiteral("~/.config/systemd/user"),
        QStringLiteral("~/.config/autostart"),
        QStringLiteral("/etc/xdg/autostart"),
        QStringLiteral("/etc/systemd/system"),
        QStringLiteral("/etc/systemd/user"),
    };
    p.launchServiceExtensions = { QStringLiteral("service"), QStringLiteral("timer"), QStringLiteral("desktop") };
    // No such permission here: the private-data folders the privacy and mail screens read stand in, so the
    // answer is granted unless one of them really refuses us.
    p.fullDiskAccessProbes = {
        QStringLiteral("$XDG_DATA_HOME/Trash"),
        QStringLiteral("~/.mozilla/firefox"),
        QStringLiteral("~/.thunderbird"),
        QStringLiteral("~/.config/google-chrome"),
        QStringLiteral("~/.config/chromium"),
    };
    // Privacy traces: the same rows, one pattern per file; each browser's data folder also in its Flatpak copy.
    const auto profileFiles = [](const QStringList& folders, std::initializer_list<const char*> files) {
        QStringList patterns;
        for (const QString& folder : folders)
            for (const char* file : files)
                patterns << folder + QStringLiteral("/*/") + QLatin1String(file);
        return patterns;
    };
    // A browser's history, cookies and site data are rows of their own, each titled for what it holds.
    const auto chromiumRows = [&](const char* name, const char* folder, const char* flatpak) {
        const QString config = QLatin1String(folder);
        const QStringList folders = { QStringLiteral("~/.config/") + config,
            QStringLiteral("~/.var/app/%1/config/").arg(QLatin1String(flatpak)) + config };
        const QString browser = QLatin1String(name);
        return QList<PrivacySource> {
            { browser + QStringLiteral(" 历史记录"), QStringLiteral("browser"), profileFiles(folders, { "History" }) },
            { browser + QStringLiteral(" Cookie"), QStringLiteral("browser"),
                profileFiles(folders, { "Cookies", "Network/Cookies" }) },
            { browser + QStringLiteral(" 网站数据"), QStringLiteral("browser"),
                profileFiles(folders, { "Local Storage" }) },
        };
    };
    const QStringList firefox
        = { QStringLiteral("~/.mozilla/firefox"), QStringLiteral("~/.var/app/org.mozilla.firefox/.mozilla/firefox") };
    p.privacySources = chromiumRows("Chrome", "google-chrome", "com.google.Chrome")
        + chromiumRows("Chromium", "chromium", "org.chromium.Chromium")
        + chromiumRows("Edge", "microsoft-edge", "com.microsoft.Edge")
        + chromiumRows("Brave", "BraveSoftware/Brave-Browser", "com.brave.Browser");
    p.privacySources += {
        { QStringLiteral("Firefox 历史记录"), QStringLiteral("browser"), profileFiles(firefox, { "places.sqlite" }),
            true },
        { QStringLiteral("Firefox Cookie"), QStringLiteral("browser"), profileFiles(firefox, { "cookies.sqlite" }) },
        { QStringLiteral("最近使用的文件"), QStringLiteral("recent"),
            { QStringLiteral("~/.local/share/recently-used.xbel"),
                QStringLiteral("~/.local/share/RecentDocuments/*.desktop") } },
        { QStringLiteral("Shell 命令历史"), QStringLiteral("shell"),
            { QStringLiteral("~/.zsh_history"), QStringLiteral("~/.zhistory"), QStringLiteral("~/.bash_history"),
                QStringLiteral("~/.local/share/fish/fish_history") } },
    };
    // Ids are the Flatpak ids (a Flatpak's executable lives inside its own file system).
    p.browsers = {
        { QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome"),
            { QStringLiteral("/opt/google/chrome*/chrome"), QStringLiteral("google-chrome*") } },
        { QStringLiteral("org.chromium.Chromium"), QStringLiteral("Chromium"),
            { QStringLiteral("chromium"), QStringLiteral("chromium-browser") } },
        { QStringLiteral("com.microsoft.Edge"), QStringLiteral("Edge"),
            { QStringLiteral("/opt/microsoft/msedge*/msedge"), QStringLiteral("microsoft-edge*") } },
        { QStringLiteral("com.brave.Browser"), QStringLiteral("Brave"),
            { QStringLiteral("/opt/brave.com/brave*/brave"), QStringLiteral("brave-browser*") } },
        { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"),
            { QStringLiteral("firefox"), QStringLiteral("firefox-esr"), QStringLiteral("firefox-bin") } },
    };
    // The desktop has no per-program automation or notification permission to send the user to.
    p.automationSettings.clear();
    p.notificationSettings.clear();
    // Folders that stand for one item on the desktops of this host.
    p.packageExtensions = { QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework") };
    p.installerExtensions = { QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
        QStringLiteral("iso"), QStringLiteral("xip"), QStringLiteral("img"), QStringLiteral("deb"),
        QStringLiteral("rpm"), QStringLiteral("appimage"), QStringLiteral("snap"), QStringLiteral("flatpak") };
    p.largeFileRoots = { QStringLiteral("$XDG_DESKTOP_DIR"), QStringLiteral("$XDG_DOWNLOAD_DIR"),
        QStringLiteral("$XDG_DOCUMENTS_DIR"), QStringLiteral("$XDG_VIDEOS_DIR"), QStringLiteral("$XDG_MUSIC_DIR"),
        QStringLiteral("$XDG_PICTURES_DIR") };
    // Only folders that hold attachments as files of their own, never a client's message store (its maildir,
    // mbox or database): Geary's attachments of the messages it keeps, the parts Claws Mail and Sylpheed opened,
    // the attachments Thunderbird opened (in the temporary folder, under a name made of the user's, hence the
    // scanner's owner test) and Mailspring's downloaded files; Geary's and Mailspring's also in their Flatpaks.
    // Evolution keeps attachments inside the stored messages, as Thunderbird does those it has not opened.
    p.mailAttachmentPatterns = {
        QStringLiteral("$XDG_DATA_HOME/geary/*/attachments"),
        QStringLiteral("~/.var/app/org.gnome.Geary/data/geary/*/attachments"),
        QStringLiteral("~/.claws-mail/mimetmp"),
        QStringLiteral("~/.sylpheed-2.0/mimetmp"),
        QStringLiteral("$TMPDIR/mozilla_${USER}0"),
        QStringLiteral("$XDG_CONFIG_HOME/Mailspring/files"),
        QStringLiteral("~/.var/app/com.getmailspring.Mailspring/config/Mailspring/files"),
    };
    p.runningAppExecutables = {
        { QStringLiteral("org.gnome.Geary"), { QStringLiteral("geary") } },
        { QStringLiteral("claws-mail"), { QStringLiteral("claws-mail") } },
        { QStringLiteral("sylpheed"), { QStringLiteral("sylpheed") } },
        { QStringLiteral("thunderbird"), { QStringLiteral("thunderbird"), QStringLiteral("thunderbird-bin") } },
        { QStringLiteral("Mailspring"), { QStringLiteral("mailspring") } },
    };
    p.mailApplications = {
        { QStringLiteral("org.gnome.Geary"), QStringLiteral("Geary") },
        { QStringLiteral("claws-mail"), QStringLiteral("Claws Mail") },
        { QStringLiteral("sylpheed"), QStringLiteral("Sylpheed") },
        { QStringLiteral("thunderbird"), QStringLiteral("Thunderbird") },
        { QStringLiteral("Mailspring"), QStringLiteral("Mailspring") },
    };
    // There is no one mail application here, and no optimised storage to name.
    p.mailTexts = {
        { QStringLiteral("清理「邮件」下载过的附件缓存，不会影响邮件正文"),
            QStringLiteral(
                "清理 Geary、Thunderbird、Claws Mail、Sylpheed 与 Mailspring 保存或打开过的附件，不会影响邮件正文") },
        { QStringLiteral("「邮件」正在运行，附件可能仍在使用；建议退出邮件后再清理。"),
            QStringLiteral("{0} 正在运行，附件可能仍在使用；建议退出后再清理。") },
        { QStringLiteral("「邮件」正在运行，清理后已打开的附件可能需要重新下载。"),
            QStringLiteral("{0} 正在运行，清理后已打开的附件可能需要重新下载。") },
        { QStringLiteral("可能还没有下载过附件，或者系统开启了邮件优化存储"),
            QStringLiteral("可能还没有下载或打开过附件，或者所用的邮件客户端把附件保存在邮件之内") },
    };
    p.launchJobFolders = {
        { QStringLiteral("$XDG_CONFIG_HOME/systemd/user"), false, QStringLiteral("用户") },
        { QStringLiteral("/etc/systemd/user"), false, QStringLiteral("本机") },
        { QStringLiteral("/etc/systemd/system"), true, QStringLiteral("本机") },
    };
    p.launchJobExtensions = { QStringLiteral("service"), QStringLiteral("timer") };
    p.loginAppFolders = { QStringLiteral("$XDG_CONFIG_HOME/autostart"), QStringLiteral("$XDG_CONFIG_DIRS/autostart") };
    p.packageAppFolder = QStringLiteral("usr/share/applications");
    p.packageAppExtension = QStringLiteral("desktop");
    // The desktop's switches of extensions and thumbnailers are its settings, written by the settings tool.
    p.tools.insert(QStringLiteral("gsettings"), QStringLiteral("/usr/bin/gsettings"));
    p.extensionFamilyMarkers = {
        { QStringLiteral("/gnome-shell/extensions/"), QStringLiteral("desktop") },
        { QStringLiteral("/thumbnailers/"), QStringLiteral("quickLook") },
        { QStringLiteral("/nautilus/"), QStringLiteral("finder") },
        { QStringLiteral("/caja/"), QStringLiteral("finder") },
        { QStringLiteral("/nemo/"), QStringLiteral("finder") },
        { QStringLiteral("/extract-rules/"), QStringLiteral("spotlight") },
        { QStringLiteral("/chromium/extensions/"), QStringLiteral("safari") },
        { QStringLiteral("/firefox-esr/distribution/extensions/"), QStringLiteral("safari") },
    };
    p.applicationChooserFolder = QStringLiteral("/usr/share/applications");
    // systemd's own programs; package services (cron, cups) stay listed.
    p.backgroundTaskSystemPrefixes = { QStringLiteral("/usr/lib/systemd/"), QStringLiteral("/lib/systemd/") };
    p.appFolderRoots = { QStringLiteral("~/Applications"), QStringLiteral("/opt") };
    p.packageDatabase = QStringLiteral("/var/lib/dpkg");
    // Leftovers of applications that are gone. /opt holds applications, not their data; ~/.config is searched
    // by identifier only, since many programs keep settings there under plain names.
    {
        const QStringList desktop { QStringLiteral(".desktop") };
        const QStringList units { QStringLiteral(".service"), QStringLiteral(".timer") };
        p.orphanLocations = {
            { QStringLiteral("~/.config"), {}, false, false },
            { QStringLiteral("~/.cache"), {}, false, false },
            { QStringLiteral("~/.local/share"), {}, false, false },
            { QStringLiteral("~/.local/state"), {}, false, false },
            { QStringLiteral("~/.var/app"), {}, false, false },
            { QStringLiteral("$XDG_DATA_HOME/applications"), desktop, true, false },
            { QStringLiteral("~/.config/autostart"), desktop, true, true },
            { QStringLiteral("~/.config/systemd/user"), units, true, true },
            { QStringLiteral("/etc/systemd/system"), units, true, true },
            { QStringLiteral("/etc/systemd/user"), units, true, true },
            { QStringLiteral("/var/cache"), {}, false, false },
            { QStringLiteral("/var/log"), {}, false, false },
            { QStringLiteral("/etc/xdg/autostart"), desktop, true, true },
        };
    }
    p.orphanNameLocations = { { QStringLiteral("~/.local/share"), 5'242'880 },
        { QStringLiteral("~/.cache"), 5'242'880 }, { QStringLiteral("~/.local/state"), 262'144 } };
    p.orphanAdminPrefixes = { QStringLiteral("/var/"), QStringLiteral("/etc/") };
    p.orphanKeySuffixes = { QStringLiteral(".desktop"), QStringLiteral(".service"), QStringLiteral(".timer") };
    p.orphanProtectedNames = orphanToolNames()
        + QStringList { QStringLiteral("applications"), QStringLiteral("icons"), QStringLiteral("fonts"),
              QStringLiteral("mime"), QStringLiteral("keyrings"), QStringLiteral("trash"), QStringLiteral("dconf"),
              QStringLiteral("gvfs-metadata"), QStringLiteral("gnome-shell"), QStringLiteral("evolution"),
              QStringLiteral("tracker3"), QStringLiteral("pulse"), QStringLiteral("pipewire"),
              QStringLiteral("flatpak"), QStringLiteral("systemd"), QStringLiteral("thumbnails"),
              QStringLiteral("fontconfig"), QStringLiteral("mesa_shader_cache"), QStringLiteral("baloo"),
              QStringLiteral("recently-used.xbel"), QStringLiteral("nautilus"), QStringLiteral("gnome-settings-daemon"),
              QStringLiteral("gnome-software"), QStringLiteral("xorg"), QStringLiteral("wireplumber"),
              QStringLiteral("gstreamer-1.0"), QStringLiteral("ibus"), QStringLiteral("fcitx"),
              QStringLiteral("fcitx5"), QStringLiteral("sounds"), QStringLiteral("backgrounds"),
              QStringLiteral("themes"), QStringLiteral("kwalletd"), QStringLiteral("akonadi"),
              QStringLiteral("kactivitymanagerd"), QStringLiteral("plasmashell"),
              QStringLiteral("gnome-control-center"), QStringLiteral("webkitgtk"), QStringLiteral("gegl-0.4"),
              QStringLiteral("gtk-3.0"), QStringLiteral("gtk-4.0") };
    p.liveServiceFolders = { QStringLiteral("~/.config/systemd/user"), QStringLiteral("/etc/systemd/user"),
        QStringLiteral("/etc/systemd/system"), QStringLiteral("~/.config/autostart"),
        QStringLiteral("/etc/xdg/autostart") };
    // Input methods here are packages, named by the package database.
    p.inputMethodFolders = {};
    // Chromium-family browsers name an installed web app "<browser>-<32 letters a-p>-<profile>"; Epiphany
    // prefixes its own.
    p.webAppIdPatterns
        = { QStringLiteral("^[a-z0-9_.]+-[a-p]{32}-[^/]+$"), QStringLiteral("^org\\.gnome\\.Epiphany\\.WebApp_") };
    p.trashedAppSuffixes = { QStringLiteral(".appimage") };
    // Removing a Flatpak application.
    p.tools.insert(QStringLiteral("flatpak"), QStringLiteral("/usr/bin/flatpak"));
    p.duplicateRoots = { QStringLiteral("$XDG_DESKTOP_DIR"), QStringLiteral("$XDG_DOWNLOAD_DIR"),
        QStringLiteral("$XDG_DOCUMENTS_DIR"), QStringLiteral("$XDG_PICTURES_DIR"), QStringLiteral("$XDG_VIDEOS_DIR") };
    p.similarImageRoots = { QStringLiteral("$XDG_PICTURES_DIR"), QStringLiteral("$XDG_DESKTOP_DIR"),
        QStringLiteral("$XDG_DOWNLOAD_DIR") };
    p.photoLibraryFolder = QStringLiteral("$XDG_PICTURES_DIR");
    p.photoLibrarySettings.clear();
    p.leftoverContainerMarkers = {
        QStringLiteral("/.var/app/"),
    };
    // Dropping the page cache is a privileged write here.
    p.purgeNote = QStringLiteral("请求内核丢弃可回收的页缓存，可能需要管理员授权");
    // System maintenance: the counterparts of the other platform's tasks that exist here. Snapshot thinning and
    // volume verification have none that is safe, so they are left out; trim takes the volume check's place.
    p.maintenanceToolFolders = systemToolFolders();
    p.maintenanceTasks = {
        { QStringLiteral("dns"), QStringLiteral("刷新 DNS 缓存"),
            QStringLiteral("清空 systemd-resolved 的域名解析缓存，解决网络解析异常"), QStringLiteral("network"),
            QStringLiteral("resolvectl flush-caches"), true, QStringLiteral("safe"), { QStringLiteral("resolvectl") } },
        { QStringLiteral("launchservices"), QStringLiteral("重建应用与文件关联数据库"),
            QStringLiteral("修复“打开方式”重复、应用图标错乱等问题"), QStringLiteral("square.stack.3d.up"),
            QStringLiteral("mkdir -p ~/.local/share/applications ~/.local/share/mime/packages && "
                           "update-desktop-database ~/.local/share/applications && "
                           "update-mime-database ~/.local/share/mime"),
            false, QStringLiteral("safe"),
            { QStringLiteral("update-desktop-database"), QStringLiteral("update-mime-database") } },
        { QStringLiteral("fontcache"), QStringLiteral("重建字体缓存"),
            QStringLiteral("新装字体不出现或字体显示异常时使用"), QStringLiteral("textformat"),
            QStringLiteral("fc-cache -f"), false, QStringLiteral("safe"), { QStringLiteral("fc-cache") } },
        { QStringLiteral("spotlight"), QStringLiteral("重建文件搜索索引"),
            QStringLiteral("搜索不到文件时使用，重建期间搜索结果会暂时不全"), QStringLiteral("magnifyingglass.circle"),
            QStringLiteral("updatedb"), true, QStringLiteral("caution"), { QStringLiteral("updatedb") } },
        { QStringLiteral("journal"), QStringLiteral("清理系统日志"),
            QStringLiteral("只保留最近两周的系统日志，释放日志占用的空间"), QStringLiteral("doc.text"),
            QStringLiteral("journalctl --vacuum-time=2weeks"), true, QStringLiteral("caution"),
            { QStringLiteral("journalctl") } },
        { QStringLiteral("periodic"), QStringLiteral("执行系统维护脚本"),
            QStringLiteral("手动触发系统每日例行维护脚本（/etc/cron.daily）"), QStringLiteral("calendar.badge.clock"),
            QStringLiteral("run-parts /etc/cron.daily"), true, QStringLiteral("safe"),
            { QStringLiteral("run-parts"), QStringLiteral("/etc/cron.daily") } },
        { QStringLiteral("trim"), QStringLiteral("回收固态硬盘空闲块"),
            QStringLiteral("通知固态硬盘回收已删除数据占用的块，不会修改任何文件"), QStringLiteral("internaldrive"),
            QStringLiteral("fstrim --listed-in /etc/fstab:/proc/self/mountinfo --verbose --quiet-unsupported"), true,
            QStringLiteral("safe"), { QStringLiteral("fstrim") } },
    };
    // System status: loopback, container and VM links, tunnels and the kernel's pseudo devices.
    p.networkExcludedPrefixes = { QStringLiteral("lo"), QStringLiteral("veth"), QStringLiteral("docker"),
        QStringLiteral("br-"), QStringLiteral("virbr"), QStringLiteral("vnet"), QStringLiteral("tun"),
        QStringLiteral("tap"), QStringLiteral("wg"), QStringLiteral("ifb"), QStringLiteral("dummy"),
        QStringLiteral("sit"), QStringLiteral("gre"), QStringLiteral("ip6tnl") };
    // Phrases whose word swap alone would not read right here, then the words.
    p.platformWords = {
        { QStringLiteral("Mac 状态良好"), QStringLiteral("电脑状态良好") },
        // The companion's panel: its score is the computer's, its definitions those of the profile's scanner.
        { QStringLiteral("Mac 健康度"), QStringLiteral("电脑健康度") },
        { QStringLiteral("展示 macOS 自带的 XProtect 防护状态，不提供实时杀毒引擎。"),
            QStringLiteral("展示本机病毒库（ClamAV）的定义版本，不提供实时杀毒引擎。") },
        { QStringLiteral("系统防护（XProtect）"), QStringLiteral("病毒库（ClamAV）") },
        { QStringLiteral("XProtect 不可用"), QStringLiteral("ClamAV 病毒库不可用") },
        { QStringLiteral("Safari 数据"), QStringLiteral("浏览器数据") },
        { QStringLiteral("Safari 历史与最近项目"), QStringLiteral("浏览器历史与最近项目") },
        { QStringLiteral("Safari 扩展"), QStringLiteral("浏览器扩展") },
        { QStringLiteral("/Library 下的系统级缓存"), QStringLiteral("/var 下的系统级缓存") },
        { QStringLiteral("（如 /Library 下的共享文件）"), QStringLiteral("（如 /opt、/etc 下的文件）") },
        // The space map's smart skip: here the home folder has no Library; hidden folders hold its caches and
        // are always counted, only the caches kept inside projects are skipped.
        { QStringLiteral("会跳过 ~/Library、隐藏目录、node_modules、DerivedData 等"),
            QStringLiteral("会跳过项目里的 node_modules、__pycache__、.venv 和 .git/objects，隐藏目录照常统计") },
        { QStringLiteral("、系统库和开发缓存"), QStringLiteral("和项目里的开发缓存") },
        { QStringLiteral("智能跳过系统库和开发缓存"), QStringLiteral("智能跳过项目里的开发缓存") },
        { QStringLiteral("会跳过 ~/Library、"), QStringLiteral("会跳过") },
        { QStringLiteral("、node_modules、DerivedData "), QStringLiteral("、__pycache__、node_modules、.venv ") },
        // The autostart listing fails only on an unreadable folder; there is no permission to grant.
        { QStringLiteral("无法读取登录 App，请在「系统设置 › 隐私与安全性 › 自动化」中允许控制 System Events"),
            QStringLiteral("无法读取登录时启动的应用，请检查自动启动文件夹的读取权限") },
        { QStringLiteral("登录 App"), QStringLiteral("登录时启动的应用") },
        { QStringLiteral("计划任务通过登录项触发"), QStringLiteral("计划任务由 systemd 用户定时器触发") },
        { QStringLiteral("需要控制 System Events"), QStringLiteral("需要读写桌面会话的自动启动设置") },
        { QStringLiteral("未允许控制 System Events"), QStringLiteral("无法读写桌面会话的自动启动设置") },
        { QStringLiteral("请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复"),
            QStringLiteral("Quillotaver 正从临时文件夹运行，请从安装位置重新打开，计划清理会自动恢复") },
        { QStringLiteral("应用不在「应用程序」文件夹"), QStringLiteral("程序正从临时文件夹运行") },
        // Hardware diagnostics: SATA drives are read through udisks2 as the user, NVMe drives by the root side;
        // the sensors come from hwmon.
        { QStringLiteral("当前启动磁盘不提供 NVMe SMART 数据（仅 Apple 内置 NVMe SSD 支持）"),
            QStringLiteral(
                "未能读取启动磁盘的 SMART 健康数据（SATA 硬盘通过 udisks2 读取，NVMe 固态硬盘需以管理员身份读取）") },
        { QStringLiteral("（仅 Apple 内置 NVMe SSD 支持）"),
            QStringLiteral("（SATA 硬盘通过 udisks2 读取，NVMe 固态硬盘需以管理员身份读取）") },
        { QStringLiteral("未找到 HID 温度传感器"), QStringLiteral("未找到硬件温度传感器") },
        // Login items: the read-only list is the package-installed units; backups are unit files.
        { QStringLiteral("这些项目由 macOS 后台任务管理（BTM）统一维护，此处只读展示，请到系统设置中开启或关闭。"),
            QStringLiteral("这些项目由软件包安装、由 systemd 统一管理，此处只读展示，请用 systemctl 开启或关闭。") },
        { QStringLiteral("保留一份 plist 备份"), QStringLiteral("保留一份单元文件备份") },
        // Reading them is a plain listing of the systemd units: no authorisation is asked.
        { QStringLiteral("读取后台项（需授权）"), QStringLiteral("读取后台服务") },
        { QStringLiteral("读取系统「登录项与扩展」后台项需要管理员授权，macOS 会弹出授权框；授权后仅在本页只读展示。"),
            QStringLiteral("读取软件包安装的系统后台服务只是列出 systemd 单元，无需管理员授权，仅在本页只读展示。") },
        { QStringLiteral("该 plist 文件"), QStringLiteral("该单元文件") },
        { QStringLiteral("所选 plist 文件"), QStringLiteral("所选单元文件") },
        // Extensions: shell extensions and thumbnailers switch through the desktop's settings; the rest is
        // listed with the reason it cannot be switched.
        { QStringLiteral("管理访达、Safari、快速查看与 Spotlight 的第三方扩展"),
            QStringLiteral("管理桌面、文件管理器、缩略图、文件搜索与浏览器的扩展") },
        { QStringLiteral("扩展开关通过系统的 pluginkit 生效"),
            QStringLiteral("桌面扩展与缩略图程序的开关写入桌面设置（gsettings）生效") },
        { QStringLiteral("没有找到第三方扩展"), QStringLiteral("没有找到扩展") },
        // The photo library here is the pictures folder; its deletions go to the Trash, which keeps them. Nobody
        // grants access to it: it is readable or it is not.
        { QStringLiteral("扫描「照片」App 图库"), QStringLiteral("扫描「图片」文件夹") },
        { QStringLiteral("，首次使用需要授权访问照片"), QStringLiteral("，照片取自「图片」文件夹") },
        { QStringLiteral("请在系统设置 › 隐私与安全性 › 照片中允许 Quillotaver 访问"),
            QStringLiteral("照片图库就是「图片」文件夹，请检查它的读取权限") },
        { QStringLiteral("无法访问照片图库"), QStringLiteral("无法读取「图片」文件夹") },
        { QStringLiteral("未获得照片图库访问权限"), QStringLiteral("无法读取「图片」文件夹") },
        { QStringLiteral("正在请求照片访问权限…"), QStringLiteral("正在检查「图片」文件夹…") },
        { QStringLiteral("照片会移入照片 App 的「最近删除」，30 天内可从那里恢复。"),
            QStringLiteral("照片会移入废纸篓，可从那里放回原处。") },
        { QStringLiteral("移入「最近删除」"), QStringLiteral("移入废纸篓") },
        // No permission grants reading here: the private-data folders the probe reads are readable or not, and
        // the Trash is a folder of the user's own.
        { QStringLiteral("未获得完全磁盘访问权限，Safari 历史与最近项目可能无法被扫描出来"),
            QStringLiteral("部分浏览器数据文件夹无法读取，浏览器历史与最近项目可能无法被扫描出来") },
        { QStringLiteral("请在系统设置中为 Quillotaver 开启完全磁盘访问权限后重新扫描"),
            QStringLiteral("请检查这些数据文件夹的读取权限后重新扫描") },
        { QStringLiteral("清空废纸篓需要完全磁盘访问权限，请在系统设置中授权后重试。"),
            QStringLiteral("清空废纸篓需要读写废纸篓文件夹，请检查它的权限后重试。") },
        { QStringLiteral("清空废纸篓需要完全磁盘访问权限，请先授权后重试"),
            QStringLiteral("清空废纸篓需要读写废纸篓文件夹，请检查它的权限后重试") },
        { QStringLiteral("清空废纸篓需要完全磁盘访问权限"), QStringLiteral("清空废纸篓需要读写废纸篓文件夹") },
        { QStringLiteral("需要完全磁盘访问权限才能查看和清空废纸篓"),
            QStringLiteral("需要读写废纸篓文件夹才能查看和清空废纸篓") },
        { QStringLiteral("需要完全磁盘访问权限才能清理其他应用的容器，请先授权后重试"),
            QStringLiteral("无法读取其他应用的数据文件夹，请检查它们的权限后重试") },
        { QStringLiteral("未获得完全磁盘访问权限"), QStringLiteral("无法读取部分私有数据文件夹") },
        // Alone, it is said of emptying the Trash.
        { QStringLiteral("需要完全磁盘访问权限"), QStringLiteral("需要读写废纸篓文件夹") },
        { QStringLiteral("完全磁盘访问已授权"), QStringLiteral("私有数据文件夹可以读取") },
        { QStringLiteral("完全磁盘访问未授权"), QStringLiteral("私有数据文件夹无法读取") },
        { QStringLiteral("完全磁盘访问未知"), QStringLiteral("私有数据文件夹能否读取未知") },
        { QStringLiteral("完全磁盘访问权限"), QStringLiteral("私有数据文件夹的读取权限") },
        { QStringLiteral("完全磁盘访问"), QStringLiteral("私有数据文件夹读取") },
        // Recent files are the desktop's own list of opened files; it records no servers.
        { QStringLiteral("系统记录的最近打开文件与服务器"), QStringLiteral("桌面记录的最近打开文件") },
        // After every phrase that names a settings pane: the desktop's settings stand for the system's.
        { QStringLiteral("系统设置"), QStringLiteral("桌面设置") },
        { QStringLiteral("XProtect"), QStringLiteral("ClamAV") },
        { QStringLiteral("Spotlight"), QStringLiteral("文件搜索") },
        { QStringLiteral("访达"), QStringLiteral("文件管理器") },
        { QStringLiteral("Finder"), QStringLiteral("文件管理器") },
        { QStringLiteral("macOS"), QStringLiteral("Linux") },
        { QStringLiteral("Mac"), QStringLiteral("电脑") },
        { QStringLiteral("Safari"), QStringLiteral("浏览器") },
    };
    // Update check: the sources are the package system, Flatpak, Snap and AppImage. Whole phrases, so they go
    // before the single words.
    p.platformWords = QList<QPair<QString, QString>> {
        { QStringLiteral("检查 App Store 与 Sparkle 分发的应用是否有新版本"),
            QStringLiteral("检查软件包、Flatpak、Snap 与 AppImage 应用是否有新版本") },
        { QStringLiteral("依次更新所有可用应用：Sparkle 应用会下载到“下载”目录，App Store 应用会打开商店更新页"),
            QStringLiteral("依次更新所有可用应用：软件包、Flatpak 与 Snap 由系统更新（一次授权），AppImage "
                           "的新版本下载到原文件旁") },
        { QStringLiteral(
              "只检查 App Store 与 Sparkle 分发的应用；从官网或其他渠道安装的应用会显示为无法检查，可在应用内"
              "手动更新。"),
            QStringLiteral("检查系统软件包、Flatpak、Snap 与带更新信息的 AppImage；其他方式安装的应用会显示为无法检查，"
                           "可在应用内手动更新。") },
        { QStringLiteral("非 App Store / Sparkle 分发"), QStringLiteral("非软件包 / Flatpak / Snap / AppImage 分发") },
    } + p.platformWords;
    // Tray companion: the virus scanner's signature databases stand for the malware definitions.
    p.defaultVolumeName = QStringLiteral("本地磁盘");
    p.protectionVersionFiles
        = { QStringLiteral("/var/lib/clamav/daily.cvd"), QStringLiteral("/var/lib/clamav/daily.cld") };
    p.speedTestServer = QStringLiteral("https://speed.cloudflare.com");
    return p;
}

namespace {

bool isLatinLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isLatinWord(const QString& s)
{
    return !s.isEmpty() && std::all_of(s.begin(), s.end(), isLatinLetter);
}

// Chinese text sets a Latin word off with spaces; a Chinese replacement takes none.
bool isCjk(QChar c)
{
    return c.unicode() >= 0x2E80 && c.unicode() <= 0x9FFF;
}

} // namespace

QString Profile::hostWords(const QString& text) const
{
    if (platformWords.isEmpty())
        return text;
    QString out = text;
    for (const auto& [from, to] : platformWords) {
        if (from.isEmpty())
            continue;
        const bool word = isLatinWord(from);
        qsizetype at = 0;
        while ((at = out.indexOf(from, at)) >= 0) {
            const qsizetype end = at + from.size();
            if (word && ((at > 0 && isLatinLetter(out[at - 1])) || (end < out.size() && isLatinLetter(out[end])))) {
                at = end;
                continue;
            }
            // The space that set a Latin edge of the phrase off from Chinese goes with it ("登录 App 的").
            qsizetype from0 = at;
            qsizetype end0 = end;
            if (isLatinLetter(from.front()) && !to.isEmpty() && isCjk(to.front()) && at >= 2
                && out[at - 1] == QLatin1Char(' ') && isCjk(out[at - 2]))
                --from0;
            if (isLatinLetter(from.back()) && !to.isEmpty() && isCjk(to.back()) && end + 1 < out.size()
                && out[end] == QLatin1Char(' ') && isCjk(out[end + 1]))
                ++end0;
            out.replace(from0, end0 - from0, to);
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
    static const Profile host = linux();
    return host;
}

void Profile::setCurrent(const Profile& profile)
{
    std::scoped_lock lock(g_lock);
    g_installed.push_back(profile);
    g_override = &g_installed.back();
}

void Profile::resetCurrent()
{
    std::scoped_lock lock(g_lock);
    g_override = nullptr;
}

Path Profile::home() const
{
    return pathFromUtf8(homeText());
}

Path Profile::expand(const QString& templ) const
{
    return expandTemplate(templ);
}

QList<Path> Profile::expandAll(const QStringList& templs) const
{
    QList<Path> out;
    out.reserve(templs.size());
    for (const QString& t : templs)
        out.append(expandTemplate(t));
    return out;
}

} // namespace qv::platform
