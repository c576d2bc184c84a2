/*
 * Tests the helpers that cut a version off an application name, a team prefix off an identifier
 * and a vendor word out of a bundle ID, and the two routes to signing data. readSigningInfo goes
 * back to the answer file when called again, while signingInfo keeps what it got and repeats it.
 * The signing tests make bundle folders in a temporary tree, write a JSON object keyed by bundle
 * path, and set QUILLOTAVER_STANDIN_ROOT so that the reader finds it. The environment and the
 * cache belong to the process, so what one test leaves there the next one meets.
 */
#include "core/SigningIdentity.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <thread>
#include <vector>

using namespace qv;
using namespace qv::AppIdentity;

namespace {

// Writes the stand-in's answers: bundle path -> signing dictionary.
void writeAnswers(test::TestTree& tree, const QJsonObject& answers)
{
    // The folder name must match the one the tests put into QUILLOTAVER_STANDIN_ROOT, or the
    // answers are not found and the bundles look unsigned.
    tree.file(tree.root() / "standin/codesign.json", QJsonDocument(answers).toJson());
}

// Gives a bundle's key in the answer object; the path's bytes are decoded as UTF-8.
QString text(const Path& p)
{
    return QString::fromStdString(p.native());
}

} // namespace

class TestSigningIdentity : public QObject {
    Q_OBJECT
private slots:
    void stripsOnlyATrailingVersion_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("single number") << "Editor 2"
                                       << "Editor";
        QTest::newRow("dotted with trailing blank") << "Editor 1.2.3 "
                                                    << "Editor";
        QTest::newRow("tab before version") << "Editor\t10"
                                            << "Editor";
        // A version needs a blank before it, so digits that belong to the word stay.
        QTest::newRow("digits glued to letters") << "Editor2"
                                                 << "Editor2";
        QTest::newRow("v prefix") << "Editor v2"
                                  << "Editor v2";
        QTest::newRow("version then word") << "Editor 2 Pro"
                                           << "Editor 2 Pro";
        QTest::newRow("surrounding blanks trimmed") << "  Editor  "
                                                    << "Editor";
        // The leading blank serves as the separator although no name stands before it, so the
        // digits go and nothing remains.
        QTest::newRow("only a version") << " 12"
                                        << "";
        QTest::newRow("trailing dot is not a version") << "Editor 2."
                                                       << "Editor 2.";
    }
    void stripsOnlyATrailingVersion()
    {
        QFETCH(QString, name);
        QFETCH(QString, stripped);
        QCOMPARE(strippingVersion(name), stripped);
    }

    void splitsTenCharacterTeamPrefixes_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("remainder");
        QTest::addColumn<QString>("team");
        QTest::newRow("team prefix") << "ABCDE12345.ab.cd.app"
                                     << "ab.cd.app"
                                     << "ABCDE12345";
        // The prefix must be exactly ten characters long: nine here and eleven in the next row
        // leave the identifier whole and give no team.
        QTest::newRow("nine characters") << "ABCDE1234.ab.cd"
                                         << "ABCDE1234.ab.cd"
                                         << "";
        QTest::newRow("eleven characters") << "ABCDE123456.ab.cd"
                                           << "ABCDE123456.ab.cd"
                                           << "";
        QTest::newRow("lower-case letter") << "ABCDe12345.ab.cd"
                                           << "ABCDe12345.ab.cd"
                                           << "";
        QTest::newRow("no dot") << "ABCDE12345"
                                << "ABCDE12345"
                                << "";
        // The dot settles the split even with nothing behind it, so the team is found and the
        // remainder is empty.
        QTest::newRow("nothing after") << "ABCDE12345."
                                       << ""
                                       << "ABCDE12345";
    }
    void splitsTenCharacterTeamPrefixes()
    {
        QFETCH(QString, identifier);
        QFETCH(QString, remainder);
        QFETCH(QString, team);
        const TeamSplit s = splitTeamPrefix(identifier);
        QCOMPARE(s.remainder, remainder);
        // An empty cell in the table means no team: the split must then give nullopt, not an empty
        // string.
        QCOMPARE(s.teamID, team.isEmpty() ? std::nullopt : std::optional(team));
    }

    void vendorWordIsTheSecondPart_data()
    {
        QTest::addColumn<QString>("bundleID");
        QTest::addColumn<QString>("vendor");
        QTest::newRow("three parts") << "com.Acme.editor"
                                     << "Acme";
        // Without the empty parts the ID reads com, acme, editor, so the second part is acme and
        // not the gap after com.
        QTest::newRow("empty parts dropped") << "com..acme..editor"
                                             << "acme";
        // The second part counts as a vendor only when a third follows it.
        QTest::newRow("two parts") << "com.acme"
                                   << "";
        QTest::newRow("single character") << "com.a.editor"
                                          << "";
        // Refused names are matched in any letter case, whereas an accepted one keeps its own, as
        // Acme does in the first row.
        QTest::newRow("platform maker in any case") << "com.aPPle.editor"
                                                    << "";
        QTest::newRow("search maker") << "com.google.chrome"
                                      << "";
        QTest::newRow("office maker") << "com.Microsoft.word"
                                      << "";
    }
    void vendorWordIsTheSecondPart()
    {
        QFETCH(QString, bundleID);
        QFETCH(QString, vendor);
        QCOMPARE(vendorWord(bundleID), vendor.isEmpty() ? std::nullopt : std::optional(vendor));
    }

    void readsTeamAndGroupsFromTheStandIn()
    {
        test::TestTree tree;
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString((tree.root() / "standin").native()));
        const Path signedApp = tree.folder("Signed.app");
        const Path noGroups = tree.folder("NoGroups.app");
        const Path badTypes = tree.folder("Bad.app");
        QJsonObject answers;
        answers[text(signedApp)] = QJsonObject {
            { "teamid", "ABCDE12345" },
            { "entitlements",
                QJsonObject {
                    { "com.apple.security.application-groups", QJsonArray { "ABCDE12345.g1", "group.g2" } } } },
        };
        answers[text(noGroups)] = QJsonObject { { "teamid", "" }, { "entitlements", QJsonObject {} } };
        // Values of the wrong type are dropped without an error. The number 5 gives no team, and
        // the number in the group list costs the whole list, since "g" is missing from the
        // expected result too.
        answers[text(badTypes)] = QJsonObject {
            { "teamid", 5 },
            { "entitlements", QJsonObject { { "com.apple.security.application-groups", QJsonArray { "g", 3 } } } },
        };
        writeAnswers(tree, answers);

        QCOMPARE(readSigningInfo(signedApp), (SigningInfo { "ABCDE12345", { "ABCDE12345.g1", "group.g2" } }));
        QCOMPARE(readSigningInfo(noGroups), SigningInfo {});
        QCOMPARE(readSigningInfo(badTypes), SigningInfo {});
        // This bundle exists as a folder but has no entry in the answers, which reads the same as
        // an entry with an empty team and no groups.
        QCOMPARE(readSigningInfo(tree.folder("Unsigned.app")), SigningInfo {});
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
        // Without the stand-in's root every bundle is unsigned.
        QCOMPARE(readSigningInfo(signedApp), SigningInfo {});
    }

    void cachesPerStandardizedPathWithinABound()
    {
        test::TestTree tree;
        qputenv("QUILLOTAVER_STANDIN_ROOT", QByteArray::fromStdString((tree.root() / "standin").native()));
        const Path app = tree.folder("Apps/Cached.app");
        const Path unsignedApp = tree.folder("Apps/Plain.app");
        writeAnswers(tree, { { text(app), QJsonObject { { "teamid", "TEAM000001" } } } });

        // The first request carries a trailing slash. The answer is stored under the standardized
        // path, so the later requests without the slash or with x/.. in the middle meet the same
        // entry.
        QCOMPARE(signingInfo(Path(app.native() + "/")).teamID, QStringLiteral("TEAM000001"));
        // An unsigned answer is cached as well: after the rewrite below this bundle has a team on
        // disk, yet signingInfo still gives the empty result.
        QCOMPARE(signingInfo(unsignedApp), SigningInfo {});
        // Answers change on disk; the cache keeps the first ones for every spelling of the path.
        writeAnswers(tree,
            { { text(app), QJsonObject { { "teamid", "TEAM000002" } } },
                { text(unsignedApp), QJsonObject { { "teamid", "TEAM000003" } } } });
        QCOMPARE(signingInfo(app).teamID, QStringLiteral("TEAM000001"));
        QCOMPARE(signingInfo(tree.path("Apps/x/../Cached.app")).teamID, QStringLiteral("TEAM000001"));
        QCOMPARE(signingInfo(unsignedApp), SigningInfo {});
        // The uncached reader sees TEAM000002, which shows that the file did change and that the
        // old answers above came from the cache.
        QCOMPARE(readSigningInfo(app).teamID, QStringLiteral("TEAM000002"));

        // Filling the cache past its bound drops the oldest answers first.
        for (int i = 0; i < signingCacheCapacity; ++i)
            signingInfo(tree.path(QStringLiteral("Apps/Filler%1.app").arg(i)));
        // The filler paths have pushed out the entry for app, so this call reads the file again
        // and returns the second team.
        QCOMPARE(signingInfo(app).teamID, QStringLiteral("TEAM000002"));
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    void concurrentCallersAgree()
    {
        test::TestTree tree;
        const Path app = tree.folder("Par.app");
        // Sized before the threads start, and each thread writes its own element, so no lock is
        // needed; growing the list meanwhile could move the elements.
        QList<SigningInfo> got(8);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                // 200 rounds over 50 names ask for each name four times per thread, so threads can
                // meet on first requests as well as on repeated ones.
                for (int n = 0; n < 200; ++n)
                    got[i] = signingInfo(tree.path(QStringLiteral("Par%1.app").arg(n % 50)));
            });
        // The joins come before the comparisons because the threads write to got, and because
        // destroying a joinable std::thread terminates the program.
        for (auto& t : threads)
            t.join();
        for (const auto& g : got)
            QCOMPARE(g, SigningInfo {});
        QCOMPARE(signingInfo(app), SigningInfo {});
    }
};

QV_TEST_MAIN_CORE(TestSigningIdentity)
#include "test_signing_identity.moc"
