#pragma once

#include "cleanup/CleanupModel.h"
#include "core/Cleaner.h"
#include "core/ExclusionStore.h"
#include "core/HistoryStore.h"
#include "support/TestTree.h"

#include <QSignalSpy>
#include <QtTest>

#include <qcoro/qcorosignal.h>

namespace qv::test {

// Six rules over a fixture HOME: two share a path, one lists the inside of another's folder, one reaches the
// Trash, one a protected folder that the deletion guard refuses.
inline ScanRule fixtureRule(const char* id, const char* name, const char* group, Risk risk, bool defaultSelected,
    bool requiresAdmin, const char* path)
{
    ScanRule r;
    r.id = QString::fromUtf8(id);
    r.name = QString::fromUtf8(name);
    r.subtitle = r.name + QStringLiteral("，测试用");
    r.icon = QStringLiteral("folder");
    r.group = QString::fromUtf8(group);
    r.risk = risk;
    r.defaultSelected = defaultSelected;
    r.requiresAdmin = requiresAdmin;
    r.paths = { QString::fromUtf8(path) };
    return r;
}

inline QList<ScanRule> fixtureRules()
{
    return {
        fixtureRule("caches", "缓存", "系统垃圾", Risk::safe, true, false, "~/.cache/junk/*"),
        fixtureRule("logs", "日志", "系统垃圾", Risk::safe, false, false, "~/.local/state/logs/*"),
        fixtureRule("dev", "构建产物", "开发垃圾", Risk::caution, true, false, "~/.cache/dev/*"),
        fixtureRule("mirror", "镜像缓存", "应用缓存", Risk::safe, true, false, "~/.cache/junk/a.b?n"),
        fixtureRule("nested", "内部缓存", "应用缓存", Risk::safe, true, false, "~/.cache/junk/big/*"),
        fixtureRule("trash", "废纸篓", "废纸篓", Risk::safe, true, false, "~/.local/share/Trash/files/*"),
        fixtureRule("keys", "旧密钥", "系统垃圾", Risk::safe, true, true, "~/.ssh/*.old"),
    };
}

inline void populate(TestTree& t)
{
    const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-30);
    t.file(".cache/junk/a.bin", 4000, old);
    t.file(".cache/junk/b.bin", 8000, old);
    t.file(".cache/junk/big/inner.bin", 12000, old);
    t.file(".local/state/logs/old.log", 2000, old);
    t.file(".cache/dev/obj.o", 16000, old);
    t.file(".local/share/Trash/files/gone.txt", 1000, old);
    t.file(".ssh/id.old", 500, old);
    ExclusionStore::shared().reload();
}

inline CleanupModel::Services fixtureServices(HistoryStore* history, QList<ScanRule> rules = fixtureRules())
{
    CleanupModel::Services s;
    s.rules = [rules] { return rules; };
    s.history = history;
    return s;
}

inline QStringList pathsOf(const QList<ScanEntry>& entries, const TestTree& t)
{
    QStringList out;
    for (const ScanEntry& e : entries)
        out << tildePath(e.url, t.home());
    return out;
}

// Holds a fake scan until opened; counts the calls.
class Gate : public QObject {
    Q_OBJECT
public:
    int calls = 0;
    void open() { emit opened(); }
signals:
    void opened();
};

inline QCoro::Task<QList<RuleResult>> gatedScan(Gate* gate, QList<RuleResult> results)
{
    ++gate->calls;
    co_await qCoro(gate, &Gate::opened);
    co_return results;
}

// Holds the real engine's scan until the gate opens, so a test can act on a scan that surely still runs.
inline QCoro::Task<QList<RuleResult>> gatedEngineScan(
    Gate* gate, QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const ScanEngine::Progress&)> progress)
{
    ++gate->calls;
    co_await qCoro(gate, &Gate::opened);
    QCoro::Task<QList<RuleResult>> running = ScanEngine::scan(std::move(rules), std::move(token), std::move(progress));
    QList<RuleResult> results = co_await running;
    co_return results;
}

// Holds a real removal until the gate opens, so a test can see the screen while it runs.
inline QCoro::Task<CleanReport> gatedClean(Gate* gate, QList<ScanEntry> entries)
{
    ++gate->calls;
    co_await qCoro(gate, &Gate::opened);
    QCoro::Task<CleanReport> removal = Cleaner::clean(std::move(entries));
    CleanReport report = co_await removal;
    co_return report;
}

inline RuleResult makeResult(const QString& id, const QString& group, QList<ScanEntry> entries, qint64 total,
    Risk risk = Risk::safe, bool defaultSelected = true)
{
    RuleResult r;
    r.rule.id = id;
    r.rule.name = id;
    r.rule.group = group;
    r.rule.risk = risk;
    r.rule.defaultSelected = defaultSelected;
    r.entries = std::move(entries);
    r.totalSize = total;
    return r;
}

} // namespace qv::test
