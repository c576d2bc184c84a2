/*
 * Runs the system's plug-in tool, turns its text into extension records and holds them as state
 * for a screen. A listing goes from the tool's output through listingFrom and parseLine, which
 * reads each bundle's property list and sorts it into a family, and load then publishes the
 * result. A switch goes through toggle, which marks the record busy, awaits the tool and then
 * reports success or puts the old state back. The static functions touch no member, so parsing can
 * run on a worker thread, while the members change only in the model's own methods. Those that
 * await check that the model still exists before they touch it again.
 */
#include "extensions/ExtensionsModel.h"

#include "core/Format.h"
#include "core/SwitchableList.h"
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/PropertyList.h"
#include "platform/ToolPaths.h"

#include <QFuture>
#include <QRegularExpression>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace qv {

namespace {

// The line feed is left out because listingFrom has already split on it; the carriage return is
// what a CRLF line would leave at its end.
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Inner blanks survive: "\t a b \r" has size 7, the loops stop at from = 2 and to = 5, and mid(2,
// 3) gives "a b". In an all-blank string `from` runs up to `to`, the second loop does nothing and
// the result is empty.
QString trimBlanks(const QString& s)
{
    qsizetype from = 0;
    qsizetype to = s.size();
    while (from < to && isBlank(s[from]))
        ++from;
    while (to > from && isBlank(s[to - 1]))
        --to;
    return s.mid(from, to - from);
}

// Listing and switching both go through here, so they share one timeout. The arguments are taken
// by value because the coroutine may suspend, and a reference could outlive the caller's list.
QCoro::Task<Shell::Result> runPluginkit(QStringList arguments)
{
    const ToolCommand tool = toolCommand(QStringLiteral("pluginkit"), arguments);
    const Shell::Result result = co_await Shell::run(tool.program, tool.arguments, ExtensionsModel::toolTimeout);
    co_return result;
}

} // namespace

// Uses the real tool for both services; the other constructor lets a caller replace them.
ExtensionsModel::ExtensionsModel(QObject* parent)
    : ExtensionsModel(&ExtensionsModel::listExtensions, &ExtensionsModel::runSetEnabled, parent)
{ }

ExtensionsModel::ExtensionsModel(Lister lister, Switcher switcher, QObject* parent)
    : QObject(parent)
    , m_lister(std::move(lister))
    , m_switcher(std::move(switcher))
{ }

// ---- Registry

std::optional<HostExtension> ExtensionsModel::parseLine(const QString& line)
{
    // The marker is looked for in the trimmed line, so leading blanks do not hide it. '+' and '='
    // mean enabled, '-' and '!' disabled, and a line with no marker counts as enabled.
    const QString trimmed = trimBlanks(line);
    bool enabled = true;
    QString rest = line;
    if (!trimmed.isEmpty()) {
        const QChar marker = trimmed.front();
        if (marker == u'+' || marker == u'=' || marker == u'-' || marker == u'!') {
            enabled = marker == u'+' || marker == u'=';
            rest = trimmed.mid(1);
        }
    }

    // Fields are separated by tabs, and empty ones are dropped, so a run of tabs counts as one
    // separator. With fewer than three fields the line is split again at spaces, where an
    // identifier and a path are enough.
    QStringList fields;
    for (const QString& raw : rest.split(u'\t')) {
        const QString field = trimBlanks(raw);
        if (!field.isEmpty())
            fields.append(field);
    }
    if (fields.size() < 3) {
        fields = rest.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() < 2)
            return std::nullopt;
    }

