/*
 * Expands the profile's path patterns into a sized and sorted list of traces, matches processes
 * against known browsers, sums up the clipboard and drives networksetup for saved Wi-Fi networks.
 * scan() runs scanBlocking on the I/O pool and returns its result through a coroutine; entries()
 * later splits an item into the files it stands for. The Wi-Fi calls first find the device in the
 * port listing, then list or remove names on it, with the parsing in functions that take plain
 * text or a finished tool result. No state is kept here between calls.
 */
#include "privacy/PrivacyScanner.h"

#include "core/ExclusionStore.h"
#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/TaskPool.h"
#include "platform/Pasteboard.h"
#include "platform/ToolPaths.h"

#include <QHash>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unordered_set>

namespace qv::PrivacyScanner {

using platform::RunningApps::RunningProcess;

namespace {

// Handed to Shell::run for the networksetup listings. The elevated removal goes through
// Shell::runAdminProgram and is not given this limit.
constexpr double wifiToolTimeout = 10;

// The future is a by-value parameter, so the coroutine frame holds its own copy while it is
// suspended.
QCoro::Task<PrivacyScanResult> awaited(QFuture<PrivacyScanResult> future)
{
    co_return co_await future;
}

// lstat does not follow links, so a symbolic link is not a regular file here, even when it points
// to one. A path that cannot be examined counts as no.
bool isRegularFile(const Path& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool matches(const QString& glob, const QByteArray& text)
{
    return !text.isEmpty() && ::fnmatch(glob.toUtf8().constData(), text.constData(), 0) == 0;
}

// Returns the index in the known list of the first browser that fits, so list order decides when
// several do. Within one browser an equal application id is tried before the globs, and an empty
// id is never compared.
std::optional<int> browserOf(const RunningProcess& p, const QList<platform::Profile::Browser>& known)
{
    const QByteArray program = QByteArray::fromStdString(p.program().native());
    const QByteArray base = QByteArray::fromStdString(p.program().filename().native());
    for (int i = 0; i < known.size(); ++i) {
        const platform::Profile::Browser& b = known[i];
        if (p.scope && !b.id.isEmpty() && p.scope->applicationId == b.id)
            return i;
        for (const QString& glob : b.executables) {
            // A glob with a slash is held against the full program path. One without is tried on
            // the file name and then on p.comm, which can still match when the path is empty.
            const bool hit = glob.contains(QLatin1Char('/')) ? matches(glob, program)
                                                             : matches(glob, base) || matches(glob, p.comm);
            if (hit)
                return i;
        }
    }
    return std::nullopt;
}

} // namespace

QList<Source> sources()
{
    QList<Source> out;
    for (const platform::Profile::PrivacySource& row : platform::Profile::current().privacySources) {
        const std::optional<PrivacyItem::Category> category = privacyCategoryFromString(row.category);
        if (!category)
            continue;
        out.append({ localized(row.label), *category, row.patterns, row.holdsBookmarks });
    }
    return out;
}

const QList<platform::Profile::Browser>& browsers()
{
    return platform::Profile::current().browsers;
}

QStringList runningBrowsers(const QList<RunningProcess>& processes, const QList<platform::Profile::Browser>& known)
{
    // Filled for the whole list before any name is picked, since a child may be listed before its
    // parent.
    QHash<pid_t, std::optional<int>> browserByPid;
    for (const RunningProcess& p : processes)
        browserByPid.insert(p.pid, browserOf(p, known));
    QStringList names;
    for (const RunningProcess& p : processes) {
        const std::optional<int> browser = browserByPid.value(p.pid);
        if (!browser)
            continue;
        // If pid 100 and its child 101 run the same browser, only 100 adds a name; a second copy
        // started by some other program adds the name again. A parent outside the list has no
        // browser, so its child is counted. The pid comparison keeps a process that is its own
        // parent from being dropped.
        if (p.parentPid != p.pid && browserByPid.value(p.parentPid) == browser)
            continue;
        names.append(known[*browser].name);
    }
    return names;
}

QStringList runningBrowsers()
{
    return runningBrowsers(platform::RunningApps::listNow(), browsers());
}

PrivacyScanResult scanBlocking(const ScanTokenPtr& token)
{
    PrivacyScanResult result;
    // Shared by items and companions, so a file gathered as a companion does not turn up again as
    // an item of its own.
    std::unordered_set<Path, PathHash> seen;
    bool stopped = false;
    for (const Source& source : sources()) {
        if (stopped || ScanToken::isCancelled(token))
            break;
        for (const QString& pattern : source.patterns) {
            for (const Path& url : expandPathPattern(pattern)) {
                // Checked between items too: one source may hold thousands of files to measure.
                if (ScanToken::isCancelled(token)) {
                    // The break leaves only the innermost loop; the flag carries the stop out
                    // through the pattern and source loops.
                    stopped = true;
                    break;
                }
                // Recorded before the exclusion test, so an excluded path is looked up only once,
                // however many patterns yield it.
                if (!seen.insert(url).second)
                    continue;
                if (ExclusionStore::shared().isExcluded(url))
                    continue;
                const ItemInfo info = itemInfo(url);
                PrivacyItem item { url, info.size, info.modified, info.isDirectory, source.category, source.label, {},
                    source.holdsBookmarks };
                // SQLite keeps side files next to a database under these suffixes. They are
                // attached to the item so that they go with it and count in its size.
                if (!info.isDirectory && isRegularFile(url)) {
                    for (const char* suffix : { "-wal", "-shm", "-journal" }) {
                        Path companion = url;
                        companion += suffix;
                        // The order matters: a name that is no regular file is not recorded as
                        // seen, and a file already listed as an item is not attached a second
                        // time.
                        if (!isRegularFile(companion) || !seen.insert(companion).second
                            || ExclusionStore::shared().isExcluded(companion))
                            continue;
                        const ItemInfo c = itemInfo(companion);
                        item.companions.append({ companion, c.size, c.modified, false });
                        // From here on the item's size is the total with companions; entries()
                        // relies on this to work out the file's own share.
                        item.size += c.size;
                    }
                }
                result.items.append(std::move(item));
            }
            if (stopped)
                break;
        }
    }
    result.runningBrowsers = runningBrowsers();
    // Runs after the companions were added, so an empty database with a 4096-byte -wal file stays,
    // with size 4096.
    result.items.removeIf([](const PrivacyItem& i) { return i.size <= 0; });
    std::stable_sort(result.items.begin(), result.items.end(),
        [](const PrivacyItem& a, const PrivacyItem& b) { return a.size > b.size; });
    return result;
}

// Not a coroutine itself: the work is queued on the pool during the call, before the caller awaits
// anything. The lambda holds its own copy of the token because the parameter may be gone when the
// pool gets to it.
QCoro::Task<PrivacyScanResult> scan(ScanTokenPtr token)
{
    return awaited(QtConcurrent::run(ioPool(), [token] { return scanBlocking(token); }));
}

QList<ScanEntry> entries(const PrivacyItem& item)
{
    // The item's size includes its companions, so theirs are taken off again: a total of 1200 with
    // a -wal of 200 gives entries of 1000 and 200. The clamp below keeps a negative size from
    // being handed on.
    qint64 own = item.size;
    for (const ScanEntry& c : item.companions)
        own -= c.size;
    QList<ScanEntry> out { ScanEntry { item.url, std::max<qint64>(own, 0), item.modified, item.isDirectory } };
    out += item.companions;
    return out;
}

QList<ScanEntry> entries(const QList<PrivacyItem>& items)
{
    QList<ScanEntry> out;
    for (const PrivacyItem& item : items)
        out += entries(item);
    return out;
}

// ---- Clipboard

qint64 clipboardByteCount(const platform::Pasteboard& board)
{
    // Plain text decides whenever it is present, even at length 0; the other types are then not
    // looked at.
    if (const std::optional<QByteArray> text = board.data(platform::Pasteboard::plainText))
        return text->size();
    const QStringList types = board.types();
    if (types.isEmpty())
        return 0;
    // One representation stands for the whole content, and the sizes of further types are not
    // added. A type whose data cannot be had counts as 0.
    const std::optional<QByteArray> first = board.data(types.first());
    return first ? first->size() : 0;
}

qint64 clipboardByteCount()
{
    return clipboardByteCount(platform::Pasteboard::general());
}

QString clipboardSummary(const platform::Pasteboard& board)
{
    if (clipboardByteCount(board) < 1)
        return localized("剪贴板为空");
    // Tried from text to file, so content offered both as text and as an image is called text.
    QString kind;
    if (board.data(platform::Pasteboard::plainText))
        kind = localized("文本");
    else if (board.data(platform::Pasteboard::tiff) || board.data(platform::Pasteboard::png))
        kind = localized("图片");
    else if (board.data(platform::Pasteboard::fileUrl))
        kind = localized("文件");
    else
        kind = localized("其他内容");
    return fill(localized("剪贴板中有{0} · {1}"), { kind, formatBytes(clipboardByteCount(board)) });
}

QString clipboardSummary()
{
    return clipboardSummary(platform::Pasteboard::general());
}

// ---- Saved Wi-Fi networks

namespace {

// Strips spaces and tabs only, where QString::trimmed would take other white space too. Text made
// up of blanks ends with start equal to end and gives an empty string.
QString trimSpacesTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

QCoro::Task<Shell::Result> runNetworkSetup(QStringList arguments)
{
    const ToolCommand command = toolCommand(QStringLiteral("networksetup"), arguments);
    return Shell::run(command.program, command.arguments, wifiToolTimeout);
}

} // namespace

QString wifiPrompt()
{
    return localized("Quillotaver 需要管理员权限来移除已保存的 Wi-Fi 网络。");
}

// Remembers the latest port name and tests it, ignoring case, when a device line follows:
// "Hardware Port: Wi-Fi" and then "Device: en0" give en0. The offsets 14 and 7 are the lengths of
// the two prefixes and must change with them.
std::optional<QString> parseWiFiDevice(const QString& listing)
{
    QString port;
    for (const QString& raw : listing.split(QLatin1Char('\n'))) {
        const QString line = trimSpacesTabs(raw);
        if (line.startsWith(QLatin1String("Hardware Port:"))) {
            port = trimSpacesTabs(line.mid(14));
        } else if (line.startsWith(QLatin1String("Device:"))) {
            const QString lower = port.toLower();
            if (lower.contains(QLatin1String("wi-fi")) || lower.contains(QLatin1String("airport"))
                || lower.contains(QLatin1String("wlan")))
                return trimSpacesTabs(line.mid(7));
        }
    }
    return std::nullopt;
}

// The first line is skipped as the header whatever it says, so a listing of one line gives no
// names. A header, tabbed lines with Home and Office and a final newline give those two names; the
// empty piece after the newline is dropped.
QStringList parseSavedNetworks(const QString& listing)
{
    const QStringList lines = listing.split(QLatin1Char('\n'));
    if (lines.size() < 2)
        return {};
    QStringList names;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = trimSpacesTabs(lines[i]);
        if (!line.isEmpty() && !line.startsWith(QLatin1String("Preferred networks")))
            names.append(line);
    }
    return names;
}

// Exit status 0 counts every requested name as removed without reading the output. Otherwise the
// output is counted line by line: for three names, two "Removed" lines and one "Error" line give
// ok false, removed 2 and the error line as the message.
WiFiRemoval removalOutcome(const Shell::Result& result, int requested)
{
    if (result.status == 0)
        return { true, std::nullopt, requested };
    WiFiRemoval out { false, std::nullopt, 0 };
    QStringList errors;
    for (const QString& raw : result.output.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1String("Removed "))
            && line.endsWith(QLatin1String(" from the preferred networks list")))
            ++out.removed;
        else if (line.startsWith(QLatin1String("Error")))
            errors.append(line);
    }
    // The tool's own error lines say which names stayed; without them, whatever it printed.
    QString message = errors.isEmpty() ? result.output.trimmed() : errors.join(QLatin1Char('\n'));
    // Filled on every failure, so the caller has something to show even when the tool printed
    // nothing.
    out.message = message.isEmpty() ? localized("移除失败") : message;
    return out;
}

