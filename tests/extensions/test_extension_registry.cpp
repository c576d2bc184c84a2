#include "core/Shell.h"
#include "extensions/ExtensionsModel.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <qcoro/qcorotask.h>

using namespace qv;
using namespace qv::test;
using Kind = HostExtension::Kind;

Q_DECLARE_METATYPE(HostExtension::Kind)

namespace {

template <typename T> T await(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

const QByteArray infoPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>com.vendor.sync.ext</string>
<key>NSExtension</key><dict><key>NSExtensionPointIdentifier</key><string>com.apple.FinderSync</string></dict>
</dict></plist>
)";

struct ShimRun {
    int status;
    QString out;
    QString err;
};

ShimRun shim(const QStringList& arguments)
{
    QProcess p;
    p.start(qEnvironmentVariable("QV_SYS_TOOL"), QStringList { QStringLiteral("pluginkit") } + arguments);
    p.waitForFinished(20'000);
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

QJsonObject registration(const QString& id, const QString& path, bool enabled, bool isProtected = false)
{
    return { { "identifier", id }, { "version", "1.2" }, { "path", path }, { "date", "2024-05-01 10:00:00 +0000" },
        { "enabled", enabled }, { "protected", isProtected } };
}

} // namespace

class TestExtensionRegistry : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { platform::Profile::setCurrent(platform::Profile::macos()); }

    void parseLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("path");
        const QString tail
            = QStringLiteral("\tUUID-1\t2024-01-02 03:04:05 +0000\t/Applications/A.app/Contents/PlugIns/S.appex");
        const QString date = QStringLiteral("2024-01-02 03:04:05 +0000");
        const QString path = QStringLiteral("/Applications/A.app/Contents/PlugIns/S.appex");
        QTest::newRow("minus") << "-    com.a.sync(1.0)" + tail << true << false << "com.a.sync"
                               << "1.0" << date << path;
        QTest::newRow("bang") << "!    com.a.sync(1.0)" + tail << true << false << "com.a.sync"
                              << "1.0" << date << path;
        QTest::newRow("plus") << "+    com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                              << "1.0" << date << path;
        QTest::newRow("equals") << "=    com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                                << "1.0" << date << path;
        QTest::newRow("no marker") << "     com.a.sync(1.0)" + tail << true << true << "com.a.sync"
                                   << "1.0" << date << path;
        QTest::newRow("(null)") << "+ com.a.sync((null))" + tail << true << true << "com.a.sync"
                                << "" << date << path;
        QTest::newRow("null") << "+ com.a.sync(null)" + tail << true << true << "com.a.sync"
                              << "" << date << path;
        QTest::newRow("no parentheses") << "+ com.a.sync" + tail << true << true << "com.a.sync"
                                        << "" << date << path;
        QTest::newRow("parentheses reversed") << "+ com.a.sync)1(" + tail << true << true << "com.a.sync)1("
                                              << "" << date << path;
        QTest::newRow("no dot") << "+ sync(1.0)" + tail << false << true << ""
                                << ""
                                << ""
                                << "";
        QTest::newRow("opening parenthesis") << "+ (com.a(1.0)" + tail << false << true << ""
                                             << ""
                                             << ""
                                             << "";
        QTest::newRow("relative path") << "+ com.a.sync(1)\tX\tdate\tApplications/S.appex" << false << true << ""
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("system path") << "+ com.a.sync(1)\tX\tdate\t/System/Library/S.appex" << false << true << ""
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("space fallback") << "+ com.a.sync(2) /Library/S.appex" << true << true << "com.a.sync"
                                        << "2"
                                        << ""
                                        << "/Library/S.appex";
        QTest::newRow("single field") << "+ com.a.sync(2)" << false << true << ""
                                      << ""
                                      << ""
                                      << "";
        QTest::newRow("two tab fields, no space") << "com.a.sync\t/Library/S.appex" << false << true << ""
                                                  << ""
                                                  << ""
                                                  << "";
        QTest::newRow("middle fields ignored")
            << "+\tcom.a.b(3)\tone\ttwo\tthree\t/L/x.appex" << true << true << "com.a.b"
            << "3"
            << "three"
            << "/L/x.appex";
    }

