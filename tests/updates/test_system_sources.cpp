// The update check over the system's own sources: which source an application has, the verdicts from the
// package lists, Flatpak and Snap (fake tools printing the real tools' formats), AppImages with zsync update
// information against a loopback HTTPS peer, and the parsers of the tools' output.
#include "SystemSourcesFixture.h"
#include "UpdateFixtures.h"
#include "support/LoopbackHttps.h"
#include "support/TestMain.h"
#include "updates/SystemSources.h"
#include "updates/UpdateChecker.h"

#include <QProcess>
#include <QStandardPaths>

#include <zlib.h>

using namespace qv;
using namespace qv::test;
using Kind = AppUpdate::Status::Kind;
using Source = UpdateSource::Kind;

namespace {

// Returns the first entry with that name, or null. The pointer refers into the list passed in, so
// it is valid only while that list lives and is not reassigned; callers keep the results in a
// variable for this reason.
const AppUpdate* named(const QList<AppUpdate>& list, const QString& name)
{
    for (const AppUpdate& u : list)
        if (u.app.name == name)
            return &u;
    return nullptr;
}

// An ELF program (a copy of /bin/true) with the given update information in its ".upd_info" section.
std::optional<Path> appImage(TestTree& tree, const QString& relative, const QByteArray& updateInfo)
{
    // Without objcopy no section can be added, so the function gives nullopt, which
    // appImageUpdateInformation() turns into a skipped test.
    const QString objcopy = QStandardPaths::findExecutable(QStringLiteral("objcopy"));
    if (objcopy.isEmpty())
        return std::nullopt;
    const Path out = tree.path(relative);
    std::filesystem::create_directories(out.parent_path());
    // With no update information the result is a plain copy that lacks the section altogether,
    // which is a different case from a section with unusable content. The target must not exist
    // yet, since copy_file without options throws on an existing file.
    if (updateInfo.isEmpty()) {
        std::filesystem::copy_file("/bin/true", out);
        return out;
    }
    QByteArray padded = updateInfo;
    padded.append(QByteArray(1024 - padded.size(), '\0')); // the runtime reserves 1 KiB
    // Each call uses the same scratch file. That works because the wait below lets objcopy finish
    // reading it before another call can rewrite it.
    const Path info = tree.file(tree.root() / "upd_info.bin", padded);
    QProcess p;
    p.start(objcopy,
        { QStringLiteral("--add-section"), QStringLiteral(".upd_info=") + QString::fromStdString(info.native()),
            QStringLiteral("/bin/true"), QString::fromStdString(out.native()) });
    if (!p.waitForFinished(20000) || p.exitCode() != 0)
        return std::nullopt;
    return out;
}

// The URL field holds a bare file name, so it is relative to the address of the control file. The
// blank line ends the header, and what follows is binary, not more fields. The header has no field
// for the application's version; "zsync: 0.6.2" names the zsync tool's version.
QByteArray zsyncHeader(const QString& sha1, const QByteArray& fileName = "Tool-2.0-x86_64.AppImage")
{
    // The header zsyncmake 0.6.2 writes, then the first bytes of its block checksums.
    return "zsync: 0.6.2\nFilename: " + fileName
        + "\nMTime: Sun, 27 Dec 2026 12:31:55 +0000\nBlocksize: 2048\n"
          "Length: 5000\nHash-Lengths: 2,2,3\nURL: "
        + fileName + "\nSHA-1: " + sha1.toLatin1() + "\n\n\xef\x83\x62\xab\x00\x01";
}

} // namespace

