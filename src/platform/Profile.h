#pragma once

#include "platform/PathText.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace qv::platform {

// Every place and list the system hard-codes about its host. Entries are templates expanded at use:
// a leading "~" is the home folder read from $HOME at that moment; "$XDG_DATA_HOME", "$XDG_CONFIG_HOME",
// "$XDG_CACHE_HOME", "$XDG_STATE_HOME" and "$XDG_RUNTIME_DIR" are the XDG base folders (with their defaults);
// "$XDG_DESKTOP_DIR", "$XDG_DOWNLOAD_DIR", "$XDG_DOCUMENTS_DIR", "$XDG_MUSIC_DIR", "$XDG_PICTURES_DIR" and
// "$XDG_VIDEOS_DIR" are the user folders (possibly localised); "$USER" is the login name; "$TMPDIR" the
// temporary folder (/tmp unless set). "${NAME}" is "$NAME" where a letter or digit follows.
//
// Later subsystems add their fields here, each in its own commented block.
struct Profile {
    enum class Kind { macos, linux };
    Kind kind = Kind::linux;

    // ---- Scan model and rule table
    QString ruleTableResource; // Qt resource path of the rule table

    // ---- Trash
    QString trashFolder; // the folder whose children are the user's Trash items

    // ---- Roots the rule table's rows reach (the deletion guard allows them)
    QStringList cleanupRoots;

    // ---- Process runner: command-line tools by name; toolShim stands for the quillotaver-sys multi-call tool
    QHash<QString, QString> tools;
    static inline const QString toolShim = QStringLiteral("@quillotaver-sys");
    // ---- Media-library guard and application containers (scan engine, exclusions)
    QStringList mediaLibraries; // templates: each folder and everything below it is never scanned or removed
    QString containersSegment; // "/<segment>/" naming application containers at any depth
    QStringList mediaContainerPrefixes; // lower-case container names (prefixes) of media applications
    QString groupContainersSegment; // same for shared group containers; empty when the host has none
    QStringList mediaGroupContainerPrefixes;

    // ---- Installed applications and their leftovers
    QStringList applicationFolders; // searched, in order, for application bundles (".app")
    // Data folders whose "applications" subfolders hold desktop entries, highest priority first;
    // an entry "$XDG_DATA_DIRS" stands for every folder of that list (with its default).
    QStringList applicationDataFolders;
    QStringList appImageFolders; // searched for AppImage files
    QString snapFolder; // where snap packages are mounted, each by its instance name
    // Leftover search templates: "{key}" is filled with an identifier, a name, a team key or a group id.
    QStringList leftoverIdentifierPatterns;
    QStringList leftoverTeamPatterns; // filled with the signing-team key and with each application group
    QStringList leftoverNamePatterns;
    QStringList leftoverVendorPatterns; // "{vendor}" and "{name}"
    QStringList leftoverLibraryLocations; // listed one level deep and matched by leftoverKey
    QStringList leftoverLaunchFolders; // launch agents, autostart entries, user units naming the application
    // ---- Daily schedule agent and login items
    QString userAgentFolder; // where the daily clean's agent files are written
    QString autostartFolder; // login items of the user's session

    // ---- Activity history: the application's own support folder and the history file in it
    QString supportFolder;

    // ---- Deletion engine: folders (templates ending in "/") whose items need Full Disk Access to remove
    QStringList fullDiskAccessPrefixes;
    QStringList leftoverContainerMarkers; // path parts that mark a container another application may share

    // ---- Deletion guard (templates; every entry is resolved through symbolic links when the lists are built)
    QStringList guardAllowedRoots; // an item strictly inside one may be removed (cleanupRoots are added)
    QStringList guardAllowedFiles; // single files allowed outside every root
    QStringList guardProtectedPaths; // never removed themselves (every allowed root is added)
    QStringList guardProtectedSubtrees; // never removed, at any depth
    QStringList guardMountParents; // a folder directly inside one is a mounted volume, protected itself
    QString guardContainersRoot; // application containers; empty when the host has none
    QStringList guardSystemContainerPrefixes; // names of the system's own containers there
    QString guardGroupContainersRoot;
    QStringList guardSystemGroupContainerPrefixes;
    QStringList launchServiceFolders; // where a background-service file may be removed (direct children)
    QStringList launchServiceExtensions; // lower-case extensions of such files

    // ---- Full Disk Access probe
    QStringList fullDiskAccessProbes; // folders only trusted applications may list
    QString fullDiskAccessSettings; // URL of the setting that grants it; empty when the host has none

