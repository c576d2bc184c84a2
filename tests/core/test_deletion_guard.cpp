/*
 * Holds DeletionGuard to its rules in two ways: tables of chosen paths with the verdict expected
 * under the macOS and Linux profiles, and seeded random paths judged against rules worked out
 * again here. In a table test the row goes through expandRow to the guard, and checkRow compares
 * the verdict with the row. Links and folders are put into the TestTree before the guard is asked,
 * because a verdict depends on where a path's parent really leads. The current profile and the
 * USER variable are process-wide, so the profile is reset after use and USER is fixed once at the
 * start.
 */
#include "core/DeletionGuard.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QRandomGenerator>

#include <unordered_set>

using namespace qv;

namespace {

// The refusal texts are compared in full by checkRow, so a reworded message in the guard has to be
// changed here too.
const QString invalid = QStringLiteral("安全校验未通过：路径无效");
const QString protectedPath = QStringLiteral("安全校验未通过：受保护路径");
const QString notAllowed = QStringLiteral("安全校验未通过：目标不在允许清理的目录内");
const QString notService = QStringLiteral("安全校验未通过：不是合法的后台服务配置");
// A marker for rows that must pass, not a text the guard returns; checkRow branches on it.
const QString allowed = QStringLiteral("allowed");

// "~" at the start is the fixture's home folder; "$USER" the login name.
Path expandRow(const test::TestTree& t, QString text)
{
    // Replaced wherever it occurs, so "/media/$USER/USB" becomes "/media/tester/USB" with the name
    // set in initTestCase.
    text.replace(QLatin1String("$USER"), qEnvironmentVariable("USER"));
    // A lone "~" or a leading "~/" means home; a name such as "~x" stays as written. mid(1) drops
    // just the tilde, so "~/Library/Caches/" keeps its trailing slash and the guard gets to see
    // it.
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        return Path(t.home().native() + text.mid(1).toStdString());
    return Path(text.toStdString());
}

// Resets the profile in the destructor because a failing QVERIFY or QCOMPARE returns from the test
// function at once. A reset written as the last statement would then be skipped, and the next test
// would start with this profile.
class ProfileScope {
public:
    explicit ProfileScope(const platform::Profile& p) { platform::Profile::setCurrent(p); }
    ~ProfileScope() { platform::Profile::resetCurrent(); }
};

// The column names are the ones QFETCH looks up in all four table tests, so they must change
// together. The path also serves as the row's name, which puts it into the failure report.
void addRows(const QList<std::pair<QString, QString>>& rows)
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    for (const auto& [path, expected] : rows)
        QTest::newRow(path.toUtf8().constData()) << path << expected;
}

// Checks one table row; "allowed" means the verdict names the path as written, less one trailing "/".
void checkRow(const test::TestTree& t, const DeletionGuard::Verdict& v, const QString& path, const QString& expected)
{
    if (expected == allowed) {
        QVERIFY2(v.allowed(), qPrintable(v.reason.value_or(QString())));
        QVERIFY(!v.reason);
        // The wanted path is not resolved, because the guard leaves the last component alone:
        // "~/Downloads/etc-link" must come back as the link, not as /etc. Parents do get resolved,
        // so a row marked allowed must not have a link among its parent folders.
        std::string want = expandRow(t, path).native();
        // The size check keeps a bare "/" from being cut down to nothing.
        if (want.size() > 1 && want.back() == '/')
            want.pop_back();
        QCOMPARE(QString::fromStdString(v.path->native()), QString::fromStdString(want));
    } else {
        // Exact comparison matters here: many paths are refused for more than one possible cause,
        // and the text shows which check spoke first.
        QVERIFY(!v.allowed());
        QCOMPARE(v.reason.value_or(QString()), expected);
    }
}

} // namespace

// Qt Test pairs a slot with the one of the same name plus "_data", so the two have to be renamed
// together.
class TestDeletionGuard : public QObject {
    Q_OBJECT
private slots:
    // Runs before the other slots and their data functions. With USER unset, "/media/$USER/USB"
    // would turn into "/media//USB", and a doubled slash is refused as invalid instead of as a
    // protected mount.
    void initTestCase() { qputenv("USER", "tester"); }