// Each test that needs applications builds its own SystemHost, fills it with programs, entries and
// fake tool answers, and then takes host.inventory() as the input of the code under test. Nothing
// set up in one test reaches the next, so tests can be added or reordered. The pure parsers are
// called directly with sample text.
class TestSystemSources : public QObject {
    Q_OBJECT

private slots:
    // Which source each kind of application has; the program's package comes before the entry's.
    void sourceOfEachApplication()
    {
        SystemHost host;
        // The menu entry starts "vim", a symlink to "vim.basic", and only the latter is in a
        // package's file list. Finding package "vim" therefore needs the link resolved first. The
        // entry file itself belongs to "vim-common", so this also shows that the program's owner
        // wins over the entry's owner.
        const Path basic = host.program(QStringLiteral("vim.basic"));
        const Path vim = host.tree.symlink(SystemHost::text(basic.parent_path() / "vim"), basic);
        const Path entry = host.systemEntry(QStringLiteral("vim.desktop"), QStringLiteral("Vim"), vim);
        host.package(QStringLiteral("vim"), { SystemHost::text(basic) }, QStringLiteral("2:9.0.1378-2+deb12u2"),
            QStringLiteral("2:9.0.1378-2+deb12u2"));
        host.package(QStringLiteral("vim-common"), { SystemHost::text(entry) }, QStringLiteral("2:9.0.1378-2+deb12u2"),
            QStringLiteral("2:9.0.1378-2+deb12u2"));
        // The exception to the program-first rule: "Scripted" is started through sh, which belongs
        // to "dash". Updating dash would not update Scripted, so the expected source is the
        // package that owns the entry file.
        const Path shell = host.tree.root() / "usr" / "bin" / "sh";
        host.program(QStringLiteral("sh"));
        host.package(QStringLiteral("dash"), { SystemHost::text(shell) }, QStringLiteral("0.5.12-2"),
            QStringLiteral("0.5.12-2"));
        const Path scripted = host.systemEntry(QStringLiteral("scripted.desktop"), QStringLiteral("Scripted"), shell);
        host.package(QStringLiteral("scripted"), { SystemHost::text(scripted) }, QStringLiteral("1.0-1"),
            QStringLiteral("1.0-1"));
        // This entry file belongs to no package, but it starts the packaged vim, so the program
        // alone decides and the source is "vim" again.
        host.userEntry(
            QStringLiteral("my-editor.desktop"), QStringLiteral("My Editor"), QByteArray::fromStdString(vim.native()));
        // Neither this entry nor the program it starts is in a package's file list, so the
        // application is listed but has no source.
        host.userEntry(QStringLiteral("own.desktop"), QStringLiteral("Own Script"), "/home/nobody/bin/own");
        host.flatpak(QStringLiteral("org.example.Paint"), QStringLiteral("Paint"), QStringLiteral("1.0"));
        host.flatpak(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QStringLiteral("5.1"), true);
        host.snap(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("3.2"));
        QVERIFY(appImage(host.tree, QStringLiteral("Applications/Tool-1.0-x86_64.AppImage"),
            "zsync|https://example.org/Tool.AppImage.zsync"));
        host.tree.file(QStringLiteral("Applications/Plain.AppImage"), 100);

        // Keyed by display name, so the names in this test must differ. An application without a
        // source is stored too, as nullopt, which keeps it apart from one missing from the
        // inventory.
        QHash<QString, std::optional<UpdateSource>> sources;
        for (const InstalledApp& app : host.inventory())
            sources.insert(app.name, SystemSources::sourceOf(app));
        // A failed check inside the lambda returns from the lambda only, so the calls after it
        // still run. The test for a value has to stay ahead of the dereferences.
        auto is = [&](const char* name, Source kind, const QString& id, bool system = false) {
            const auto s = sources.value(QString::fromLatin1(name));
            QVERIFY2(s, name);
            QVERIFY(s->kind == kind);
            QCOMPARE(s->name, id);
            QCOMPARE(s->systemWide, system);
        };
        is("Vim", Source::package, QStringLiteral("vim"));
        is("My Editor", Source::package, QStringLiteral("vim"));
        is("Scripted", Source::package, QStringLiteral("scripted"));
        is("Paint", Source::flatpak, QStringLiteral("org.example.Paint"));
        is("Mail", Source::flatpak, QStringLiteral("org.example.Mail"), true);
        is("Notes", Source::snap, QStringLiteral("notes"));
        is("Tool-1.0-x86_64", Source::appImage, QString());
        QCOMPARE(sources.value(QStringLiteral("Tool-1.0-x86_64"))->controlFile,
            QUrl(QStringLiteral("https://example.org/Tool.AppImage.zsync")));
        is("Plain", Source::appImage, QString());
        QCOMPARE(sources.value(QStringLiteral("Plain"))->controlFile, std::nullopt);
        // value() gives nullopt for an unknown key as well as for a stored nullopt, so contains()
        // must first prove that the application was listed.
        QVERIFY(sources.contains(QStringLiteral("Own Script")));
        QCOMPARE(sources.value(QStringLiteral("Own Script")), std::nullopt);
    }

