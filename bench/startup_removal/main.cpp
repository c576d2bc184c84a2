// bench_startup_removal: removeSystemItems of 500 machine-wide units in a generated tree (one in ten enabled),
// through an elevator that accepts at once, side by side in one run with `cp -p` of the same files into a folder plus
// `rm -f` (median of 5 each). Goal: at most 3x, and the number of tool runs independent of the count.
//
// Check modes on this machine (no window):
//   --backups             the backup index's elements, one JSON object a line
//   --restore <id>        puts a backup back; exit 1 with the message on stderr when it fails
//   --remove <id>...      login items by their id: jobs in one batch, login applications one by one; a line per
//                         id "ok|failed<TAB>id<TAB>message"; exit 0 only when all are ok
//   --switch <id> on|off  switches one job; its message, exit 1 when it failed
#include "../BenchStats.h"
#include "platform/HeapArenas.h"
#include "platform/Profile.h"
#include "startup/LoginActions.h"
#include "startup/LoginBackups.h"
#include "startup/LoginInventory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

constexpr int unitCount = 500;
constexpr int rounds = 5;

void write(const QString& path, const QByteArray& bytes, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    f.close();
    if (executable)
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void printLine(const QByteArray& line)
{
    std::printf("%s\n", line.constData());
}

// All units live in one folder: the one service folder below the home that the root side's own lists allow.
// The root side never takes the caller's profile, so a folder known only to this process would be refused there.
QList<LoginItem> generate(const QString& units)
{
    QList<LoginItem> items;
    for (int i = 0; i < unitCount; ++i) {
        const bool daemon = i % 5 != 0;
        const QString name = QStringLiteral("bench-%1.service").arg(i, 3, 10, QChar(u'0'));
        const QString file = units + u'/' + name;
        write(file,
            "[Unit]\nDescription=Bench " + name.toUtf8() + "\n[Service]\nExecStart=/usr/bin/true --n "
                + QByteArray::number(i) + "\n[Install]\nWantedBy=multi-user.target\n");
        LoginItem item;
        item.id = file;
        item.name = name;
        item.label = name;
        item.path = file;
        item.plistURL = pathFromUtf8(file);
        item.kind = daemon ? LoginItem::Kind::launchDaemon : LoginItem::Kind::launchAgent;
        item.scope = LoginItem::scopeMachine;
        // One in ten is enabled, with the link the manager would have made; the others are switched off.
        item.enabled = i % 20 < 2;
        if (item.enabled) {
            const QString wants = units + (daemon ? "/multi-user.target.wants/" : "/default.target.wants/") + name;
            QDir().mkpath(QFileInfo(wants).path());
            QFile::link(file, wants);
        }
        items.append(item);
    }
    return items;
}

int lines(const QString& file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return int(f.readAll().count('\n'));
}

int timedRun()
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString home = root + "/home/u";
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.xdg-config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());
    const QString units = home + "/.config/systemd/user";
    const QString tools = root + "/tools";
    // The service manager of the tree: no manager runs here, so "disable" takes the named units' links out of
    // the unit folder, as the manager would, and every other verb does nothing. Each run is counted, and so is
    // each run of the elevator; the privileged remover is the real one beside this program.
    write(tools + "/systemctl",
        "#!/bin/sh\necho \"$*\" >>'" + tools.toUtf8()
            + "/systemctl.runs'\n"
              "case \" $* \" in *\" disable \"*) ;; *) exit 0 ;; esac\ncd '"
            + units.toUtf8()
            + "' || exit 1\n"
              "links=\nfor a in \"$@\"; do case \"$a\" in --*|disable) ;; *) links=\"$links *.wants/$a\" ;; esac; "
              "done\n"
              "rm -f -- $links\n",
        true);
    write(tools + "/elevator", "#!/bin/sh\necho x >>'" + tools.toUtf8() + "/elevator.runs'\nexec \"$@\"\n", true);
    qputenv("QUILLOTAVER_TOOLS_DIR", tools.toUtf8());
    qputenv("QUILLOTAVER_ELEVATOR", (tools + "/elevator").toUtf8());

    // The user's own unit folder stays apart (XDG_CONFIG_HOME), so the user's links to an agent are looked
    // for where the user keeps them, not among the machine-wide units.
    platform::Profile profile = platform::Profile::linux();
    profile.launchJobFolders = { { home + "/.xdg-config/systemd/user", false, "用户" }, { units, true, "本机" } };
    platform::Profile::setCurrent(profile);

    QList<double> ours, peers;
    int removed = 0, elevatorRuns = 0, systemctlRuns = 0;
    QMap<QString, QString> failures; // the last round's failed items, by id
    for (int r = 0; r <= rounds; ++r) {
        QFile::remove(tools + "/systemctl.runs");
        QFile::remove(tools + "/elevator.runs");
        QDir(QString::fromStdString(LoginItems::backupDirectory().native())).removeRecursively();
        const QList<LoginItem> items = generate(units);
        QElapsedTimer t;
        t.start();
        const auto results = QCoro::waitFor(LoginItems::removeSystemItems(items));
        const double ms = double(t.nsecsElapsed()) / 1e6;
        removed = int(std::count_if(results.cbegin(), results.cend(), [](const auto& a) { return a.ok; }));
        failures.clear();
        for (auto it = results.cbegin(); it != results.cend(); ++it)
            if (!it.value().ok)
                failures.insert(it.key(), it.value().message);
        elevatorRuns = lines(tools + "/elevator.runs");
        systemctlRuns = lines(tools + "/systemctl.runs");

        QStringList files;
        for (const LoginItem& i : generate(units))
            files << i.id;
        const QString copies = root + "/peer-copies";
        QDir(copies).removeRecursively();
        QDir().mkpath(copies);
        QElapsedTimer p;
        p.start();
        QProcess::execute("cp", QStringList { "-p", "--" } + files + QStringList { copies });
        QProcess::execute("rm", QStringList { "-f", "--" } + files);
        const double peerMs = double(p.nsecsElapsed()) / 1e6;
        if (r == 0)
            continue; // warms the caches
        ours << ms;
        peers << peerMs;
    }
    std::printf("tree: %d machine-wide units (%d daemons, %d agents, one in ten enabled)\n", unitCount,
        unitCount * 4 / 5, unitCount / 5);
    bench::print("removeSystemItems", ours);
    bench::print("cp -p + rm -f", peers);
    const double ratio = bench::stats(ours).median / bench::stats(peers).median;
    std::printf("ratio %.2fx (goal at most 3x); tool runs: %d elevator, %d systemctl; %d of %d removed, %lld backups\n",
        ratio, elevatorRuns, systemctlRuns, removed, unitCount, (long long)LoginItems::loadBackups().size());
    if (removed != unitCount || LoginItems::loadBackups().size() != unitCount || elevatorRuns != 1) {
        std::fprintf(stderr, "check failed\n");
        // The first failures name the cause; the rest usually repeat it.
        int shown = 0;
        for (auto it = failures.cbegin(); it != failures.cend() && shown < 10; ++it, ++shown)
            std::fprintf(stderr, "failed\t%s\t%s\n", it.key().toUtf8().constData(),
                it.value().trimmed().replace(u'\n', u' ').toUtf8().constData());
        if (failures.size() > shown)
            std::fprintf(stderr, "... and %lld more\n", (long long)(failures.size() - shown));
        return 1;
    }
    return 0;
}

