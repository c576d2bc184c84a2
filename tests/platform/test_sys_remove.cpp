#include "platform/GuardJudgement.h"
#include "platform/PathText.h"
#include "platform/Profile.h"
#include "platform/TreeRemoval.h"
#include "support/FakeTools.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using qv::test::TestTree;

namespace {

// Records every call: the tool's name, its arguments, then whether FAKE_WATCH still exists, each followed by
// 0x1e, one call a line; exits with <tool>.status when that file exists.
const QByteArray recorder = R"sh(#!/bin/sh
d="$(dirname "$0")"
t="$(basename "$0")"
if [ -n "$FAKE_WATCH" ] && [ -e "$FAKE_WATCH" ]; then w=present; else w=gone; fi
printf '%s\036' "$t" "$@" "$w" >> "$d/calls.log"; printf '\n' >> "$d/calls.log"
[ -f "$d/$t.status" ] && exit "$(cat "$d/$t.status")"
exit 0
)sh";

// The status stays -1 when the child could not be started, ran out of time or crashed, so none of
// the expected statuses 0, 1 and 64 can match by accident.
struct Run {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Asks about the name itself: lstat does not follow a last link, so a dangling link counts as
// present. An error of any kind reads as absent, not only a missing name.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

// Puts "--" between the options and the paths, which the tool demands even when there are no
// options to end. The paths go through pathToText because some hold bytes that are not UTF-8 and
// must still reach the tool as the same name.
QStringList withPaths(QStringList options, const QList<Path>& paths)
{
    options << QStringLiteral("--");
    for (const Path& p : paths)
        options << pathToText(p);
    return options;
}

// The fixture every removal case starts from, in a fresh home.
struct Fixture {
    // Both members outlive the destructor's body, so tree.home() is still usable when that body
    // empties the home.
    TestTree tree;
    test::FakeTools tools;

    Fixture()
    {
        // One script serves both tools: it takes the name it logs, and the name of its status
        // file, from the name it was called by.
        tools.install(QStringLiteral("systemctl"), recorder);
        tools.install(QStringLiteral("flatpak"), recorder);
        tree.file("~/.cache/app/file.bin", 4000);
        tree.file("~/.cache/app/dir/inner/deep.bin", 8000);
        tree.file("~/.cache/app/dir/inner/more.bin", 10);
        tree.file("~/Documents/precious.txt", 100);
        // Both links lead to Documents, one used as a folder on the way and one as the last name.
        // If either were followed, precious.txt would be the file to suffer.
        tree.symlink("~/.cache/linkdir", tree.path("Documents"));
        tree.symlink("~/.cache/app/lastlink", tree.path("Documents"));
        tree.file(Path(".cache/odd\nname"), QByteArray("lf"));
        tree.file(Path(".cache/tab\tand\rreturn"), QByteArray("tab"));
        // The next file's name is this one without its last two bytes. Were those bytes dropped on
        // the way to the tool, the neighbour would go instead, and the case would notice.
        tree.file(Path(".cache/gbk\xC4\xE3"), QByteArray("gbk"));
        tree.file(Path(".cache/gbk"), QByteArray("neighbour"));
        // These two lie outside the cache and get different refusals: the first is protected, the
        // second merely belongs to no allowed place.
        tree.file("~/.ssh/id_ed25519", 10);
        tree.file("~/.profile", 10);
    }
    // Qt cannot name the bytes that are not UTF-8 to remove them: the fixture goes by descriptor.
    ~Fixture() { platform::TreeRemoval::removePath(tree.home()); }

