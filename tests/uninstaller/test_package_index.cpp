/*
 * Checks which package owns a path, as read from a dpkg-style database, and how the deletion guard
 * acts on the answer. The tests write file lists and a status file into a temporary host, then ask
 * a PackageOwners for one exact path or for anything at or below a folder. The answer's state
 * separates owned, none and unreadable, and the guard refuses on owned and unreadable outside the
 * home folder. The host has to exist before the first question, because the database is found
 * through the current platform profile.
 */
#include "core/DeletionGuard.h"
#include "platform/PackageOwners.h"
#include "support/TestMain.h"
#include "uninstaller/UninstallerFixture.h"

#include <map>
#include <random>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using platform::PackageOwners;
using State = PackageOwners::Answer::State;

class TestPackageIndex : public QObject {
    Q_OBJECT

private slots:
    // Covers the two kinds of question on one small list: owner matches a listed path exactly,
    // while ownerWithin also accepts listed paths below the one asked about.
    void answersByPathWithMergedUsr()
    {
        test::UninstallerHost host;
        const QString opt = QString::fromStdString(host.opt().native());
        // The list is named with its architecture, but the answer has to be the bare name
        // vendor-tool. The entry "/." stands for the root folder and must not make every path
        // count as owned.
        host.package(QStringLiteral("vendor-tool:amd64"),
            { QStringLiteral("/."), QStringLiteral("/usr/bin/vtool"), opt + QStringLiteral("/vendor/share/doc/x"),
                QStringLiteral("/usr/share/applications/vtool.desktop") });
        // Installed-Size is in KiB, so 2048 has to come back as 2048 * 1024 = 2097152 bytes. The
        // package other has no such field, and its size must be absent, not zero.
        host.write(host.db() / "status",
            "Package: vendor-tool\nStatus: install ok installed\nInstalled-Size: 2048\n\nPackage: other\n");
        PackageOwners owners;

        QCOMPARE(owners.owner(Path("/usr/bin/vtool")), (PackageOwners::Answer { State::owned, "vendor-tool" }));
        // Merged /usr: the same file by its other name.
        QCOMPARE(owners.owner(Path("/bin/vtool")).state, State::owned);
        QCOMPARE(owners.owner(Path("/usr/bin/vtool2")).state, State::none);
        // A folder is owned through what it holds, not by a sibling that shares a prefix.
        QCOMPARE(owners.ownerWithin(host.opt() / "vendor").state, State::owned);
        QCOMPARE(owners.ownerWithin(host.opt() / "vendor/share").state, State::owned);
        // The list names only the file deep inside, not the folder itself, so the exact question
        // finds nothing where ownerWithin above found an owner.
        QCOMPARE(owners.owner(host.opt() / "vendor").state, State::none);
        QCOMPARE(owners.ownerWithin(host.opt() / "vendo").state, State::none);
        // In byte order '-' comes before '/', so vendor-old would sort just ahead of the vendor/
        // entries; a search that stops at the nearest neighbour must still compare whole folder
        // names.
        QCOMPARE(owners.ownerWithin(host.opt() / "vendor-old").state, State::none);
        QCOMPARE(owners.installedSize(QStringLiteral("vendor-tool")), std::optional<qint64>(2048 * 1024));
        QCOMPARE(owners.installedSize(QStringLiteral("other")), std::nullopt);

        // A package installed later is seen at the next question.
        host.package(QStringLiteral("later"), { opt + QStringLiteral("/later/bin/l") });
        QCOMPARE(owners.ownerWithin(host.opt() / "later").package, QStringLiteral("later"));
    }