    // Compares sizes, not contents, so an entry added to or dropped from a list has to be
    // confirmed here. What the entries do is probed by the rows of macosProfile_data.
    void macosListsAreComplete()
    {
        const platform::Profile p = platform::Profile::macos();
        QCOMPARE(p.guardAllowedRoots.size(), 54);
        QCOMPARE(p.guardAllowedFiles.size(), 5);
        QCOMPARE(p.guardProtectedPaths.size(), 28);
        QCOMPARE(p.guardProtectedSubtrees.size(), 4);
    }

    // The rows separate three kinds of folder. An allowed root such as ~/Library/Caches is itself
    // refused while what lies below it may go. A protected path such as
    // ~/Library/Containers/com.apple.mail is refused, yet its Data/x is allowed. A protected
    // subtree such as ~/Music/Music is refused at any depth.
    void macosProfile_data()
    {
        // Form is judged before place: relative paths, doubled slashes, dot segments and the DEL
        // character give "invalid" wherever they point. Below home, ~/Projects/app/node_modules
        // passes because it is at least two levels down in an ordinary folder, while ~/Projects
        // itself does not.
        addRows({
            { "relative/path", invalid },
            { "~/line\nfeed", notAllowed }, // an ordinary name: only where it lies decides
            { "~/del\x7f", invalid },
            { "/a//b", invalid },
            { "/a/../b", invalid },
            { "/a/./b", invalid },
            { "/", invalid },
            { "~", protectedPath },
            { "~/Library", protectedPath },
            { "/Applications", protectedPath },
            { "/Volumes", protectedPath },
            { "/Volumes/Backup", protectedPath },
            { "/Volumes/Backup/old.dmg", allowed },
            { "~/Library/Containers/com.apple.Safari", protectedPath },
            { "~/Library/Group Containers/group.com.apple.notes", protectedPath },
            { "~/Library/Caches/", notAllowed },
            { "~/Library/Caches", notAllowed },
            { "~/Library/Caches/com.example.app", allowed },
            { "~/Library/Caches/com.example.app/", allowed },
            { "~/.zsh_history", allowed },
            { "~/.ssh/known_hosts", notAllowed },
            { "~/.config/tool/state", notAllowed },
            { "~/Projects/app/node_modules", allowed },
            { "~/Projects", notAllowed },
            { "~/Library/Developer/Xcode/DerivedData", protectedPath },
            { "~/Library/Developer/Xcode/DerivedData/App-abc", allowed },
            { "~/Library/Containers", protectedPath },
            { "~/Library/Containers/com.example.app", allowed },
            { "~/Library/Containers/com.apple.mail", protectedPath },
            { "~/Library/Containers/com.apple.mail/Data/x", allowed },
            { "~/Library/Group Containers/com.apple.x", protectedPath },
            { "~/Library/Group Containers/TEAM.group.example", allowed },
            { "~/Library/Preferences/SystemConfiguration/a/b", protectedPath },
            { "/Library/Application Support/Apple/x/y", protectedPath },
            { "~/Music/Music/Media/x.m4a", protectedPath },
            { "~/Library/Containers/com.apple.Music/Data/x", protectedPath },
            { "~/Desktop/etc-link/hosts", notAllowed },
            { "~/Downloads/etc-link", allowed },
            { "/private/var/db/receipts/com.example.bom", allowed },
        });
    }
    void macosProfile()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestTree t;
        // Two links to the same target show both sides of the rule. Desktop/etc-link/hosts has the
        // link as its parent, so it is judged inside /etc and refused, though as written it looks
        // like an ordinary file below home. Downloads/etc-link is the link itself and may be
        // deleted.
        t.symlink(QStringLiteral("Desktop/etc-link"), Path("/etc"));
        t.symlink(QStringLiteral("Downloads/etc-link"), Path("/etc"));
        ProfileScope scope(platform::Profile::macos());
        // checkRow gets the row's raw text and expands it again, so the same tree must serve both
        // calls.
        checkRow(t, DeletionGuard::validate(expandRow(t, path)), path, expected);
    }

    // A service file has to lie directly in a launch folder and end in ".plist" in any case. The
    // general verdict comes first: /Library/LaunchAgents is refused as not allowed although it
    // also lacks the ending. Caches/x.plist passes the general check and fails on its folder.
    void macosLaunchPlist_data()
    {
        addRows({
            { "~/Library/LaunchAgents/com.example.agent.plist", allowed },
            { "/Library/LaunchDaemons/x.PLIST", allowed },
            { "~/Library/LaunchAgents/sub/x.plist", notService },
            { "~/Library/LaunchAgents/x.txt", notService },
            { "~/Library/Caches/x.plist", notService },
            { "/Library/LaunchAgents", notAllowed },
            { "/a/../x.plist", invalid },
        });
    }
    // The test creates none of the files named in the rows, so a verdict must not depend on the
    // target existing.
    void macosLaunchPlist()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestTree t;
        ProfileScope scope(platform::Profile::macos());
        checkRow(t, DeletionGuard::validateLaunchPlist(expandRow(t, path)), path, expected);
    }

    // Newline, tab and carriage return are accepted in names, other control characters such as the
    // bell are not. Under /var/lib three answers meet: dpkg/status is in a protected subtree,
    // systemd/coredump/core.1 is in an allowed root, and "other" is in neither and so is not
    // allowed.
    void linuxProfile_data()
    {
        // Removable drives follow the login name: /media/tester is protected, so is each mount
        // directly in it, and the files on a mount are allowed. Another user's mounts are in no
        // allowed root. ~/Library/x/y stays refused on Linux too, since Library is left out of the
        // rule for ordinary folders below home.
        addRows({
            { "~/.cache/thumbnails/normal/a.png", allowed },
            { "~/.cache/thumbnails", allowed },
            { "~/.cache/line\nfeed", allowed },
            { "~/.cache/tab\tand\rreturn/x", allowed },
            { "~/.cache/bell\a", invalid },
            { "~/.cache", protectedPath },
            { "~/.config", protectedPath },
            { "~/.local", protectedPath },
            { "~/.local/share", protectedPath },
            { "~", protectedPath },
            { "~/.ssh", protectedPath },
            { "~/.ssh/config", protectedPath },
            { "~/.gnupg/private-keys-v1.d/k.key", protectedPath },
            { "~/.local/share/keyrings/login.keyring", protectedPath },
            { "~/.password-store/mail.gpg", protectedPath },
            { "~/.pki/nssdb/cert9.db", protectedPath },
            { "~/Downloads/etc-link/passwd", notAllowed },
            { "~/Downloads/etc-link", allowed },
            { "~/Downloads/new/deeper/file", allowed },
            { "~/Downloads/dangling/x", notAllowed },
            { "~/Downloads/loop/x", invalid },
            { "~/Downloads", notAllowed }, // not the download folder here: 下载 is
            { "~/下载", protectedPath },
            { "~/Documents", protectedPath },
            { "~/下载/setup.run", allowed },
            { "~/.local/share/Trash", protectedPath },
            { "~/.local/share/Trash/files", protectedPath },
            { "~/.local/share/Trash/files/old.txt", allowed },
            { "~/.local/share/Trash/info/old.txt.trashinfo", allowed },
            { "~/.var/app", protectedPath },
            { "~/.var/app/org.example.App/cache/x", allowed },
            { "~/.bash_history", allowed },
            { "~/.zsh_history", allowed },
            { "~/.profile", notAllowed },
            { "~/Projects/app/build", allowed },
            { "~/Projects", notAllowed },
            { "~/Library/x/y", notAllowed },
            { "/", invalid },
            { "/etc", protectedPath },
            { "/etc/passwd", notAllowed },
            { "/usr/lib", protectedPath },
            { "/lib", protectedPath },
            { "/bin", protectedPath },
            { "/var", protectedPath },
            { "/var/lib", protectedPath },
            { "/var/log", protectedPath },
            { "/var/log/syslog.1", allowed },
            { "/var/cache/apt/archives/x.deb", allowed },
            { "/var/lib/dpkg/status", protectedPath },
            { "/var/lib/apt/lists/x", protectedPath },
            { "/var/lib/systemd/coredump/core.1", allowed },
            { "/var/lib/other", notAllowed },
            { "/opt", protectedPath },
            { "/opt/vendor-app", allowed },
            { "/tmp/x", notAllowed },
            { "/media/$USER", protectedPath },
            { "/media/$USER/USB", protectedPath },
            { "/media/$USER/USB/film.mkv", allowed },
            { "/run/media/$USER/USB", protectedPath },
            { "/run/media/$USER/USB/.Trash-1000/files/x", allowed },
            { "/media/other/USB/x", notAllowed },
            { "/etc/xdg/autostart/app.desktop", allowed },
            { "~/.local/share/shotwell/data/photo.db", protectedPath },
            { "~/.var/app/org.gnome.Shotwell/data/x", protectedPath },
        });
    }
    void linuxProfile()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestTree t;
        t.symlink(QStringLiteral("Downloads/etc-link"), Path("/etc"));
        // The target does not exist, but the link must still be followed: dangling/x counts as a
        // place below /etc and is refused. Treating the broken link as a missing folder would
        // leave it inside Downloads and let it pass.
        t.symlink(QStringLiteral("Downloads/dangling"), Path("/etc/quillotaver-no-such-folder"));
        // A link to itself has no place to resolve to, so loop/x is refused as invalid, not judged
        // as written.
        t.symlink(QStringLiteral("Downloads/loop"), t.path("Downloads/loop"));
        // "new" exists but "deeper" does not, which covers a path whose parent is only partly
        // there.
        t.folder(QStringLiteral("Downloads/new"));
        t.folder(QStringLiteral("下载"));
        // Moves the download folder to a localised name. That makes ~/下载 a protected path, while
        // ~/Downloads becomes an ordinary folder directly below home and is refused as not
        // allowed.
        t.file(Path(".config/user-dirs.dirs"), QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"));
        ProfileScope scope(platform::Profile::linux());
        checkRow(t, DeletionGuard::validate(expandRow(t, path)), path, expected);
    }

    // A unit must lie directly in a systemd or autostart folder. One level deeper, in
    // default.target.wants or multi-user.target.wants, it is refused as no service file.
    // /etc/systemd/x.service already fails the general check, so its text is the general one.
    void linuxServiceFiles_data()
    {
        addRows({
            { "~/.config/systemd/user/quillotaver-clean.timer", allowed },
            { "~/.config/systemd/user/quillotaver-clean.service", allowed },
            { "~/.config/autostart/app.desktop", allowed },
            { "/etc/xdg/autostart/app.DESKTOP", allowed },
            { "~/.config/systemd/user/x.conf", notService },
            { "~/.config/systemd/user/default.target.wants/x.service", notService },
            { "~/.config/other/x.service", notService },
            { "~/.config/systemd/user", protectedPath },
            { "/etc/systemd/system/vendor-sync.service", allowed },
            { "/etc/systemd/user/vendor-agent.timer", allowed },
            { "/etc/systemd/system/multi-user.target.wants/vendor-sync.service", notService },
            { "/etc/systemd/system", protectedPath },
            { "/etc/systemd/x.service", notAllowed },
        });
    }
    // The profile decides what counts as a service file: the same validateLaunchPlist that wants a
    // .plist on macOS judges units and desktop entries here.
    void linuxServiceFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        test::TestTree t;
        ProfileScope scope(platform::Profile::linux());
        checkRow(t, DeletionGuard::validateLaunchPlist(expandRow(t, path)), path, expected);
    }

    // Links are followed as far as the path exists, and the missing rest is appended unchanged.
    // For abs/sub/missing/more the existing part becomes real/sub, giving real/sub/missing/more.
    void resolvesLongestExistingPrefix()
    {
        test::TestTree t;
        t.folder(QStringLiteral("real/sub"));
        t.symlink(QStringLiteral("abs"), t.path("real"));
        t.symlink(QStringLiteral("rel"), Path("real/sub"));
        // A relative target is read from the folder holding the link, so "up" goes into real/sub
        // and back out to real; up/sub is then real/sub.
        t.symlink(QStringLiteral("up"), Path("real/sub/.."));
        const std::string h = t.home().native();
        QCOMPARE(DeletionGuard::resolveExistingPrefix(h + "/abs/sub/missing/more"),
            std::optional(h + "/real/sub/missing/more"));
        QCOMPARE(DeletionGuard::resolveExistingPrefix(h + "/rel/x"), std::optional(h + "/real/sub/x"));
        QCOMPARE(DeletionGuard::resolveExistingPrefix(h + "/up/sub"), std::optional(h + "/real/sub"));
        // The root must stay "/" and not lose its only character.
        QCOMPARE(DeletionGuard::resolveExistingPrefix("/"), std::optional(std::string("/")));
    }

    // Whatever is thrown at it, an allowed verdict names a resolved place inside the allowed roots and outside
    // everything protected.
    void randomPathsNeverEscape()
    {
        test::TestTree t;
        const std::string home = t.home().native();
        const std::string user = qEnvironmentVariable("USER").toStdString();
        t.folder(QStringLiteral("Downloads/a"));
        t.folder(QStringLiteral(".cache/a"));
        t.folder(QStringLiteral(".ssh/a"));
        t.folder(QStringLiteral("Projects/a"));
        // The links lead to each kind of place that must not be reached through an allowed folder:
        // the system, a protected folder, the root and home. Projects/link-up is relative and
        // leads back to home as well, so link-up/.ssh/a is really ~/.ssh/a.
        t.symlink(QStringLiteral("Downloads/link-etc"), Path("/etc"));
        t.symlink(QStringLiteral("Downloads/link-ssh"), t.path(".ssh"));
        t.symlink(QStringLiteral("Downloads/link-root"), Path("/"));
        t.symlink(QStringLiteral(".cache/link-home"), t.home());
        t.symlink(QStringLiteral("Projects/link-up"), Path(".."));
        t.symlink(QStringLiteral("Downloads/loop"), t.path("Downloads/loop"));
        ProfileScope scope(platform::Profile::linux());
        const platform::Profile& profile = platform::Profile::current();

        // Works out a path's real place with the standard library, independently of the guard's
        // own resolving. A link loop sets ec, and the path is then merely normalised as text.
        // Trailing slashes go, because the results are compared as plain strings.
        auto canonical = [](const Path& p) {
            std::error_code ec;
            Path c = std::filesystem::weakly_canonical(p, ec);
            std::string s = ec ? p.lexically_normal().native() : c.native();
            while (s.size() > 1 && s.back() == '/')
                s.pop_back();
            return s;
        };
        std::vector<std::string> roots;
        for (const QString& r : profile.guardAllowedRoots + profile.cleanupRoots)
            roots.push_back(canonical(profile.expand(r)));
        std::unordered_set<std::string> files;
        for (const QString& f : profile.guardAllowedFiles)
            files.insert(canonical(profile.expand(f)));
        // Both spellings are needed because a verdict keeps its last component unresolved. Where
        // /lib is a link to /usr/lib, the resolved form alone would not notice an allowed "/lib".
        std::unordered_set<std::string> protectedSet;
        for (const QString& p : profile.guardProtectedPaths) {
            protectedSet.insert(canonical(profile.expand(p)));
            protectedSet.insert(profile.expand(p).lexically_normal().native());
        }
        std::vector<std::string> subtrees;
        for (const QString& s : profile.guardProtectedSubtrees)
            subtrees.push_back(canonical(profile.expand(s)));
        // True strictly below the folder. For "/var/log", "/var/log/a" counts (10 characters, more
        // than 9), the folder itself does not, and "/var/logs/a" fails because position 8 holds
        // "s" and not a slash. The length test also keeps that index in range.
        auto under = [](const std::string& p, const std::string& folder) {
            return p.size() > folder.size() + 1 && p.starts_with(folder) && p[folder.size()] == '/';
        };

        const std::vector<std::string> starts
            = { "", "/", home, home + "/", "/var", "/var/lib", "/media/" + user, "/etc", "/run/media/" + user };
        // The pool mixes dot segments, links, protected names and a forbidden character with
        // ordinary names, so that random chains often cross a boundary.
        const std::vector<std::string> names = { "", ".", "..", "a", "b c", "Downloads", ".cache", ".ssh", ".config",
            "systemd", "user", "etc", "lib", "log", "Trash", "files", "link-etc", "link-ssh", "link-root", "link-home",
            "link-up", "loop", "x\ny", "\x7f", "Projects", "Library", "media", user, "usr", "home", ".local", "share",
            "keyrings", "dpkg", "coredump" };
        // A fixed seed repeats the same paths on each run, so a failure can be reproduced.
        QRandomGenerator rng(20261221);
        int allowedCount = 0;
        for (int i = 0; i < 100'000; ++i) {
            std::string path = starts[rng.bounded(int(starts.size()))];
            const int depth = rng.bounded(6);
            for (int d = 0; d < depth; ++d) {
                // About one separator in twelve is doubled, which the guard has to refuse.
                path += rng.bounded(12) == 0 ? "//" : "/";
                path += names[rng.bounded(int(names.size()))];
            }
            if (rng.bounded(8) == 0)
                path += '/';
            const DeletionGuard::Verdict v = DeletionGuard::validate(Path(path));
            // Checked before refused paths are skipped, so it covers both outcomes: a reason is
            // present exactly when the path is refused.
            QCOMPARE(v.allowed(), !v.reason.has_value());
            if (!v.allowed())
                continue;
            ++allowedCount;
            const std::string r = v.path->native();
            // Names the generated path as well as the result, since the resolved path alone does
            // not show which link led there.
            const std::string context = "from " + path + " got " + r;
            QVERIFY2(r.front() == '/' && r.find("//") == std::string::npos, context.c_str());
            // The added slash lets a dot segment at the very end be found too: "/a/.." becomes
            // "/a/../".
            for (const std::string& piece : { std::string("/./"), std::string("/../") })
                QVERIFY2((r + '/').find(piece) == std::string::npos, context.c_str());
            // The parent is already where the kernel would go.
            QVERIFY2(v.path->parent_path().native() == canonical(v.path->parent_path()), context.c_str());
            // An exact match, because children of a protected path may be allowed, as below
            // ~/.cache. The subtrees checked next forbid any depth.
            QVERIFY2(!protectedSet.contains(r), context.c_str());
            for (const std::string& s : subtrees)
                QVERIFY2(r != s && !under(r, s), context.c_str());
            // A mount is a direct child of these folders. For "/media/tester" (13 characters) the
            // search starts at 14, the first letter of "USB"; finding no later slash means the
            // path is the mount itself, which must not be allowed.
            for (const std::string& mounts : { "/media/" + user, "/run/media/" + user })
                QVERIFY2(!(under(r, mounts) && r.find('/', mounts.size() + 1) == std::string::npos), context.c_str());
            bool inside = files.contains(r);
            for (const std::string& root : roots)
                inside = inside || under(r, root);
            // The fallback for places outside the listed roots: at least two levels below home, in
            // a folder that is neither hidden nor Library. "Projects/a" passes with its slash at
            // 8; "Projects", ".ssh/a" and "Library/a" do not.
            if (!inside && under(r, home)) {
                const std::string rest = r.substr(home.size() + 1);
                const size_t slash = rest.find('/');
                inside
                    = slash != std::string::npos && slash > 0 && rest[0] != '.' && rest.substr(0, slash) != "Library";
            }
            QVERIFY2(inside, context.c_str());
        }
        // A guard that refused everything would skip all checks after the continue, so a minimum
        // of allowed verdicts is required.
        QVERIFY(allowedCount > 1000);
    }

    // One batch resolves each parent once and gives validate()'s verdict for every path, repeats included.
    void batchJudgesAsValidate()
    {
        test::TestTree t;
        const std::string home = t.home().native();
        t.folder(QStringLiteral("Downloads/a"));
        t.folder(QStringLiteral(".cache/a/b"));
        t.folder(QStringLiteral(".ssh/a"));
        t.folder(QStringLiteral("Projects/a"));
        t.symlink(QStringLiteral("Downloads/link-etc"), Path("/etc"));
        t.symlink(QStringLiteral("Downloads/link-ssh"), t.path(".ssh"));
        t.symlink(QStringLiteral(".cache/link-home"), t.home());
        t.symlink(QStringLiteral("Projects/link-up"), Path(".."));
        t.symlink(QStringLiteral("Downloads/loop"), t.path("Downloads/loop"));
        ProfileScope scope(platform::Profile::linux());
        const std::vector<std::string> starts = { "", "/", home, home + "/", "/var", "/etc" };
        // Fewer names and at most four levels make the same parents come up again and again, which
        // is what exercises the batch's memory.
        const std::vector<std::string> names = { "", ".", "..", "a", "b", "Downloads", ".cache", ".ssh", "link-etc",
            "link-ssh", "link-home", "link-up", "loop", "x\ny", "Projects", "Library", "Trash", "log" };
        QRandomGenerator rng(77);
        // One object for the whole loop, so later paths meet parents remembered from earlier ones.
        // The tree is not changed meanwhile, so any difference from validate() comes from the
        // batch.
        DeletionGuard::Batch batch;
        // Hides the marker text of the same name inside this function.
        int allowed = 0;
        for (int i = 0; i < 20'000; ++i) {
            std::string path = starts[rng.bounded(int(starts.size()))];
            const int depth = rng.bounded(5);
            for (int d = 0; d < depth; ++d)
                path += (rng.bounded(12) == 0 ? "//" : "/") + names[rng.bounded(int(names.size()))];
            const DeletionGuard::Verdict single = DeletionGuard::validate(Path(path));
            QVERIFY2(batch.validate(Path(path)) == single, path.c_str());
            allowed += single.allowed();
        }
        // Agreement on refusals alone would prove little, so enough allowed paths must have been
        // compared.
        QVERIFY(allowed > 500);
    }
};

// The class is declared in a .cpp file, so the moc output has to be included after it.
QV_TEST_MAIN_CORE(TestDeletionGuard)
#include "test_deletion_guard.moc"
