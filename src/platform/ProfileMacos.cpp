/*
 * Builds the Profile value that describes macOS to the rest of the program: folders, name
 * patterns, tool paths, deletion guard lists, settings links and maintenance commands. Nearly all
 * of it is literal data. The two helpers supply the parts that need code, the system version and
 * the ordered leftover folders, and Profile::macos() assigns them with everything else and returns
 * the result by value. No state is kept between calls. Many lists describe the same folders from
 * different sides, so a folder added to one often has to be weighed for the others, above all the
 * guard lists.
 */
#include "platform/Profile.h"

#include "platform/ProfileTables.h"

#include <QOperatingSystemVersion>
#include <QtGlobal>

// The other platform's table: its folders, leftover places, tools and feed version.
namespace qv::platform {

namespace {

// major.minor.patch of the running system, as feeds state their minimum.
QString runningSystemVersion()
{
    // Qt reports a version part it does not know as -1, so every part is raised to at least 0. A
    // system known as 14.5 with no patch number becomes "14.5.0" and not "14.5.-1", which a
    // version comparison could not read as three plain numbers.
    const QOperatingSystemVersion v = QOperatingSystemVersion::current();
    return QStringLiteral("%1.%2.%3")
        .arg(qMax(0, v.majorVersion()))
        .arg(qMax(0, v.minorVersion()))
        .arg(qMax(0, v.microVersion()));
}

// The leftover search of the other platform, in its order: Library folders of the user, then of the system.
QList<Profile::OrphanLocation> macosOrphanLocations()
{
    // The extension is written with its dot here, while launchServiceExtensions and
    // launchJobExtensions hold "plist" without one. The two forms cannot be swapped.
    const QStringList plist { QStringLiteral(".plist") };
    QList<Profile::OrphanLocation> out;
    // The flags are positional, so a later one can only be set by spelling out those before it.
    // Without isPlist the entry gets an empty extension list, which means no filter on file names.
    // add("~/Library/Preferences", true) therefore yields the folder, { ".plist" }, false, false.
    auto add = [&](const char* folder, bool isPlist = false, bool programAware = false, bool service = false) {
        out.append({ QString::fromUtf8(folder), isPlist ? plist : QStringList(), programAware, service });
    };
    add("~/Library/Caches");
    // This folder lies inside the one before it and still has its own entry, as do ByHost,
    // Application Support/Caches and DiagnosticReports. The list is not disjoint: code that walks
    // it meets such a folder both as a child of its parent and as a place of its own.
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
    // Launch folders set all three flags: only .plist files count, and both programAware and
    // service are true. The two system launch folders below must carry the same flags to be
    // treated alike.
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
    // Helper tools are executables and not property lists, so the extension filter stays off and
    // would otherwise hide them. Only the service flag is set.
    add("/Library/PrivilegedHelperTools", false, false, true);
    return out;
}

} // namespace

// Fills one Profile from top to bottom; apart from the tools table, which is assigned and then
// extended, the assignments do not depend on each other's order. A leading "~" is plain text in
// all these paths. Qt's file classes do not expand it, so a reader of the profile has to put in
// the home folder before touching the disk. Fields that are not assigned here keep the defaults of
// Profile.
Profile Profile::macos()
{
    Profile p;
    p.kind = Kind::macos;
    p.lengthWhenNoBlocks = true;
    // The ":/" prefix names a file in Qt's resource system, so the table has to be compiled into
    // the program under exactly this name and is not looked up on disk.
    p.ruleTableResource = QStringLiteral(":/Rules.json");
    p.trashFolder = QStringLiteral("~/.Trash");
    p.spaceMapApplicationsFolder = QStringLiteral("/Applications");
    p.supportFolder = QStringLiteral("~/Library/Application Support/Quillotaver");
    // The closing slash keeps a prefix test from spilling into neighbours: "~/Library/Mail/" does
    // not cover "~/Library/Mail Downloads/", which is why both are listed. It also means that the
    // bare folder "~/Library/Mail" does not match, only paths below it.
    p.fullDiskAccessPrefixes = {
        QStringLiteral("~/Library/Containers/"),
        QStringLiteral("~/Library/Group Containers/"),
        QStringLiteral("~/Library/Safari/"),
        QStringLiteral("~/Library/Mail/"),
        QStringLiteral("~/Library/Mail Downloads/"),
    };
    p.cleanupRoots = {};
    // Maps a short tool name to an absolute path, so the program that runs does not depend on the
    // PATH of the process. The loop after the table adds the program's own two commands, which
    // both point to toolShim. It has to follow this assignment, which replaces the whole table.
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
    // Read once while the profile is built and then stored as text, so users of the profile see
    // the same value for as long as they hold it.
    p.feedSystemVersion = runningSystemVersion();
    p.updatePackageExtensions
        = { QStringLiteral("dmg"), QStringLiteral("zip"), QStringLiteral("pkg"), QStringLiteral("mpkg") };
    // Installed applications and their leftovers
    p.applicationFolders = {
        QStringLiteral("/Applications"),
        QStringLiteral("~/Applications"),
    };
    // {key} stands for an application identifier. The closing star catches endings that macOS or
    // the application adds: with com.example.demo, "Preferences/{key}*" finds
    // com.example.demo.plist. Group Containers and Application Scripts also have a leading star,
    // because names there can begin with "group." or a team identifier, as in
    // group.com.example.demo. The sharedfilelist entry is a single path; its two adjacent literals
    // are joined by the compiler, so the space at the end of the first one matters.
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
    // Here {key} is matched anywhere in the name, with a star on both sides, and only in the two
    // folders whose entries can carry a team identifier. A key ABCDE12345 finds
    // ABCDE12345.com.example.shared.
    p.leftoverTeamPatterns = {
        QStringLiteral("~/Library/Group Containers/*{key}*"),
        QStringLiteral("~/Library/Application Scripts/*{key}*"),
    };
    // Names are ordinary words, so most patterns demand the exact name and not just a beginning:
    // the key Demo finds "Caches/Demo" but not "Caches/Demolition". The star remains for
    // diagnostic reports and receipts, where the file name goes on after the key. Preferences
    // spell out the extension, giving "Demo.plist".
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
    // Uses two placeholders, and the star belongs to the last path part only. With vendor Acme and
    // name Paint, "Acme/Paint 2" matches, while the folder Acme itself does not, so other products
    // of the same vendor stay out of the result.
    p.leftoverVendorPatterns = {
        QStringLiteral("~/Library/Application Support/{vendor}/{name}*"),
        QStringLiteral("/Library/Application Support/{vendor}/{name}*"),
    };
    // Plain folders without placeholders, in contrast to the pattern lists above. Adding a place
    // there does not add it here.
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
    // The same three folders appear again in launchServiceFolders, launchJobFolders and
    // liveServiceFolders. Each list is a separate copy, so a change to the set has to be made in
    // all four.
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
    // Written without "~" and with a slash on both sides, so it can be found inside an expanded
    // path. In /Users/demo/Library/Containers/com.apple.tv/Data, the text after the segment starts
    // with com.apple.tv and meets one of the prefixes below. "/Library/Group Containers/" does not
    // contain this segment, hence the separate pair of fields for groups.
    p.containersSegment = QStringLiteral("/Library/Containers/");
    // These prefixes are all lower case, whereas mediaLibraries spells com.apple.Music with a
    // capital. A comparison that respects case would tell the two apart.
    p.mediaContainerPrefixes
        = { QStringLiteral("com.apple.music"), QStringLiteral("com.apple.tv"), QStringLiteral("com.apple.itunes") };
    p.groupContainersSegment = QStringLiteral("/Library/Group Containers/");
    p.mediaGroupContainerPrefixes = { QStringLiteral("group.com.apple.music"), QStringLiteral("group.com.apple.tv"),
        QStringLiteral("group.com.apple.itunes") };
    // Some of these roots, such as /Applications, /Volumes and ~/Library/Containers, are also in
    // guardProtectedPaths. The two lists work together: this one opens an area, the other keeps
    // chosen folders in it from being taken as a whole.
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
    // The four shell histories lie outside every allowed root, so they are named one by one and
    // their neighbours in the home folder stay closed. They repeat the paths of the shell row in
    // privacySources; a history added there needs an entry here too.
    p.guardAllowedFiles = {
        QStringLiteral("~/Library/Developer/Xcode/ModuleCache.noindex"),
        QStringLiteral("~/.zsh_history"),
        QStringLiteral("~/.zhistory"),
        QStringLiteral("~/.bash_history"),
        QStringLiteral("~/.local/share/fish/fish_history"),
    };
    // An entry can only mean the folder itself and not its contents: "~" would otherwise cancel
    // every allowed root in the home folder, and "/private" would cancel the receipts folder.
    // Content that must be protected as well belongs in guardProtectedSubtrees.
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
    // Each of these lies below an allowed root, for example ~/Library/Preferences, so protecting
    // the folder alone would leave its files open. This list is for the folder together with all
    // that is below it.
    p.guardProtectedSubtrees = {
        QStringLiteral("~/Library/Preferences/SystemConfiguration"),
        QStringLiteral("~/Library/Application Support/Apple"),
        QStringLiteral("/Library/Preferences/SystemConfiguration"),
        QStringLiteral("/Library/Application Support/Apple"),
    };
    // Children of this folder are mount points, so /Volumes/Backup is the top of a whole volume
    // and not an ordinary folder.
    p.guardMountParents = { QStringLiteral("/Volumes") };
    p.guardContainersRoot = QStringLiteral("~/Library/Containers");
    // The final dot limits the match to whole name parts: com.apple.mail is covered,
    // com.applepie.demo is not. Group containers need a second prefix, since their names can start
    // with "group.".
    p.guardSystemContainerPrefixes = { QStringLiteral("com.apple.") };
    p.guardGroupContainersRoot = QStringLiteral("~/Library/Group Containers");
    p.guardSystemGroupContainerPrefixes = { QStringLiteral("com.apple."), QStringLiteral("group.com.apple.") };
    p.launchServiceFolders = {
        QStringLiteral("~/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons"),
    };
    p.launchServiceExtensions = { QStringLiteral("plist") };
    // macOS refuses to read these folders without Full Disk Access, so trying them shows whether
    // it was granted. A folder can also be absent, for instance when its application was never
    // used, so a single failure does not prove a refusal.
    p.fullDiskAccessProbes = {
        QStringLiteral("~/Library/Safari"),
        QStringLiteral("~/Library/Mail"),
        QStringLiteral("~/Library/Messages"),
        QStringLiteral("~/Library/Application Support/MobileSync"),
        QStringLiteral("/Library/Application Support/com.apple.TCC"),
    };
    // A link that System Settings opens at the named privacy page; the part after the question
    // mark selects the page.
    p.fullDiskAccessSettings
        = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles");
    // Privacy traces. Firefox's places database also holds the bookmarks, so it is a row of its own.
    const QString chromium = QStringLiteral("~/Library/Application Support/%1/*/%2");
    const auto chromiumRow = [&](const char* label, const char* folder) {
        QStringList patterns;
        for (const char* file : { "History", "Cookies", "Local Storage" })
            patterns << chromium.arg(QLatin1String(folder), QLatin1String(file));
        // The fourth member is left at its default; only the row for Firefox's places database
        // sets it to true.
        return PrivacySource { QString::fromUtf8(label), QStringLiteral("browser"), patterns };
    };
    // The two Firefox rows carry the same label, so a label cannot serve as a unique key. Keeping
    // cookies.sqlite apart from places.sqlite means the flag on the places row does not reach the
    // cookies. Recent files are listed with two extensions, sfl2 and sfl3, as macOS has used both.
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
    // The first member is the bundle identifier, which has to be spelled as the application
    // declares it; Edge's ends in "edgemac" and cannot be derived from the display name.
    p.browsers = {
        { QStringLiteral("com.apple.Safari"), QStringLiteral("Safari"), {} },
        { QStringLiteral("com.google.Chrome"), QStringLiteral("Chrome"), {} },
        { QStringLiteral("com.microsoft.edgemac"), QStringLiteral("Edge"), {} },
        { QStringLiteral("com.brave.Browser"), QStringLiteral("Brave"), {} },
        { QStringLiteral("org.mozilla.firefox"), QStringLiteral("Firefox"), {} },
    };
    p.automationSettings = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Automation");
    p.notificationSettings = QStringLiteral("x-apple.systempreferences:com.apple.Notifications-Settings.extension");
    // macOS can store these as folders that the Finder shows as one item. Treating them as units
    // keeps a scan from offering single files out of the inside of an application or a photo
    // library. The extensions have no dot.
    p.packageExtensions = { QStringLiteral("app"), QStringLiteral("bundle"), QStringLiteral("framework"),
        QStringLiteral("plugin"), QStringLiteral("kext"), QStringLiteral("photoslibrary"), QStringLiteral("rtfd"),
        QStringLiteral("pages"), QStringLiteral("numbers"), QStringLiteral("key"), QStringLiteral("xcodeproj") };
    // Differs from updatePackageExtensions in more than length: zip is left out, while iso, xip
    // and img are added.
    p.installerExtensions = { QStringLiteral("dmg"), QStringLiteral("pkg"), QStringLiteral("mpkg"),
        QStringLiteral("iso"), QStringLiteral("xip"), QStringLiteral("img") };
    p.largeFileRoots = { QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads"), QStringLiteral("~/Documents"),
        QStringLiteral("~/Movies"), QStringLiteral("~/Music"), QStringLiteral("~/Pictures") };
    // The patterns come in pairs, one inside the mail application's container and one in the plain
    // Library folder. "V*" stands for the versioned store folder, such as V10. The last pair
    // reaches one folder level deeper than the pair before it, because a star covers a single path
    // part.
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
    // The flag is true only for LaunchDaemons. Daemons run in the system domain, while agents run
    // in a user's session, even those installed in /Library. The label shown to the user tells the
    // user's own folder from those of the machine.
    p.launchJobFolders = {
        { QStringLiteral("~/Library/LaunchAgents"), false, QStringLiteral("用户") },
        { QStringLiteral("/Library/LaunchAgents"), false, QStringLiteral("本机") },
        { QStringLiteral("/Library/LaunchDaemons"), true, QStringLiteral("本机") },
    };
    p.launchJobExtensions = { QStringLiteral("plist") };
    p.loginAppFolders = {};
    // Has no leading slash, unlike applicationChooserFolder, so it is a relative path and fits
    // entries such as Applications/Demo.app.
    p.packageAppFolder = QStringLiteral("Applications");
    p.packageAppExtension = QStringLiteral("app");
    p.applicationChooserFolder = QStringLiteral("/Applications");
    p.backgroundTaskSystemPrefixes = { QStringLiteral("/System/"), QStringLiteral("/usr/") };
    p.appFolderRoots = {};
    p.packageDatabase = QString();
    p.orphanLocations = macosOrphanLocations();
    // Each folder is paired with a number: 5'242'880 is 5 × 1024 × 1024 and 262'144 is 256 × 1024.
    // The value for Logs is thus a twentieth of the others.
    p.orphanNameLocations = { { QStringLiteral("~/Library/Application Support"), 5'242'880 },
        { QStringLiteral("~/Library/Caches"), 5'242'880 }, { QStringLiteral("~/Library/Logs"), 262'144 },
        { QStringLiteral("/Library/Application Support"), 5'242'880 } };
    // Both prefixes start at the root, so /Library/Caches/demo matches while ~/Library/Caches/demo
    // does not, nor its expanded form /Users/demo/Library/Caches/demo.
    p.orphanAdminPrefixes = { QStringLiteral("/Library/"), QStringLiteral("/private/var/db/receipts/") };
    // Endings that separate a file name from its identifier: com.example.demo.savedState without
    // its suffix is com.example.demo. The dots are part of the entries, so no stray dot is left on
    // the key.
    p.orphanKeySuffixes
        = { QStringLiteral(".plist"), QStringLiteral(".savedState"), QStringLiteral(".bom"), QStringLiteral(".pkg") };
    p.orphanProtectedNames = orphanToolNames();
    p.liveServiceFolders = { QStringLiteral("~/Library/LaunchAgents"), QStringLiteral("/Library/LaunchAgents"),
        QStringLiteral("/Library/LaunchDaemons") };
    p.inputMethodFolders = { QStringLiteral("/Library/Input Methods") };
    // A regular expression, with each backslash doubled for the C++ literal. It wants ".app."
    // followed by exactly 32 lower-case letters at the end, the form Chromium browsers give
    // installed web apps. The start is open, so the browser's own identifier may come first; with
    // 31 or 33 letters there is no match.
    p.webAppIdPatterns = { QStringLiteral("\\.app\\.[a-z]{32}$") };
    p.trashedAppSuffixes = {};
    // Music is not in this list although largeFileRoots has it, so the two cannot be merged into
    // one.
    p.duplicateRoots = { QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads"), QStringLiteral("~/Documents"),
        QStringLiteral("~/Pictures"), QStringLiteral("~/Movies") };
    p.similarImageRoots = { QStringLiteral("~/Pictures"), QStringLiteral("~/Desktop"), QStringLiteral("~/Downloads") };
    p.photoLibraryFolder = QStringLiteral("~/Pictures");
    p.photoLibrarySettings = QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Photos");
    // The slash in front matters: "/Containers/" does not occur in "/Group Containers/", where a
    // space comes before the word. Each marker therefore identifies its own kind of folder
    // whatever the order of the tests.
    p.leftoverContainerMarkers = {
        QStringLiteral("/Group Containers/"),
        QStringLiteral("/Application Scripts/"),
        QStringLiteral("/Containers/"),
    };
    p.purgeNote = QStringLiteral("请求内核丢弃可回收内存，不需要管理员权限");
    // System maintenance: the periodic scripts are listed only where their runner exists.
    p.maintenanceToolFolders = systemToolFolders();
    // The members are key, title, explanation, icon name, command, a flag, a risk word and the
    // files that must exist. The flag is false only for lsregister, which works on the user's own
    // database. The dns command joins two programs with a semicolon, so it needs a shell, and the
    // second runs even if the first fails. For snapshot, 10000000000 and 4 repeat the 10GB and
    // urgency 4 promised in the text, so change them together. The periodic path stands both in
    // its command and in its file list.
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
    // Compared as beginnings, so "utun" covers utun0 and utun3 while en0 matches none. Loopback
    // traffic does not leave the machine, and tunnel traffic passes through a physical interface
    // as well, so counting it would count the same data twice.
    p.networkExcludedPrefixes = { QStringLiteral("lo"), QStringLiteral("utun"), QStringLiteral("awdl"),
        QStringLiteral("llw"), QStringLiteral("bridge"), QStringLiteral("ap"), QStringLiteral("gif"),
        QStringLiteral("stf"), QStringLiteral("anpi") };
    p.defaultVolumeName = QStringLiteral("Macintosh HD");
    // The file can be in either place depending on the macOS version, so one of the two may well
    // not exist.
    p.protectionVersionFiles = {
        QStringLiteral(
            "/Library/Apple/System/Library/CoreServices/XProtect.bundle/Contents/Resources/XProtect.meta.plist"),
        QStringLiteral("/private/var/protected/xprotect/XProtect.bundle/Contents/Resources/XProtect.meta.plist"),
    };
    p.speedTestServer = QStringLiteral("https://speed.cloudflare.com");
    return p;
}

} // namespace qv::platform
