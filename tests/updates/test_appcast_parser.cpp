/*
 * Checks how appcast documents become items and which of those items UpdateChecker::bestItem
 * picks. The helpers parse inline XML or a fixture file, and the tests then compare the resulting
 * items, often just their versions in document order. Parsing and choosing are tested apart: an
 * item can be parsed correctly and still be passed over for its channel or minimum system. The
 * current platform profile is shared by the whole process, so the test that replaces it also
 * resets it.
 */
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/AppcastParser.h"

#include <QFile>

using namespace qv;
using Item = AppcastParser::Item;

namespace {

// Hands back the parser whatever became of the document, so tests can look at the items that were
// read before an error.
AppcastParser parsed(const QByteArray& document)
{
    AppcastParser p;
    p.parse(document);
    return p;
}

// A missing file ends the whole run, because an empty document would otherwise pass for a feed
// without items.
AppcastParser fixture(const char* name)
{
    QFile f(test::fixturesDir() + QStringLiteral("/updates/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", name);
    return parsed(f.readAll());
}

QStringList versions(const AppcastParser& p)
{
    QStringList out;
    for (const Item& i : p.items())
        out << i.version;
    return out;
}

} // namespace

// A slot ending in _data fills the table for its namesake, which then runs once per row.
class TestAppcastParser : public QObject {
    Q_OBJECT
private slots:
    void versionPrecedence()
    {
        const AppcastParser p = fixture("precedence.xml");
        // The item whose enclosure has an empty short version and no version element is dropped.
        QCOMPARE(versions(p), (QStringList { "2.1", "2.1", "2.2", "3.0" }));
        const Item& first = p.items()[0];
        QCOMPARE(first.url, QUrl(QStringLiteral("https://example.invalid/a.dmg")));
        QCOMPARE(first.signature, QStringLiteral("c2ln"));
        QCOMPARE(first.size, 1000);
        QCOMPARE(p.items()[2].size, 42);
        const Item& last = p.items()[3];
        // An unusable link or length empties only its own field; the item stays and its notes are
        // still read.
        QCOMPARE(last.url, std::nullopt); // "not a url"
        QCOMPARE(last.size, std::nullopt); // "12x"
        QCOMPARE(last.releaseNotes, QStringLiteral("https://example.invalid/notes"));
    }

    void signatureKeys()
    {
        // The sparkle prefix is not declared in this document, so finding all three items also
        // shows that the parser does not depend on the declaration.
        const AppcastParser p = parsed(R"(<rss><channel>
            <item><enclosure sparkle:version="1" edSignature="second" sparkle:edsignature="third" /></item>
            <item><enclosure sparkle:version="2" sparkle:edSignature="" edSignature="never" /></item>
            <item><enclosure sparkle:version="3" sparkle:EDSIGNATURE="wrong case" /></item>
        </channel></rss>)");
        QCOMPARE(p.items().size(), 3);
        // The plain edSignature is preferred to the all-lowercase sparkle:edsignature.
        QCOMPARE(p.items()[0].signature, QStringLiteral("second"));
        // A prefixed key that is present but empty settles the matter: there is no signature, and
        // the plain key is not tried.
        QCOMPARE(p.items()[1].signature, std::nullopt);
        // Attribute names are matched by case, so this spelling is not found.
        QCOMPARE(p.items()[2].signature, std::nullopt);
    }

    void channelsAndTies()
    {
        const AppcastParser p = fixture("channels.xml");
        // The parser keeps the beta item too; leaving it out is the work of bestItem.
        QCOMPARE(p.items().size(), 4);
        const auto best = UpdateChecker::bestItem(p, QStringLiteral("14.5.0"));
        QVERIFY(best);
        // 9.0 is on the beta channel; 1.5 (blank channel) and 1.5.0 tie, and the earlier one stays.
        QCOMPARE(best->version, QStringLiteral("1.5"));
        QCOMPARE(best->url, QUrl(QStringLiteral("https://example.invalid/blank.zip")));
    }

