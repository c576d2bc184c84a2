#pragma once

#include "platform/Profile.h"
#include "support/TestTree.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <fstream>
#include <optional>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace qv::test {

// A Linux host in miniature around a TestTree HOME: a package database, an /opt stand-in and a machine unit
// folder outside the home folder (in a scratch folder of its own below /var/tmp, which the guard's lists allow,
// so that the real privileged remover acts on them), a snap folder, fake tools on the tool path (each logs its
// argv), the real privileged remover through the tool path (QV_SYS_TOOL) and a logging elevator. Nothing here
// reaches the machine's own package manager, service manager or Trash.
class UninstallerHost {
public:
    UninstallerHost()
    {
        char scratch[] = "/var/tmp/qv-uninstall-XXXXXX";
        if (::mkdtemp(scratch))
            m_outside = scratch;
        m_opt = m_outside / "opt";
        m_systemUnits = m_outside / "etc-systemd";
        m_db = tree.root() / "dpkg";
        m_tools = tree.root() / "tools";
        std::filesystem::create_directories(m_opt);
        std::filesystem::create_directories(m_db / "info");
        std::filesystem::create_directories(m_tools);
        write(m_db / "status", "");
        platform::Profile p = platform::Profile::linux();
        p.packageDatabase = QString::fromStdString(m_db.native());
        p.appFolderRoots = { QStringLiteral("~/Applications"), QString::fromStdString(m_opt.native()) };
        p.snapFolder = QString::fromStdString((tree.root() / "snap").native());
        p.guardAllowedRoots.append(QString::fromStdString(m_opt.native()));
        p.launchJobFolders = { { QStringLiteral("$XDG_CONFIG_HOME/systemd/user"), false, QStringLiteral("用户") },
            { QString::fromStdString(m_systemUnits.native()), true, QStringLiteral("本机") } };
        platform::Profile::setCurrent(p);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(m_tools.native()));
        // The machine's own menu entries stay out of the fixture's inventory.
        m_savedDataDirs
            = qEnvironmentVariableIsSet("XDG_DATA_DIRS") ? std::optional(qgetenv("XDG_DATA_DIRS")) : std::nullopt;
        qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "usr-share").native()));
        // Every tool the removal may run is a fake here.
        for (const char* tool : { "systemctl", "ps", "flatpak", "launchctl" })
            fakeTool(tool, "");
        write(m_tools / "remove", "#!/bin/sh\nexec \"$QV_SYS_TOOL\" remove \"$@\"\n");
        ::chmod((m_tools / "remove").c_str(), 0755);
        elevator("exec \"$@\"");
    }
    ~UninstallerHost()
    {
        std::error_code ec;
        if (!m_outside.empty())
            std::filesystem::remove_all(m_outside, ec);
        platform::Profile::resetCurrent();
        qunsetenv("QUILLOTAVER_TOOLS_DIR");
        qunsetenv("QUILLOTAVER_ELEVATOR");
        if (m_savedDataDirs)
            qputenv("XDG_DATA_DIRS", *m_savedDataDirs);
        else
            qunsetenv("XDG_DATA_DIRS");
    }

    TestTree tree;

    Path opt() const { return m_opt; }
    Path systemUnits() const { return m_systemUnits; }
    Path outside() const { return m_outside; }
    Path db() const { return m_db; }

    // A package's file list.
    void package(const QString& name, const QStringList& paths)
    {
        write(m_db / "info" / (name.toStdString() + ".list"), paths.join(u'\n').toUtf8() + '\n');
        // A new list changes the folder's time; make sure it differs within one clock tick too.
        struct timespec times[2] = { { 0, UTIME_NOW }, { 0, UTIME_NOW } };
        ::utimensat(AT_FDCWD, (m_db / "info").c_str(), times, 0);
    }

    // A fake tool: logs "argv..." as one line to <tool>.log, then runs the body.
    void fakeTool(const char* name, const QByteArray& body)
    {
        const Path script = m_tools / name;
        write(script,
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QByteArray::fromStdString(m_tools.native()) + "/" + name
                + ".log'\n" + body + "\n");
        ::chmod(script.c_str(), 0755);
    }
    QStringList toolLog(const char* name) const { return lines(m_tools / (std::string(name) + ".log")); }
    QString toolPath(const char* name) const { return QString::fromStdString((m_tools / name).native()); }

    // The elevator: logs the program and arguments it was given (joined by blanks), then runs the body, which
    // may stand for the open dialog before it runs them with exec "$@" (or dismisses it with exit 126).
    void elevator(const QByteArray& body)
    {
        const Path script = m_tools / "elevator";
        write(script,
            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QByteArray::fromStdString(m_tools.native()) + "/elevator.log'\n"
                + body + "\n");
        ::chmod(script.c_str(), 0755);
        qputenv("QUILLOTAVER_ELEVATOR", QByteArray::fromStdString(script.native()));
    }
    QStringList elevatorLog() const { return lines(m_tools / "elevator.log"); }

    // A desktop entry in the user's data folder.
    Path desktopEntry(const QString& id, const QString& name, const QString& exec, const QByteArray& more = {})
    {
        return tree.file(Path(".local/share/applications") / (id.toStdString() + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=" + name.toUtf8() + "\nExec=" + exec.toUtf8() + "\n" + more);
    }

    // An executable copy of sleep(1): a real program whose path is the fixture's.
    Path program(const Path& where)
    {
        std::filesystem::create_directories(where.parent_path());
        std::filesystem::copy_file("/bin/sleep", where, std::filesystem::copy_options::overwrite_existing);
        ::chmod(where.c_str(), 0755);
        return where;
    }

    static void write(const Path& file, const QByteArray& bytes)
    {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.constData(), bytes.size());
    }

private:
    static QStringList lines(const Path& file)
    {
        QFile f(QString::fromStdString(file.native()));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    Path m_outside;
    Path m_opt;
    Path m_systemUnits;
    Path m_db;
    Path m_tools;
    std::optional<QByteArray> m_savedDataDirs;
};

} // namespace qv::test
