#pragma once

#include "core/AppVersion.h"
#include "platform/PathText.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace qv {

// The application's icon: the installed theme icon, else the running application's, else a drawn one.
QImage appIconImage();
QString appBundleIdentifier();

// One activity line of the diagnostics report.
struct DiagnosticRecord {
    QDateTime date;
    QString kind; // the kind's raw value
    QString title;
    QString detail;
};

// Everything the report shows, gathered at one moment; settings and status only, never file contents.
struct DiagnosticFacts {
    QDateTime now;
    QString shortVersion;
    QString buildVersion;
    QString bundleIdentifier;
    QString installPath;
    QString systemName; // the distribution
    QString kernel; // kernel type and version
    QString architecture;
    std::optional<std::pair<qint64, qint64>> disk; // total and free of the home folder's file system
    bool confirmBeforeClean = true;
    bool scheduledEnabled = false;
    QString scheduleTimeText;
    QString schedulerStatus;
    QString fullDiskAccess;
    QList<DiagnosticRecord> records; // newest first
    QString historyNotice; // "活动记录无法读取，已另存为 {0}" when this run set an unreadable history aside
};

DiagnosticFacts currentDiagnosticFacts();
QString diagnosticLogText(const DiagnosticFacts& facts);
QString diagnosticLogText();

// Writes the report atomically as "Quillotaver-诊断日志-<yyyyMMdd-HHmmss>.txt" into the folder (the Downloads
// folder when none is given), replacing a file of that name. None when it cannot be written; the folder is never
// created.
std::optional<Path> exportDiagnosticLog(const DiagnosticFacts& facts, const std::optional<Path>& folder = {});
std::optional<Path> exportDiagnosticLog();

} // namespace qv