    void minimumSystem()
    {
        const AppcastParser p = fixture("minsystem.xml");
        // The 3.0 item is passed over on 14.5.0 and taken on 15.0.0, so the system version alone
        // changes the answer.
        QCOMPARE(UpdateChecker::bestItem(p, QStringLiteral("14.5.0"))->version, QStringLiteral("2.0"));
        QCOMPARE(UpdateChecker::bestItem(p, QStringLiteral("15.0.0"))->version, QStringLiteral("3.0"));
        // No system version (the Linux profile): the minimum is not tested, so a kernel never drops items.
        QCOMPARE(UpdateChecker::bestItem(p, std::nullopt)->version, QStringLiteral("3.0"));
        // Without a second argument bestItem takes the system version from the current profile, so
        // the same feed gives 3.0 under the Linux profile and 2.0 once the macOS one reports
        // 10.13.0.
        platform::Profile::setCurrent(platform::Profile::linux());
        QCOMPARE(UpdateChecker::bestItem(p)->version, QStringLiteral("3.0"));
        platform::Profile macos = platform::Profile::macos();
        macos.feedSystemVersion = QStringLiteral("10.13.0");
        platform::Profile::setCurrent(macos);
        QCOMPARE(UpdateChecker::bestItem(p)->version, QStringLiteral("2.0"));
        // The profile outlives this slot, so later tests would run as macOS 10.13.0 without the
        // reset.
        platform::Profile::resetCurrent();
        QCOMPARE(UpdateChecker::bestItem(AppcastParser {}, std::nullopt), std::nullopt);
    }

    void releaseNotes()
    {
        const AppcastParser p = fixture("notes.xml");
        QCOMPARE(versions(p), (QStringList { "1.0", "1.1", "1.2", "1.3" }));
        QCOMPARE(p.items()[0].releaseNotes, QStringLiteral("Fixed two bugs"));
        QCOMPARE(p.items()[1].releaseNotes, std::nullopt); // real child elements restart and discard the text
        QCOMPARE(p.items()[2].releaseNotes, QStringLiteral("https://example.invalid/1.2.html")); // CDATA skipped
        QCOMPARE(p.items()[3].releaseNotes, QStringLiteral("Second"));
    }

    void notesCutAt2000Characters()
    {
        // Multi-code-point characters count once, and the cut never splits one.
        const QString family = QString::fromUcs4(U"e\u0301\u0323"); // one character of three code points
        QString text;
        for (int i = 0; i < 1500; ++i)
            text += QStringLiteral("x  ");
        text += family.repeated(600);
        const AppcastParser p = parsed("<rss><channel><item><description>" + text.toHtmlEscaped().toUtf8()
            + "</description><enclosure sparkle:version=\"1\" /></item></channel></rss>");
        const QString notes = p.items().value(0).releaseNotes.value_or(QString());
        QVERIFY(notes.startsWith(QStringLiteral("x x x")));
        // Runs of blanks joined: 3,000 characters of "x " come first, so the cut falls among them.
        QCOMPARE(notes.size(), 2000);
        // The limit counts whole characters while size() counts UTF-16 units. The input has 3 +
        // 1999 = 2002 characters, so the last two clusters go and 1997 stay: 3 + 1997 * 3 = 5994
        // units.
        const auto short_ = AppcastParser::stripHTML(QStringLiteral("ab ") + family.repeated(1998) + family);
        QCOMPARE(short_->size(), 3 + 1997 * family.size());
        QVERIFY(short_->endsWith(family));
        // Markup and blanks alone give no notes at all, not an empty string.
        QCOMPARE(AppcastParser::stripHTML(QStringLiteral(" <p> </p>\n")), std::nullopt);
        // A tag separates words as a blank does, and a mixed run of blanks shrinks to one space.
        QCOMPARE(AppcastParser::stripHTML(QStringLiteral("a<br>b\t\n c")), QStringLiteral("a b c"));
    }

