#include "startup/LoginApps.h"

#include "core/Format.h"
#include "core/Shell.h"
#include "core/TaskPool.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"
#include "platform/linux/DesktopEntry.h"
#include "startup/LoginItemReaders.h"

#include <QStandardPaths>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <set>
#include <system_error>

#include <unistd.h>

namespace qv::LoginItems {

namespace {

using platform::DesktopEntry;

const QString configDirsToken = QStringLiteral("$XDG_CONFIG_DIRS");

QStringList configDirs()
{
    QStringList dirs = qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    dirs.erase(
        std::remove_if(dirs.begin(), dirs.end(), [](const QString& d) { return !d.startsWith(u'/'); }), dirs.end());
    if (dirs.isEmpty())
        dirs = { QStringLiteral("/etc/xdg") };
    return dirs;
}

// The entry's file names in byte order; none when the folder exists but cannot be listed.
std::optional<std::vector<Path>> entryFiles(const Path& folder)
{
    std::error_code ec;
    std::vector<Path> out;
    (void)std::filesystem::status(folder, ec);
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
        return out;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return std::nullopt;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            return std::nullopt;
        if (it->path().extension() == ".desktop" && std::filesystem::is_regular_file(it->path(), ec))
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::optional<LoginItem> itemFromEntry(const Path& file)
{
    const auto entry = DesktopEntry::read(file);
    if (!entry || entry->hidden())
        return std::nullopt;
    if (entry->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QStringLiteral("false"))
        return std::nullopt;
    const QStringList locales { QStringLiteral("zh_CN"), QStringLiteral("zh") };
    const QString name = entry->localized(QStringLiteral("Name"), locales).value_or(QString()).trimmed();
    const QStringList args = entry->execArguments();
    if (name.isEmpty() || args.isEmpty())
        return std::nullopt;

    LoginItem item;
    item.id = QStringLiteral("app:") + name;
    item.name = name;
    item.kind = LoginItem::Kind::loginApp;
    item.scope = LoginItem::scopeUser;
    item.enabled = true;
    item.runAtLoad = true;
    item.keepAlive = false;
    item.hidden = false;
    item.desktopId = QString::fromStdString(file.filename().native());
    const QString word = args.first();
    const bool bare = !word.contains(u'/');
    const QString found = bare ? QStandardPaths::findExecutable(word) : QString();
    item.path = found.isEmpty() ? word : found;
    item.program = item.path;
    if (bare && found.isEmpty())
        item.brokenReason = LoginItem::BrokenReason::missingApp;
    else
        item.brokenReason = loginAppBrokenReason(item.path);
    return item;
}

} // namespace

QString loginAppsDeniedMessage()
{
    return localized("无法读取登录 App，请在「系统设置 › 隐私与安全性 › 自动化」中允许控制 System Events");
}

QList<Path> loginAppFolders()
{
    QList<Path> out;
    for (const QString& templ : platform::Profile::current().loginAppFolders) {
        if (templ.startsWith(configDirsToken)) {
            for (const QString& dir : configDirs())
                out.append(pathFromUtf8(dir + templ.mid(configDirsToken.size())));
        } else {
            out.append(platform::Profile::current().expand(templ));
        }
    }
    return out;
}

QString listScript()
{
    return QStringLiteral("tell application \"System Events\"\n"
                          "    set output to \"\"\n"
                          "    repeat with entry_ in login items\n"
                          "        set entryName to name of entry_\n"
                          "        set entryPath to \"\"\n"
                          "        try\n"
                          "            set entryPath to POSIX path of (path of entry_)\n"
                          "        end try\n"
                          "        if hidden of entry_ then\n"
                          "            set entryFlag to \"1\"\n"
                          "        else\n"
                          "            set entryFlag to \"0\"\n"
                          "        end if\n"
                          "        set output to output & entryName & tab & entryPath & tab & entryFlag & linefeed\n"
                          "    end repeat\n"
                          "end tell\n"
                          "return output");
}

QList<LoginItem> parseLoginAppListing(const QString& output)
{
    QList<LoginItem> out;
    for (const QString& line : output.split(u'\n')) {
        if (line.isEmpty())
            continue;
        const QStringList fields = line.split(u'\t');
        const QString& name = fields.first();
        if (name.isEmpty())
            continue;
        LoginItem item;
        item.id = QStringLiteral("app:") + name;
        item.name = name;
        item.kind = LoginItem::Kind::loginApp;
        item.scope = LoginItem::scopeUser;
        if (fields.size() >= 2 && !fields[1].isEmpty())
            item.path = fields[1];
        item.program = item.path;
        if (fields.size() >= 3) {
            QString flag = fields[2];
            while (!flag.isEmpty() && (flag.front() == u' ' || flag.front() == u'\t'))
                flag.remove(0, 1);
            while (!flag.isEmpty() && (flag.back() == u' ' || flag.back() == u'\t'))
                flag.chop(1);
            item.hidden = flag == QStringLiteral("1");
        }
        item.brokenReason = loginAppBrokenReason(item.path);
        out.append(item);
    }
    return out;
}

QCoro::Task<LoginAppListing> readLoginApps()
{
    if (!platform::Profile::current().loginAppFolders.isEmpty()) {
        QFuture<LoginAppListing> read = QtConcurrent::run(ioPool(), [] { return readAutostartLoginApps(); });
        const LoginAppListing listing = co_await read;
        platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), listing.message.has_value());
        co_return listing;
    }
    const ToolCommand tool = toolCommand(QStringLiteral("osascript"), { QStringLiteral("-e"), listScript() });
    // The listing waits as long as the tool runs: a permission dialog may be on screen.
    QCoro::Task<Shell::Result> running = Shell::run(tool.program, tool.arguments);
    const Shell::Result run = co_await running;
    LoginAppListing listing;
    if (run.status != 0) {
        platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), true);
        listing.message = loginAppsDeniedMessage();
        co_return listing;
    }
    platform::DefaultsStore::standard().set(QStringLiteral("automationDenied"), false);
    listing.items = parseLoginAppListing(run.output);
    co_return listing;
}

LoginAppListing readAutostartLoginApps()
{
    LoginAppListing listing;
    std::set<Path> seenNames;
    const QList<Path> folders = loginAppFolders();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const auto files = entryFiles(folders[i]);
        if (!files) {
            if (i == 0) // the user's own folder: the listing cannot be trusted without it
                return { {}, loginAppsDeniedMessage() };
            continue;
        }
        for (const Path& file : *files) {
            if (!seenNames.insert(file.filename()).second)
                continue; // shadowed by an earlier folder's entry
            if (auto item = itemFromEntry(file))
                listing.items.append(std::move(*item));
        }
    }
    return listing;
}

} // namespace qv::LoginItems
