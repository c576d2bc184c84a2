// Debian version texts, the package lists' answers and the installed changelogs, as the update check reads them.
#include "platform/linux/PackageVersions.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>
#include <QStandardPaths>

#include <zlib.h>

#include <utime.h>

using namespace qv;
using namespace qv::platform;

namespace {

// dpkg's own verdict on "a op b"; none when dpkg is not there.
std::optional<bool> dpkgSays(const QString& a, const char* op, const QString& b)
{
    const QString dpkg = QStandardPaths::findExecutable(QStringLiteral("dpkg"));
    if (dpkg.isEmpty())
        return std::nullopt;
    QProcess p;
    p.start(dpkg, { QStringLiteral("--compare-versions"), a, QString::fromLatin1(op), b });
    p.waitForFinished(10000);
    // dpkg answers through its exit status: 0 means the relation holds.
    return p.exitCode() == 0;
}

// A failed check here returns from this helper only: the failure is recorded, but the calling test
// goes on.
void writeGzip(const Path& file, const QByteArray& text)
{
    std::filesystem::create_directories(file.parent_path());
    gzFile gz = gzopen(file.c_str(), "wb");
    QVERIFY(gz);
    QCOMPARE(gzwrite(gz, text.constData(), unsigned(text.size())), int(text.size()));
    gzclose(gz);
}

// Taken from `LC_ALL=C apt-cache policy firefox-esr vim zsync` on a Debian 12 machine.
constexpr char policyOutput[] = R"(firefox-esr:
  Installed: (none)
  Candidate: 153.9.0esr-1~deb12u1
  Version table:
     153.9.0esr-1~deb12u1 500
        500 http://deb.debian.org/debian-security bookworm-security/main amd64 Packages
vim:
  Installed: 2:9.0.1378-2+deb12u1
  Candidate: 2:9.0.1378-2+deb12u2
  Version table:
     2:9.0.1378-2+deb12u2 500
        500 http://deb.debian.org/debian bookworm/main amd64 Packages
 *** 2:9.0.1378-2+deb12u1 100
        100 /var/lib/dpkg/status
zsync:
  Installed: 0.6.2-5
  Candidate: 0.6.2-5
  Version table:
 *** 0.6.2-5 500
        500 http://deb.debian.org/debian bookworm/main amd64 Packages
        100 /var/lib/dpkg/status
libc6:i386:
  Installed: 2.36-9+deb12u13
  Candidate: (none)
  Version table:
 *** 2.36-9+deb12u13 100
        100 /var/lib/dpkg/status
)";

} // namespace