    // Runs the tool once to its end, with input as its whole standard input. The entries of env
    // are inserted last, so they win over the inherited environment and over the tools folder set
    // here. A start that fails or a run past its time limit returns a default Run with status -1.
    Run sys(const QStringList& arguments, const QByteArray& input = {}, const QHash<QString, QString>& env = {}) const
    {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // Only the folder part of the log's path is wanted, so it does not matter that no call may
        // have been logged yet.
        e.insert(QStringLiteral("QUILLOTAVER_TOOLS_DIR"), QFileInfo(tools.path(QStringLiteral("calls.log"))).path());
        for (auto it = env.cbegin(); it != env.cend(); ++it)
            e.insert(it.key(), it.value());
        p.setProcessEnvironment(e);
        // With QV_SYS_TOOL unset the program name is empty, the start fails, and every comparison
        // of a status then fails on -1.
        p.start(qEnvironmentVariable("QV_SYS_TOOL"), arguments);
        if (!p.waitForStarted(10'000))
            return {};
        p.write(input);
        // The child sees the end of its input only once this side is closed; a tool reading a
        // unit's bytes to the end would otherwise wait until the time limit. Data still queued is
        // written first.
        p.closeWriteChannel();
        if (!p.waitForFinished(60'000))
            return {};
        // A crashed child has no meaningful exit code, so it is reported as -1.
        return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError() };
    }
};

// Turns a row's spelling into the path handed to the tool, without tidying it: joining keeps "./",
// "../" and "//", so "~/.cache//app/file.bin" arrives with its double slash. Only a leading "~/"
// is replaced by the fixture's home; ".cache/app/file.bin" stays relative. The strings are built
// with explicit sizes from raw bytes, so names that are not UTF-8 pass unchanged.
Path at(const TestTree& tree, const QByteArray& written)
{
    if (written.startsWith("~/"))
        return tree.home() / std::string(written.mid(2).constData(), size_t(written.size() - 2));
    return Path(std::string(written.constData(), size_t(written.size())));
}

} // namespace

// Qt Test pairs each case with the _data slot of the same name and calls init() before every row,
// so each row starts with its own Fixture.
class TestSysRemove : public QObject {
    Q_OBJECT
private slots:
    // The shim refuses any link on the way, so the fixture must not lie below one.
    void init()
    {
        TestTree probe;
        std::error_code ec;
        // When canonical fails it returns an empty path, which differs from the root too, so an
        // unreadable temporary folder also skips the case instead of failing it.
        if (std::filesystem::canonical(probe.root(), ec) != probe.root())
            QSKIP("the temporary folder lies below a symbolic link");
    }

    // One path a run; the line it gets, what must be gone and what must be left as it was.
    void removesOnlyWhatItOpenedWithoutLinks_data()
    {
        // A path in gone has to be absent after the run. A path in kept has to exist both before
        // and after it.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArrayList>("gone");
        QTest::addColumn<QByteArrayList>("kept");
        const QByteArrayList precious { "~/Documents/precious.txt" };
        QTest::newRow("a file") << QByteArray("~/.cache/app/file.bin") << QByteArray("ok 0")
                                << QByteArrayList { "~/.cache/app/file.bin" } << QByteArrayList { "~/.cache/app/dir" };
        QTest::newRow("a folder with all inside")
            << QByteArray("~/.cache/app/dir") << QByteArray("ok 0") << QByteArrayList { "~/.cache/app/dir" }
            << QByteArrayList { "~/.cache/app/file.bin" };
        // The file named here exists when the link is followed, so the answer must be about the
        // link and not about a missing file.
        QTest::newRow("the parent is a link") << QByteArray("~/.cache/linkdir/precious.txt")
                                              << QByteArray("fail 0 link") << QByteArrayList {} << precious;
        QTest::newRow("the last name is a link: the link goes, its target stays")
            << QByteArray("~/.cache/app/lastlink") << QByteArray("ok 0") << QByteArrayList { "~/.cache/app/lastlink" }
            << precious;
        // This row and the next three spell a file that exists and that the first row removes by
        // its plain path. The refusal is therefore for the spelling alone.
        QTest::newRow("dot") << QByteArray("~/.cache/app/./file.bin") << QByteArray("fail 0 invalid")
                             << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        QTest::newRow("dot-dot") << QByteArray("~/.cache/app/../app/file.bin") << QByteArray("fail 0 invalid")
                                 << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        QTest::newRow("double slash") << QByteArray("~/.cache//app/file.bin") << QByteArray("fail 0 invalid")
                                      << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        QTest::newRow("relative") << QByteArray(".cache/app/file.bin") << QByteArray("fail 0 invalid")
                                  << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        QTest::newRow("a protected subtree") << QByteArray("~/.ssh/id_ed25519") << QByteArray("fail 0 protected")
                                             << QByteArrayList {} << QByteArrayList { "~/.ssh/id_ed25519" };
        // What lies below an allowed root may go, but the root itself may not; a file deep inside
        // shows that nothing was emptied before the refusal.
        QTest::newRow("an allowed root itself") << QByteArray("~/.cache") << QByteArray("fail 0 protected")
                                                << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        QTest::newRow("the system's own folder") << QByteArray("/usr") << QByteArray("fail 0 protected")
                                                 << QByteArrayList {} << QByteArrayList { "/usr/bin" };
        QTest::newRow("outside every allowed place") << QByteArray("~/.profile") << QByteArray("fail 0 not-allowed")
                                                     << QByteArrayList {} << QByteArrayList { "~/.profile" };
        QTest::newRow("missing") << QByteArray("~/.cache/app/none") << QByteArray("fail 0 missing") << QByteArrayList {}
                                 << QByteArrayList {};
        QTest::newRow("missing folder on the way")
            << QByteArray("~/.cache/none/x") << QByteArray("fail 0 missing") << QByteArrayList {} << QByteArrayList {};
        // The number after the word is the system's error code: 20 is ENOTDIR on Linux, from
        // treating file.bin as a folder.
        QTest::newRow("a file on the way") << QByteArray("~/.cache/app/file.bin/x") << QByteArray("fail 0 notdir 20")
                                           << QByteArrayList {} << QByteArrayList { "~/.cache/app/file.bin" };
        // Replies name a path by its index and do not repeat the name, so a line feed inside it
        // cannot split a reply into two lines.
        QTest::newRow("a line feed in the name") << QByteArray("~/.cache/odd\nname") << QByteArray("ok 0")
                                                 << QByteArrayList { "~/.cache/odd\nname" } << QByteArrayList {};
        QTest::newRow("tab and carriage return") << QByteArray("~/.cache/tab\tand\rreturn") << QByteArray("ok 0")
                                                 << QByteArrayList { "~/.cache/tab\tand\rreturn" } << QByteArrayList {};
        QTest::newRow("not UTF-8") << QByteArray("~/.cache/gbk\xC4\xE3") << QByteArray("ok 0")
                                   << QByteArrayList { "~/.cache/gbk\xC4\xE3" } << QByteArrayList { "~/.cache/gbk" };
    }
    void removesOnlyWhatItOpenedWithoutLinks()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, line);
        QFETCH(QByteArrayList, gone);
        QFETCH(QByteArrayList, kept);
        Fixture f;
        // Checked before the run as well, or a file the fixture never made could not be told from
        // one the tool removed.
        for (const QByteArray& k : kept)
            QVERIFY(lexists(at(f.tree, k)));
        const Run r = f.sys(withPaths({ QStringLiteral("remove") }, { at(f.tree, path) }));
        QCOMPARE(r.out, line + "\nend\n");
        // A run of one path ends with 0 when it was removed and with 1 when it was refused.
        QCOMPARE(r.status, line.startsWith("ok") ? 0 : 1);
        for (const QByteArray& g : gone)
            QVERIFY2(!lexists(at(f.tree, g)), g.constData());
        for (const QByteArray& k : kept)
            QVERIFY2(lexists(at(f.tree, k)), k.constData());
    }