    const QString& first = fields.front();
    QString identifier = first;
    QString version;
    // Takes the first '(' and the last ')', so nested brackets stay in the version.
    // "com.demo.sync(1.2)" has them at 13 and 17, and mid(14, 3) gives "1.2". "x.y(null)" yields
    // "null" and "x.y((null))" yields "(null)", which is why both spellings are cleared.
    const qsizetype open = first.indexOf(u'(');
    const qsizetype close = first.lastIndexOf(u')');
    if (open >= 0 && close >= 0 && open < close) {
        identifier = trimBlanks(first.left(open));
        version = first.mid(open + 1, close - open - 1);
        if (version == QLatin1String("null") || version == QLatin1String("(null)"))
            version.clear();
    }
    // An identifier needs a dot, which drops lines of plain words from the listing.
    if (!identifier.contains(u'.') || identifier.startsWith(u'('))
        return std::nullopt;

    // The last field must be an absolute path. Extensions under /System/ are left out of the list
    // altogether.
    const QString path = fields.back();
    if (!path.startsWith(u'/') || path.startsWith(QLatin1String("/System/")))
        return std::nullopt;

    HostExtension e;
    // The path is part of the id, so one identifier registered at two places gives two records.
    e.id = identifier + u'@' + path;
    e.identifier = identifier;
    e.version = version;
    e.path = path;
    // The date is the field before the path, and the loop below covers what lies between the first
    // field and the date. With four fields it visits index 1 alone; with three it does not run,
    // and with two there is no date.
    e.date = fields.size() >= 3 ? fields[fields.size() - 2] : QString();
    // The middle fields carry nothing the grammar needs; those tagged by this platform's tool name the owner
    // and say why a registration is fixed.
    for (qsizetype i = 1; i + 2 < fields.size(); ++i) {
        if (fields[i].startsWith(QLatin1String("app=")))
            e.appName = fields[i].mid(4);
        else if (fields[i].startsWith(QLatin1String("locked=")))
            e.lockCode = fields[i].mid(7);
    }
    e.extensionPoint = readExtensionPoint(path);
    e.enabled = enabled;
    e.kind = classify(identifier, path, e.extensionPoint);
    return e;
}