    void parseLine()
    {
        QFETCH(QString, line);
        QFETCH(bool, accepted);
        const std::optional<HostExtension> e = ExtensionsModel::parseLine(line);
        QCOMPARE(e.has_value(), accepted);
        if (!e)
            return;
        QFETCH(bool, enabled);
        QFETCH(QString, identifier);
        QFETCH(QString, version);
        QFETCH(QString, date);
        QFETCH(QString, path);
        QCOMPARE(e->enabled, enabled);
        QCOMPARE(e->identifier, identifier);
        QCOMPARE(e->version, version);
        QCOMPARE(e->date, date);
        QCOMPARE(e->path, path);
        QCOMPARE(e->id, identifier + u'@' + path);
    }

    void classify_data()
    {
        QTest::addColumn<bool>("linux");
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("point");
        QTest::addColumn<Kind>("kind");
        const QString none = QStringLiteral("<none>");
        QTest::newRow("point findersync beats safari id") << false << "com.x.safari.ext"
                                                          << "/A.appex"
                                                          << "com.apple.FinderSync" << Kind::finder;
        QTest::newRow("point safari") << false << "com.x.e"
                                      << "/A.appex"
                                      << "com.apple.Safari.web-extension" << Kind::safari;
        QTest::newRow("point quicklook") << false << "com.x.e"
                                         << "/A.appex"
                                         << "com.apple.quicklook.preview" << Kind::quickLook;
        QTest::newRow("point unknown falls through") << false << "com.x.spotlight"
                                                     << "/A.appex"
                                                     << "com.apple.share" << Kind::spotlight;
        QTest::newRow("qlgenerator path") << false << "com.x.e"
                                          << "/Library/QuickLook/X.qlgenerator" << none << Kind::quickLook;
        QTest::newRow("qlgenerator only in step two") << false << "com.x.e"
                                                      << "/A.appex"
                                                      << "com.x.qlgenerator" << Kind::other;
        QTest::newRow("nothing") << false << "com.x.e"
                                 << "/A.appex" << none << Kind::other;
        QTest::newRow("macOS has no markers") << false << "org.freedesktop.thumbnailer.x"
                                              << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::other;
        QTest::newRow("thumbnailer") << true << "org.freedesktop.thumbnailer.x"
                                     << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::quickLook;
        QTest::newRow("nautilus") << true << "org.gnome.nautilus.extension.y"
                                  << "/usr/lib/x86_64-linux-gnu/nautilus/extensions-4/y.so" << none << Kind::finder;
        QTest::newRow("nemo") << true << "org.cinnamon.nemo.extension.y"
                              << "/usr/lib/nemo/extensions-3.0/y.so" << none << Kind::finder;
        QTest::newRow("tracker rule") << true << "org.freedesktop.tracker3.extract.10-abw"
                                      << "/usr/share/tracker3-miners/extract-rules/10-abw.rule" << none
                                      << Kind::spotlight;
        QTest::newRow("firefox") << true << "org.mozilla.firefox.extension.a"
                                 << "/usr/lib/firefox-esr/distribution/extensions/a.xpi" << none << Kind::safari;
        QTest::newRow("word beats marker") << true << "com.x.finder"
                                           << "/usr/share/thumbnailers/x.thumbnailer" << none << Kind::finder;
        QTest::newRow("linux other") << true << "org.x.y"
                                     << "/usr/lib/other/y.so" << none << Kind::other;
    }

    void classify()
    {
        QFETCH(bool, linux);
        QFETCH(QString, identifier);
        QFETCH(QString, path);
        QFETCH(QString, point);
        QFETCH(Kind, kind);
        platform::Profile::setCurrent(linux ? platform::Profile::linux() : platform::Profile::macos());
        const std::optional<QString> p = point == QLatin1String("<none>") ? std::nullopt : std::optional(point);
        QCOMPARE(toString(ExtensionsModel::classify(identifier, path, p)), toString(kind));
        platform::Profile::setCurrent(platform::Profile::macos());
    }