    // A version text past the bound makes its item invalid, wherever it came from; the other items stay.
    void versionTextsAreBounded_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("kept");
        QByteArray at = "2";
        // Grows the version to exactly the bound. Two characters are added while they fit and a
        // single digit closes a gap of one: for a bound of 6 it would go "2", "2.1", "2.1.1",
        // "2.1.11".
        while (at.size() < AppcastParser::maxVersionLength)
            at += at.size() + 1 < AppcastParser::maxVersionLength ? ".1" : "1";
        const QByteArray past = at + '1';
        QTest::newRow("attribute at the bound") << "<enclosure sparkle:version=\"" + at + "\"/>" << true;
        QTest::newRow("attribute past it") << "<enclosure sparkle:version=\"" + past + "\"/>" << false;
        // The overlong element is not replaced by the usable attribute; the item goes as a whole.
        QTest::newRow("element past it over a short attribute")
            << "<enclosure sparkle:version=\"3\"/><sparkle:shortVersionString>" + past + "</sparkle:shortVersionString>"
            << false;
        // The surrounding blanks do not count towards the length, so this text is still at the
        // bound.
        QTest::newRow("blanks around an element at the bound")
            << "<sparkle:version>\n  " + at + "  \n</sparkle:version>" << true;
        QTest::newRow("minimum system past it") << "<enclosure sparkle:version=\"3\"/><sparkle:minimumSystemVersion>"
                + past + "</sparkle:minimumSystemVersion>"
                                                << false;
        // Combining marks that take the square of their number to put in canonical order.
        QByteArray marks = "2.0a";
        // The marks alternate between one below and one above the letter, which is not canonical
        // order. With the four leading characters the text has 304, and the row expects that to be
        // past the bound.
        for (int i = 0; i < 300; ++i)
            marks += i % 2 ? "\u0301" : "\u0316";
        QTest::newRow("marks past it") << "<enclosure sparkle:version=\"" + marks + "\"/>" << false;
    }
    void versionTextsAreBounded()
    {
        QFETCH(QByteArray, item);
        QFETCH(bool, kept);
        // A plain 1.0 item comes first, to show that refusing the second one leaves its neighbour
        // alone.
        const AppcastParser p = parsed("<rss xmlns:sparkle=\"s\"><channel><item><enclosure sparkle:version=\"1.0\"/>"
                                       "</item><item>"
            + item + "</item></channel></rss>");
        QCOMPARE(p.items().size(), kept ? 2 : 1);
        QCOMPARE(p.items().first().version, QStringLiteral("1.0"));
        for (const Item& i : p.items())
            QVERIFY(i.version.size() <= AppcastParser::maxVersionLength);
        // A kept item starts with 2 and so beats 1.0; when it is refused, 1.0 is the last item and
        // also the best one.
        QCOMPARE(UpdateChecker::bestItem(p, QStringLiteral("14.5.0"))->version, p.items().last().version);
    }

    void badInput_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("expected");
        // Items completed before the error are kept, and the one being read when it strikes is
        // not.
        QTest::newRow("breaks off in item 3") << "broken.xml" << QStringList { "1.0", "1.1" };
        QTest::newRow("entity expansion limit") << "entities.xml" << QStringList { "1.0" };
    }
    void badInput()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, expected);
        const AppcastParser p = fixture(name.toLatin1().constData());
        QCOMPARE(versions(p), expected);
        // The expected versions rise, so the last one is also the one to be picked.
        QCOMPARE(UpdateChecker::bestItem(p, std::nullopt)->version, expected.last());
    }

    void notXml()
    {
        for (const QByteArray& doc : { QByteArray("{\"version\": \"1.0\"}"), QByteArray(), QByteArray("<html><body>"),
                 QByteArray("\xff\xfe\x00<") })
            QVERIFY(parsed(doc).items().isEmpty());
        // An undeclared entity stops the reading at that point.
        const AppcastParser p = parsed("<rss><item><enclosure sparkle:version=\"1\"/></item><item>&nope;"
                                       "<enclosure sparkle:version=\"2\"/></item></rss>");
        // The second item's enclosure comes after the bad entity, so only the first item was
        // complete.
        QCOMPARE(versions(p), QStringList { "1" });
    }
};

// Q_OBJECT is used inside a .cpp file, so the moc output has to be included below the class.
QV_TEST_MAIN_CORE(TestAppcastParser)
#include "test_appcast_parser.moc"
