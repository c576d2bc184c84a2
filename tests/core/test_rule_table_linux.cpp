// Every template of the Linux rule table against a fixture home in which it has something to find. Rows that
// reach below /var are scanned with their absolute templates moved below a fixture root: the tests may not
// write into the host's /var, and the engine treats an absolute template the same wherever it points.
#include "core/ExclusionStore.h"
#include "core/ScanEngine.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

using namespace qv;

namespace {

// What each template must find: rule id, template index, the paths it yields. A path ending in "/" is a
// folder made with a file inside; the others are files.
struct Row {
    // Id of the rule in the built-in table, as it is keyed in m_rules.
    const char* rule;
    // Zero-based position in the rule's paths list. Reordering or inserting templates in the table
    // shifts these numbers, so the rows have to follow.
    int templ;
    QStringList found;
};

// The one source for the fixtures on disk, the coverage check and the data rows of the scan test.
// A new template in the table needs just a row here, and all three pick it up.
QList<Row> fixtureRows()
{
    // A leading "~" puts the path in the tree's home and a leading "/" below the fake system root;
    // placed() tells them apart by the first character.
    QList<Row> rows {
        { "thumbnails", 0, { "~/.cache/thumbnails/large/" } },
        { "session-logs", 0, { "~/.xsession-errors.old" } },
        { "session-logs", 1, { "~/.local/share/xorg/Xorg.0.log.old" } },
        { "user-crash-reports", 0, { "~/.local/share/drkonqi/crash-1.json" } },
        { "user-crash-reports", 1, { "~/.cache/gnome-software/crash/report-1" } },
        { "system-rotated-logs", 0, { "/var/log/syslog.2.gz" } },
        { "system-rotated-logs", 1, { "/var/log/syslog.1" } },
        { "system-rotated-logs", 2, { "/var/log/Xorg.0.log.old" } },
        { "system-rotated-logs", 3, { "/var/log/apt/history.log.1.gz" } },
        { "system-rotated-logs", 4, { "/var/log/apt/term.log.1" } },
        { "system-crash-reports", 0, { "/var/crash/_usr_bin_app.0.crash" } },
        { "core-dumps", 0, { "/var/lib/systemd/coredump/core.app.1000.zst" } },
        { "apt-archives", 0, { "/var/cache/apt/archives/pkg_1.0_amd64.deb" } },
        { "common-app-caches", 0, { "~/.cache/fontconfig/cache-7" } },
        { "common-app-caches", 1, { "~/.cache/mesa_shader_cache/index" } },
        { "common-app-caches", 2, { "~/.cache/mesa_shader_cache_db/part0" } },
        { "common-app-caches", 3, { "~/.cache/nvidia/GLCache/blob/" } },
        { "common-app-caches", 4, { "~/.cache/gstreamer-1.0/registry.x86_64.bin" } },
        { "common-app-caches", 5, { "~/.cache/babl/babl-fishes" } },
        { "common-app-caches", 6, { "~/.cache/gegl-0.4/swap/" } },
        { "flatpak-app-caches", 0, { "~/.var/app/org.example.App/cache/fontconfig/" } },
        { "other-app-caches", 0, { "~/.cache/someapp/" } },
        { "npm-cache", 0, { "~/.npm/_cacache/index-v5/" } },
        { "yarn-cache", 0, { "~/.cache/yarn/v6/" } },
        { "pip-cache", 0, { "~/.cache/pip/http/" } },
        { "cargo-registry-cache", 0, { "~/.cargo/registry/cache/index.crates.io-6f17d22bba15001f/" } },
        { "go-build-cache", 0, { "~/.cache/go-build/00/" } },
        { "gradle-caches", 0, { "~/.gradle/caches/modules-2/" } },
        { "maven-repository", 0, { "~/.m2/repository/org/" } },
        { "firefox-cache", 0, { "~/.cache/mozilla/firefox/abcd.default-release/cache2/" } },
        { "trash", 0, { "~/.local/share/Trash/files/old-report.pdf" } },
    };
    // The Chromium family shares one layout.
    const QList<std::pair<const char*, QString>> browsers { { "chrome-cache", QStringLiteral("google-chrome") },
        { "chromium-cache", QStringLiteral("chromium") }, { "edge-cache", QStringLiteral("microsoft-edge") },
        { "brave-cache", QStringLiteral("BraveSoftware/Brave-Browser") } };
    // Each browser adds three rows, for templates 0 to 2. For "google-chrome" they are
    // "~/.cache/google-chrome/Default/Cache/", "~/.config/google-chrome/Default/Code Cache/" and
    // "~/.config/google-chrome/Profile 1/GPUCache/". The last uses a second profile name, so that
    // template has to match more than "Default".
    for (const auto& [id, folder] : browsers) {
        rows.append({ id, 0, { QStringLiteral("~/.cache/%1/Default/Cache/").arg(folder) } });
        rows.append({ id, 1, { QStringLiteral("~/.config/%1/Default/Code Cache/").arg(folder) } });
        rows.append({ id, 2, { QStringLiteral("~/.config/%1/Profile 1/GPUCache/").arg(folder) } });
    }
    return rows;
}

} // namespace