// A failed tool run and a listing without a Wi-Fi port both give nullopt. savedWiFiNetworks has to
// tell these apart, so it reads the port listing itself.
QCoro::Task<std::optional<QString>> wifiDevice()
{
    QStringList arguments { QStringLiteral("-listallhardwareports") };
    QCoro::Task<Shell::Result> running = runNetworkSetup(std::move(arguments));
    const Shell::Result r = co_await running;
    if (r.status != 0)
        co_return std::nullopt;
    co_return parseWiFiDevice(r.output);
}

QCoro::Task<WiFiListing> savedWiFiNetworks()
{
    // The exit code stands in when the tool failed without a word, so a failure never carries a
    // blank error.
    const auto failure = [](const Shell::Result& r) {
        const QString said = r.output.trimmed();
        return said.isEmpty() ? fill(localized("退出码 {0}"), { QString::number(r.status) }) : said;
    };
    QStringList portArguments { QStringLiteral("-listallhardwareports") };
    QCoro::Task<Shell::Result> listingPorts = runNetworkSetup(std::move(portArguments));
    const Shell::Result ports = co_await listingPorts;
    if (ports.status != 0)
        co_return WiFiListing { {}, failure(ports) };
    const std::optional<QString> device = parseWiFiDevice(ports.output);
    if (!device)
        co_return WiFiListing {};
    QStringList arguments { QStringLiteral("-listpreferredwirelessnetworks"), *device };
    QCoro::Task<Shell::Result> running = runNetworkSetup(std::move(arguments));
    const Shell::Result r = co_await running;
    if (r.status != 0)
        co_return WiFiListing { {}, failure(r) };
    co_return WiFiListing { parseSavedNetworks(r.output), std::nullopt };
}

// An empty list returns a success with 0 removed before the device is looked up, so it raises no
// administrator prompt.
QCoro::Task<WiFiRemoval> removeWiFiNetworks(QStringList names)
{
    if (names.isEmpty())
        co_return WiFiRemoval {};
    QCoro::Task<std::optional<QString>> finding = wifiDevice();
    const std::optional<QString> device = co_await finding;
    if (!device)
        co_return WiFiRemoval { false, localized("未找到 Wi-Fi 网卡"), 0 };
    QStringList arguments { QStringLiteral("-removepreferredwirelessnetwork"), *device };
    // The names have to follow the device in the argument list.
    arguments += names;
    const ToolCommand command = toolCommand(QStringLiteral("networksetup"), arguments);
    const int requested = int(names.size());
    QCoro::Task<Shell::Result> running = Shell::runAdminProgram(command.program, command.arguments, wifiPrompt());
    const Shell::Result r = co_await running;
    co_return removalOutcome(r, requested);
}

} // namespace qv::PrivacyScanner
