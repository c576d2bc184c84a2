#include "core/DeletionGuard.h"
#include "platform/PackageOwners.h"
#include "support/TestMain.h"
#include "uninstaller/UninstallerFixture.h"

#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using platform::PackageOwners;
using State = PackageOwners::Answer::State;

class TestPackageIndex : public QObject {
    Q_OBJECT

private slots:
    void answersByPathWithMergedUsr()
    {
        test::UninstallerHost host;
        const QString opt = QString::fromStdString(host.opt().native());
        host.package(QStringLiteral("vendor-tool:amd64"),
            { QStringLiteral("/."), QStringLiteral("/usr/bin/vtool"), opt + QStringLiteral("/vendor/share/doc/x"),
                QStringLiteral("/usr/share/applications/vtool.desktop") });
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
        QCOMPARE(owners.owner(host.opt() / "vendor").state, State::none);
        QCOMPARE(owners.ownerWithin(host.opt() / "vendo").state, State::none);
        QCOMPARE(owners.ownerWithin(host.opt() / "vendor-old").state, State::none);
        QCOMPARE(owners.installedSize(QStringLiteral("vendor-tool")), std::optional<qint64>(2048 * 1024));
        QCOMPARE(owners.installedSize(QStringLiteral("other")), std::nullopt);

        // A package installed later is seen at the next question.
        host.package(QStringLiteral("later"), { opt + QStringLiteral("/later/bin/l") });
        QCOMPARE(owners.ownerWithin(host.opt() / "later").package, QStringLiteral("later"));
    }

    void guardRefusesPackageFilesOutsideHome()
    {
        test::UninstallerHost host;
        const QString opt = QString::fromStdString(host.opt().native());
        host.package(QStringLiteral("vendor-tool"), { opt + QStringLiteral("/vendor/lib/libv.so") });
        const Path free = host.tree.folder(opt + QStringLiteral("/free"));

        const DeletionGuard::Verdict folder = DeletionGuard::validate(host.opt() / "vendor");
        QCOMPARE(folder.reason, std::optional<QString>(QStringLiteral("安全校验未通过：属于软件包 vendor-tool")));
        QCOMPARE(DeletionGuard::validate(host.opt() / "vendor/lib/libv.so").allowed(), false);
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
        const pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            PackageOwners fresh;
            ::_exit(fresh.owner(Path("/usr/bin/p")).state == State::unreadable ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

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