    // A link in place of any folder on the way refuses the path, however deep.
    void aLinkAtEveryDepthIsRefused()
    {
        Fixture f;
        const Path target = f.tree.file("~/.cache/a/b/c/victim", 10);
        const std::vector<std::string> names { ".cache", "a", "b", "c" };
        // Each round replaces one folder of the path with a link to that same folder. At depth 1
        // the link ~/.cache/a-link points to ~/.cache/a, and the path asked for is
        // ~/.cache/a-link/b/c/victim, which names the real victim. At depth 0 the link is
        // ~/.cache-link, and the answer must still be link, not not-allowed.
        for (size_t depth = 0; depth < names.size(); ++depth) {
            Path real = f.tree.home();
            Path viaLink = f.tree.home();
            for (size_t i = 0; i < names.size(); ++i) {
                real /= names[i];
                viaLink /= i == depth ? names[i] + "-link" : names[i];
                // The link is made when both paths have just reached this depth, so real is
                // exactly the folder it stands in for. Links from earlier rounds remain but do not
                // lie on later paths.
                if (i == depth)
                    f.tree.symlink(QString::fromStdString(viaLink.native()), real);
            }
            const Run r = f.sys(withPaths({ QStringLiteral("remove") }, { viaLink / "victim" }));
            QCOMPARE(r.out, QByteArray("fail 0 link\nend\n"));
            QVERIFY(lexists(target));
        }
        // The same place without links is removed: the refusals above were the links'.
        const Run plain = f.sys(withPaths({ QStringLiteral("remove") }, { target }));
        QCOMPARE(plain.out, QByteArray("ok 0\nend\n"));
        QVERIFY(!lexists(target));
    }

