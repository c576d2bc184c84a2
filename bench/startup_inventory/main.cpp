// bench_startup_inventory: the login item inventory over a generated tree, side by side in one run with the
// tools that read the same facts: 300 units in the three unit folders (programs from 10 Debian packages), 50
// autostart entries; loadAll (median of 5) against one `dpkg-query -S` over the same candidates, one
// `dpkg-query -L` per package and `systemctl --root=<tree> list-unit-files`. Goal: at most 1.5x their sum.
//
// bench_startup_inventory --list: one load of this machine's login items, one JSON object a line, members
// named as the record's fields, absent optionals left out; the listing's failure message on stderr.
#include "../BenchStats.h"
#include "platform/Profile.h"
#include "startup/LoginInventory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

QJsonObject toJson(const LoginItem& item)
{
    QJsonObject o;
    o["id"] = item.id;
    o["name"] = item.name;
    if (item.label)
        o["label"] = *item.label;
    if (item.path)
        o["path"] = *item.path;
    if (item.plistURL)
        o["plistURL"] = pathToText(*item.plistURL);
    o["kind"] = toString(item.kind);
    o["scope"] = item.scope;
    o["enabled"] = item.enabled;
    o["runAtLoad"] = item.runAtLoad;
    o["keepAlive"] = item.keepAlive;
    if (item.program)
        o["program"] = *item.program;
    o["hidden"] = item.hidden;
    if (item.pid)
        o["pid"] = *item.pid;
    if (item.brokenReason)
        o["brokenReason"] = toString(*item.brokenReason);
    if (item.signature)
        o["signature"] = *item.signature;
    o["associatedBundleIDs"] = QJsonArray::fromStringList(item.associatedBundleIDs);
    if (item.appName)
        o["appName"] = *item.appName;
    if (item.appURL)
        o["appURL"] = pathToText(*item.appURL);
    if (item.desktopId)
        o["desktopId"] = *item.desktopId;
    return o;
}

// Programs of ten packages, each as its package records it.
const char* const programs[] = { "/usr/bin/dpkg", "/usr/bin/find", "/usr/bin/diff", "/usr/bin/perl", "/usr/bin/cmake",
    "/usr/bin/ninja", "/usr/bin/make", "/usr/bin/gpgv", "/usr/bin/git", "/usr/bin/xz" };
constexpr int programCount = int(sizeof programs / sizeof *programs);
constexpr int unitCount = 300;
constexpr int entryCount = 50;
constexpr int rounds = 5;

