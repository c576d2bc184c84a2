#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/ScanEngine.h"
#include "core/TrashService.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QCoroTask>

#include <cstdlib>
#include <sys/stat.h>

using namespace qv;
using qv::test::TestTree;

namespace {

const QString kThroughLink = QStringLiteral("安全校验未通过：路径经过链接");

bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

bool isLink(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

ScanEntry entryFor(const Path& p)
{
    const ItemInfo info = itemInfo(p);
    return ScanEntry { p, info.size, info.modified, info.isDirectory };
}

// A sandboxed application's cache folder that the application replaced by a link to the user's documents, a
// container that is itself such a link, and a cache folder of the user's that links into the settings.
struct LinkedHome {
    TestTree tree;
    Path report, taxes, settings, blob;

    LinkedHome()
    {
        report = tree.file("Documents/report.docx", 40'000);
        taxes = tree.file("Documents/taxes/2023.pdf", 60'000);
        settings = tree.file(".config/editor/settings.ini", 8'000);
        blob = tree.file(".var/app/org.good.App/cache/blob", 20'000);
        tree.symlink(".var/app/org.evil.App/cache", tree.path("Documents"));
        tree.symlink(".var/app/org.link.App", tree.path("Documents"));
        tree.symlink(".cache/linked", tree.path(".config"));
        tree.file(".cache/thumbnails/normal/a.png", 12'000);
        ExclusionStore::shared().reload();
    }

    // The user's own files are where they were, none of them in the Trash.
    bool documentsUntouched() const
    {
        for (const Path& p : { report, taxes, settings })
            if (!std::filesystem::is_regular_file(p))
                return false;
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(TrashService::folder(), ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().native();
            if (name == "report.docx" || name == "2023.pdf" || name == "settings.ini" || name == "taxes")
                return false;
        }
        return true;
    }
};

QStringList relative(const QList<Path>& paths, const TestTree& tree)
{
    QStringList out;
    const std::string home = tree.home().native() + "/";
    for (const Path& p : paths)
        out << QString::fromStdString(p.native().starts_with(home) ? p.native().substr(home.size()) : p.native());
    return out;
}

// The first listed rule of the shipped table with that id.
ScanRule builtIn(const char* id)
{
    for (const ScanRule& r : ScanRule::builtInRules())
        if (r.id == QLatin1String(id))
            return r;
    return {};
}

} // namespace

class TestLinkEscape : public QObject {
    Q_OBJECT
private slots:
    // A pattern's matches never pass through a link below the home folder; a link matched by the last name is
    // the finding itself, never entered.
    void patternsStayInTheirFolder_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("children of every container's cache")
            << "~/.var/app/*/cache/*" << QStringList { ".var/app/org.good.App/cache/blob" };
        QTest::newRow("the caches themselves, a linked one as the link")
            << "~/.var/app/*/cache" << QStringList { ".var/app/org.evil.App/cache", ".var/app/org.good.App/cache" };
        QTest::newRow("deeper below a linked cache") << "~/.var/app/*/cache/*/*" << QStringList {};
        QTest::newRow("a fixed part that passes a link") << "~/.var/app/org.evil.App/cache/*" << QStringList {};
        QTest::newRow("a linked container") << "~/.var/app/org.link.App/*" << QStringList {};
        QTest::newRow("a file named through a link") << "~/.var/app/org.evil.App/cache/report.docx" << QStringList {};
        QTest::newRow("a linked cache named itself")
            << "~/.var/app/org.evil.App/cache" << QStringList { ".var/app/org.evil.App/cache" };
        QTest::newRow("a wildcard level that is a link") << "~/.cache/*/editor" << QStringList {};
        QTest::newRow("a link among the matches is listed as itself")
            << "~/.cache/*" << QStringList { ".cache/linked", ".cache/thumbnails" };
        QTest::newRow("no stepping back up") << "~/.var/app/org.good.App/../../../Documents/*" << QStringList {};
    }
    void patternsStayInTheirFolder()
    {
        QFETCH(QString, pattern);
        QFETCH(QStringList, found);
        LinkedHome h;
        QCOMPARE(relative(expandPathPattern(pattern), h.tree), found);
    }

    // A home folder reached through a link is the user's own: its patterns still match.
    void homeBehindALinkStillMatches()
    {
        LinkedHome h;
        const Path linked
            = h.tree.symlink(QString::fromStdString((h.tree.root() / "linked-home").native()), h.tree.home());
        const QByteArray saved = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(linked.native()));
        const QList<Path> found = expandPathPattern(QStringLiteral("~/.var/app/*/cache/*"));
        qputenv("HOME", saved);
        QCOMPARE(found, QList<Path> { linked / ".var/app/org.good.App/cache/blob" });
    }

    // The shipped cache rules over the fixture: every finding lies where its path says, none in the documents.
    void shippedRulesFindNothingBehindLinks()
    {
        LinkedHome h;
        h.tree.symlink(".cache/fontconfig", h.tree.path("Documents"));
        QList<ScanRule> rules;
        for (const char* id : { "flatpak-app-caches", "common-app-caches", "other-app-caches" }) {
            rules << builtIn(id);
            QVERIFY2(!rules.last().paths.isEmpty(), id);
        }
        const QList<RuleResult> results = QCoro::waitFor(ScanEngine::scan(rules, {}, {}));
        QStringList all;
        for (const RuleResult& r : results) {
            for (const ScanEntry& e : r.entries) {
                all << QString::fromStdString(e.url.native());
                QCOMPARE(std::filesystem::canonical(e.url.parent_path()), e.url.parent_path());
            }
        }
        all.sort();
        QCOMPARE(all,
            (QStringList { QString::fromStdString(h.tree.path(".cache/thumbnails").native()),
                QString::fromStdString(h.blob.native()) }));
    }

    // What a stale scan or another finder may still hand over: an item reached through a link below the home
    // folder or below the allowed root it lies in is refused, the link picked itself goes as the link.
    void cleanerRefusesAWayThroughALink_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("removed");
        QTest::newRow("a document through the linked cache") << "~/.var/app/org.evil.App/cache/report.docx" << false;
        QTest::newRow("a folder of documents through it") << "~/.var/app/org.evil.App/cache/taxes" << false;
        QTest::newRow("through a linked container") << "~/.var/app/org.link.App/taxes/2023.pdf" << false;
        QTest::newRow("settings through a linked cache folder") << "~/.cache/linked/editor/settings.ini" << false;
        QTest::newRow("a visible folder through a link") << "~/Projects/app/report.docx" << false;
        QTest::newRow("the linked cache itself") << "~/.var/app/org.evil.App/cache" << true;
        QTest::newRow("a linked user folder's own file") << "~/Downloads/old.iso" << true;
        QTest::newRow("an ordinary cache file") << "~/.var/app/org.good.App/cache/blob" << true;
    }
    void cleanerRefusesAWayThroughALink()
    {
        QFETCH(QString, item);
        QFETCH(bool, removed);
        LinkedHome h;
        h.tree.symlink("Projects/app", h.tree.path("Documents"));
        // A user folder kept elsewhere is the user's own arrangement.
        const Path iso = h.tree.file("Storage/Downloads/old.iso", 30'000);
        h.tree.symlink("Downloads", iso.parent_path());
        const Path url = h.tree.path(item);
        const bool wasLink = isLink(url);

        const CleanReport r = QCoro::waitFor(Cleaner::clean({ entryFor(url) }, false));
        QVERIFY(h.documentsUntouched());
        if (!removed) {
            QVERIFY(r.removed.isEmpty());
            QCOMPARE(r.failures.size(), 1);
            QCOMPARE(r.failures[0].reason, kThroughLink);
            QVERIFY(lexists(url));
            QVERIFY(r.trashMap.isEmpty());
            return;
        }
        QVERIFY2(r.failures.isEmpty(), r.failures.isEmpty() ? "" : qPrintable(r.failures[0].reason));
        QCOMPARE(r.removed, QList<Path> { url });
        QVERIFY(!lexists(url));
        QVERIFY(r.trashMap.contains(url));
        // A link leaves as the link; what it pointed at stays.
        QCOMPARE(isLink(r.trashMap.value(url)), wasLink);
        QVERIFY(h.documentsUntouched());
        QVERIFY(std::filesystem::exists(iso) == !item.endsWith(QLatin1String("old.iso")));
    }

    // Moving a user folder in the folder settings file counts from the next clean on: a link there is then the
    // user's own arrangement, where before it was a way through a link.
    void userFolderMovedInTheSettingsBetweenCleans()
    {
        TestTree tree;
        ExclusionStore::shared().reload();
        const Path before = tree.file("Storage/Dl/before.iso", 3'000);
        const Path after = tree.file("Storage/Dl/after.iso", 3'000);
        const Path dl = tree.symlink("Dl", before.parent_path());
        const CleanReport first = QCoro::waitFor(Cleaner::clean({ entryFor(dl / "before.iso") }, false));
        QCOMPARE(first.failures.size(), 1);
        QCOMPARE(first.failures[0].reason, kThroughLink);

        tree.file(".config/user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n");
        const CleanReport second = QCoro::waitFor(Cleaner::clean({ entryFor(dl / "after.iso") }, false));
        QVERIFY2(second.failures.isEmpty(), second.failures.isEmpty() ? "" : qPrintable(second.failures[0].reason));
        QCOMPARE(second.removed, QList<Path> { dl / "after.iso" });
        QVERIFY(!lexists(after));
        QVERIFY(lexists(before));
    }

    // Outside the home folder the same holds below the allowed root the item lies in.
    void outsideHomeLinksBelowTheRootAreRefused()
    {
        LinkedHome h;
        char name[] = "/var/tmp/qv-links-XXXXXX";
        QVERIFY(::mkdtemp(name));
        const Path scratch(name);
        std::filesystem::create_symlink(h.tree.path("Documents"), scratch / "cache");
        const Path through = scratch / "cache/report.docx";
        const CleanReport r = QCoro::waitFor(Cleaner::clean({ entryFor(through) }, false));
        std::error_code ec;
        std::filesystem::remove_all(scratch, ec);
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures[0].reason, kThroughLink);
        QVERIFY(h.documentsUntouched());
    }

    // A home folder behind a link (a linked /home) is above every root: its items are cleaned as usual.
    void homeBehindALinkIsCleanedAsUsual()
    {
        LinkedHome h;
        const Path linked
            = h.tree.symlink(QString::fromStdString((h.tree.root() / "linked-home").native()), h.tree.home());
        const QByteArray saved = qgetenv("HOME");
        qputenv("HOME", QByteArray::fromStdString(linked.native()));
        const Path png = linked / ".cache/thumbnails/normal/a.png";
        const CleanReport r = QCoro::waitFor(
            Cleaner::clean({ entryFor(png), entryFor(linked / ".var/app/org.evil.App/cache/report.docx") }, false));
        qputenv("HOME", saved);
        QCOMPARE(r.removed, QList<Path> { png });
        QCOMPARE(r.failures.size(), 1);
        QCOMPARE(r.failures[0].reason, kThroughLink);
        QVERIFY(!lexists(h.tree.path(".cache/thumbnails/normal/a.png")));
        QVERIFY(h.documentsUntouched());
    }
};

QV_TEST_MAIN_CORE(TestLinkEscape)
#include "test_link_escape.moc"