    void namesAndOrder()
    {
        HostExtension e;
        e.identifier = QStringLiteral("com.v.ext");
        e.path = QStringLiteral("/Applications/Tool.app/Contents/PlugIns/Share.appex/");
        QCOMPARE(e.hostAppName(), QStringLiteral("Tool"));
        QCOMPARE(e.displayName(), QStringLiteral("Share"));
        e.path = QStringLiteral("/usr/share/thumbnailers/librsvg.thumbnailer");
        QCOMPARE(e.hostAppName(), QStringLiteral("com.v.ext"));
        QCOMPARE(e.displayName(), QStringLiteral("librsvg")); // not cut six characters short
        e.path = QStringLiteral("/usr/share/chromium/extensions/plain");
        QCOMPARE(e.displayName(), QStringLiteral("plain"));
        e.path = QStringLiteral("/");
        QCOMPARE(e.displayName(), QStringLiteral("com.v.ext"));

        // One family: "Item 2" before "Item 10", case ignored; families in their fixed order first.
        const QString output = QStringLiteral("+ com.a.one(1)\tdate\t/Applications/Item 10.app/x.appex\n"
                                              "+ com.a.two(1)\tdate\t/Applications/item 2.app/x.appex\n"
                                              "+ com.a.finder(1)\tdate\t/Applications/Zed.app/x.appex\n"
                                              "\t  \n"
                                              "+ com.a.two(1)\tdate\t/Applications/item 2.app/x.appex\n"
                                              "- com.a.two(1)\tdate\t/Applications/item 2 copy.app/x.appex\n");
        const ExtensionsModel::Listing listing = ExtensionsModel::listingFrom({ 0, output, {} });
        QVERIFY(!listing.error);
        QStringList hosts;
        for (const HostExtension& x : listing.items)
            hosts << x.hostAppName();
        QCOMPARE(hosts, (QStringList { "Zed", "item 2", "item 2 copy", "Item 10" }));
    }

