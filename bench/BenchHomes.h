#pragma once

// The homes the window benchmarks start the program in: a first start's empty one and a returning user's.
#include "core/ActivityRecord.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "platform/DefaultsStore.h"

#include <QProcessEnvironment>
#include <QUuid>

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace qv::bench {

// An empty file.
inline void touchFile(const Path& p)
{
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
}

// A returning user's home: onboarding done, a history at its caps whose restore maps name existing copies.
inline void makeReturningHome(const QString& home)
{
    const Path root(home.toStdString());
    const Path copies = root / ".local/share/Trash/files";
    std::filesystem::create_directories(copies);
    // As many entries in each record as the whole history's bound allows.
    const int entries = HistoryStore::maxStoredRestoreEntries / HistoryStore::maxRecords;
    QMap<Path, Path> map;
    for (int i = 0; i < entries; ++i) {
        const Path copy = copies / ("item-" + std::to_string(i) + ".cache");
        touchFile(copy);
        map.insert(root / "Downloads/some/former/place" / ("item-" + std::to_string(i) + ".cache"), copy);
    }
    QList<ActivityRecord> records;
    for (int i = 0; i < HistoryStore::maxRecords; ++i) {
        ActivityRecord r;
        r.id = QUuid::createUuid();
        r.date = QDateTime::currentDateTimeUtc().addSecs(-60 * (i + 1));
        r.kind = ActivityRecord::Kind::cleanup;
        r.title = QStringLiteral("系统垃圾");
        r.detail = QStringLiteral("移除 1000 项，失败 0 项");
        r.freed = 123456789;
        r.itemCount = entries;
        r.restoreMap = map;
        records.append(r);
    }
    HistoryStore& store = HistoryStore::shared();
    store.setRecords(records);
    store.save();
    Preferences prefs(platform::DefaultsStore::standard());
    prefs.setOnboardingDone(true);
}

inline QProcessEnvironment homeEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        env.remove(QString::fromLatin1(v));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

} // namespace qv::bench
