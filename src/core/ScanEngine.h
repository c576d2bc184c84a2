#pragma once

#include "core/FileSystem.h"
#include "core/ScanModel.h"
#include "core/ScanToken.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv::ScanEngine {

struct Progress {
    int completed = 0; // rules finished so far, this one included
    int total = 0; // rules being scanned, excluded ones dropped
    QString currentRule; // localised name of a rule still running (the one that just finished once none is left)
};

struct EntryInfo {
    qint64 size = 0;
    std::optional<QDateTime> modified;
    bool isDirectory = false;
};

// What one recursive walk for files found; capped when it stopped at the file limit.
struct Walk {
    QList<Path> files;
    bool capped = false;
};

// Time budgets and sizes of one scan. Tests scale the times down; the program uses the defaults.
struct Limits {
    int rulesAtOnce = 4;
    double ruleDeadline = 45; // seconds, from the start of one rule's evaluation
    double listTimeout = 6;
    double walkTimeout = 45;
    double measureTimeout = 6;
    int consecutiveTimeouts = 5; // one more in a row ends the rule
    int filesPerWalk = 5001;
    int entriesKept = 300;
};

struct Options {
    Limits limits;
    // Seams for tests: null means the real file-system call.
    std::function<ItemInfo(const Path&)> itemInfo;
    std::function<QList<Path>(const Path&)> listChildren;
    std::function<Walk(const Path&, int cap, const ScanTokenPtr&)> enumerateFiles;
    // When set, receives the largest number of rule evaluations that ran at once.
    int* peakConcurrent = nullptr;
};

// One result per rule that is not excluded, in the order of `rules`. At most four rules run at once; every
// blocking call runs on the I/O pool under a time limit. A template that names a file yields that file; a folder
// template of kind entries yields the folder's children. `progress` is queued to the GUI thread once per
// finished rule (it may run after the scan has returned). Await it from a thread with an event loop.
QCoro::Task<QList<RuleResult>> scan(
    QList<ScanRule> rules, ScanTokenPtr token, std::function<void(const Progress&)> progress, Options options = {});

// Building blocks, usable on their own (all blocking, any thread). None of them passes through a link below
// the home folder: a template's matches are expanded as expandPathPattern does, and a folder that is a link
// is neither listed nor walked, so every finding's path names the place it is.
QList<Path> expandPaths(const QString& templ);
QList<Path> listChildren(const Path& folder);
Walk enumerateFiles(const Path& folder, int cap = 5001, const ScanTokenPtr& token = {});
EntryInfo entryInfo(const Path& path);
bool isCancelled(const ScanTokenPtr& token);

} // namespace qv::ScanEngine