class TestPackageVersions : public QObject {
    Q_OBJECT

private slots:
    // Each pair both ways, against dpkg itself where it is installed.
    void debianOrder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Names each row after its pair; order is the exact result expected for a against b, -1, 0
        // or 1, not just its sign.
        auto row = [](const char* a, const char* b, int order) {
            QTest::addRow("%s vs %s", a, b) << QString::fromLatin1(a) << QString::fromLatin1(b) << order;
        };
        row("1.2.3-1", "1.2.3-1", 0);
        row("2:9.0", "8.2", 1);
        // The epoch before the colon decides first and counts as 0 when absent, so 1:1.0 is above
        // 2.0, and 0:1.0 equals 1.0 further down.
        row("1:1.0", "2.0", 1);
        // A tilde sorts before everything, even the end of the text, so a release candidate is
        // below its release and 1.0~~ is below 1.0~.
        row("1.0~rc1", "1.0", -1);
        row("1.0~~", "1.0~", -1);
        row("1.0", "1.0+b1", -1);
        row("1.0-1", "1.0-1~bpo1", 1);
        // Runs of digits compare as numbers: 10 is above 9, and 01 equals 1 in a later row.
        row("1.10", "1.9", 1);
        // Letters sort before other signs, the reverse of a and + in ASCII.
        row("1.0a", "1.0+", -1);
        // A missing revision counts as 0.
        row("1.0", "1.0-0", 0);
        row("0:1.0", "1.0", 0);
        row("1.01", "1.1", 0);
        row("2:9.0.1378-2+deb12u2", "2:9.0.1378-2+deb12u1", 1);
        row("153.9.0esr-1~deb12u1", "140.12.0esr-1~deb12u1", 1);
        row("4:7.4.7-1+deb12u13", "4:7.4.7-1+deb12u14", -1);
        // The revision starts at the last hyphen: 1.2-3-4 is upstream 1.2-3 with revision 4, while
        // 1.2-3 is upstream 1.2 with revision 3, so the upstream parts already decide.
        row("1.2-3-4", "1.2-3", 1);
        row("10", "9a", 1);
        row("1.0.", "1.0", 1);
    }
    void debianOrder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(compareDebianVersions(a, b), order);
        QCOMPARE(compareDebianVersions(b, a), -order);
        // The operator comes from the expected order and not from the result, so dpkg checks the
        // table itself.
        const char* op = order < 0 ? "lt" : (order > 0 ? "gt" : "eq");
        const std::optional<bool> dpkg = dpkgSays(a, op, b);
        if (dpkg)
            QVERIFY2(*dpkg, qPrintable(QStringLiteral("dpkg disagrees: %1 %2 %3").arg(a, QLatin1String(op), b)));
    }

    void policyOutputIsRead()
    {
        const QHash<QString, PackagePolicy> read = parsePackagePolicy(policyOutput);
        // The number of entries is checked because QHash::value returns an empty entry for a
        // missing key, which looks much like a package without a candidate.
        QCOMPARE(read.size(), 4);
        QCOMPARE(
            read.value(QStringLiteral("firefox-esr")), (PackagePolicy { {}, QStringLiteral("153.9.0esr-1~deb12u1") }));
        // "(none)" is read as an empty text, so a candidate alone does not make an upgrade.
        QVERIFY(!read.value(QStringLiteral("firefox-esr")).upgradable()); // not installed
        QVERIFY(read.value(QStringLiteral("vim")).upgradable());
        QCOMPARE(read.value(QStringLiteral("vim")).installed, QStringLiteral("2:9.0.1378-2+deb12u1"));
        QVERIFY(!read.value(QStringLiteral("zsync")).upgradable());
        // The name itself holds a colon, so only the last colon of the heading line may be cut
        // off.
        QCOMPARE(read.value(QStringLiteral("libc6:i386")).candidate, QString());
        QVERIFY(!read.value(QStringLiteral("libc6:i386")).upgradable());
    }

    // The tool is run once, in the C locale, with every package after "--"; a failing tool gives nothing.
    void policyToolRun()
    {
        test::TestTree tree;
        // The script appends its locale and arguments to a log beside itself, each followed by a
        // bar, then prints the captured answer. The quoted EOF keeps the shell from expanding
        // anything in it. A second run would add a second line to the log and fail the comparison
        // below.
        const Path tool = tree.file(tree.path("bin/apt-cache"),
            QByteArray("#!/bin/sh\nprintf '%s|' \"$LC_ALL\" \"$@\" >> \"$0.log\"\necho >> \"$0.log\"\ncat <<'EOF'\n")
                + policyOutput + "EOF\n");
        tree.setMode(tool, 0755);
        const QString program = QString::fromStdString(tool.native());
        const auto answer = packagePolicies({ QStringLiteral("vim"), QStringLiteral("zsync") }, program);
        QVERIFY(answer);
        QVERIFY(answer->value(QStringLiteral("vim")).upgradable());
        QCOMPARE(test::readText(Path(tool.native() + ".log")), QStringLiteral("C|policy|--|vim|zsync|\n"));
        // No packages is a valid question with an empty answer, unlike the nullopt of a tool that
        // failed.
        QCOMPARE(packagePolicies({}, program), std::optional(QHash<QString, PackagePolicy> {}));
        const Path failing = tree.file(tree.path("bin/broken"), QByteArray("#!/bin/sh\nexit 3\n"));
        tree.setMode(failing, 0755);
        QCOMPARE(packagePolicies({ QStringLiteral("vim") }, QString::fromStdString(failing.native())), std::nullopt);
        // A bare name without a folder must give no answer, even on a machine where apt-cache is
        // in the search path.
        QCOMPARE(packagePolicies({ QStringLiteral("vim") }, QStringLiteral("apt-cache")), std::nullopt);
    }

    void listsRefreshedIsTheNewestStamp()
    {
        test::TestTree tree;
        const QDateTime older = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
        const QDateTime newer = QDateTime::fromSecsSinceEpoch(1'760'000'000, Qt::UTC);
        const Path lists = tree.folder(QStringLiteral("apt/lists"));
        const Path stamp = tree.file(QStringLiteral("apt/periodic/update-success-stamp"), 0);
        tree.setModified(lists, older);
        tree.setModified(stamp, newer);
        // A missing path is passed over and the latest of the others wins. When none exists the
        // result is nullopt, not a time of zero.
        QCOMPARE(packageListsRefreshed({ lists, stamp, tree.path("apt/missing") }), newer);
        QCOMPARE(packageListsRefreshed({ lists }), older);
        QCOMPARE(packageListsRefreshed({ tree.path("apt/missing") }), std::nullopt);
    }

    void changelogEntries()
    {
        test::TestTree tree;
        // Three entries, newest first; the last has no signature line, so it ends with the text.
        const QByteArray text = "vim (2:9.0.1378-2+deb12u2) bookworm-security; urgency=medium\n\n"
                                "  * Fix CVE-2025-1.\n\n"
                                " -- Maintainer <m@example.org>  Mon, 01 Sep 2025 10:00:00 +0000\n\n"
                                "vim (2:9.0.1378-2+deb12u1) bookworm; urgency=medium\n\n"
                                "  * Earlier fix.\n\n"
                                " -- Maintainer <m@example.org>  Mon, 01 Jan 2024 10:00:00 +0000\n\n"
                                "vim (2:9.0.1378-1) unstable; urgency=medium\n\n  * First.\n";
        const Path gz = tree.path("doc/vim/changelog.Debian.gz");
        writeGzip(gz, text);
        // The limit of 2 leaves out the oldest entry. Each entry runs from its heading to its
        // signature line, with the blank line after it trimmed and nothing of the next one
        // included.
        const QList<ChangelogEntry> two = readChangelog(gz, 2);
        QCOMPARE(two.size(), 2);
        QCOMPARE(two[0].version, QStringLiteral("2:9.0.1378-2+deb12u2"));
        QVERIFY(two[0].text.startsWith(QLatin1String("vim (2:9.0.1378-2+deb12u2)")));
        QVERIFY(two[0].text.endsWith(QLatin1String("+0000")));
        QVERIFY(two[0].text.contains(QLatin1String("CVE-2025-1")));
        QVERIFY(!two[0].text.contains(QLatin1String("Earlier")));
        QCOMPARE(two[1].version, QStringLiteral("2:9.0.1378-2+deb12u1"));
        // A limit above the number of entries returns them all, including the one without a
        // signature.
        QCOMPARE(parseChangelog(QString::fromUtf8(text), 10).size(), 3);
        // Not gzip, or missing: nothing.
        QVERIFY(readChangelog(tree.file(tree.path("doc/plain/changelog.Debian.gz"), text), 3).isEmpty());
        QVERIFY(readChangelog(tree.path("doc/none/changelog.Debian.gz"), 3).isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestPackageVersions)
#include "test_package_versions.moc"