int listBackups()
{
    for (const LoginItemBackup& b : LoginItems::loadBackups()) {
        QJsonObject o;
        o["id"] = b.id.toString(QUuid::WithoutBraces).toUpper();
        o["originalPath"] = b.originalPath;
        o["backupPath"] = b.backupPath;
        o["label"] = b.label;
        o["date"] = b.date.toUTC().toString(Qt::ISODate);
        printLine(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    return 0;
}

int restoreBackup(const QString& id)
{
    const QUuid wanted = QUuid::fromString(id);
    for (const LoginItemBackup& b : LoginItems::loadBackups()) {
        if (b.id != wanted)
            continue;
        const auto result = QCoro::waitFor(LoginItems::restore(b));
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", result.message.value_or(QString()).toUtf8().constData());
            return 1;
        }
        return 0;
    }
    std::fprintf(stderr, "no backup %s\n", id.toUtf8().constData());
    return 1;
}

QHash<QString, LoginItem> inventoryById()
{
    QHash<QString, LoginItem> out;
    for (const LoginItem& item : QCoro::waitFor(LoginItems::loadAll()).items)
        out.insert(item.id, item);
    return out;
}

int removeItems(const QStringList& ids)
{
    const QHash<QString, LoginItem> items = inventoryById();
    QList<LoginItem> jobs;
    QHash<QString, LoginItems::ActionResult> results;
    for (const QString& id : ids) {
        if (!items.contains(id))
            results.insert(id, { false, QStringLiteral("no such login item"), std::nullopt });
        else if (items[id].kind == LoginItem::Kind::loginApp)
            results.insert(id, QCoro::waitFor(LoginItems::removeLoginApp(items[id].name)));
        else
            jobs.append(items[id]);
    }
    const auto batch = QCoro::waitFor(LoginItems::removeSystemItems(jobs));
    for (auto it = batch.cbegin(); it != batch.cend(); ++it)
        results.insert(it.key(), it.value());
    bool all = true;
    for (const QString& id : ids) {
        const LoginItems::ActionResult r = results.value(id);
        all = all && r.ok;
        // One line per id: a tool's multi-line output is joined.
        const QString message = r.message.trimmed().replace(u'\n', u' ');
        printLine(((r.ok ? QStringLiteral("ok\t") : QStringLiteral("failed\t")) + id + u'\t' + message).toUtf8());
    }
    return all ? 0 : 1;
}

int switchItem(const QString& id, const QString& state)
{
    const QHash<QString, LoginItem> items = inventoryById();
    if (!items.contains(id) || (state != "on" && state != "off")) {
        std::fprintf(stderr, "usage: --switch <id of a job> on|off\n");
        return 2;
    }
    const auto r = QCoro::waitFor(LoginItems::setEnabled(items[id], state == "on"));
    std::printf("%s\n", r.message.toUtf8().constData());
    return r.ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    // The allocator as the program sets it up: its engines are timed as they run there.
    qv::platform::HeapArenas::limit();
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return timedRun();
    if (args == QStringList { "--backups" })
        return listBackups();
    if (args.size() == 2 && args[0] == "--restore")
        return restoreBackup(args[1]);
    if (args.size() >= 2 && args[0] == "--remove")
        return removeItems(args.mid(1));
    if (args.size() == 3 && args[0] == "--switch")
        return switchItem(args[1], args[2]);
    std::fprintf(stderr,
        "usage: bench_startup_removal [--backups | --restore <id> | --remove <id>... | --switch <id> on|off]\n");
    return 2;
}
