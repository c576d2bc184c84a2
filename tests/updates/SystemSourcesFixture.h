#pragma once

// A Debian desktop in miniature around a TestTree HOME, for the update check over the system's own sources: a
// package database with programs and menu entries, Flatpak deployments (user and system), a snap, and fake
// apt-cache, apt-get, flatpak and snap tools that print what the real ones print (their formats taken from the
// real tools) over a small state folder, log every call, and change that state when they update. The elevator
// is a fake too. Nothing here reaches the machine's own package manager, remotes or lists.
#include "core/InstalledApp.h"
#include "platform/Profile.h"
#include "support/FakeTools.h"
#include "support/TestTree.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace qv::test {

class SystemHost {
public:
    SystemHost()
    {
        m_db = tree.root() / "dpkg";
        std::filesystem::create_directories(m_db / "info");
        std::filesystem::create_directories(state());
        tree.file(m_db / "status", QByteArray());
        m_lists = tree.folder(text(tree.root() / "apt" / "lists"));
        tree.setModified(m_lists, QDateTime::fromSecsSinceEpoch(1'766'800'000, Qt::UTC));
        platform::Profile p = platform::Profile::linux();
        p.packageDatabase = text(m_db);
        p.packageDocFolder = text(tree.root() / "doc");
        p.packageListStamps = { text(m_lists) };
        p.snapFolder = text(tree.root() / "snap");
        p.applicationDataFolders = { QStringLiteral("$XDG_DATA_HOME"),
            QStringLiteral("$XDG_DATA_HOME/flatpak/exports/share"), text(systemFlatpak() / "exports" / "share"),
            text(tree.root() / "snapd-desktop"), QStringLiteral("$XDG_DATA_DIRS") };
        p.appImageFolders = { QStringLiteral("~/Applications") };
        p.applicationFolders = { QStringLiteral("~/Applications") };
        platform::Profile::setCurrent(p);
        m_savedDataDirs
            = qEnvironmentVariableIsSet("XDG_DATA_DIRS") ? std::optional(qgetenv("XDG_DATA_DIRS")) : std::nullopt;
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "usr-share").native()));
        qputenv("QUILLOTAVER_TOOLS_DIR", tools.path(QString()).toUtf8());
        installTools();
        elevator(true);
    }
    ~SystemHost()
    {
        platform::Profile::resetCurrent();
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_ELEVATOR");
        if (m_savedDataDirs)
            qputenv("XDG_DATA_DIRS", *m_savedDataDirs);
        else
            qunsetenv("XDG_DATA_DIRS");
    }

    TestTree tree;
    FakeTools tools;

    static QString text(const Path& p) { return QString::fromStdString(p.native()); }
    Path state() const { return tree.root() / "state"; }
    Path lists() const { return m_lists; }
    Path systemFlatpak() const { return tree.root() / "var-flatpak"; }

    // A package with its files in the database and its versions in the lists ("" for none).
    void package(const QString& name, const QStringList& files, const QString& installed, const QString& candidate)
    {
        tree.file(m_db / "info" / (name.toStdString() + ".list"), files.join(u'\n').toUtf8() + '\n');
        struct timespec times[2] = { { 0, UTIME_NOW }, { 0, UTIME_NOW } };
        ::utimensat(AT_FDCWD, (m_db / "info").c_str(), times, 0);
        setVersions(name, installed, candidate);
    }
    void setVersions(const QString& name, const QString& installed, const QString& candidate)
    {
        tree.file(state() / "pkgs" / name.toStdString(),
            (installed.isEmpty() ? QByteArray("(none)") : installed.toUtf8()) + ' '
                + (candidate.isEmpty() ? QByteArray("(none)") : candidate.toUtf8()) + '\n');
    }
    QString installedVersion(const QString& name) const
    {
        return readText(state() / "pkgs" / name.toStdString()).section(QLatin1Char(' '), 0, 0);
    }
    // A program file below the tree's /usr.
    Path program(const QString& name)
    {
        const Path p = tree.file(tree.root() / "usr" / "bin" / name.toStdString(), QByteArray("#!/bin/sh\n"));
        tree.setMode(p, 0755);
        return p;
    }
    // A menu entry of the system's data folder.
    Path systemEntry(const QString& file, const QString& name, const Path& exec)
    {
        return tree.file(tree.root() / "usr-share" / "applications" / file.toStdString(),
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8()
                + "\nExec=" + QByteArray::fromStdString(exec.native()) + " %F\n");
    }
    Path userEntry(const QString& file, const QString& name, const QByteArray& exec)
    {
        return tree.file(tree.path(QStringLiteral(".local/share/applications/") + file),
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec + "\n");
    }
    // A Flatpak application deployed in the user's (or the system's) installation, with its exported entry.
    Path flatpak(const QString& id, const QString& name, const QString& version, bool system = false)
    {
        const Path installation = system ? systemFlatpak() : tree.path(".local/share/flatpak");
        const Path active = installation / "app" / id.toStdString() / "current" / "active";
        tree.file(active / "files" / "share" / "metainfo" / (id.toStdString() + ".metainfo.xml"),
            "<?xml version=\"1.0\"?><component type=\"desktop-application\"><id>" + id.toUtf8()
                + "</id><releases><release version=\"" + version.toUtf8() + "\"/></releases></component>\n");
        tree.file(active / "metadata", "[Application]\nname=" + id.toUtf8() + "\ncommand=run\n");
        tree.file(installation / "exports" / "share" / "applications" / (id.toStdString() + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=flatpak run " + id.toUtf8()
                + "\nX-Flatpak=" + id.toUtf8() + "\n");
        return installation / "app" / id.toStdString();
    }
    // What `flatpak remote-ls --updates` lists for one installation: "id\tversion\tcommit\tsize\tref" lines.
    void flatpakUpdates(bool system, const QByteArray& lines)
    {
        tree.file(state() / (system ? "flatpak-system" : "flatpak-user"), lines);
    }
    Path snap(const QString& name, const QString& title, const QString& version)
    {
        const Path dir = tree.root() / "snap" / name.toStdString();
        tree.file(dir / "current" / "meta" / "snap.yaml",
            "name: " + name.toUtf8() + "\nversion: '" + version.toUtf8() + "'\n");
        tree.file(tree.root() / "snapd-desktop" / "applications"
                / (name.toStdString() + "_" + name.toStdString() + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + title.toUtf8() + "\nExec=/snap/bin/" + name.toUtf8()
                + "\nX-SnapInstanceName=" + name.toUtf8() + "\n");
        return dir;
    }
    // `snap refresh --list` rows after its header: "name version rev size publisher notes".
    void snapUpdates(const QByteArray& rows) { tree.file(state() / "snap-list", rows); }
    // A flag the fakes look at: "apt-cache.fail", "flatpak.fail", "snap.fail", "apt-get.fail", "update.fail",
    // "hold" (apt-get waits after its download lines while it exists).
    void flag(const char* name, bool on)
    {
        const Path f = state() / name;
        if (on)
            tree.file(f, QByteArray());
        else
            std::filesystem::remove(f);
    }
    // The elevator runs what it is handed, or refuses as a dismissed dialog does (status 126).
    void elevator(bool grants)
    {
        tools.install(QStringLiteral("elevator"),
            logPrologue() + (grants ? QByteArray("exec \"$@\"\n") : QByteArray("exit 126\n")));
        qputenv("QUILLOTAVER_ELEVATOR", tools.path(QStringLiteral("elevator")).toUtf8());
    }
    // Every call the fakes saw, each as [tool, arguments...].
    QList<QStringList> calls() const { return tools.calls(); }
    QList<QStringList> callsOf(const QString& tool) const
    {
        QList<QStringList> out;
        for (const QStringList& c : calls())
            if (!c.isEmpty() && c.front() == tool)
                out.append(c);
        return out;
    }
    QList<InstalledApp> inventory() const { return InstalledApp::scanInstalled(); }

private:
    QByteArray logPrologue() const
    {
        return "#!/bin/sh\nS='" + QByteArray::fromStdString(state().native()) + "'\nL='"
            + tools.path(QStringLiteral("calls.log")).toUtf8()
            // The whole line in one write: the fakes of two installations run at once and must not interleave.
            + "'\nr=$(printf '%s\\036' \"$(basename \"$0\")\" \"$@\"); printf '%s\\n' \"$r\" >> \"$L\"\n";
    }
    void installTools()
    {
        // The inventory's version query: no package answers for the fixture's files.
        tools.install(QStringLiteral("dpkg-query"), logPrologue() + "exit 1\n");
        tools.install(QStringLiteral("apt-cache"),
            logPrologue() + R"SH([ -f "$S/apt-cache.fail" ] && { echo "E: Could not open lock file" >&2; exit 100; }
[ "$1" = policy ] || exit 64
shift; [ "$1" = -- ] && shift
for p in "$@"; do
  if [ -f "$S/pkgs/$p" ]; then
    read inst cand < "$S/pkgs/$p"
    printf '%s:\n  Installed: %s\n  Candidate: %s\n  Version table:\n     %s 500\n        500 http://deb.debian.org/debian bookworm/main amd64 Packages\n' "$p" "$inst" "$cand" "$cand"
  else
    echo "N: Unable to locate package $p" >&2
  fi
done
)SH");
        tools.install(QStringLiteral("apt-get"), logPrologue() + R"SH(case "$1" in
update)
  [ -f "$S/update.fail" ] && { echo "E: Failed to fetch http://deb.debian.org/debian/dists/bookworm/InRelease"; exit 100; }
  echo "Hit:1 http://deb.debian.org/debian bookworm InRelease"
  touch "$S/../apt/lists"; exit 0 ;;
install) ;;
*) exit 64 ;;
esac
while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done; shift
[ -f "$S/apt-get.fail" ] && { echo "E: Sub-process /usr/bin/dpkg returned an error code (1)"; exit 100; }
echo "dlstatus:1:0.0000:Retrieving file 1 of $#"
echo "dlstatus:1:51.2467:Retrieving file 1 of $#"
while [ -f "$S/hold" ]; do sleep 0.02; done
echo "dlstatus:1:100.0000:Retrieving file $# of $#"
echo "pmstatus:dpkg-exec:0.0000:Running dpkg"
for p in "$@"; do
  read inst cand < "$S/pkgs/$p"
  echo "pmstatus:$p:20.0000:Unpacking $p (amd64)"
  echo "$cand $cand" > "$S/pkgs/$p"
  echo "pmstatus:$p:80.0000:Installed $p (amd64)"
done
)SH");
        tools.install(QStringLiteral("flatpak"), logPrologue() + R"SH(where=user
for a in "$@"; do [ "$a" = --system ] && where=system; done
case "$1" in
remote-ls)
  [ -f "$S/flatpak.fail" ] && { echo "error: Unable to load summary from remote flathub" >&2; exit 1; }
  [ -f "$S/flatpak-$where" ] && cat "$S/flatpak-$where"; exit 0 ;;