// The fixtures are built once for all rows and then only read, so the test functions do not depend
// on each other's order.
class TestRuleTableLinux : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TestTree> m_tree;
    Path m_sysRoot; // stands for "/" of the administrator rows
    QHash<QString, ScanRule> m_rules;

    // Turns a path as written in a row into the real one on disk. Creating the fixtures and
    // checking the results both go through it, so the two cannot drift apart.
    Path placed(const QString& path) const
    {
        // Joined as plain strings, which keeps both parts: "/var/log/syslog.1" becomes the system
        // root followed by "/var/log/syslog.1".
        if (path.startsWith(QLatin1Char('/')))
            return Path(m_sysRoot.native() + pathFromUtf8(path).native());
        return m_tree->path(path);
    }

private slots:
    void initTestCase()
    {
        // Must come before the first builtInRules() call: the process reads its rule table once,
        // from the profile that is current then, and keeps that answer.
        platform::Profile::setCurrent(platform::Profile::linux());
        m_tree = std::make_unique<test::TestTree>();
        ExclusionStore::shared().reload();
        m_sysRoot = m_tree->root() / "sysroot";
        const QDateTime old = QDateTime::currentDateTime().addDays(-30); // past every rule's age limit
        for (const Row& row : fixtureRows()) {
            for (const QString& f : row.found) {
                // A folder row gets a file inside, as the engine does not list items of size zero.
                // "~/.cache/thumbnails/large/" is made by creating
                // "~/.cache/thumbnails/large/content.bin".
                QString at = f;
                if (at.endsWith(QLatin1Char('/')))
                    at += QStringLiteral("content.bin");
                const Path file = placed(at);
                m_tree->file(QString::fromStdString(file.native()), 8192, old);
                // Creating the file has just given its folder a fresh modification time, so the
                // folder is dated back afterwards. Without this a folder row would look too young
                // for a rule with an age limit.
                m_tree->setModified(placed(f), old);
            }
        }
        for (const ScanRule& r : ScanRule::builtInRules())
            m_rules.insert(r.id, r);
        // A failure here makes Qt skip the test functions, so an unreadable table shows up as one
        // failure instead of one for each row.
        QVERIFY(!m_rules.isEmpty());
    }
    void cleanupTestCase()
    {
        m_tree.reset();
        platform::Profile::resetCurrent();
    }

    // Compares the rows with the table in both directions. Each template takes its "rule#index"
    // key out of the set: a key that is not there means a template without a fixture, and a key
    // left at the end means a row whose template does not exist.
    void everyTemplateHasAFixture()
    {
        QSet<QString> covered;
        for (const Row& row : fixtureRows())
            covered.insert(QStringLiteral("%1#%2").arg(QLatin1String(row.rule)).arg(row.templ));
        QStringList missing;
        for (const ScanRule& r : ScanRule::builtInRules()) {
            for (int i = 0; i < r.paths.size(); ++i) {
                // remove() returns false when the key was not in the set, so checking and crossing
                // off are one step. A rule with two templates and a row for index 0 only is
                // reported as missing "#1".
                if (!covered.remove(QStringLiteral("%1#%2").arg(r.id).arg(i)))
                    missing << QStringLiteral("%1#%2 %3").arg(r.id).arg(i).arg(r.paths[i]);
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
        // What is left names rows with a wrong rule id or an index past the end of the rule's
        // paths.
        QVERIFY2(covered.isEmpty(), qPrintable(QStringList(covered.values()).join(QLatin1Char(' '))));
    }

    // Rows are named like "thumbnails#0", the same form the coverage check prints, so a single
    // template can be run by that name.
    void templateFindsItsFixture_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<int>("templ");
        QTest::addColumn<QStringList>("found");
        for (const Row& row : fixtureRows())
            QTest::newRow(qPrintable(QStringLiteral("%1#%2").arg(QLatin1String(row.rule)).arg(row.templ)))
                << QString::fromLatin1(row.rule) << row.templ << row.found;
    }
    void templateFindsItsFixture()
    {
        QFETCH(QString, rule);
        QFETCH(int, templ);
        QFETCH(QStringList, found);
        QVERIFY(m_rules.contains(rule));
        // A copy, because its paths are replaced below and m_rules serves the other rows too. The
        // rule's other settings, such as its age limit, stay in force.
        ScanRule one = m_rules.value(rule);
        // Guards the at() call below, which must not be given an index outside the list.
        QVERIFY(templ < one.paths.size());
        QString t = one.paths.at(templ);
        // The same move that placed() makes for the fixtures. Templates starting with "~" are left
        // for the engine to resolve.
        if (t.startsWith(QLatin1Char('/')))
            t = QString::fromStdString(m_sysRoot.native()) + t;
        one.paths = QStringList { t };
        const QList<RuleResult> results = QCoro::waitFor(ScanEngine::scan({ one }, {}, {}));
        QCOMPARE(results.size(), 1);
        // Only containment is checked, not equality: the fixtures of all rows lie in one tree, so
        // a wide template may also find what was made for another row.
        QSet<QString> listed;
        for (const ScanEntry& e : results.first().entries)
            listed.insert(QString::fromStdString(e.url.native()));
        for (QString f : found) {
            // Entries carry folder paths without a trailing slash, so "large/" is looked up as
            // "large". The loop variable is a copy, and the fetched list stays as it was.
            if (f.endsWith(QLatin1Char('/')))
                f.chop(1);
            const QString want = QString::fromStdString(placed(f).native());
            QVERIFY2(
                listed.contains(want), qPrintable(want + QStringLiteral(" not among ") + listed.values().join(' ')));
        }
    }
};

QV_TEST_MAIN_CORE(TestRuleTableLinux)
#include "test_rule_table_linux.moc"
