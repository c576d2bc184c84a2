#pragma once

#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "privacy/PrivacyItem.h"
#include "support/TestTree.h"

#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace qv::test {

// A proc folder with just what the running-process reader reads: stat, status, comm and the exe link.
class FakeProc {
public:
    Path root() const { return Path(m_dir.path().toStdString()); }

    void add(pid_t pid, pid_t parent, const QByteArray& comm, const QByteArray& exe)
    {
        const Path folder = root() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(folder);
        QByteArray stat = QByteArray::number(pid) + " (" + comm + ") S " + QByteArray::number(parent);
        for (int field = 5; field <= 30; ++field)
            stat += ' ' + QByteArray::number(field == 9 ? 0x400100 : field == 22 ? 5000 + pid : 1000 + field);
        write(folder / "stat", stat + '\n');
        const QByteArray uid = QByteArray::number(::getuid());
        write(folder / "status",
            "Name:\t" + comm + "\nState:\tS\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + "\n");
        write(folder / "comm", comm + '\n');
        write(folder / "cmdline", exe + '\0');
        write(folder / "cgroup", "0::/user.slice/user-1000.slice/session-2.scope\n");
        write(folder / "environ", QByteArray("HOME=/home/u\0", 13));
        std::filesystem::create_symlink(exe.toStdString(), folder / "exe");
    }

    // Chrome with five helpers of its own, then Firefox: two running browsers.
    void addChromeAndFirefox()
    {
        add(100, 1, "chrome", "/opt/google/chrome/chrome");
        for (pid_t helper = 101; helper <= 105; ++helper)
            add(helper, helper == 105 ? 101 : 100, "chrome", "/opt/google/chrome/chrome");
        add(200, 1, "firefox-esr", "/usr/lib/firefox-esr/firefox-esr");
        add(300, 1, "bash", "/usr/bin/bash");
    }

    static void write(const Path& file, const QByteArray& bytes)
    {
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    }

private:
    QTemporaryDir m_dir;
};

// An executable shell script in `folder`.
inline Path writeScript(const Path& folder, const char* name, const QByteArray& body)
{
    std::filesystem::create_directories(folder);
    const Path file = folder / name;
    FakeProc::write(file, "#!/bin/sh\n" + body);
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

// The bytes of a file; empty when missing.
inline QByteArray readBytes(const Path& path)
{
    QFile f(QString::fromStdString(path.native()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The profile in force for one test.
struct ScopedProfile {
    explicit ScopedProfile(const platform::Profile& profile) { platform::Profile::setCurrent(profile); }
    ~ScopedProfile() { platform::Profile::resetCurrent(); }
};

// A gate a faked asynchronous service waits on, so a test sees the state while the work runs.
class Gate : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    void open() { emit opened(); }
signals:
    void opened();
};

inline PrivacyItem makeItem(const Path& url, qint64 size, const QString& label,
    PrivacyItem::Category category = PrivacyItem::Category::browser, bool bookmarks = false)
{
    PrivacyItem item;
    item.url = url;
    item.size = size;
    item.label = label;
    item.category = category;
    item.holdsBookmarks = bookmarks;
    return item;
}

} // namespace qv::test