update)
  while [ $# -gt 0 ] && [ "$1" != -- ]; do shift; done; shift
  for id in "$@"; do
    echo "Updating app/$id/x86_64/stable"
    [ -f "$S/flatpak-$where" ] && { grep -v "^$id	" "$S/flatpak-$where" > "$S/fp.tmp"; mv "$S/fp.tmp" "$S/flatpak-$where"; }
  done
  exit 0 ;;
esac
exit 64
)SH");
        tools.install(QStringLiteral("snap"), logPrologue() + R"SH([ "$1" = refresh ] || exit 64
if [ "$2" = --list ]; then
  [ -f "$S/snap.fail" ] && { echo "error: cannot communicate with server" >&2; exit 1; }
  if [ -s "$S/snap-list" ]; then echo "Name     Version  Rev   Size   Publisher  Notes"; cat "$S/snap-list"; else echo "All snaps up to date." >&2; fi
  exit 0
fi
shift; [ "$1" = -- ] && shift
for n in "$@"; do
  [ -f "$S/snap-list" ] && { grep -v "^$n " "$S/snap-list" > "$S/sn.tmp"; mv "$S/sn.tmp" "$S/snap-list"; }
  echo "$n refreshed"
done
)SH");
    }

    Path m_db;
    Path m_lists;
    std::optional<QByteArray> m_savedDataDirs;
};

} // namespace qv::test