    void oneLinePerPathInArgumentOrder()
    {
        Fixture f;
        // Two paths that can go surround two that cannot, so the last "ok 3" shows that a refusal
        // does not stop the paths after it.
        const QList<Path> paths { f.tree.path("~/.cache/app/file.bin"), f.tree.path("~/.ssh/id_ed25519"),
            f.tree.path("~/.cache/app/none"), f.tree.path(".cache/odd\nname") };
        const Run r = f.sys(withPaths({ QStringLiteral("remove") }, paths));
        QCOMPARE(r.out, QByteArray("ok 0\nfail 1 protected\nfail 2 missing\nok 3\nend\n"));
        // One refused path is enough for status 1, though two of the four were removed.
        QCOMPARE(r.status, 1);
        // A second run in the same home with nothing to refuse returns to 0.
        const Run again = f.sys(withPaths({ QStringLiteral("remove") }, { f.tree.path("~/.cache/app/dir") }));
        QCOMPARE(again.status, 0);
    }

    // Under the elevator the home folder is the asking user's, whatever HOME says: the fixture's home is then
    // nobody's, and nothing in it may be removed.
    void theAskingUsersHomeDecides()
    {
        Fixture f;
        const Path item = f.tree.path("~/.cache/app/file.bin");
        // The first row of removesOnlyWhatItOpenedWithoutLinks removes this same file without
        // PKEXEC_UID, so the variable alone makes the difference. 65534 is the customary uid of
        // nobody on Linux.
        const Run r = f.sys(withPaths({ QStringLiteral("remove") }, { item }), {},
            { { QStringLiteral("PKEXEC_UID"), QStringLiteral("65534") } });
        QCOMPARE(r.out, QByteArray("fail 0 not-allowed\nend\n"));
        QVERIFY(lexists(item));
    }

    // A user folder that the user's own settings put outside the home folder widens nothing for the root side,
    // though the program's own guard follows it.
    void homeSettingsDoNotWidenTheRootSide()
    {
        Fixture f;
        // The folder lies beside the fixture's home, not in it; only the setting written next
        // connects the two.
        const Path elsewhere = f.tree.folder(QString::fromStdString((f.tree.root() / "elsewhere").native()));
        f.tree.file(Path(".config/user-dirs.dirs"),
            QByteArray("XDG_DOWNLOAD_DIR=\"") + QByteArray::fromStdString(elsewhere.native()) + "\"\n");
        const Path item = f.tree.file(elsewhere / "setup.run", QByteArray("x"));
        // The lists are built after the settings file is written, since they are meant to include
        // the folder it names.
        const platform::GuardJudgement::Lists own(
            platform::Profile::current(), platform::GuardJudgement::Entries::resolved);
        // This must come out allowed first. Otherwise the refusal below could just mean that the
        // setting had no effect at all, and the case would prove nothing.
        QCOMPARE(
            platform::GuardJudgement::judge(item.native(), own, [&own]() -> const std::string& { return own.home; })
                .code,
            platform::GuardJudgement::Code::allowed);
        const Run r = f.sys(withPaths({ QStringLiteral("remove") }, { item }));
        QCOMPARE(r.out, QByteArray("fail 0 not-allowed\nend\n"));
        QVERIFY(lexists(item));
    }

    void anotherFileSystemIsNeverEntered()
    {
        if (::geteuid() != 0)
            QSKIP("mounting needs root");
        Fixture f;
        const Path mount = f.tree.folder("~/.cache/holder/mnt");
        // A file on the home's own file system next to the mount point, to show how far the
        // removal of holder gets.
        f.tree.file("~/.cache/holder/own.bin", 10);
        if (::mount("none", mount.c_str(), "tmpfs", 0, "size=1m") != 0)
            QSKIP("cannot mount a tmpfs here");
        // Declared after the fixture and therefore destroyed before it, also when a failed check
        // leaves the function early. The mount is gone by the time the fixture removes its home,
        // and MNT_DETACH lets that work even while something still uses it.
        struct Unmount {
            Path at;
            ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
        } unmount { mount };
        // Written only after the mount, so it lands on the tmpfs and not in the folder underneath.
        const Path inside = f.tree.file("~/.cache/holder/mnt/inside.bin", 10);
        // The file inside is named last on purpose: had either of the first two paths entered the
        // mount, it would already be gone and index 2 would answer missing. The 18 in the answers
        // is EXDEV on Linux.
        const Run r = f.sys(withPaths({ QStringLiteral("remove") },
            { mount, f.tree.path("~/.cache/holder"), f.tree.path("~/.cache/holder/mnt/inside.bin") }));
        // The mount point itself and the folder around it stay; only what lies on the mounted file system and was
        // named itself goes.
        QCOMPARE(r.out, QByteArray("fail 0 device 18\nfail 1 device 18\nok 2\nend\n"));
        QVERIFY(lexists(mount));
        QVERIFY(!lexists(inside));
        QVERIFY(!lexists(f.tree.path("~/.cache/holder/own.bin"))); // the rest of the folder went
    }

