/*
 * Supplies the application's icon and identifier and builds the plain-text diagnostics report. The
 * report takes two steps: currentDiagnosticFacts() reads the clock, system, disk, preferences,
 * scheduler and history once, and diagnosticLogText() turns those facts into lines without reading
 * live state. Because of that split, the text for a given set of facts can be produced from
 * hand-made values. exportDiagnosticLog() renders the same facts and saves them, and the overloads
 * without facts gather them first.
 */
#include "shell/AppInfo.h"

#include "core/DiskInfo.h"
#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "platform/AtomicSave.h"
#include "platform/Profile.h"
#include "shell/CleanScheduler.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSysInfo>

namespace qv {

namespace {

// Paints into a QImage, which needs no GUI application, so this works as the last resort in every
// mode. The tile leaves a margin of 16 on each side (16 + 224 + 16 = 256).
QImage drawnIcon()
{
    QImage image(256, 256, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 256, 256);
    g.setColorAt(0, QColor(0x5b, 0x8c, 0xff));
    g.setColorAt(1, QColor(0x9b, 0x5c, 0xff));
    QPainterPath tile;
    tile.addRoundedRect(QRectF(16, 16, 224, 224), 52, 52);
    p.fillPath(tile, g);
    // A four-pointed sparkle.
    QPainterPath star;
    // The tips lie 72 from the centre at (128, 128), while each curve's control point is only 8
    // away on both axes. That pulls the sides inward and makes the points sharp.
    star.moveTo(128, 56);
    star.quadTo(136, 120, 200, 128);
    star.quadTo(136, 136, 128, 200);
    star.quadTo(120, 136, 56, 128);
    star.quadTo(120, 120, 128, 56);
    p.fillPath(star, Qt::white);
    return image;
}

QString stamp(const QDateTime& when, const char* pattern)
{
    return when.toLocalTime().toString(QString::fromLatin1(pattern));
}

} // namespace

QImage appIconImage()
{
    // Theme icons and pixmaps need a QGuiApplication; under a plain QCoreApplication, or none,
    // both lookups are skipped.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QIcon themed = QIcon::fromTheme(QStringLiteral("quillotaver"));
        if (!themed.isNull()) {
            QImage img = themed.pixmap(256, 256).toImage();
            // An icon that is not null can still give an empty pixmap, so the width decides
            // whether to fall through to the next source.
            if (img.width() > 0)
                return img;
        }
        QIcon current = QGuiApplication::windowIcon();
        if (!current.isNull()) {
            QImage img = current.pixmap(256, 256).toImage();
            if (img.width() > 0)
                return img;
        }
    }
    return drawnIcon();
}

QString appBundleIdentifier()
{
    return QStringLiteral("com.quillotaver.app");
}

DiagnosticFacts currentDiagnosticFacts()
{
    DiagnosticFacts f;
    f.now = QDateTime::currentDateTime();
    f.shortVersion = appShortVersion();
    f.buildVersion = appBuildVersion();
    f.bundleIdentifier = appBundleIdentifier();
    // applicationFilePath() depends on the application object, so the path stays empty without
    // one.
    f.installPath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    f.systemName = QSysInfo::prettyProductName();
    f.kernel = QSysInfo::kernelType() + QLatin1Char(' ') + QSysInfo::kernelVersion();
    f.architecture = QSysInfo::buildCpuArchitecture();
    // The dashboard's and the sidebar's own figures, so the log never disagrees with the window.
    const DiskInfo disk = DiskInfo::readHome();
    // A total of zero means there are no usable figures; the field then stays unset and the report
    // leaves out its disk line.
    if (disk.total > 0)
        f.disk = std::make_pair(disk.total, disk.free);
    const Preferences& prefs = Preferences::shared();
    f.confirmBeforeClean = prefs.confirmBeforeClean();
    f.scheduledEnabled = prefs.scheduledEnabled();
    f.scheduleTimeText = prefs.scheduleTimeText();
    // The first use of CleanScheduler::shared() also starts its status refresh, which may rewrite
    // the timer units, so gathering facts is not purely a read.
    f.schedulerStatus = CleanScheduler::shared().statusText();
    f.fullDiskAccess = FullDiskAccess::title(FullDiskAccess::status());
    for (const ActivityRecord& r : HistoryStore::shared().records().mid(0, 10))
        f.records << DiagnosticRecord { r.date, toString(r.kind), r.title, r.detail };
    if (const std::optional<Path> aside = HistoryStore::shared().setAsidePath())
        f.historyNotice = fill(localized("活动记录无法读取，已另存为 {0}"), { tildePath(*aside) });
    return f;
}

