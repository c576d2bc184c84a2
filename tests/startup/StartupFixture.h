#pragma once

// A tree for the write side: the Linux profile with its machine-wide unit folders moved into the tree, the fake
// service-manager tool, a stand-in for the privileged remover and unit installer (the real one knows only the
// machine's own service folders) and a scripted elevator. The elevator appends each administrator line (a
// program run: its arguments joined by blanks) to admin/lines and runs it, unless admin/cancel exists
// (dismissed) or admin/script exists (run in place of a shell line, with the line in $LINE).
#include "platform/Profile.h"
#include "support/TestTree.h"

#include <QFile>
#include <QtTest>

#include <filesystem>
#include <memory>

namespace qv::test {

class StartupFixture {
public:
    StartupFixture()
    {
        tree = std::make_unique<TestTree>();
        userUnits = tree->folder(".config/systemd/user");
        machineAgents = tree->folder(text(tree->root() / "etc/systemd/user"));
        machineDaemons = tree->folder(text(tree->root() / "etc/systemd/system"));
        autostart = tree->folder(".config/autostart");
        systemAutostart = tree->folder(text(tree->root() / "etc/xdg/autostart"));
        platform::Profile p = platform::Profile::linux();
        p.launchJobFolders = { { text(userUnits), false, "用户" }, { text(machineAgents), false, "本机" },
            { text(machineDaemons), true, "本机" } };
        p.launchServiceFolders << text(machineAgents) << text(machineDaemons) << text(systemAutostart);
        p.guardAllowedRoots << text(machineAgents) << text(machineDaemons) << text(systemAutostart);
        platform::Profile::setCurrent(p);
        qputenv("XDG_CONFIG_DIRS", QByteArray::fromStdString((tree->root() / "etc/xdg").native()));

        tree->folder("tools");
        tree->folder("answers");
        tree->folder("admin");
        const Path ctl = tree->path("tools/systemctl");
        std::filesystem::copy_file((fixturesDir() + "/sched/systemctl").toStdString(), ctl);
        tree->setMode(ctl, 0755);
        for (const char* tool : { "remove", "install-unit" }) {
            const Path standin = tree->path(Path("tools") / tool);
            std::filesystem::copy_file((fixturesDir() + "/startup/root-standin").toStdString(), standin);
            tree->setMode(standin, 0755);
        }
        const Path elevator = tree->file(Path("tools/elevator"),
            "#!/bin/sh\n"
            "d=\"$FAKE_ADMIN_DIR\"\n"
            "if [ \"$1\" = /bin/sh ]; then line=\"$3\"; else line=\"$*\"; fi\n"
            "printf '%s\\n' \"$line\" >>\"$d/lines\"\n"
            "[ -f \"$d/cancel\" ] && exit 126\n"
            "if [ \"$1\" = /bin/sh ] && [ -f \"$d/script\" ]; then LINE=\"$3\" exec /bin/sh \"$d/script\"; fi\n"
            "exec \"$@\"\n");
        tree->setMode(elevator, 0755);
        qputenv("QUILLOTAVER_TOOLS_DIR", QByteArray::fromStdString(tree->path("tools").native()));
        qputenv("FAKE_SYSTEMCTL_DIR", QByteArray::fromStdString(tree->path("answers").native()));
        qputenv("FAKE_ADMIN_DIR", QByteArray::fromStdString(tree->path("admin").native()));
        qputenv("QUILLOTAVER_ELEVATOR", QByteArray::fromStdString(elevator.native()));
    }
    ~StartupFixture()
    {
        for (const char* name : { "QUILLOTAVER_TOOLS_DIR", "FAKE_SYSTEMCTL_DIR", "FAKE_ADMIN_DIR",
                 "QUILLOTAVER_ELEVATOR", "XDG_CONFIG_DIRS" })
            qunsetenv(name);
        platform::Profile::resetCurrent();
    }

    static QString text(const Path& p) { return QString::fromStdString(p.native()); }
    QString systemctl() const { return text(tree->path("tools/systemctl")); }
    QString tool(const char* name) const { return text(tree->path(Path("tools") / name)); }
    // The calls of the fake service-manager tool, one a line.
    QStringList calls() const { return readText(tree->path("answers/calls")).split(u'\n', Qt::SkipEmptyParts); }
    QStringList adminLines() const { return readText(tree->path("admin/lines")).split(u'\n', Qt::SkipEmptyParts); }
    void answer(const QString& verb, const QByteArray& out, int status = 0)
    {
        tree->file(Path("answers") / (verb + ".out").toStdString(), out);
        tree->file(Path("answers") / (verb + ".status").toStdString(), QByteArray::number(status));
    }
    void clearCalls()
    {
        QFile::remove(text(tree->path("answers/calls")));
        QFile::remove(text(tree->path("admin/lines")));
    }

    std::unique_ptr<TestTree> tree;
    Path userUnits, machineAgents, machineDaemons, autostart, systemAutostart;
};

} // namespace qv::test