    // Steps run through the tool map as argument vectors: all but the reload before the removals, the reload
    // after them; each has its own line, and a failed one holds back nothing.
    void stepsRunAroundTheRemovals()
    {
        Fixture f;
        const Path item = f.tree.path("~/.config/systemd/user/vendor.service");
        f.tree.file(item, QByteArray("[Unit]\n"));
        f.tools.write(QStringLiteral("flatpak.status"), "1");
        // Steps are numbered from 0 in the order of their options, and --service-file is not a
        // step: --disable-now is 0, --daemon-reload 1, --global-disable 2,
        // --flatpak-uninstall-system 3 and --stop 4.
        const Run r = f.sys(withPaths({ "remove", "--service-file", "--disable-now", "a b.service", "--daemon-reload",
                                          "--global-disable", "agent.service", "--flatpak-uninstall-system",
                                          "org.example.App", "--stop", "-c.service" },
                                { item }),
            {}, { { QStringLiteral("FAKE_WATCH"), QString::fromStdString(item.native()) } });
        // Step 1, the reload, is reported after "ok 0" because it runs after the removal, although
        // its option came second. Step 3 fails without any error text from the script, so its line
        // gives the exit status instead.
        QCOMPARE(r.out, QByteArray("step 0 0\nstep 2 0\nstep 3 1 exit status 1\nstep 4 0\nok 0\nstep 1 0\nend\n"));
        QCOMPARE(r.status, 1);
        QVERIFY(!lexists(item));
        const QList<QStringList> calls = f.tools.calls();
        // The last word of each call tells whether the unit file still existed at that moment:
        // present for the four steps before the removal, gone for the reload. "a b.service" stays
        // one argument, and "-c.service" stands behind "--", so it cannot be read as an option.
        QCOMPARE(calls,
            (QList<QStringList> {
                { "systemctl", "disable", "--now", "--", "a b.service", "present" },
                { "systemctl", "--global", "disable", "--", "agent.service", "present" },
                { "flatpak", "uninstall", "--noninteractive", "-y", "--system", "--", "org.example.App", "present" },
                { "systemctl", "stop", "--", "-c.service", "present" },
                { "systemctl", "daemon-reload", "gone" },
            }));
    }

    // Adjacent unit steps of one kind share one run of the manager, whatever their number; when the manager
    // refuses that run for one bad unit, each runs alone and only the bad one's line fails.
    void adjacentUnitStepsShareOneRun()
    {
        Fixture f;
        const QByteArray refusesBad
            = "for a in \"$@\"; do [ \"$a\" = bad.service ] && { echo \"no unit $a\" >&2; exit 1; }; done\nexit 0\n";
        // The replaced line is the script's last, after the logging, so a refused run is recorded
        // as well. The copy is needed because replace changes the array it is called on and
        // recorder is constant.
        f.tools.install(QStringLiteral("systemctl"), QByteArray(recorder).replace("exit 0\n", refusesBad));
        const Path item = f.tree.path("~/.config/systemd/user/vendor.service");
        f.tree.file(item, QByteArray("[Unit]\n"));
        const Run r
            = f.sys(withPaths({ "remove", "--service-file", "--disable-now", "a.service", "--disable-now", "b.service",
                                  "--global-disable", "g1.service", "--global-disable", "bad.service",
                                  "--global-disable", "g2.service", "--disable-now", "c.service", "--daemon-reload" },
                { item }));
        // Only step 3 carries the failure and the script's message; steps 2 and 4 shared its first
        // run and still succeed. Step 6 is the reload, again after the removal.
        QCOMPARE(r.out,
            QByteArray("step 0 0\nstep 1 0\nstep 2 0\nstep 3 1 no unit bad.service\nstep 4 0\nstep 5 0\nok 0\n"
                       "step 6 0\nend\n"));
        QCOMPARE(r.status, 1);
        QVERIFY(!lexists(item));
        // The five unit options before c.service need two shared runs, a and b in one, g1, bad and
        // g2 in the other. The second is refused, so three single runs follow. c.service is of the
        // first kind but not adjacent to it, and gets its own run. Here "gone" says nothing about
        // the file: this case sets no FAKE_WATCH, and the script then writes gone.
        QCOMPARE(f.tools.calls(),
            (QList<QStringList> {
                { "systemctl", "disable", "--now", "--", "a.service", "b.service", "gone" },
                { "systemctl", "--global", "disable", "--", "g1.service", "bad.service", "g2.service", "gone" },
                { "systemctl", "--global", "disable", "--", "g1.service", "gone" },
                { "systemctl", "--global", "disable", "--", "bad.service", "gone" },
                { "systemctl", "--global", "disable", "--", "g2.service", "gone" },
                { "systemctl", "disable", "--now", "--", "c.service", "gone" },
                { "systemctl", "daemon-reload", "gone" },
            }));
    }