    void failuresAndMessages()
    {
        QCOMPARE(
            ExtensionsModel::listingFrom({ 1, QStringLiteral(" \n\t"), {} }).error, QStringLiteral("读取扩展失败"));
        const ExtensionsModel::Listing failed
            = ExtensionsModel::listingFrom({ 2, QStringLiteral("  boom\n+ com.a.b(1)\td\t/x.appex\n"), {} });
        QCOMPARE(failed.error, QStringLiteral("boom\n+ com.a.b(1)\td\t/x.appex"));
        QVERIFY(failed.items.isEmpty()); // never a partial list

        HostExtension e;
        e.identifier = QStringLiteral("com.v.ext");
        e.path = QStringLiteral("/Applications/Tool.app/Contents/PlugIns/S.appex");
        using R = ExtensionsModel::SwitchResult;
        auto check = [&](const Shell::Result& run, bool enable, const R& want) {
            const R got = ExtensionsModel::switchResultFrom(run, e, enable);
            QCOMPARE(got.ok, want.ok);
            QCOMPARE(got.message, want.message);
        };
        check({ 0, {}, {} }, true, { true, QStringLiteral("已启用 Tool") });
        check({ 0, {}, {} }, false, { true, QStringLiteral("已停用 Tool") });
        check({ 1, QStringLiteral("x: Operation not permitted\n"), {} }, true,
            { false, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整") });
        check({ 1, QStringLiteral(" odd \n"), {} }, true, { false, QStringLiteral(" odd \n") });
        check({ 1, QString(), {} }, true, { false, QStringLiteral("操作失败") });
    }

    void extensionPoint()
    {
        TestTree tree;
        const Path bundle = tree.folder(QStringLiteral("Apps/Sync.app/Contents/PlugIns/Sync.appex"));
        tree.file(bundle / "Contents/Info.plist", infoPlist);
        const Path broken = tree.folder(QStringLiteral("Apps/Sync.app/Contents/PlugIns/Broken.appex"));
        tree.file(broken / "Contents/Info.plist", QByteArray("<plist><dict><key>NSExtension</key>"));
        const QString path = QString::fromStdString(bundle.native());
        QCOMPARE(ExtensionsModel::readExtensionPoint(path), QStringLiteral("com.apple.FinderSync"));
        QCOMPARE(ExtensionsModel::readExtensionPoint(QString::fromStdString(broken.native())), std::nullopt);
        QCOMPARE(ExtensionsModel::readExtensionPoint(path + QStringLiteral("-not")), std::nullopt);

        const auto e = ExtensionsModel::parseLine(QStringLiteral("+ com.v.safari.sync(1)\tdate\t") + path);
        QVERIFY(e);
        QCOMPARE(e->extensionPoint, QStringLiteral("com.apple.FinderSync"));
        QCOMPARE(toString(e->kind), toString(Kind::finder));
    }

    // The shim over a stand-in registry: listing, both registrations of one id switched, a protected one
    // refused, two switches at once, and a malformed file left alone.
    void standinRegistry()
    {
        TestTree tree;
        const Path root = tree.folder(QStringLiteral("standin"));
        const QString file = QString::fromStdString((root / "pluginkit/registry.json").native());
        QJsonArray registry { registration("com.a.share", "/Applications/A.app/Contents/PlugIns/One.appex", true),
            registration("com.a.share", "/Applications/A copy.app/Contents/PlugIns/One.appex", true),
            registration("com.b.ql", "/Applications/B.app/Contents/PlugIns/QL.appex", false, true) };
        for (int i = 0; i < 8; ++i)
            registry.append(
                registration(QStringLiteral("com.many.e%1").arg(i), QStringLiteral("/M/%1.appex").arg(i), true));
        tree.file(root / "pluginkit/registry.json", QJsonDocument(registry).toJson());
        qputenv("QUILLOTAVER_STANDIN_ROOT", QFile::encodeName(QString::fromStdString(root.native())));

        ShimRun run = shim({ "-m", "-v" });
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 11);
        QCOMPARE(lines[2],
            QStringLiteral(
                "-    com.b.ql(1.2)\t2024-05-01 10:00:00 +0000\t/Applications/B.app/Contents/PlugIns/QL.appex"));

        run = shim({ "-e", "ignore", "-i", "com.a.share" });
        QCOMPARE(run.status, 0);
        run = shim({ "-e", "use", "-i", "com.b.ql" });
        QCOMPARE(run.status, 1);
        QVERIFY(run.err.contains(QLatin1String("Operation not permitted")));
        QCOMPARE(shim({ "-e", "use", "-i", "com.none" }).status, 1);
        QCOMPARE(shim({ "-e", "maybe", "-i", "com.a.share" }).status, 64);

        // Eight switches at once, each of another id: none may lose another's change.
        QList<QProcess*> running;
        for (int i = 0; i < 8; ++i) {
            auto* p = new QProcess(this);
            p->start(qEnvironmentVariable("QV_SYS_TOOL"),
                { "pluginkit", "-e", "ignore", "-i", QStringLiteral("com.many.e%1").arg(i) });
            running.append(p);
        }
        for (QProcess* p : running) {
            QVERIFY(p->waitForFinished(20'000));
            QCOMPARE(p->exitCode(), 0);
            delete p;
        }

        // Read back through the registry's own listing over the tool map.
        QTemporaryDir tools;
        QFile wrapper(tools.filePath("pluginkit"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write("#!/bin/sh\nexec \"$QV_SYS_TOOL\" pluginkit \"$@\"\n");
        wrapper.close();
        wrapper.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path().toUtf8());
        ExtensionsModel::Listing listing = await(ExtensionsModel::listExtensions());
        QVERIFY(!listing.error);
        QCOMPARE(listing.items.size(), 11);
        int enabled = 0;
        for (const HostExtension& e : listing.items)
            enabled += e.enabled;
        QCOMPARE(enabled, 0); // both of com.a.share, all eight, and the protected one that was never on

        HostExtension protectedOne = listing.items.value(0);
        for (const HostExtension& e : listing.items) {
            if (e.identifier == QLatin1String("com.b.ql"))
                protectedOne = e;
        }
        const ExtensionsModel::SwitchResult refused = await(ExtensionsModel::runSetEnabled(protectedOne, true));
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整"));

        // A registry that does not parse fails both calls and stays as it was.
        const QByteArray garbage = "[{\"identifier\": \"com.a.share\",";
        tree.file(root / "pluginkit/registry.json", garbage);
        listing = await(ExtensionsModel::listExtensions());
        QVERIFY(listing.error);
        QVERIFY(listing.error->contains(QLatin1String("cannot read the registry")));
        QVERIFY(listing.items.isEmpty());
        QCOMPARE(shim({ "-e", "use", "-i", "com.a.share" }).status, 1);
        QCOMPARE(readText(root / "pluginkit/registry.json").toUtf8(), garbage);
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_STANDIN_ROOT");
    }

    // Without a stand-in the desktop's own plug-ins are listed read-only from a fixture system root.
    void desktopPlugins()
    {
        TestTree tree;
        const Path sys = tree.folder(QStringLiteral("sys"));
        tree.file(sys / "usr/share/thumbnailers/librsvg.thumbnailer", QByteArray("[Thumbnailer Entry]\n"));
        tree.file(sys / "usr/share/thumbnailers/.hidden.thumbnailer", QByteArray());
        tree.file(sys / "usr/share/thumbnailers/readme.txt", QByteArray());
        tree.file(sys / "usr/lib/x86_64-linux-gnu/nautilus/extensions-4/libnautilus-image.so", QByteArray("x"));
        tree.file(sys / "usr/lib/caja/extensions-2.0/libcaja-open.so", QByteArray("x"));
        tree.file(sys / "usr/share/tracker3-miners/extract-rules/10-abw.rule", QByteArray("x"));
        tree.file(sys / "usr/share/chromium/extensions/ublock.json", QByteArray("{}"));
        tree.file(sys / "usr/lib/firefox-esr/distribution/extensions/langpack-de@firefox.xpi", QByteArray("x"));
        // The user's own thumbnailer of the same name shadows the system's.
        tree.file(Path(".local/share/thumbnailers/evince.thumbnailer"), QByteArray("x"));
        tree.file(sys / "usr/share/thumbnailers/evince.thumbnailer", QByteArray("x"));
        qputenv("QUILLOTAVER_SYSTEM_ROOT", QFile::encodeName(QString::fromStdString(sys.native())));
        qunsetenv("XDG_DATA_DIRS");
        platform::Profile::setCurrent(platform::Profile::linux());

        const ShimRun run = shim({ "-m", "-v" });
        QCOMPARE(run.status, 0);
        const ExtensionsModel::Listing listing = ExtensionsModel::listingFrom({ 0, run.out, {} });
        QStringList ids;
        for (const HostExtension& e : listing.items) {
            ids << e.identifier + u' ' + toString(e.kind) + u' ' + e.displayName();
            QVERIFY(e.enabled);
            QVERIFY(e.version.isEmpty());
            QVERIFY(!e.date.isEmpty());
        }
        QCOMPARE(ids,
            (QStringList { "org.gnome.nautilus.extension.libnautilus-image finder libnautilus-image",
                "org.mate.caja.extension.libcaja-open finder libcaja-open",
                "org.chromium.extension.ublock safari ublock",
                "org.mozilla.firefox.extension.langpack-de@firefox safari langpack-de@firefox",
                "org.freedesktop.thumbnailer.evince quickLook evince",
                "org.freedesktop.thumbnailer.librsvg quickLook librsvg",
                "org.freedesktop.tracker3.extract.10-abw spotlight 10-abw" }));
        for (const HostExtension& e : listing.items) {
            if (e.identifier.endsWith(QLatin1String(".evince")))
                QVERIFY(e.path.contains(QLatin1String("/home/.local/share/")));
        }

        const ShimRun refused = shim({ "-e", "ignore", "-i", "org.freedesktop.thumbnailer.librsvg" });
        QCOMPARE(refused.status, 1);
        QVERIFY(refused.err.contains(QLatin1String("Operation not permitted")));
        qunsetenv("QUILLOTAVER_SYSTEM_ROOT");
        platform::Profile::setCurrent(platform::Profile::macos());
    }
};

QV_TEST_MAIN_CORE(TestExtensionRegistry)
#include "test_extension_registry.moc"
