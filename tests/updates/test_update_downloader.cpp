/*
 * Drives the package download against a loopback HTTPS server and checks both the reported result
 * and what is left in the downloads folder. Each test gets a fresh fixture tree, server and trust
 * setup from init, while one signing key and one package are shared by the whole run. A typical
 * test serves the package on a route, signs it, builds an app that declares the public key, and
 * waits for the download coroutine through run or save. The result is then compared by kind, file
 * and message, and the folder listing shows whether a partial or refused file stayed behind.
 */
#include "SigningKey.h"
#include "core/AppVersion.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdateDownloader.h"
#include "updates/UpdateFixtures.h"

#include <QFile>
#include <QRandomGenerator>

#include <sys/stat.h>

using namespace qv;
using namespace qv::test;
using Result = UpdateDownloader::Result;
using Kind = UpdateDownloader::Result::Kind;

// Needed so the expected kind can travel through a QTest data column and come back out with
// QFETCH.
Q_DECLARE_METATYPE(qv::UpdateDownloader::Result::Kind)

namespace qv::UpdateDownloader {

// Lives in the namespace of Result so that QCOMPARE finds it by argument-dependent lookup and
// prints kind, file and message when a comparison fails. QTest releases the returned text with
// delete[], which is why it has to come from qstrdup.
inline char* toString(const Result& r)
{
    const QString text
        = toString(r.kind) + QLatin1Char(' ') + QString::fromStdString(r.file.native()) + QLatin1Char(' ') + r.message;
    return qstrdup(text.toUtf8().constData());
}

} // namespace qv::UpdateDownloader