    // ---- Privacy traces: where browsers, the recent-items lists and shells keep them, in scan order
    struct PrivacySource {
        QString label; // shown, looked up for localisation; begins with its browser's name
        QString category; // "browser", "recent" or "shell"
        QStringList patterns; // templates with glob wildcards
        bool holdsBookmarks = false; // the database also keeps the user's bookmarks
    };
    QList<PrivacySource> privacySources;
    // The browsers whose running copies the privacy screen leaves unselected. An id names the application to
    // the session (bundle identifier, Flatpak or desktop id); a glob with "/" matches the executable's path,
    // one without matches its file name.
    struct Browser {
        QString id;
        QString name;
        QStringList executables;
    };
    QList<Browser> browsers;

    // ---- Settings window: where the host lets the user change the other permissions (empty: nowhere)
    QString automationSettings;
    QString notificationSettings;

    // ---- Space map: how a file that reports no allocated blocks is measured. True: by its length (where such a
    // file is compressed, its blocks live elsewhere); false: as 0 bytes, like du (a sparse or inline file).
    bool lengthWhenNoBlocks = false;
    // The start page's "应用程序" location.
    QString spaceMapApplicationsFolder;

    // ---- Hardware diagnostics: the note under the memory purge (looked up where shown)
    QString purgeNote;

    // ---- System maintenance: the task table in list order, and where the programs a row needs are looked for.
    // A row is listed only when all it needs exists: a bare name as an executable file in one of
    // maintenanceToolFolders (never on the user's PATH), an absolute path as an executable file or a folder.
    struct MaintenanceRow {
        QString id;
        QString name; // looked up where shown
        QString detail; // looked up where shown
        QString icon; // symbol name
        QString command; // one line of shell text, run whole
        bool requiresAdmin = false;
        QString risk; // "safe" or "caution"
        QStringList requirements;
    };
    QList<MaintenanceRow> maintenanceTasks;
    QStringList maintenanceToolFolders;
    // ---- System status: interfaces whose names begin with one of these never count towards network throughput
    // (loopback, tunnels, bridges and virtual links that would count the same traffic again); case-sensitive.
    QStringList networkExcludedPrefixes;

    // ---- Update check of installed applications
    QString storeLookupBase; // scheme and host of the store's lookup service; empty: the stand-in file, else none
    // The store's local update database (template); a leading "$QUILLOTAVER_STANDIN_ROOT" means that folder, and
    // no database while it is unset.
    QString storeDatabase;
    // major.minor.patch that a feed item's minimum system version is compared with; empty: that test is passed
    // over (the feeds name the other platform's releases).
    QString feedSystemVersion;
    // Lower-case extensions of an update link that make it a package the program downloads; any other link
    // takes the store's route.
    QStringList updatePackageExtensions;
    // The package system as an update source: the files and folders whose newest modification time says when
    // its lists were last refreshed (templates), and the folder of installed packages' documentation, where
    // "<package>/changelog.Debian.gz" lies; both empty where no package system is asked.
    QStringList packageListStamps;
    QString packageDocFolder;
    // Whether the settings offer the store's automatic update button (the host's store has an updates page).
    bool storeAutomationSetting = true;

    // ---- Interface texts: the host's words for the other platform's parts, applied where texts are looked up.
    // Whole phrases come first, in order, then single words; a Latin word is replaced only where no Latin
    // letter touches it ("Mac" never inside "MacBook"). Empty on the macOS profile: texts stand as written.
    QList<QPair<QString, QString>> platformWords;
    // A looked-up text with the table applied.
    QString hostWords(const QString& text) const;

    // ---- File finders (large files, duplicates): what a walk treats as one item and where it looks by default
    QStringList packageExtensions; // lower-case extensions of folders shown as one item and never walked into
    QStringList installerExtensions; // lower-case extensions of installer images and packages
    QStringList largeFileRoots; // default folders of the large-file scan, in order (kept when they exist)
    QStringList duplicateRoots; // default folders of the duplicate scan, in order (kept when they exist)
    QStringList similarImageRoots; // default folders of the similar-image scan, in order (kept when they exist)
    QString photoLibraryFolder; // the folder that stands for the photo library (template)
    QString photoLibrarySettings; // URL of the setting that grants access to the photo library; empty: none