    void serviceFilesOnlyWithTheOption()
    {
        Fixture f;
        const Path unit = f.tree.file("~/.config/systemd/user/x.service", 10);
        const Path nested = f.tree.file("~/.config/systemd/user/default.target.wants/x.service", 10);
        const Path cache = f.tree.path("~/.cache/app/file.bin");
        // With the option the tool accepts less, not more: the cache file that a plain run removes
        // is refused here, and so is a service file one folder further down.
        const Run r = f.sys(withPaths({ "remove", "--service-file" }, { nested, cache, unit }));
        QCOMPARE(r.out, QByteArray("fail 0 not-service\nfail 1 not-service\nok 2\nend\n"));
        QVERIFY(lexists(nested) && lexists(cache) && !lexists(unit));
    }

    void badUsage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("no --") << QStringList { "remove", "/tmp/x" };
        QTest::newRow("unknown option") << QStringList { "remove", "--force", "--", "/tmp/x" };
        // Whether "--" is taken as the missing name or as the separator, something is lacking:
        // either the separator or the name.
        QTest::newRow("option without its name") << QStringList { "remove", "--stop", "--", "/tmp/x" };
        QTest::newRow("empty name") << QStringList { "remove", "--stop", "", "--", "/tmp/x" };
        QTest::newRow("install without a path") << QStringList { "install-unit", "--" };
        // Standard input carries the content of one unit, so a second path would have nothing to
        // be filled with.
        QTest::newRow("install with two") << QStringList { "install-unit", "--", "/a", "/b" };
    }
    void badUsage()
    {
        QFETCH(QStringList, arguments);
        Fixture f;
        const Run r = f.sys(arguments);
        // 64 is EX_USAGE from sysexits.h. It differs from the 1 of a refused path, and it comes
        // with no output at all, not even the closing "end", and with no tool run.
        QCOMPARE(r.status, 64);
        QCOMPARE(r.out, QByteArray());
        QVERIFY(f.tools.calls().isEmpty());
    }

    void probeAnswers()
    {
        Fixture f;
        // A probe needs neither "--" nor a path, and both subcommands must give the same answer.
        for (const char* sub : { "remove", "install-unit" }) {
            const Run r = f.sys({ QString::fromLatin1(sub), QStringLiteral("--probe") });
            QCOMPARE(r.status, 0);
            QCOMPARE(r.out, QByteArray("ready 1\n"));
        }
    }