    // One check of a whole inventory asks each tool once, and every verdict comes from the tools' answers.
    void checkAllOverTheTools()
    {
        SystemHost host;
        // Builds a program, the entry that starts it and the package that owns it, all from one
        // file name. The last two arguments are the installed version and the one the package
        // lists offer.
        auto packaged = [&](const char* name, const char* file, const char* installed, const char* candidate) {
            const Path program = host.program(QString::fromLatin1(file));
            host.systemEntry(
                QString::fromLatin1(file) + QStringLiteral(".desktop"), QString::fromLatin1(name), program);
            host.package(QString::fromLatin1(file), { SystemHost::text(program) }, QString::fromLatin1(installed),
                QString::fromLatin1(candidate));
        };
        // The candidates are ordered by Debian's rules, not as text. "2:9.0" has epoch 2 against
        // the implied 0 of "8.2", so it is newer. In "1.0-1~bpo1" the tilde sorts before the end
        // of the string, so that candidate is older than the installed "1.0-1" and Backport counts
        // as up to date.
        packaged("Editor", "editor", "8.2", "2:9.0");
        packaged("Viewer", "viewer", "1.2.3-1", "1.2.3-1");
        packaged("Backport", "backport", "1.0-1", "1.0-1~bpo1");
        packaged("Local", "local", "3.0", "");
        // The installed changelog has no entry past the installed version of the editor; the viewer's newest is
        // its own version.
        auto changelog = [&](const char* package, const QByteArray& text) {
            const Path gz = host.tree.root() / "doc" / package / "changelog.Debian.gz";
            std::filesystem::create_directories(gz.parent_path());
            // The file has to be real gzip data, and gzclose() writes the end of the stream, so it
            // must run before the check reads the changelog.
            gzFile f = gzopen(gz.c_str(), "wb");
            gzwrite(f, text.constData(), unsigned(text.size()));
            gzclose(f);
        };
        changelog("editor",
            "editor (8.2) unstable; urgency=low\n\n  * Old.\n\n -- M <m@x>  Mon, 01 Jan 2024 10:00:00 +0000\n");
        changelog("viewer",
            "viewer (1.2.3-1) unstable; urgency=low\n\n  * Current.\n\n -- M <m@x>  Mon, 01 Jan 2024 10:00:00 +0000\n");
        // Paint and Draw share the user's installation, and only Paint appears in its update
        // listing below; Mail is in the system-wide one. An application absent from its
        // installation's listing is up to date, not unknown.
        host.flatpak(QStringLiteral("org.example.Paint"), QStringLiteral("Paint"), QStringLiteral("1.0"));
        host.flatpak(QStringLiteral("org.example.Draw"), QStringLiteral("Draw"), QStringLiteral("2.0"));
        host.flatpak(QStringLiteral("org.example.Mail"), QStringLiteral("Mail"), QStringLiteral("5.1"), true);
        // As `flatpak remote-ls --updates --columns=application,version,commit,download-size,ref` prints it (the
        // size with a no-break space).
        host.flatpakUpdates(false,
            "org.example.Paint\t1.4\t1b7a8049afda\t201.0\xc2\xa0kB\tapp/org.example.Paint/x86_64/stable\n"
            "org.freedesktop.Platform\t\tceda956772c4\t12.3\xc2\xa0MB\truntime/org.freedesktop.Platform/x86_64/23.08\n"
            "org.freedesktop.Platform.GL.default\t\t9a1b2c3d4e5f\t1.1\xc2\xa0MB\truntime/"
            "org.freedesktop.Platform.GL.default/x86_64/23.08\n");
        host.flatpakUpdates(true, "");
        host.snap(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("3.2"));
        host.snap(QStringLiteral("chat"), QStringLiteral("Chat"), QStringLiteral("1.0"));
        host.snapUpdates("notes    3.3      120   52MB   someone✓   -\n");

        const QList<InstalledApp> apps = host.inventory();
        const QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(apps));
        // Every application gets one result, even when no verdict is possible. The order differs
        // from the inventory's: Editor, Notes and Paint have updates and come first, although
        // Backport would lead if names alone decided.
        QCOMPARE(results.size(), apps.size());