    // Many lists with shared folders and names that share prefixes, so the index spans many blocks: every
    // answer agrees with a plain look-up over the lists.
    void manyPathsAgreeWithThePlainLists()
    {
        test::UninstallerHost host;
        const std::string opt = host.opt().native();
        // The fixed seed repeats the same random choices on each run, so a failure can be
        // reproduced.
        std::mt19937 random(7);
        std::map<std::string, std::set<QString>> listers; // path -> the packages listing it
        std::set<std::string> folders;
        for (int p = 0; p < 40; ++p) {
            const QString name = QStringLiteral("pkg%1").arg(p);
            QStringList paths;
            for (int f = 0; f < 60; ++f) {
                // Folders a, ab, abc… shared between packages; files named alike in each.
                std::string path = opt;
                const int depth = 1 + int(random() % 4);
                for (int d = 0; d < depth; ++d) {
                    // A name is a, b or c repeated one to three times. Of these nine names a, aa
                    // and aaa are prefixes of one another without being nested, which is the case
                    // a prefix search can get wrong.
                    path += "/" + std::string(1 + random() % 3, char('a' + random() % 3));
                    // Recorded whether or not a package lists it: a listed file always ends up
                    // below, so ownerWithin must find an owner for it.
                    folders.insert(path);
                    if (random() % 2) { // not every package lists its folders
                        paths << QString::fromStdString(path);
                        listers[path].insert(name);
                    }
                }
                path += "/file" + std::to_string(random() % 50);
                paths << QString::fromStdString(path);
                listers[path].insert(name);
            }
            host.package(name, paths);
        }
        PackageOwners owners;
        // The expected answer, by scanning all paths. The added slash keeps a query for .../a from
        // matching .../aa/file1.
        const auto within = [&](const std::string& q) {
            std::set<QString> found;
            for (const auto& [path, names] : listers)
                if (path == q || path.starts_with(q + "/"))
                    found.insert(names.begin(), names.end());
            return found;
        };
        // Shows that the generator made enough distinct paths, as the loops below would prove
        // little on a short list.
        QVERIFY(listers.size() > 200);
        for (const auto& [path, names] : listers) {
            const PackageOwners::Answer a = owners.owner(Path(path));
            // Several packages may list the same path and any of them is a right answer, so the
            // test asks for membership and not for one name.
            QVERIFY2(a.owned() && names.contains(a.package), path.c_str());
            // Names beside a listed one: one more letter, one letter fewer, an earlier last letter.
            for (std::string q :
                { path + "a", path.substr(0, path.size() - 1), path.substr(0, path.size() - 1) + "0" }) {
                // Cutting the last letter of a folder such as .../a leaves .../, which is no
                // neighbouring name to ask about.
                if (q.ends_with('/'))
                    continue;
                const PackageOwners::Answer exact = owners.owner(Path(q));
                // A neighbour can be listed itself: file12 less one letter is file1, and with an
                // earlier last letter it is file10. The expectation is therefore looked up and not
                // assumed to be none.
                QCOMPARE(exact.owned(), listers.contains(q));
                const std::set<QString> below = within(q);
                const PackageOwners::Answer folder = owners.ownerWithin(Path(q));
                QCOMPARE(folder.owned(), !below.empty());
                if (folder.owned())
                    QVERIFY2(below.contains(folder.package), q.c_str());
            }
        }
        for (const std::string& folder : folders) {
            const std::set<QString> below = within(folder);
            const PackageOwners::Answer a = owners.ownerWithin(Path(folder));
            QVERIFY2(a.owned() && below.contains(a.package), folder.c_str());
        }
        // Sorts after the generated paths, whose first folder begins with a, b or c, so the search
        // runs past the last of them.
        QCOMPARE(owners.ownerWithin(Path(opt + "/zzz")).state, State::none);
        // The root already ends in a slash; adding another would give "//" and match nothing, so
        // it needs its own check.
        QCOMPARE(owners.ownerWithin(Path("/")).state, State::owned);
    }

    void guardRefusesPackageFilesOutsideHome()
    {
        test::UninstallerHost host;
        const QString opt = QString::fromStdString(host.opt().native());
        host.package(QStringLiteral("vendor-tool"), { opt + QStringLiteral("/vendor/lib/libv.so") });
        // A neighbour of vendor that no package lists. It must be allowed, which shows that the
        // refusals come from ownership and not from the place.
        const Path free = host.tree.folder(opt + QStringLiteral("/free"));

        const DeletionGuard::Verdict folder = DeletionGuard::validate(host.opt() / "vendor");
        QCOMPARE(folder.reason, std::optional<QString>(QStringLiteral("安全校验未通过：属于软件包 vendor-tool")));
        QCOMPARE(DeletionGuard::validate(host.opt() / "vendor/lib/libv.so").allowed(), false);
        // A batch is a second way into the guard and has to refuse the same folder.
        DeletionGuard::Batch batch;
        QCOMPARE(batch.validate(host.opt() / "vendor").allowed(), false);
        QVERIFY(DeletionGuard::validate(free).allowed());
        // Inside the home folder the package database is not asked.
        host.package(QStringLiteral("home-listed"), { QString::fromStdString(host.tree.path("~/.config/x").native()) });
        QVERIFY(DeletionGuard::validate(host.tree.path("~/.config/x")).allowed());
    }