namespace {

// These texts are compared in full, so rewording a message in the downloader means changing it
// here too. The two that mention Demo contain the bundle name that demo() writes, so they also
// depend on that name.
const QString notHttps = QStringLiteral("更新包下载链接不是 HTTPS，已拒绝下载");
const QString transferFailed = QStringLiteral("下载失败");
const QString missingKey = QStringLiteral("Demo 的更新包带签名，但应用内缺少公钥，无法校验");
const QString badSignature = QStringLiteral("Demo 的更新包签名校验未通过，已删除");
const QString cannotWrite = QStringLiteral("无法写入下载目录");

// The fixed seed gives the same bytes on every run, so a failing signature or comparison can be
// reproduced.
QByteArray randomBytes(qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    QRandomGenerator gen(42);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char(gen.bounded(256));
    return out;
}

// Every name in the folder, hidden ones included, sorted; the folder itself missing gives none.
QStringList listing(const Path& folder)
{
    // The error_code overload turns a missing folder into an empty loop instead of an exception.
    // Hidden names are kept so that a temporary file left by a download shows up, and sorting is
    // needed because directory order is unspecified.
    QStringList out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        out << QString::fromStdString(entry.path().filename().native());
    out.sort();
    return out;
}

// A file that cannot be opened and an empty file both give an empty array, so a test that expects
// no bytes has to check the file's existence or size separately.
QByteArray bytesOf(const Path& path)
{
    QFile f(QString::fromStdString(path.native()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What each refusal case changes of an otherwise good download.
enum class Served { package, tampered, notFound, redirectToHttp };
// The last three change only the signature text handed to the download; the served package stays
// intact.
enum class Signature { good, lineBreak, tooShort, notBase64 };
// Absent leaves the plist entry out, while empty writes the entry with no text. Both are expected
// to read as no key at all, unlike the two malformed keys, which count as a failed verification.
enum class Key { good, bytes31, notBase64, absent, empty };

} // namespace

Q_DECLARE_METATYPE(Served)
Q_DECLARE_METATYPE(Signature)
Q_DECLARE_METATYPE(Key)

class TestUpdateDownloader : public QObject {
    Q_OBJECT

    std::unique_ptr<TestTree> m_tree;
    // Has to outlive m_trust, which is constructed from it.
    std::unique_ptr<LoopbackHttps> m_server;
    std::unique_ptr<TrustLoopback> m_trust;
    SigningKey m_key;
    QByteArray m_package;

    // Only names the default folder and does not create it; several tests rely on it not existing
    // beforehand.
    Path downloads() const { return m_tree->path("Downloads"); }

    // ~/Applications/Demo.app declaring the key (none when absent).
    AppUpdate demo(const std::optional<QString>& key)
    {
        // Three strings identify the app; the key is appended only when the optional holds a
        // value, so an empty string still produces an entry.
        QList<QPair<QByteArray, QByteArray>> keys { { "CFBundleIdentifier", "com.demo" }, { "CFBundleName", "Demo" },
            { "CFBundleShortVersionString", "1.0" } };
        if (key)
            keys.append({ "SUPublicEDKey", key->toUtf8() });
        // The path is fixed, so a second call within one test writes the same bundle again with
        // its new key.
        const Path bundle = makeBundle(*m_tree, QStringLiteral("Applications/Demo.app"), plistStrings(keys));
        return AppUpdate { InstalledApp::fromBundle(bundle).value(), AppUpdate::Status::upToDate(), {}, {}, {} };
    }

    // Runs an event loop until the download coroutine finishes, so the reference to update stays
    // valid for the whole download. Progress and token are optional; leaving them out means no
    // reporting and no cancellation.
    Result run(const QUrl& link, const QString& signature, const AppUpdate& update,
        UpdateDownloader::Progress progress = {}, ScanTokenPtr token = {})
    {
        return QCoro::waitFor(UpdateDownloader::download(link, signature, update, std::move(progress), token));
    }

    // Serves the package under path and downloads it with its true signature.
    Result save(const QString& path)
    {
        // Setting the route replaces nothing else on the server, and the name under test is taken
        // from the last part of path.
        m_server->setRoute(path, 200, m_package);
        return run(m_server->url(path), m_key.signBase64(m_package), demo(m_key.publicKeyBase64()));
    }

private slots:
    // Runs once before the tests. The umask is pinned because the file mode expected later is
    // derived from it, and the key length is checked because Ed25519 public keys are 32 bytes long
    // and the 31-byte case is cut from this one.
    void initTestCase()
    {
        QVERIFY(m_key.isValid());
        QCOMPARE(m_key.publicKey().size(), 32);
        ::umask(022);
        // Several read buffers' worth, so the transfer streams rather than arriving in one piece.
        m_package = randomBytes(9 * 1024 * 1024 + 17);
    }
    // The trust object needs a listening server, so the order matters. Selecting the Linux profile
    // makes folder and key lookup follow Linux rules on whichever system runs the tests.
    void init()
    {
        m_tree = std::make_unique<TestTree>();
        m_server = std::make_unique<LoopbackHttps>();
        QVERIFY(m_server->isListening());
        m_trust = std::make_unique<TrustLoopback>(*m_server);
        platform::Profile::setCurrent(platform::Profile::linux());
    }
    // QTest calls this after a failed test too. The move hook goes first because it may capture
    // locals of the test that has just ended; the rest is taken down in reverse order of creation.
    void cleanup()
    {
        UpdateDownloader::setBeforeMoveForTesting({});
        platform::Profile::resetCurrent();
        m_trust.reset();
        m_server.reset();
        m_tree.reset();
    }

    // Covers the successful path, then repeats the download so that the first file's name is
    // already taken.
    void savesTheVerifiedBytesUnderFreeNames()
    {
        QVERIFY(!std::filesystem::exists(downloads())); // made as a browser makes it
        QList<QPair<qint64, qint64>> progress;
        m_server->setRoute(QStringLiteral("/files/App.dmg"), 200, m_package);
        const AppUpdate update = demo(m_key.publicKeyBase64());
        const QString signature = m_key.signBase64(m_package);
        // The callback captures the local list by reference, which works because run does not
        // return before the download has ended.
        const Result first = run(
            m_server->url(QStringLiteral("/files/App.dmg")), signature, update, [&](qint64 received, qint64 total) {
                progress.append({ received, total });
            });
        QCOMPARE(first, Result::saved(downloads() / "App.dmg"));
        QCOMPARE(bytesOf(first.file), m_package);
        QVERIFY(!progress.isEmpty());
        // The final report has to give received and total alike, here 9 * 1024 * 1024 + 17 =
        // 9437201 for both.
        QCOMPARE(progress.last(), (QPair<qint64, qint64>(m_package.size(), m_package.size())));

        // A plain document's mode: 0666 minus the umask, never executable.
        struct stat st { };
        QCOMPARE(::stat(first.file.c_str(), &st), 0);
        // The mask also keeps the setuid, setgid and sticky bits, so any of those being set would
        // fail the comparison as well.
        QCOMPARE(st.st_mode & 07777, mode_t(0644));

        const QByteArray agent = "Quillotaver/" + appShortVersion().toUtf8();
        // One download makes exactly one request: no probe beforehand and no retry.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(m_server->requests()[0].headers.value("user-agent"), agent);

        // The scheme in capitals is still https; a redirect to another https place is followed.
        m_server->setRoute(QStringLiteral("/moved"),
            LoopbackHttps::Route {
                302, {}, {}, { { "Location", m_server->url(QStringLiteral("/files/App.dmg")).toEncoded() } } });
        const QUrl capitals(m_server->url(QStringLiteral("/files/App.dmg"))
                                .toString()
                                .replace(QStringLiteral("https:"), QStringLiteral("HTTPS:")));
        // App.dmg exists from the first run, so the number starts at 2 and goes before the
        // extension.
        QCOMPARE(run(capitals, signature, update), Result::saved(downloads() / "App 2.dmg"));
        // The name comes from the link asked for, not from where it was redirected.
        QCOMPARE(run(m_server->url(QStringLiteral("/moved")), signature, update), Result::saved(downloads() / "moved"));
        // Both App.dmg and App 2.dmg are taken by now, so the search for a free name moves on to
        // 3.
        QCOMPARE(run(m_server->url(QStringLiteral("/files/App.dmg")), signature, update),
            Result::saved(downloads() / "App 3.dmg"));
        QCOMPARE(bytesOf(downloads() / "App 3.dmg"), m_package);
        // In sorted order a space (0x20) comes before a full stop (0x2E), which puts App 2.dmg and
        // App 3.dmg ahead of App.dmg.
        QCOMPARE(listing(downloads()), (QStringList { "App 2.dmg", "App 3.dmg", "App.dmg", "moved" }));
    }

    // Zero bytes are still a valid message to sign, so an empty body has to pass through
    // verification like any other instead of being accepted or refused for its size.
    void emptyPackageVerifiesAsEmptyData()
    {
        m_server->setRoute(QStringLiteral("/empty.zip"), 200, QByteArray());
        const AppUpdate update = demo(m_key.publicKeyBase64());
        QCOMPARE(run(m_server->url(QStringLiteral("/empty.zip")), m_key.signBase64(QByteArray()), update),
            Result::saved(downloads() / "empty.zip"));
        QCOMPARE(std::filesystem::file_size(downloads() / "empty.zip"), 0u);
        // The signature of other data does not verify an empty file.
        QCOMPARE(run(m_server->url(QStringLiteral("/empty.zip")), m_key.signBase64("x"), update).message, badSignature);
        // The refused second attempt must leave neither an "empty 2.zip" nor a temporary file.
        QCOMPARE(listing(downloads()), QStringList { "empty.zip" });
    }

    // Each row gives a link path and the names expected when it is downloaded twice.
    void namesFromTheLink_data()
    {
        QTest::addColumn<QString>("path"); // as sent
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The number goes before the last extension only, so the result is "archive.tar 2.gz" and
        // not "archive 2.tar.gz".
        QTest::newRow("two extensions") << "/d/archive.tar.gz"
                                        << "archive.tar.gz"
                                        << "archive.tar 2.gz";
        QTest::newRow("no extension") << "/d/tool"
                                      << "tool"
                                      << "tool 2";
        // There is no last path part to use, so the fallback name applies, and it is numbered like
        // any other name.
        QTest::newRow("only /") << "/"
                                << "Quillotaver-Update"
                                << "Quillotaver-Update 2";
        // The name is judged after percent-decoding: %2E%2E becomes "..", which would point at the
        // parent folder.
        QTest::newRow("encoded ..") << "/d/%2E%2E"
                                    << "Quillotaver-Update"
                                    << "Quillotaver-Update 2";
        // %2F decodes to a slash inside one path part. The whole name is replaced by the fallback;
        // it is not shortened to b.zip.
        QTest::newRow("encoded /") << "/d/a%2Fb.zip"
                                   << "Quillotaver-Update"
                                   << "Quillotaver-Update 2";
        QTest::newRow("tab") << "/d/a%09b.zip"
                             << "Quillotaver-Update"
                             << "Quillotaver-Update 2";
        QTest::newRow("line feed") << "/d/a%0Ab.zip"
                                   << "Quillotaver-Update"
                                   << "Quillotaver-Update 2";
        // The encoded bytes decode as UTF-8, and a space already in the name does not disturb the
        // numbering.
        QTest::newRow("space and CJK") << "/d/%E6%9B%B4%E6%96%B0%20v2.dmg"
                                       << "更新 v2.dmg"
                                       << "更新 v2 2.dmg";
    }
    void namesFromTheLink()
    {
        QFETCH(QString, path);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Strict parsing makes a malformed row invalid, so the next check catches it, where
        // tolerant parsing would try to repair it.
        const QUrl link(m_server->baseUrl() + path, QUrl::StrictMode);
        QVERIFY(link.isValid());
        // Whatever form the client sends the path in (it resolves "/d/.." to "/"), the package answers.
        for (const QString& form :
            { link.path(QUrl::FullyEncoded), link.path(QUrl::FullyDecoded), QStringLiteral("/") })
            m_server->setRoute(form, 200, m_package);
        const QString signature = m_key.signBase64(m_package);
        const AppUpdate update = demo(m_key.publicKeyBase64());
        QCOMPARE(run(link, signature, update), Result::saved(downloads() / pathFromUtf8(first)));
        // The same link again now meets the file saved by the line before, which forces the
        // numbered name.
        QCOMPARE(run(link, signature, update), Result::saved(downloads() / pathFromUtf8(second)));
        QStringList both { first, second };
        both.sort();
        QCOMPARE(listing(downloads()), both);
    }

    // Transfer problems are expected as failed, verification problems as rejected. A malformed
    // signature or key gets the same message as a wrong signature; only a missing or empty key has
    // its own.
    void refusalsLeaveDownloadsAsTheyWere_data()
    {
        QTest::addColumn<Served>("served");
        QTest::addColumn<Signature>("signature");
        QTest::addColumn<Key>("key");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << Served::notFound << Signature::good << Key::good << Kind::failed << transferFailed;
        QTest::newRow("redirect to http")
            << Served::redirectToHttp << Signature::good << Key::good << Kind::failed << transferFailed;
        QTest::newRow("last byte changed")
            << Served::tampered << Signature::good << Key::good << Kind::rejected << badSignature;
        QTest::newRow("line break in signature")
            << Served::package << Signature::lineBreak << Key::good << Kind::rejected << badSignature;
        QTest::newRow("signature of 63 bytes")
            << Served::package << Signature::tooShort << Key::good << Kind::rejected << badSignature;
        QTest::newRow("signature not base64")
            << Served::package << Signature::notBase64 << Key::good << Kind::rejected << badSignature;
        QTest::newRow("key of 31 bytes") << Served::package << Signature::good << Key::bytes31 << Kind::rejected
                                         << badSignature;
        QTest::newRow("key not base64") << Served::package << Signature::good << Key::notBase64 << Kind::rejected
                                        << badSignature;
        QTest::newRow("no key") << Served::package << Signature::good << Key::absent << Kind::rejected << missingKey;
        QTest::newRow("empty key") << Served::package << Signature::good << Key::empty << Kind::rejected << missingKey;
    }
    void refusalsLeaveDownloadsAsTheyWere()
    {
        QFETCH(Served, served);
        QFETCH(Signature, signature);
        QFETCH(Key, key);
        QFETCH(Kind, kind);
        QFETCH(QString, message);
        // Occupies the very name the link would give, so a refusal that overwrote it or left a
        // numbered copy beside it would be noticed.
        const Path kept = m_tree->file(Path("Downloads/App.dmg"), QByteArray("the user's own file"));
        // A plain listener whose count shows whether the client ever tried the unencrypted
        // address.
        ConnectionCounter plain;
        const QString path = QStringLiteral("/files/App.dmg");
        switch (served) {
        case Served::package:
            m_server->setRoute(path, 200, m_package);
            break;
        case Served::tampered: {
            QByteArray changed = m_package;
            // Flipping the lowest bit of the last byte keeps the length unchanged, so only the
            // signature check can tell the difference.
            changed[changed.size() - 1] = char(changed.back() ^ 0x01);
            m_server->setRoute(path, 200, changed);
            break;
        }
        case Served::notFound:
            // No route is set, so the request is answered as not found.
            break;
        case Served::redirectToHttp:
            m_server->setRoute(path,
                LoopbackHttps::Route { 302, {}, {},
                    { { "Location",
                        QStringLiteral("http://127.0.0.1:%1/App.dmg").arg(plain.serverPort()).toUtf8() } } });
            break;
        }
        // Signs the original package in every case, which is what makes the tampered body fail.
        QString sig = m_key.signBase64(m_package);
        // A 64-byte signature is 88 base64 characters, so position 40 lies inside the text. Qt's
        // default decoder skips such characters, hence this case requires stricter decoding. The
        // 63-byte variant is well-formed base64 of 84 characters and is wrong only in its decoded
        // length.
        if (signature == Signature::lineBreak)
            sig.insert(40, QLatin1Char('\n'));
        else if (signature == Signature::tooShort)
            sig = QString::fromLatin1(m_key.sign(m_package).left(63).toBase64());
        else if (signature == Signature::notBase64)
            sig = QStringLiteral("not*base64!");
        std::optional<QString> declared = m_key.publicKeyBase64();
        // 31 bytes and 32 bytes both encode to 44 base64 characters, so the fault shows only once
        // the key is decoded.
        if (key == Key::bytes31)
            declared = QString::fromLatin1(m_key.publicKey().left(31).toBase64());
        else if (key == Key::notBase64)
            declared = QStringLiteral("%%%%");
        else if (key == Key::absent)
            declared.reset();
        else if (key == Key::empty)
            declared = QString();

        const Result result = run(m_server->url(path), sig, demo(declared));
        // Kinds are compared as text so that a failure prints their names.
        QCOMPARE(UpdateDownloader::toString(result.kind), UpdateDownloader::toString(kind));
        QCOMPARE(result.message, message);
        QCOMPARE(listing(downloads()), QStringList { "App.dmg" });
        QCOMPARE(bytesOf(kept), QByteArray("the user's own file"));
        // Holds for each row, including those without a usable key: the package is requested once
        // before the refusal is reported.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(plain.connections, 0); // the redirect to http is never followed
    }

    // The scheme alone decides here; signature and key are both good.
    void httpLinkIsRefusedBeforeAnyTransfer()
    {
        ConnectionCounter plain;
        const QUrl link(QStringLiteral("http://127.0.0.1:%1/App.dmg").arg(plain.serverPort()));
        const Result result = run(link, m_key.signBase64(m_package), demo(m_key.publicKeyBase64()));
        QCOMPARE(result, Result::rejected(notHttps));
        // Gives a pending connection the chance to reach the counter, so that the zero below means
        // something.
        QCoreApplication::processEvents();
        QCOMPARE(plain.connections, 0);
        QVERIFY(!std::filesystem::exists(downloads()));
    }

    // An ordinary file stands at the folder's path, so the folder cannot be created. No request
    // may reach the server, and the file has to survive.
    void unwritableDownloadsIsReportedBeforeTheTransfer()
    {
        m_tree->file(Path("Downloads"), QByteArray("a file where the folder should be"));
        const Result result = save(QStringLiteral("/App.dmg"));
        QCOMPARE(result, Result::failed(cannotWrite));
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(bytesOf(downloads()), QByteArray("a file where the folder should be"));
    }

    void nameTooLongForTheFileSystem()
    {
        // 300 letters plus ".dmg" make 304 bytes, above the 255 that common Linux file systems
        // allow for one name.
        const QString name = QString(300, QLatin1Char('n')) + QStringLiteral(".dmg");
        QCOMPARE(save(QLatin1Char('/') + name), Result::failed(cannotWrite));
        // Unlike an unusable folder, the long name is reported only after the package has been
        // requested, so the empty listing below also shows that the received data was removed.
        QCOMPARE(m_server->requests().size(), 1);
        QCOMPARE(listing(downloads()), QStringList());
    }

    void nameTakenJustBeforeTheMove()
    {
        Path chosen;
        // The hook runs once the free name has been chosen but before the file is moved there,
        // which is the gap another program could fill. The move has to fail instead of replacing
        // the newcomer or trying another name.
        UpdateDownloader::setBeforeMoveForTesting([&](const Path& destination) {
            chosen = destination;
            m_tree->file(destination, QByteArray("another download got here first"));
        });
        QCOMPARE(save(QStringLiteral("/App.dmg")), Result::failed(cannotWrite));
        QCOMPARE(chosen, downloads() / "App.dmg");
        QCOMPARE(bytesOf(chosen), QByteArray("another download got here first"));
        QCOMPARE(listing(downloads()), QStringList { "App.dmg" });
    }

    void stoppedTransferEndsAsFailed()
    {
        m_server->setRoute(QStringLiteral("/App.dmg"), 200, m_package);
        ScanTokenPtr token = makeScanToken();
        // Cancelled before the download starts, so no timing is involved; the outcome is reported
        // with the same message as any failed transfer.
        token->cancel();
        const Result result = run(m_server->url(QStringLiteral("/App.dmg")), m_key.signBase64(m_package),
            demo(m_key.publicKeyBase64()), {}, token);
        QCOMPARE(result, Result::failed(transferFailed));
        QCOMPARE(listing(downloads()), QStringList());
    }

    void localisedDownloadsFolder()
    {
        // The folder comes from the user's XDG configuration, with $HOME standing for the
        // fixture's home. The default Downloads folder must then not be created at all.
        m_tree->file(Path(".config/user-dirs.dirs"), QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/下载\"\n"));
        QCOMPARE(save(QStringLiteral("/App.dmg")), Result::saved(m_tree->path("下载/App.dmg")));
        QVERIFY(!std::filesystem::exists(downloads()));
    }

    void keysOfBundlesAndDesktopEntries()
    {
        // Four base64 characters hold at most three bytes, far too short for a key, yet they come
        // back unchanged: reading the key does not validate it.
        QCOMPARE(UpdateDownloader::publicEDKey(demo(QStringLiteral("a2V5")).app.url), QStringLiteral("a2V5"));
        // An entry with empty text reads as no key, which is why the empty-key refusal reports a
        // missing key.
        QCOMPARE(UpdateDownloader::publicEDKey(demo(QString()).app.url), std::nullopt);
        // Desktop entries carry the key under their own X- field, and it is read from the path of
        // the .desktop file.
        const Path entry = m_tree->file(Path(".local/share/applications/demo.desktop"),
            QByteArray("[Desktop Entry]\nType=Application\nName=Demo\nExec=demo\nX-Quillotaver-PublicEDKey=")
                + m_key.publicKeyBase64().toLatin1() + '\n');
        QCOMPARE(UpdateDownloader::publicEDKey(entry), m_key.publicKeyBase64());
        const Path bare = m_tree->file(
            Path(".local/share/applications/bare.desktop"), QByteArray("[Desktop Entry]\nType=Application\nName=B\n"));
        QCOMPARE(UpdateDownloader::publicEDKey(bare), std::nullopt);

        // A desktop application's package verifies against its entry's key.
        InstalledApp app;
        // The app is assembled by hand with the entry file as its url, since that is where the key
        // is looked up.
        app.url = entry;
        app.name = QStringLiteral("Demo");
        app.bundleID = QStringLiteral("demo");
        m_server->setRoute(QStringLiteral("/demo.tar.gz"), 200, m_package);
        QCOMPARE(run(m_server->url(QStringLiteral("/demo.tar.gz")), m_key.signBase64(m_package),
                     AppUpdate { app, AppUpdate::Status::upToDate(), {}, {}, {} }),
            Result::saved(downloads() / "demo.tar.gz"));
    }

    // Exercises the name filter directly, including values that are awkward to send in a link.
    void unsafeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("safe");
        QTest::newRow("plain") << "App.dmg"
                               << "App.dmg";
        // A leading dot is allowed; only the names "." and ".." themselves are replaced.
        QTest::newRow("hidden") << ".App.dmg"
                                << ".App.dmg";
        QTest::newRow("empty") << ""
                               << "Quillotaver-Update";
        QTest::newRow(".") << "."
                           << "Quillotaver-Update";
        QTest::newRow("..") << ".."
                            << "Quillotaver-Update";
        QTest::newRow("slash") << "a/b"
                               << "Quillotaver-Update";
        QTest::newRow("carriage return") << "a\rb"
                                         << "Quillotaver-Update";
        // 0x1F is the last control character before the space at 0x20, so this row and the next
        // mark both sides of the limit.
        QTest::newRow("unit separator") << QString(QChar(0x1f)) << "Quillotaver-Update";
        QTest::newRow("space is fine") << "a b"
                                       << "a b";
    }
    void unsafeNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, safe);
        QCOMPARE(UpdateDownloader::safeFileName(name), safe);
    }
};

// The moc include has to stay in this file because the Q_OBJECT class is defined here and not in a
// header.
QV_TEST_MAIN_CORE(TestUpdateDownloader)
#include "test_update_downloader.moc"