bool write(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Milliseconds of one run of a program, or a negative number when it did not end normally.
double runOnce(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, arguments);
    if (!p.waitForFinished(120'000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (out)
        *out = p.readAllStandardOutput();
    return ms;
}

QList<double> timedRuns(const QString& program, const QStringList& arguments, QByteArray* out = nullptr)
{
    (void)runOnce(program, arguments); // warms the caches
    QList<double> times;
    for (int i = 0; i < rounds; ++i)
        times << runOnce(program, arguments, out);
    return times;
}

int timedRun()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString home = root + "/home/u";
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (root + "/etc/xdg").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    // The package receipts come from the shim beside quillotaver; this executable lives elsewhere.
    const QString tools = root + "/tools";
    write(tools + "/pkgutil", "#!/bin/sh\nexec '" QV_SYS_TOOL "' pkgutil \"$@\"\n");
    // The service manager's state of the tree, as the peer reads it; the unit lists need a running manager
    // and fail at once, as they do on this machine.
    write(tools + "/systemctl", "#!/bin/sh\nexec /usr/bin/systemctl '--root=" + root.toUtf8() + "' \"$@\"\n");
    for (const char* tool : { "/pkgutil", "/systemctl" })
        QFile::setPermissions(tools + tool, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("QUILLOTAVER_TOOLS_DIR", tools.toUtf8());

    platform::Profile profile = platform::Profile::linux();
    const QStringList folders { home + "/.config/systemd/user", root + "/etc/systemd/user",
        root + "/etc/systemd/system" };
    profile.launchJobFolders
        = { { folders[0], false, "用户" }, { folders[1], false, "本机" }, { folders[2], true, "本机" } };
    platform::Profile::setCurrent(profile);

    QStringList candidates;
    for (int i = 0; i < unitCount; ++i) {
        const QString folder = folders[i % 3];
        const QString program = QString::fromLatin1(programs[i % programCount]);
        const bool timer = i % 7 == 6; // every program still appears in some service
        const QString file
            = folder + QStringLiteral("/bench-%1.%2").arg(i, 3, 10, QChar(u'0')).arg(timer ? "timer" : "service");
        QByteArray body = timer
            ? "[Unit]\nDescription=Timer\n[Timer]\nOnCalendar=daily\n[Install]\nWantedBy=timers.target\n"
            : "[Unit]\nDescription=Bench unit\n[Service]\nType=simple\nExecStart=" + program.toUtf8()
                + " --run %h/x\nRestart=on-failure\n[Install]\nWantedBy=default.target\n";
        write(file, body);
        if (i % 25 == 0)
            write(file + ".d/10-override.conf", "[Service]\nExecStart=\nExecStart=" + program.toUtf8() + " --over\n");
        candidates << file;
        if (!timer && !candidates.contains(program))
            candidates << program;
    }
    for (int i = 0; i < entryCount; ++i) {
        const QString folder = i % 2 ? root + "/etc/xdg/autostart" : home + "/.config/autostart";
        write(folder + QStringLiteral("/bench-%1.desktop").arg(i, 2, 10, QChar(u'0')),
            "[Desktop Entry]\nType=Application\nName=Bench " + QByteArray::number(i)
                + "\nExec=" + QByteArray(programs[i % programCount]) + " --autostart %U\n");
    }

    QList<double> ours;
    qsizetype itemCount = 0;
    for (int i = 0; i <= rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const LoginItems::Inventory inventory = QCoro::waitFor(LoginItems::loadAll());
        if (i > 0)
            ours << double(t.nsecsElapsed()) / 1e6;
        itemCount = inventory.items.size();
    }

    QByteArray owners;
    const QList<double> search = timedRuns("dpkg-query", QStringList { "-S", "--" } + candidates, &owners);
    QStringList packages;
    for (const QString& line : QString::fromUtf8(owners).split(u'\n', Qt::SkipEmptyParts)) {
        const QString package = line.section(QStringLiteral(": /"), 0, 0).section(u',', 0, 0);
        if (!package.isEmpty() && !packages.contains(package))
            packages << package;
    }
    QList<double> lists;
    for (int r = 0; r < rounds; ++r) {
        double sum = 0;
        for (const QString& package : packages)
            sum += runOnce("dpkg-query", { "-L", "--", package });
        lists << sum;
    }
    QByteArray unitFiles;
    const QList<double> manager
        = timedRuns("systemctl", { "--root=" + root, "list-unit-files", "--no-legend" }, &unitFiles);

    std::printf("tree: %d units in 3 folders, %d autostart entries, programs of %lld packages; %lld items loaded\n",
        unitCount, entryCount, (long long)packages.size(), (long long)itemCount);
    bench::print("loadAll", ours);
    bench::print("dpkg-query -S (same candidates)", search);
    bench::print("dpkg-query -L (one per package)", lists);
    bench::print("systemctl --root list-unit-files", manager);
    const double peers = bench::stats(search).median + bench::stats(lists).median + bench::stats(manager).median;
    const double ratio = bench::stats(ours).median / peers;
    std::printf("peers' sum %.1f ms; ratio %.2fx (goal at most 1.5x)\n", peers, ratio);
    const qsizetype listed = QString::fromUtf8(unitFiles).count(QStringLiteral("bench-"));
    if (itemCount != unitCount + entryCount || listed == 0) {
        std::fprintf(stderr, "check failed: %lld items (want %d), systemctl listed %lld bench units\n",
            (long long)itemCount, unitCount + entryCount, (long long)listed);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() == 1)
        return timedRun();
    if (!app.arguments().contains(QStringLiteral("--list"))) {
        std::fprintf(stderr, "usage: bench_startup_inventory [--list]\n");
        return 2;
    }
    const LoginItems::Inventory inventory = QCoro::waitFor(LoginItems::loadAll());
    for (const LoginItem& item : inventory.items)
        std::printf("%s\n", QJsonDocument(toJson(item)).toJson(QJsonDocument::Compact).constData());
    if (inventory.message)
        std::fprintf(stderr, "%s\n", inventory.message->toUtf8().constData());
    return 0;
}