    void installUnitCreatesExactlyTheBytes()
    {
        Fixture f;
        f.tree.folder("~/.config/systemd/user");
        const Path unit = f.tree.path("~/.config/systemd/user/restored.service");
        const QByteArray bytes("[Unit]\nDescription=restored\n[Service]\nExecStart=/bin/true\n");
        const Run r = f.sys({ "install-unit", "--", pathToText(unit) }, bytes);
        // The reload is step 0 although no option asked for it: installing a unit brings it along.
        QCOMPARE(r.out, QByteArray("ok 0\nstep 0 0\nend\n"));
        QCOMPARE(r.status, 0);
        QCOMPARE(test::readText(unit).toUtf8(), bytes);
        struct stat st { };
        // Looked at with lstat, so a link put in place of the file would not pass as a regular
        // one.
        QVERIFY(::lstat(unit.c_str(), &st) == 0);
        QVERIFY(S_ISREG(st.st_mode));
        // The mask keeps the setuid, setgid and sticky bits in the comparison, so they have to be
        // clear too.
        QCOMPARE(st.st_mode & 07777, mode_t(0644));
        // Without root the file belongs to whoever runs the test, so the owner can be checked only
        // here.
        if (::geteuid() == 0)
            QCOMPARE(st.st_uid, uid_t(0));
        QCOMPARE(f.tools.calls(), (QList<QStringList> { { "systemctl", "daemon-reload", "gone" } }));
        // Nothing but the unit is left in the folder.
        QCOMPARE(std::distance(
                     std::filesystem::directory_iterator(unit.parent_path()), std::filesystem::directory_iterator()),
            1);
    }

    void installUnitRefuses_data()
    {
        // Empty means that nothing is put there, so the refusal must come from the name or the
        // size.
        QTest::addColumn<QString>("setup"); // what lies at the unit's place beforehand
        QTest::addColumn<QByteArray>("name"); // below ~/.config/systemd/user
        QTest::addColumn<int>("size");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("an existing file") << "file" << QByteArray("x.service") << 10 << QByteArray("fail 0 exists");
        QTest::newRow("an existing link") << "link" << QByteArray("x.service") << 10 << QByteArray("fail 0 link");
        // A check that followed the link would find nothing at this place and might go on to
        // create the link's target.
        QTest::newRow("a dangling link") << "dangling" << QByteArray("x.service") << 10 << QByteArray("fail 0 link");
        QTest::newRow("not a service file") << "" << QByteArray("x.conf") << 10 << QByteArray("fail 0 not-service");
        QTest::newRow("not a direct child")
            << "" << QByteArray("sub/x.service") << 10 << QByteArray("fail 0 not-service");
        // This path is no direct child of the folder either, but the link is what has to be
        // reported.
        QTest::newRow("through a linked folder")
            << "folder-link" << QByteArray("linked/x.service") << 10 << QByteArray("fail 0 link");
        // One byte more than 1 MiB.
        QTest::newRow("too large") << "" << QByteArray("x.service") << int(1024 * 1024 + 1)
                                   << QByteArray("fail 0 too-large");
    }
    void installUnitRefuses()
    {
        QFETCH(QString, setup);
        QFETCH(QByteArray, name);
        QFETCH(int, size);
        QFETCH(QByteArray, line);
        Fixture f;
        const Path folder = f.tree.folder("~/.config/systemd/user");
        // The folder exists, so the row below it is refused for its depth and not for a missing
        // folder.
        f.tree.folder("~/.config/systemd/user/sub");
        const Path unit = folder / name.toStdString();
        const Path target = f.tree.file("~/Documents/target.service", 7);
        if (setup == "file")
            f.tree.file(unit, QByteArray("mine"));
        else if (setup == "link")
            f.tree.symlink(QString::fromStdString(unit.native()), target);
        else if (setup == "dangling")
            f.tree.symlink(QString::fromStdString(unit.native()), f.tree.path("~/Documents/none.service"));
        else if (setup == "folder-link")
            f.tree.symlink(QString::fromStdString((folder / "linked").native()), f.tree.path("Documents"));
        const Run r = f.sys({ "install-unit", "--", pathToText(unit) }, QByteArray(size, 'u'));
        QCOMPARE(r.out, line + "\nend\n");
        QCOMPARE(r.status, 1);
        QVERIFY(f.tools.calls().isEmpty()); // nothing changed: no reload
        // Seven bytes is the size it was made with; a write through the link would have left ten.
        QCOMPARE(std::filesystem::file_size(target), 7u);
        QVERIFY(!lexists(f.tree.path("~/Documents/none.service")));
        if (setup == "file")
            QCOMPARE(test::readText(unit), QStringLiteral("mine"));
        else if (setup.isEmpty())
            QVERIFY(!lexists(unit));
        for (const auto& e : std::filesystem::directory_iterator(folder))
            QVERIFY2(!e.path().filename().native().starts_with("."), e.path().c_str()); // no leftover
    }
};

// The generated moc code is included after the class because Q_OBJECT stands in a source file
// here, not in a header.
QV_TEST_MAIN_CORE(TestSysRemove)
#include "test_sys_remove.moc"