        const AppUpdate* editor = named(results, QStringLiteral("Editor"));
        QVERIFY(editor);
        QCOMPARE(editor->status, AppUpdate::Status::available(QStringLiteral("2:9.0"), std::nullopt, std::nullopt));
        QCOMPARE(editor->app.version, QStringLiteral("8.2"));
        QCOMPARE(editor->releaseNotes, QStringLiteral("更新说明需联网获取"));
        QVERIFY(editor->source->kind == Source::package);
        const AppUpdate* viewer = named(results, QStringLiteral("Viewer"));
        QVERIFY(viewer->status.kind == Kind::upToDate);
        QVERIFY(viewer->releaseNotes && viewer->releaseNotes->contains(QLatin1String("Current.")));
        QVERIFY(named(results, QStringLiteral("Backport"))->status.kind == Kind::upToDate);
        QCOMPARE(named(results, QStringLiteral("Local"))->status.reason, QStringLiteral("软件源中没有此软件包"));

        const AppUpdate* paint = named(results, QStringLiteral("Paint"));
        QCOMPARE(paint->status, AppUpdate::Status::available(QStringLiteral("1.4"), std::nullopt, std::nullopt));
        // The tool counts in decimal units, so "201.0 kB" is 201.0 * 1000 = 201000 bytes. The
        // no-break space between number and unit must not stop the parser.
        QCOMPARE(paint->downloadSize, std::optional<qint64>(201000));
        QVERIFY(named(results, QStringLiteral("Draw"))->status.kind == Kind::upToDate);
        QVERIFY(named(results, QStringLiteral("Mail"))->status.kind == Kind::upToDate);
        // Two rows of the listing have a "runtime/" ref. They are counted here and do not become
        // results of their own, which the size comparison above would catch. The count is kept by
        // the last checkAll(), so it must be read after it.
        QCOMPARE(UpdateChecker::flatpakRuntimeUpdates(), std::optional(2));
        QCOMPARE(named(results, QStringLiteral("Notes"))->status.latest, QStringLiteral("3.3"));
        QVERIFY(named(results, QStringLiteral("Chat"))->status.kind == Kind::upToDate);
        // Available first, by name.
        QCOMPARE(results[0].app.name, QStringLiteral("Editor"));