    // ---- Mail attachments: the folders a mail application keeps downloaded attachments in as separate files
    // (templates with glob wildcards, expanded in order); empty where no client keeps them safe to delete
    QStringList mailAttachmentPatterns;
    // The mail applications those folders belong to, in order: the id they run as (a key of
    // runningAppExecutables) and the name the mail screen gives the one running.
    struct MailApplication {
        QString id;
        QString name;

        bool operator==(const MailApplication&) const = default;
    };
    QList<MailApplication> mailApplications;
    // The mail screen's texts as this host words them: the text as written (the look-up key), then the text shown,
    // where "{0}" stands for the names of the mail applications running. Empty: texts stand as written.
    QList<QPair<QString, QString>> mailTexts;
    // ---- Running applications: the executable base names each application id runs as (the id compared exactly)
    QHash<QString, QStringList> runningAppExecutables;

    // ---- Startup items: the folders of background job definitions in reading order, the extensions read there,
    // the login-application folders ("$XDG_CONFIG_DIRS" stands for each of its folders in turn) and where a
    // package puts its applications
    struct LaunchJobFolder {
        QString folder; // template
        bool daemon = false; // daemons of the machine, else agents of a session
        QString scope; // "用户" or "本机"

        bool operator==(const LaunchJobFolder&) const = default;
    };
    QList<LaunchJobFolder> launchJobFolders;
    QStringList launchJobExtensions;
    QStringList loginAppFolders;
    QString packageAppFolder; // relative to "/"
    QString packageAppExtension;

    // ---- Tray companion: the home volume's name when its file system has no label; the files that carry the
    // malware definitions' version (property lists with a "Version", or virus-database files with a "ClamAV-VDB:"
    // header), in reading order; the network speed test's server (scheme and host)
    QString defaultVolumeName;
    QStringList protectionVersionFiles;
    QString speedTestServer;
    // ---- Extensions: lower-case path parts that place a registration in a family (its raw text) when its
    // extension point says nothing, tested in order before "other"; empty where the names alone decide
    QList<QPair<QString, QString>> extensionFamilyMarkers;
    // ---- Login-items screen: where the chooser of a new login application starts, and the programs of the
    // system's own background items (path prefixes), which the read-only list leaves out
    QString applicationChooserFolder;
    QStringList backgroundTaskSystemPrefixes;

    // ---- Uninstaller: folders below which an application's own folder may be removed whole (templates; those
    // outside the home folder through the administrator command), and the package manager's database folder
    // (its info/*.list file lists and its status file; empty where no package manager keeps one)
    QStringList appFolderRoots;
    QString packageDatabase;

    // ---- Leftovers of applications that are gone: the folders searched by identifier (entries directly inside,
    // those with one of the suffixes when any are given; programAware: a job or entry whose program exists is no
    // leftover; service: what is found there is a background service), the folders searched by plain name with
    // their size floor, the path prefixes that need administrator rights, the name suffixes a key drops, the
    // folder names never reported by name, where live services and input methods are read
    struct OrphanLocation {
        QString folder; // template
        QStringList suffixes;
        bool programAware = false;
        bool service = false;

        bool operator==(const OrphanLocation&) const = default;
    };
    struct OrphanNameLocation {
        QString folder; // template
        qint64 minSize = 0;

        bool operator==(const OrphanNameLocation&) const = default;
    };
    QList<OrphanLocation> orphanLocations;
    QList<OrphanNameLocation> orphanNameLocations;
    QStringList orphanAdminPrefixes;
    QStringList orphanKeySuffixes;
    QStringList orphanProtectedNames; // lower case
    QStringList liveServiceFolders; // templates
    QStringList inputMethodFolders; // templates
    // Every folder each service manager loads units from, in its order (templates; empty where units are not
    // files of a manager): the user's manager and the machine's.
    QStringList userUnitFolders;
    QStringList systemUnitFolders;

    // ---- Uninstaller screen: identifiers of installed web applications (regular expressions, matched
    // case-insensitively anywhere in the identifier)
    QStringList webAppIdPatterns;
    // ---- Trash watcher: lower-case suffixes of the original name of a trashed regular file that is an
    // application (a ".app" folder always is one)
    QStringList trashedAppSuffixes;

    static Profile macos();
    static Profile linux();

    // The profile in force: the host's unless a test installed another.
    static const Profile& current();
    static void setCurrent(const Profile& profile);
    static void resetCurrent();

    Path home() const;
    Path expand(const QString& templ) const;
    QList<Path> expandAll(const QStringList& templs) const;
};

// Expands the XDG and home tokens of one template (see Profile).
Path expandTemplate(const QString& templ);

} // namespace qv::platform
