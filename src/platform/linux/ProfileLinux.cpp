#include "platform/Profile.h"

#include "platform/ProfileTables.h"

// This system's table: the folders, tools and words of a Debian desktop.
namespace qv::platform {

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
    p.userUnitFolders = { QStringLiteral("$XDG_CONFIG_HOME/systemd/user"), QStringLiteral("/etc/systemd/user"),
        QStringLiteral("$XDG_RUNTIME_DIR/systemd/user"), QStringLiteral("$XDG_DATA_HOME/systemd/user"),
        QStringLiteral("/usr/local/lib/systemd/user"), QStringLiteral("/usr/lib/systemd/user") };
    p.systemUnitFolders = { QStringLiteral("/etc/systemd/system"), QStringLiteral("/run/systemd/system"),
        QStringLiteral("/usr/local/lib/systemd/system"), QStringLiteral("/usr/lib/systemd/system"),
        QStringLiteral("/lib/systemd/system") };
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

} // namespace qv::platform