QString diagnosticLogText(const DiagnosticFacts& f)
{
    const QString on = localized("开启");
    const QString off = localized("关闭");
    QStringList lines;
    lines << localized("Quillotaver 诊断日志");
    lines << fill(localized("生成时间：{0}"), { stamp(f.now, "yyyy-MM-dd HH:mm:ss") });
    lines << fill(localized("应用：{0} {1}（{2}）"), { QStringLiteral("Quillotaver"), f.shortVersion, f.buildVersion });
    lines << fill(localized("Bundle ID：{0}"), { f.bundleIdentifier });
    lines << fill(localized("安装位置：{0}"), { f.installPath });
    lines << QString();
    lines << fill(localized("系统：{0}（内核 {1}）"), { f.systemName, f.kernel });
    lines << fill(localized("架构：{0}"), { f.architecture });
    if (f.disk)
        lines << fill(
            localized("磁盘：总计 {0}，可用 {1}"), { formatBytes(f.disk->first), formatBytes(f.disk->second) });
    lines << QString();
    lines << fill(localized("清理前确认：{0}"), { f.confirmBeforeClean ? on : off });
    // The time is shown only while the schedule is on; otherwise the line just says it is off.
    lines << fill(localized("计划清理：{0}"),
        { f.scheduledEnabled ? fill(localized("开启，每天 {0}"), { f.scheduleTimeText }) : off });
    lines << fill(localized("计划任务状态：{0}"), { f.schedulerStatus });
    lines << fill(localized("完全磁盘访问：{0}"), { f.fullDiskAccess });
    lines << QString();
    lines << localized("最近活动记录（最多 10 条）：");
    if (!f.historyNotice.isEmpty())
        lines << f.historyNotice;
    if (f.records.isEmpty())
        lines << localized("（暂无）");
    // The limit is applied again here because a caller may pass facts holding more than ten
    // records.
    for (const DiagnosticRecord& r : f.records.mid(0, 10)) {
        lines << QStringLiteral("- ") + stamp(r.date, "yyyy-MM-dd HH:mm:ss") + QStringLiteral(" [") + r.kind
                + QStringLiteral("] ") + fill(localized("{0}：{1}"), { r.title, r.detail });
    }
    lines << QString();
    lines << localized("说明：本文件仅包含上面的运行状态，不含任何文件内容或个人数据。");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString diagnosticLogText()
{
    return diagnosticLogText(currentDiagnosticFacts());
}

std::optional<Path> exportDiagnosticLog(const DiagnosticFacts& facts, const std::optional<Path>& folder)
{
    const Path dir = folder ? *folder : platform::expandTemplate(QStringLiteral("$XDG_DOWNLOAD_DIR"));
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec))
        return std::nullopt;
    // The name uses the same moment as the report's own time line: a report made at 08:05:09 ends
    // in "-080509.txt".
    const QString name = fill(localized("Quillotaver-诊断日志-{0}.txt"), { stamp(facts.now, "yyyyMMdd-HHmmss") });
    const Path target = dir / pathFromUtf8(name);
    // saveAtomically() returns a failure description, so a value here means the report was not
    // written.
    if (platform::saveAtomically(target, diagnosticLogText(facts).toUtf8(), { .createFolders = false }))
        return std::nullopt;
    return target;
}

std::optional<Path> exportDiagnosticLog()
{
    return exportDiagnosticLog(currentDiagnosticFacts());
}

} // namespace qv