        // Each tool once: the packages in one policy query, each Flatpak installation once, one snap listing.
        const QList<QStringList> policy = host.callsOf(QStringLiteral("apt-cache"));
        QCOMPARE(policy.size(), 1);
        // The names arrive sorted and without repeats, after "--" so that none can be taken for an
        // option. The order is part of the comparison.
        QCOMPARE(policy[0], (QStringList { "apt-cache", "policy", "--", "backport", "editor", "local", "viewer" }));
        const QList<QStringList> flatpak = host.callsOf(QStringLiteral("flatpak"));
        // Three Flatpak applications but only two calls, because one listing serves a whole
        // installation: one call for the user's and one for the system-wide.
        QCOMPARE(flatpak.size(), 2);
        QVERIFY(flatpak[0].contains(QStringLiteral("--updates")));
        QCOMPARE(host.callsOf(QStringLiteral("snap")), (QList<QStringList> { { "snap", "refresh", "--list" } }));
        // A check only queries. Starting apt-get or the elevator would belong to installing an
        // update, so neither may show up among the recorded calls.
        QVERIFY(host.callsOf(QStringLiteral("apt-get")).isEmpty());
        QVERIFY(host.callsOf(QStringLiteral("elevator")).isEmpty());
    }

    // A tool that fails leaves its applications unknown with a reason; the other sources still answer.
    void failingTools()
    {
        SystemHost host;
        const Path program = host.program(QStringLiteral("editor"));
        host.systemEntry(QStringLiteral("editor.desktop"), QStringLiteral("Editor"), program);
        host.package(
            QStringLiteral("editor"), { SystemHost::text(program) }, QStringLiteral("1.0"), QStringLiteral("1.1"));
        host.flatpak(QStringLiteral("org.example.Paint"), QStringLiteral("Paint"), QStringLiteral("1.0"));
        host.snap(QStringLiteral("notes"), QStringLiteral("Notes"), QStringLiteral("3.2"));
        // The flags must be set before the check starts. The reasons differ by source: a failing
        // apt-cache means the package information could not be read, while failing flatpak and
        // snap calls mean the update source could not be reached.
        host.flag("apt-cache.fail", true);
        host.flag("flatpak.fail", true);
        host.flag("snap.fail", true);
        const QList<AppUpdate> failed = QCoro::waitFor(UpdateChecker::checkAll(host.inventory()));
        QCOMPARE(named(failed, QStringLiteral("Editor"))->status.reason, QStringLiteral("无法读取软件包信息"));
        QCOMPARE(named(failed, QStringLiteral("Paint"))->status.reason, QStringLiteral("无法访问更新源"));
        QCOMPARE(named(failed, QStringLiteral("Notes"))->status.reason, QStringLiteral("无法访问更新源"));
        host.flag("apt-cache.fail", false);
        // One application checked alone asks only its own tool.
        const InstalledApp editor = named(failed, QStringLiteral("Editor"))->app;
        // The flatpak and snap flags are still set here. A count that grows by exactly one shows
        // that check() ran a single tool and did not consult the other two.
        const int before = int(host.calls().size());
        const AppUpdate one = QCoro::waitFor(UpdateChecker::check(editor, {}));
        QCOMPARE(one.status.latest, QStringLiteral("1.1"));
        QCOMPARE(host.calls().size(), before + 1);
    }

    // An AppImage's zsync control file over HTTPS decides: a different SHA-1 is an update, the same is none.
    void appImageUpdateInformation()
    {
        SystemHost host;
        LoopbackHttps server;
        QVERIFY(server.isListening());
        // Must stay in scope for the whole test, because each check below makes its own HTTPS
        // request to the loopback server. Being declared after the server, it is destroyed before
        // it.
        TrustLoopback trust(server);
        const QByteArray control = server.url(QStringLiteral("/dl/Tool.AppImage.zsync")).toEncoded();
        const std::optional<Path> tool
            = appImage(host.tree, QStringLiteral("Applications/Tool-1.0-x86_64.AppImage"), "zsync|" + control);
        if (!tool)
            QSKIP("objcopy is needed to write an ELF section");
        // The section is present and readable, but its form is not the plain "zsync|URL" one, so
        // this application ends with the reason for an unsupported format, unlike Bare, which has
        // no update information.
        const std::optional<Path> other = appImage(host.tree, QStringLiteral("Applications/Other.AppImage"),
            "gh-releases-zsync|someone|other|latest|Other-*x86_64.AppImage.zsync");
        const std::optional<Path> bare = appImage(host.tree, QStringLiteral("Applications/Bare.AppImage"), {});
        // Equality with the unpadded text shows that the NUL bytes added by appImage() are removed
        // on reading.
        QCOMPARE(SystemSources::appImageUpdateInfo(*tool), QStringLiteral("zsync|") + QString::fromLatin1(control));
        // Computed from the generated file, because its content depends on the machine's /bin/true
        // and on the server's address. newSha only has to differ from it.
        const QString localSha = *SystemSources::fileSha1(*tool);
        const QString newSha = QStringLiteral("ba0acd3514b9323219da028bedfb0c0441b375a5");

        server.setRoute(QStringLiteral("/dl/Tool.AppImage.zsync"), 200, zsyncHeader(newSha));
        QList<AppUpdate> results = QCoro::waitFor(UpdateChecker::checkAll(host.inventory()));
        const AppUpdate* u = named(results, QStringLiteral("Tool-1.0-x86_64"));
        QVERIFY(u);
        QVERIFY(u->status.kind == Kind::available);
        // The version comes from the file name in the header, "Tool-2.0-x86_64.AppImage".
        QCOMPARE(u->status.latest, QStringLiteral("2.0"));
        // The relative URL is resolved against the control file: "/dl/Tool.AppImage.zsync" plus
        // the bare name gives "/dl/Tool-2.0-x86_64.AppImage".
        QCOMPARE(u->status.url, server.url(QStringLiteral("/dl/Tool-2.0-x86_64.AppImage")));
        QCOMPARE(u->source->newSha1, newSha);
        QCOMPARE(u->downloadSize, std::optional<qint64>(5000));
        QCOMPARE(named(results, QStringLiteral("Other"))->status.reason, QStringLiteral("更新信息的格式不受支持"));
        QCOMPARE(named(results, QStringLiteral("Bare"))->status.reason, QStringLiteral("没有更新信息"));

        // This header's file name carries no version, yet the verdict is still up to date: equal
        // checksums settle it before a version is needed.
        server.setRoute(QStringLiteral("/dl/Tool.AppImage.zsync"), 200, zsyncHeader(localSha, "Tool.AppImage"));
        // Assigning a new list ends the life of the entries that u points to, so u must not be
        // used from here on. Later checks look the application up again.
        results = QCoro::waitFor(UpdateChecker::checkAll(host.inventory()));
        QVERIFY(named(results, QStringLiteral("Tool-1.0-x86_64"))->status.kind == Kind::upToDate);
        server.setRoute(QStringLiteral("/dl/Tool.AppImage.zsync"), 404, {});
        results = QCoro::waitFor(UpdateChecker::checkAll(host.inventory()));
        QCOMPARE(named(results, QStringLiteral("Tool-1.0-x86_64"))->status.reason, QStringLiteral("无法访问更新源"));
        // The request succeeds, but the header lacks the checksum, length and URL. That gets its
        // own reason, separate from the unreachable source of the 404 answer.
        server.setRoute(QStringLiteral("/dl/Tool.AppImage.zsync"), 200, "zsync: 0.6.2\nFilename: x\n\n");
        results = QCoro::waitFor(UpdateChecker::checkAll(host.inventory()));
        QCOMPARE(
            named(results, QStringLiteral("Tool-1.0-x86_64"))->status.reason, QStringLiteral("更新源没有有效版本"));
    }

    void updateInformationForms_data()
    {
        QTest::addColumn<QString>("info");
        QTest::addColumn<QString>("control");
        // The accepted form has exactly two fields, the word zsync and an https URL with a host.
        // Each row below breaks one of these rules.
        QTest::newRow("zsync") << "zsync|https://h.example/a/T.AppImage.zsync"
                               << "https://h.example/a/T.AppImage.zsync";
        QTest::newRow("http") << "zsync|http://h.example/T.zsync" << QString();
        QTest::newRow("github") << "gh-releases-zsync|u|r|latest|T-*.zsync" << QString();
        QTest::newRow("extra field") << "zsync|https://h.example/T.zsync|x" << QString();
        QTest::newRow("no host") << "zsync|https:///T.zsync" << QString();
    }
    void updateInformationForms()
    {
        QFETCH(QString, info);
        QFETCH(QString, control);
        const std::optional<QUrl> url = SystemSources::zsyncControlFile(info);
        // A refused form is nullopt, which is mapped to an empty string here so that one text
        // column can serve both outcomes.
        QCOMPARE(url ? url->toString() : QString(), control);
    }

    // A file that is no ELF, or cut short, has no sections; nothing is read past its end.
    void elfSectionsOfBadFiles()
    {
        TestTree tree;
        QCOMPARE(SystemSources::elfSection(tree.file(tree.path("text"), "hello world"), ".upd_info"), std::nullopt);
        QFile truebin(QStringLiteral("/bin/true"));
        QVERIFY(truebin.open(QIODevice::ReadOnly));
        // Linkers usually put the section header table near the end of the file. Cutting a longer
        // binary to 4096 bytes keeps a valid ELF header whose table offset points past the data,
        // so the reader must check offsets against the real size.
        const QByteArray head = truebin.read(4096);
        QCOMPARE(SystemSources::elfSection(tree.file(tree.path("cut"), head), ".upd_info"), std::nullopt);
        // The counterpart to the nullopt cases: .shstrtab holds the section names, so finding it
        // shows that the lookup works on this very file and that .upd_info is truly absent from
        // it. This relies on /bin/true being an ELF program.
        QVERIFY(SystemSources::elfSection(Path("/bin/true"), ".shstrtab").has_value());
        QCOMPARE(SystemSources::elfSection(Path("/bin/true"), ".upd_info"), std::nullopt);
    }

    void aptStatusLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("read");
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("package");
        QTest::addColumn<double>("overall");
        using P = SystemSources::Progress::Phase;
        // Lines of a real `apt-get install -o APT::Status-Fd=1` run.
        QTest::newRow("download") << QByteArray("dlstatus:1:51.2467:Retrieving file 1 of 1") << true << int(P::download)
                                  << 51.2467 << QString() << 25.62335;
        // "dpkg-exec" stands where a package name would, but it is a step of apt itself, so the
        // package stays empty.
        QTest::newRow("dpkg") << QByteArray("pmstatus:dpkg-exec:0.0000:Running dpkg") << true << int(P::install) << 0.0
                              << QString() << 50.0;
        QTest::newRow("unpack") << QByteArray("pmstatus:zsync:20.0000:Unpacking zsync (amd64)") << true
                                << int(P::install) << 20.0 << "zsync" << 60.0;
        // The architecture adds a colon, so the percentage is not at a fixed field: the third
        // field is "amd64" here and "20.0000" in the row above. The package is reported without
        // its architecture.
        QTest::newRow("arch") << QByteArray("pmstatus:libc6:amd64:80.0000:Installed libc6:amd64") << true
                              << int(P::install) << 80.0 << "libc6" << 90.0;
        // With the status sent to descriptor 1, apt's ordinary messages share the stream, so lines
        // like this one are expected and must yield nothing.
        QTest::newRow("apt's own text") << QByteArray("Get:1 http://deb.debian.org/debian bookworm/main amd64 zsync")
                                        << false << 0 << 0.0 << QString() << 0.0;
        QTest::newRow("conffile") << QByteArray("pmconffile:/etc/x:'/etc/x' '/etc/x.dpkg-new' 1 1") << false << 0 << 0.0
                                  << QString() << 0.0;
    }
    void aptStatusLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, read);
        const std::optional<SystemSources::Progress> p = SystemSources::parseAptStatus(line);
        // Rows that are not progress stop after this comparison, so their remaining columns are
        // mere fillers.
        QCOMPARE(p.has_value(), read);
        if (!p)
            return;
        QFETCH(int, phase);
        QFETCH(double, percent);
        QFETCH(QString, package);
        QFETCH(double, overall);
        QCOMPARE(int(p->phase), phase);
        QCOMPARE(p->percent, percent);
        QCOMPARE(p->package, package);
        // QCOMPARE allows doubles a tiny relative difference, so the halving need not reproduce
        // the decimal text bit for bit.
        QCOMPARE(SystemSources::overallPercent(*p), overall);
    }

    void toolOutputs()
    {
        // The heading is skipped and the first two columns are kept. Columns are separated by runs
        // of blanks of varying width, down to the single one after "20240111".
        QCOMPARE(SystemSources::parseSnapRefreshList("Name     Version  Rev   Size   Publisher  Notes\n"
                                                     "firefox  121.0-1  3600  283MB  mozilla✓   -\n"
                                                     "core22   20240111 1122  77MB   canonical✓ base\n"),
            (QHash<QString, QString> { { "firefox", "121.0-1" }, { "core22", "20240111" } }));
        // This sentence also has blank-separated words; read as a row, it would report a snap
        // "All" with version "snaps".
        QVERIFY(SystemSources::parseSnapRefreshList("All snaps up to date.\n").isEmpty());
        QCOMPARE(SystemSources::parseSizeText(QStringLiteral("850.3 kB")), std::optional<qint64>(850300));
        QCOMPARE(SystemSources::parseSizeText(QStringLiteral("4 bytes")), std::optional<qint64>(4));
        QCOMPARE(SystemSources::parseSizeText(QStringLiteral("?")), std::nullopt);
        // The number wanted is the one before the percent sign, not the first one, which belongs
        // to "1/1". A line without a percentage gives nullopt, so it cannot be mistaken for 0.
        QCOMPARE(SystemSources::parseFlatpakProgress("Updating 1/1… ████████▌  45%  1.2 MB/s  00:12")->percent, 45.0);
        QCOMPARE(SystemSources::parseFlatpakProgress("Updating app/org.test.Hello/x86_64/stable"), std::nullopt);
        // The checksum is given in capitals and comes back in lower case, so comparing it as text
        // with a local checksum does not depend on how the control file was written.
        const std::optional<SystemSources::ZsyncHeader> h
            = SystemSources::parseZsyncHeader(zsyncHeader(QStringLiteral("BA0ACD3514B9323219DA028BEDFB0C0441B375A5")));
        QVERIFY(h);
        QCOMPARE(h->sha1, QStringLiteral("ba0acd3514b9323219da028bedfb0c0441b375a5"));
        QCOMPARE(h->fileName, QStringLiteral("Tool-2.0-x86_64.AppImage"));
        QCOMPARE(h->length, 5000);
        QCOMPARE(
            SystemSources::versionInFileName(QStringLiteral("Tool-2.4.1-x86_64.AppImage")), QStringLiteral("2.4.1"));
        QCOMPARE(SystemSources::versionInFileName(QStringLiteral("Tool_v3.0.AppImage")), QStringLiteral("3.0"));
        // The digits in "x86_64" are an architecture, so a name without a version yields nullopt
        // instead of a false "86" or "64".
        QCOMPARE(SystemSources::versionInFileName(QStringLiteral("Tool-x86_64.AppImage")), std::nullopt);
    }

    // The update commands: argument vectors, every name after "--", apt's status on standard output.
    void updateCommands()
    {
        SystemHost host;
        // "-o" is passed as a package name on purpose: it must land after "--", where apt-get
        // takes it as a name and not as another option.
        const auto apt = SystemSources::updateCommand(Source::package, false, { "vim", "-o" });
        QVERIFY(apt && apt->elevated);
        QCOMPARE(apt->program, host.tools.path(QStringLiteral("apt-get")));
        // The status descriptor is what gives parseAptStatus() its lines. The two Dpkg options
        // settle changed configuration files without a question, taking the default action if
        // there is one and otherwise keeping the installed file.
        QCOMPARE(apt->arguments,
            (QStringList { "install", "--only-upgrade", "-y", "-o", "APT::Status-Fd=1", "-o",
                "Dpkg::Options::=--force-confdef", "-o", "Dpkg::Options::=--force-confold", "--", "vim", "-o" }));
        const auto user = SystemSources::updateCommand(Source::flatpak, false, { "org.a.B" });
        QCOMPARE(user->arguments, (QStringList { "update", "-y", "--noninteractive", "--user", "--", "org.a.B" }));
        QVERIFY(!user->elevated);
        // Elevation follows the installation: the user's own needs none, the system-wide one does.
        QVERIFY(SystemSources::updateCommand(Source::flatpak, true, { "org.a.B" })->elevated);
        QCOMPARE(SystemSources::updateCommand(Source::snap, false, { "notes" })->arguments,
            (QStringList { "refresh", "--", "notes" }));
        // No tool updates an AppImage, so there is no command for it. An empty list of names is
        // refused as well, so no tool is started without a target.
        QCOMPARE(SystemSources::updateCommand(Source::appImage, false, { "x" }), std::nullopt);
        QCOMPARE(SystemSources::updateCommand(Source::package, false, {}), std::nullopt);
    }
};

QV_TEST_MAIN_CORE(TestSystemSources)
#include "test_system_sources.moc"
