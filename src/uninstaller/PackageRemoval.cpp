/*
 * Works out, without removing anything, what a package or snap removal would take along and
 * whether it may go ahead. keptPackages maps the files of the session and of this program to their
 * owning packages; simulate has apt-get rehearse the removal, asks dpkg-query about each package
 * that would go and compares them with the kept ones. The order of the checks decides which reason
 * is shown: the per-package ones fill the refusal only while it is empty. A plan with a refusal
 * may still list its packages, so callers must ask ok().
 */
#include "uninstaller/PackageRemoval.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "platform/AptOutput.h"
#include "platform/PackageOwners.h"
#include "platform/PathText.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopEntry.h"

#include <QCoreApplication>
#include <QStandardPaths>

#include <filesystem>

namespace qv {

namespace {

namespace apt = platform::AptOutput;
using platform::PackageOwners;

constexpr double aptTimeout = 120;

const char* const kSimulationFailed = "无法模拟移除软件包：{0}";
const char* const kNotInstalled = "软件包 {0} 未安装";
const char* const kEssentialWarning = "软件包管理器提示此操作会移除系统必需的软件包（{0}），已拒绝卸载";
const char* const kRequired = "将被移除的 {0} 是系统必需的软件包（{1}），已拒绝卸载";
const char* const kKept = "将被移除的 {0} {1}，已拒绝卸载";
const char* const kUndescribed = "无法确认将被移除的 {0} 是否为系统必需的软件包，已拒绝卸载";
const char* const kSession = "提供当前的桌面会话";
const char* const kSelf = "提供 Quillotaver 本身";
const char* const kBadName = "无效的软件包名称";

// Falls back to the path as given when it cannot be canonicalised, so the owner lookup still has a
// path to ask about.
Path resolved(const Path& p)
{
    std::error_code ec;
    const Path r = std::filesystem::weakly_canonical(p, ec);
    return ec ? p : r;
}

// Looks the file up as named, then with symbolic links resolved, because the package index may
// know only one of the two paths. A file without an owner adds nothing. A package is listed once,
// with the first reason found for it.
void keep(QList<PackageRemoval::Kept>& out, const Path& file, const char* why)
{
    if (file.empty())
        return;
    PackageOwners::Answer owner = PackageOwners::shared().owner(file);
    if (!owner.owned())
        owner = PackageOwners::shared().owner(resolved(file));
    if (owner.owned()
        && !std::any_of(out.cbegin(), out.cend(), [&](const auto& k) { return k.package == owner.package; }))
        out.append({ owner.package, localized(why) });
}

// The session entries the display manager started this session from.
QList<Path> sessionEntries()
{
    QStringList names;
    for (const char* variable : { "XDG_SESSION_DESKTOP", "DESKTOP_SESSION" }) {
        const QString name = qEnvironmentVariable(variable).trimmed();
        // A name with a slash could lead out of the session folders once joined to them. Both
        // variables naming the same session give one entry.
        if (!name.isEmpty() && !name.contains(u'/') && !names.contains(name))
            names.append(name);
    }
    QStringList dirs = qEnvironmentVariable("XDG_DATA_DIRS").split(u':', Qt::SkipEmptyParts);
    if (dirs.isEmpty())
        dirs = { QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share") };
    QList<Path> out;
    for (const QString& name : names)
        for (const QString& dir : dirs)
            for (const char* kind : { "xsessions", "wayland-sessions" }) {
                // The name plasma gives /usr/share/xsessions/plasma.desktop and
                // /usr/share/wayland-sessions/plasma.desktop, for instance. Each one that exists
                // is returned, so both kinds of session are kept.
                const Path file = pathFromUtf8(dir) / kind / (name.toStdString() + ".desktop");
                std::error_code ec;
                if (std::filesystem::is_regular_file(file, ec))
                    out.append(file);
            }
    return out;
}

} // namespace

QStringList PackagePlan::names() const
{
    QStringList out;
    for (const Package& p : removed)
        out.append(p.name);
    return out;
}

qint64 PackagePlan::totalSize() const
{
    qint64 sum = 0;
    for (const Package& p : removed)
        sum += p.installedSize;
    return sum;
}

namespace PackageRemoval {

QList<Kept> keptPackages()
{
    QList<Kept> out;
    for (const Path& entry : sessionEntries()) {
        keep(out, entry, kSession);
        if (const auto desktop = platform::DesktopEntry::read(entry)) {
            const QStringList args = desktop->execArguments();
            if (!args.isEmpty()) {
                // A bare command is searched on PATH; when it is not found, only the owner of the
                // session entry itself is kept.
                const QString program
                    = args.first().startsWith(u'/') ? args.first() : QStandardPaths::findExecutable(args.first());
                if (!program.isEmpty())
                    keep(out, pathFromUtf8(program), kSession);
            }
        }
    }
    // applicationFilePath needs an application object; without one only the helper's package is
    // looked up.
    if (QCoreApplication::instance())
        keep(out, pathFromUtf8(QCoreApplication::applicationFilePath()), kSelf);
    keep(out, pathFromUtf8(toolCommand(QStringLiteral("remove")).program), kSelf);
    return out;
}

PackagePlan simulate(const QStringList& packages, const QList<Kept>& kept)
{
    PackagePlan plan;
    plan.requested = packages;
    // One bad name, or an empty list, refuses the whole request before a command line is built
    // from it.
    if (packages.isEmpty()
        || !std::all_of(packages.cbegin(), packages.cend(), [](const QString& p) { return apt::isPackageName(p); })) {
        plan.refusal = localized(kBadName);
        return plan;
    }
    const ToolCommand simulation = toolCommand(QStringLiteral("apt-get"), apt::simulationArguments(packages));
    const Shell::Result simulated = Shell::runBlockingInCLocale(simulation.program, simulation.arguments, aptTimeout);
    if (simulated.status != 0) {
        // The last line of the trimmed output serves as the reason; without output the exit status
        // stands in.
        const QString why = simulated.output.trimmed().section(u'\n', -1).trimmed();
        plan.refusal = fill(localized(kSimulationFailed), { why.isEmpty() ? QString::number(simulated.status) : why });
        return plan;
    }
    const apt::Simulation parsed = apt::parseSimulation(simulated.output.toUtf8());
    if (parsed.removed.isEmpty()) {
        plan.refusal = fill(localized(kNotInstalled), { packages.join(localized("、")) });
        return plan;
    }
    // The facts cover everything that would go, so a dependent package can refuse the plan too.
    // The exit status is not tested: a package missing from the output stays undescribed and is
    // refused below.
    const ToolCommand query = toolCommand(QStringLiteral("dpkg-query"), apt::factsArguments(parsed.removed));
    const Shell::Result queried = Shell::runBlockingInCLocale(query.program, query.arguments, aptTimeout);
    const QList<apt::Facts> facts = apt::parseFacts(queried.output.toUtf8());
    for (const QString& name : parsed.removed) {
        PackagePlan::Package p { name, 0 };
        bool described = false;
        for (const apt::Facts& f : facts) {
            // The loop goes on after a match: with several records for one name, each can refuse
            // the plan, and the size is that of the last.
            if (f.name != apt::bareName(name) && f.name != name)
                continue;
            described = true;
            // 2048 KiB become 2097152 bytes; a missing size becomes 0, which the plan reads as
            // unknown.
            p.installedSize = f.installedKiB.value_or(0) * 1024;
            if (const std::optional<QString> why = f.refusal(); why && !plan.refusal)
                plan.refusal = fill(localized(kRequired), { name, *why });
        }
        // A package whose flags could not be read may be a required one: it is refused, never assumed safe.
        if (!described && !plan.refusal)
            plan.refusal = fill(localized(kUndescribed), { name });
        for (const Kept& k : kept)
            if (!plan.refusal && k.package == apt::bareName(name))
                plan.refusal = fill(localized(kKept), { name, k.why });
        plan.removed.append(p);
    }
    // apt's own warning outranks every other reason.
    if (parsed.essentialWarning)
        plan.refusal = fill(localized(kEssentialWarning),
            { (parsed.essentialNamed.isEmpty() ? parsed.removed : parsed.essentialNamed).join(localized("、")) });
    return plan;
}

PackagePlan snapPlan(const QString& snap, qint64 size)
{
    PackagePlan plan;
    plan.manager = PackagePlan::Manager::snap;
    plan.requested = { snap };
    if (!apt::isSnapName(snap)) {
        plan.refusal = localized(kBadName);
        return plan;
    }
    plan.removed = { { snap, size } };
    return plan;
}

} // namespace PackageRemoval

} // namespace qv