// Reads a file, so it belongs off the GUI thread. Anything but an .appex bundle with a readable
// NSExtension dictionary gives no value, and classify then goes by identifier and path.
std::optional<QString> ExtensionsModel::readExtensionPoint(const QString& path)
{
    if (!path.endsWith(QLatin1String(".appex")))
        return std::nullopt;
    const auto info = platform::PropertyList::readDictionary(pathFromUtf8(path) / "Contents" / "Info.plist");
    if (!info)
        return std::nullopt;
    const QVariant extension = info->value(QStringLiteral("NSExtension"));
    if (extension.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return platform::PropertyList::text(extension.toMap(), QStringLiteral("NSExtensionPointIdentifier"));
}

// The declared extension point decides first. If it is absent or matches no family, the lowercased
// identifier and path are searched instead. The order of tests settles overlaps: without a point,
// "com.demo.finder.quicklook" is a finder extension, not a Quick Look one.
HostExtension::Kind ExtensionsModel::classify(
    const QString& identifier, const QString& path, const std::optional<QString>& extensionPoint)
{
    using Kind = HostExtension::Kind;
    if (extensionPoint) {
        const QString point = extensionPoint->toLower();
        if (point.contains(QLatin1String("findersync")) || point.contains(QLatin1String("finder")))
            return Kind::finder;
        if (point.contains(QLatin1String("safari")))
            return Kind::safari;
        if (point.contains(QLatin1String("quicklook")))
            return Kind::quickLook;
        if (point.contains(QLatin1String("spotlight")))
            return Kind::spotlight;
    }
    const QString text = (identifier + u' ' + path).toLower();
    if (text.contains(QLatin1String("findersync")) || text.contains(QLatin1String("finder")))
        return Kind::finder;
    if (text.contains(QLatin1String("safari")))
        return Kind::safari;
    if (text.contains(QLatin1String("quicklook")) || text.contains(QLatin1String("qlgenerator")))
        return Kind::quickLook;
    if (text.contains(QLatin1String("spotlight")))
        return Kind::spotlight;
    // The profile's markers come last, so they cannot override the families above. They are
    // compared with lowercased text and must be lowercase to match; a family name that is not
    // recognised lets the search go on.
    for (const auto& [marker, family] : platform::Profile::current().extensionFamilyMarkers) {
        if (text.contains(marker)) {
            if (const auto kind = extensionKindFromString(family))
                return *kind;
        }
    }
    return Kind::other;
}

ExtensionsModel::Listing ExtensionsModel::listingFrom(const Shell::Result& run)
{
    Listing listing;
    // On failure the tool's own words become the error, with a general text when it said nothing,
    // and the list stays empty.
    if (run.status != 0) {
        const QString text = run.output.trimmed();
        listing.error = text.isEmpty() ? localized("读取扩展失败") : text;
        return listing;
    }
    QSet<QString> seen;
    for (const QString& line : run.output.split(u'\n')) {
        if (trimBlanks(line).isEmpty())
            continue;
        std::optional<HostExtension> e = parseLine(line);
        // Lines that do not parse are skipped without failing the listing, and of several records
        // with one id the first is kept.
        if (!e || seen.contains(e->id))
            continue;
        seen.insert(e->id);
        listing.items.append(std::move(*e));
    }
    // A stable sort leaves records that compare equal in the order the tool gave them.
    std::stable_sort(listing.items.begin(), listing.items.end(), &HostExtension::sortsBefore);
    return listing;
}

// A failed run is explained from the most exact cause to the least: lock code, refused permission,
// the tool's raw output, then a general text.
ExtensionsModel::SwitchResult ExtensionsModel::switchResultFrom(
    const Shell::Result& run, const HostExtension& extension, bool enable)
{
    if (run.status == 0)
        return { true, fill(localized(enable ? "已启用 {0}" : "已停用 {0}"), { extension.hostAppName() }) };
    // A registration found fixed when the tool came to switch it: the tool names the reason by its code.
    static const QRegularExpression lockedBy(QStringLiteral("locked=([a-z-]+)"));
    if (const QRegularExpressionMatch m = lockedBy.match(run.output); m.hasMatch())
        return { false, *HostExtension::lockReason(m.captured(1)) };
    if (run.output.contains(QLatin1String("Operation not permitted")))
        return { false, localized("系统保护了这个扩展，需要在系统设置中调整") };
    if (!run.output.isEmpty())
        return { false, run.output };
    return { false, localized("操作失败") };
}

QCoro::Task<ExtensionsModel::Listing> ExtensionsModel::listExtensions()
{
    // Arguments built before the await: g++ 12 miscompiles string literals inside an await expression.
    const QStringList arguments { QStringLiteral("-m"), QStringLiteral("-v") };
    const Shell::Result run = co_await runPluginkit(arguments);
    // The Info.plist reads of a long listing are file work: off the GUI thread.
    QFuture<Listing> parsed = QtConcurrent::run(ioPool(), [run] { return listingFrom(run); });
    Listing listing = co_await parsed;
    co_return listing;
}

// The extension is taken by value so that its identifier and app name are still there when the
// tool returns.
QCoro::Task<ExtensionsModel::SwitchResult> ExtensionsModel::runSetEnabled(HostExtension extension, bool enable)
{
    const QStringList arguments { QStringLiteral("-e"), enable ? QStringLiteral("use") : QStringLiteral("ignore"),
        QStringLiteral("-i"), extension.identifier };
    const Shell::Result run = co_await runPluginkit(arguments);
    co_return switchResultFrom(run, extension, enable);
}

// ---- State

void ExtensionsModel::setFilter(std::optional<HostExtension::Kind> filter)
{
    // An unchanged value sends no signal, so listeners do not redraw for nothing; the two text
    // setters below do the same.
    if (m_filter == filter)
        return;
    m_filter = filter;
    emit filterChanged();
}

void ExtensionsModel::setErrorText(std::optional<QString> text)
{
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    emit errorTextChanged();
}

void ExtensionsModel::setNotice(std::optional<QString> text)
{
    if (m_notice == text)
        return;
    m_notice = std::move(text);
    emit noticeChanged();
}

QList<HostExtension> ExtensionsModel::visibleItems() const
{
    if (!m_filter)
        return m_items;
    QList<HostExtension> out;
    for (const HostExtension& e : m_items) {
        if (e.kind == *m_filter)
            out.append(e);
    }
    return out;
}

// Works on the filtered items, so with a filter set the other families have no records to group.
QList<ExtensionsModel::Group> ExtensionsModel::groups() const
{
    return SwitchableList::groupedByKind<Group>(visibleItems(), HostExtension::allKinds());
}

// Counts the whole list whatever the filter.
int ExtensionsModel::enabledCount() const
{
    return int(std::count_if(m_items.cbegin(), m_items.cend(), [](const HostExtension& e) { return e.enabled; }));
}

int ExtensionsModel::count(std::optional<HostExtension::Kind> kind) const
{
    if (!kind)
        return int(m_items.size());
    return int(
        std::count_if(m_items.cbegin(), m_items.cend(), [&](const HostExtension& e) { return e.kind == *kind; }));
}

// ---- Commands

QCoro::Task<> ExtensionsModel::load()
{
    // m_loading starts out true, so the first load sends no signal here; later ones do.
    if (!m_loading) {
        m_loading = true;
        emit loadingChanged();
    }
    // The model may be destroyed while the tool runs. The guarded pointer shows this after the
    // await, before any member is used.
    QPointer<ExtensionsModel> self(this);
    QCoro::Task<Listing> pending = m_lister();
    Listing listing = co_await pending;
    if (!self)
        co_return;
    // A failed listing carries no items, so it empties the list as well as setting the error; a
    // good one clears the old error. Loading ends last, so whoever hears of it already finds the
    // new list.
    m_items = std::move(listing.items);
    emit itemsChanged();
    setErrorText(listing.error);
    m_loading = false;
    emit loadingChanged();
}

QCoro::Task<> ExtensionsModel::toggle(HostExtension extension, bool enable)
{
    // One switch at a time per record: a second call for the same id is dropped, while other
    // records may be switched in parallel.
    if (m_busy.contains(extension.id))
        co_return;
    if (const std::optional<QString> reason = extension.lockReason()) {
        // Never handed to the tool: the record's own words say why, and the switch stays where it was.
        if (SwitchableList::setEnabled(m_items, extension.id, extension.enabled))
            emit itemsChanged();
        setErrorText(*reason);
        co_return;
    }
    const QString id = extension.id;
    // The argument holds the state before the user's flip, so this is the value to go back to if
    // the tool refuses.
    const bool before = extension.enabled;
    m_busy.insert(id);
    emit busyChanged();
    QPointer<ExtensionsModel> self(this);
    QCoro::Task<SwitchResult> pending = m_switcher(extension, enable);
    const SwitchResult result = co_await pending;
    if (!self)
        co_return;
    if (result.ok) {
        // The list is not touched on success, since the screen has already applied the flip
        // through setEnabledLocally.
        setNotice(result.message);
        setErrorText(std::nullopt);
    } else {
        // Looked up in the list of this moment: a listing that ended meanwhile may have dropped the record.
        if (SwitchableList::setEnabled(m_items, id, before))
            emit itemsChanged();
        setErrorText(result.message);
    }
    // The id is released only after the outcome is in the list and the banner texts, so a listener
    // to busyChanged sees the final state.
    m_busy.remove(id);
    emit busyChanged();
}

// Shows the flip at once, without running the tool or marking the record busy; toggle does that
// part and undoes the flip on failure.
void ExtensionsModel::setEnabledLocally(const HostExtension& extension, bool enabled)
{
    if (SwitchableList::setEnabled(m_items, extension.id, enabled))
        emit itemsChanged();
}

} // namespace qv