    void unreadableDatabaseRefusesEverythingOutsideHome()
    {
        test::UninstallerHost host;
        const Path free = host.tree.folder(QString::fromStdString((host.opt() / "free").native()));
        // A plain file in place of the folder exists but cannot be listed. That must give
        // unreadable: an answer of none would let the guard allow the deletion.
        std::filesystem::remove_all(host.db() / "info");
        host.write(host.db() / "info", "not a folder");

        PackageOwners owners;
        QCOMPARE(owners.ownerWithin(free).state, State::unreadable);
        QCOMPARE(DeletionGuard::validate(free).reason,
            std::optional<QString>(QStringLiteral("安全校验未通过：无法读取软件包数据库")));
        QVERIFY(DeletionGuard::validate(host.tree.path("~/.cache/app")).allowed());

        // A database folder the user may not read, asked by an ordinary user.
        std::filesystem::remove(host.db() / "info");
        std::filesystem::create_directories(host.db() / "info");
        host.package(QStringLiteral("p"), { QStringLiteral("/usr/bin/p") });
        ::chmod((host.db() / "info" / "p.list").c_str(), 0600);
        ::chmod(host.tree.root().c_str(), 0755);
        // Giving up root's rights cannot be undone, so a child does it and the test process keeps
        // its own.
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first, since after setuid the process may no longer change it.
            // Started without root's rights, the child ends with 2 and the test fails.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            // Built after the change of user, so it reads with the lesser rights. Leaving through
            // _exit skips destructors and exit handlers, so the child does not clean up the host
            // that the parent still uses.
            PackageOwners fresh;
            ::_exit(fresh.owner(Path("/usr/bin/p")).state == State::unreadable ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A list rewritten with the folder's time put back is not noticed by a kept index; a forgotten index reads
    // the lists again, and one asked within the interval is kept.
    void forgottenIndexIsReadAgain()
    {
        test::UninstallerHost host;
        const QString opt = QString::fromStdString(host.opt().native());
        host.package(QStringLiteral("tool"), { opt + QStringLiteral("/tool/a") });
        PackageOwners owners;
        QCOMPARE(owners.owner(host.opt() / "tool/a").state, State::owned);

        struct stat before { };
        QCOMPARE(::stat((host.db() / "info").c_str(), &before), 0);
        host.package(QStringLiteral("tool"), { opt + QStringLiteral("/tool/b") });
        // utimensat takes the access time first and the modification time second.
        const struct timespec times[2] = { before.st_atim, before.st_mtim };
        QCOMPARE(::utimensat(AT_FDCWD, (host.db() / "info").c_str(), times, 0), 0);
        QCOMPARE(owners.owner(host.opt() / "tool/b").state, State::none);

        // The index was used a moment ago, far less than an hour, so it stays and still answers
        // from the old list.
        owners.forgetIfUnusedFor(std::chrono::hours(1));
        QCOMPARE(owners.owner(host.opt() / "tool/b").state, State::none);
        owners.forgetIfUnusedFor(std::chrono::milliseconds(0));
        QCOMPARE(owners.owner(host.opt() / "tool/b").state, State::owned);
        // The old path has gone as the new one appeared: the list is read afresh, not merged into
        // the earlier index.
        QCOMPARE(owners.owner(host.opt() / "tool/a").state, State::none);
    }

    // A missing database means no packages, unlike one that exists and cannot be read; the state
    // is none both for an absent folder and for a profile that names no folder.
    void noDatabaseNoAnswer()
    {
        test::UninstallerHost host;
        platform::Profile p = platform::Profile::current();
        p.packageDatabase = QString::fromStdString((host.tree.root() / "absent").native());
        platform::Profile::setCurrent(p);
        PackageOwners owners;
        QCOMPARE(owners.ownerWithin(Path("/usr")).state, State::none);
        p.packageDatabase.clear();
        platform::Profile::setCurrent(p);
        QCOMPARE(owners.ownerWithin(Path("/usr")).state, State::none);
    }
};

QV_TEST_MAIN_CORE(TestPackageIndex)
#include "test_package_index.moc"
