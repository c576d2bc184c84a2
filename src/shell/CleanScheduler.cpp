/*
 * Keeps a systemd user timer that starts this program once a day in step with the schedule
 * settings. It writes a service unit and a timer unit, has systemctl load and enable them, and
 * later reads them back to see whether they still match. The public coroutines take turns through
 * acquire() and release(), while the Unlocked helpers do the work and expect the turn to be held
 * already. Results show up as the status text, the error text and the needs-reinstall flag, each
 * with its own change signal.
 */
#include "shell/CleanScheduler.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "core/Shell.h"
#include "platform/AtomicSave.h"
#include "platform/Profile.h"
#include "platform/ToolPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <QCoro/QCoroSignal>

#include <system_error>
#include <unistd.h>

namespace qv {

namespace {

constexpr char kTimeoutMessage[] = "操作超时，已终止";

// Uses Qt's file-name encoding; readText() goes the opposite way with decodeName().
Path pathOf(const QString& text)
{
    return Path(QFile::encodeName(text).toStdString());
}

// Only a file that cannot be opened gives none; an empty file gives an empty text.
std::optional<QString> readText(const Path& file)
{
    QFile in(QFile::decodeName(file.c_str()));
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    return QString::fromUtf8(in.readAll());
}

// The value of key in section of a unit file; the last assignment wins, as the service manager reads it.
std::optional<QString> unitValue(const QString& text, const QString& section, const QString& key)
{
    std::optional<QString> found;
    bool inSection = false;
    for (const QString& raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        // Each header line switches the section, so assignments are gathered from all sections of
        // the same name.
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QLatin1Char('[') + section + QLatin1Char(']');
            continue;
        }
        if (!inSection || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        // Splits at the first "=", so a value may itself contain that sign. A line starting with
        // "=" has no key and is passed over.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed() == key)
            found = line.mid(eq + 1).trimmed();
    }
    return found;
}

bool isExecutableFile(const Path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

// Compares text only, so callers have to resolve links first. The character after the root must be
// a slash: "/tmp" covers "/tmp/a" but not "/tmpfiles".
bool isBelow(const Path& path, const Path& root)
{
    if (root.empty())
        return false;
    const std::string p = path.native();
    std::string r = root.native();
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && p[r.size()] == '/');
}

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).trimmed();
}

} // namespace

CleanScheduler::CleanScheduler(QObject* parent)
    : QObject(parent)
    , m_statusText(localized("计划清理已关闭"))
    , m_program(pathOf(QCoreApplication::applicationFilePath()))
{
    // The system's temporary folder is added because it can be set to a place outside the fixed
    // ones.
    m_transientRoots = { Path("/tmp"), Path("/var/tmp"), Path("/dev/shm"), pathOf(QDir::tempPath()) };
}

CleanScheduler::~CleanScheduler() = default;

// Starts a status refresh on first use without waiting for it, so the returned object may still be
// busy repairing units and its status text may change shortly after.
CleanScheduler& CleanScheduler::shared()
{
    static CleanScheduler* instance = [] {
        auto* s = new CleanScheduler(QCoreApplication::instance());
        s->refreshStatus();
        return s;
    }();
    return *instance;
}

void CleanScheduler::setSettingsSource(SettingsSource source)
{
    m_settings = std::move(source);
}

void CleanScheduler::setProgramPath(const Path& program)
{
    m_program = program;
}

void CleanScheduler::setTransientRoots(const QList<Path>& roots)
{
    m_transientRoots = roots;
}

// Read afresh on each call, so changed settings count from the next operation on. An installed
// source replaces the preferences entirely.
CleanScheduler::Settings CleanScheduler::settings() const
{
    if (m_settings)
        return m_settings();
    const Preferences& prefs = Preferences::shared();
    return { prefs.scheduledEnabled(), prefs.scheduledHour(), prefs.scheduledMinute() };
}

Path CleanScheduler::serviceUnitPath() const
{
    const auto& profile = platform::Profile::current();
    return profile.expand(profile.userAgentFolder) / serviceUnitName().toStdString();
}

Path CleanScheduler::timerUnitPath() const
{
    const auto& profile = platform::Profile::current();
    return profile.expand(profile.userAgentFolder) / timerUnitName().toStdString();
}

// Pads both numbers, so 4 and 5 give "04:05". The timer unit and the status texts share this form.
QString CleanScheduler::timeText(int hour, int minute)
{
    return QString::asprintf("%02d:%02d", hour, minute);
}

// Writes one word of an ExecStart line in double quotes so that splitExecLine() gets the same
// bytes back; needsRepair() relies on that round trip. For example, the path /opt/a b%c becomes
// "/opt/a b%%c".
QString CleanScheduler::quoteExecWord(const std::string& bytes)
{
    QString out = QStringLiteral("\"");
    // Validity is decided for the whole word: one bad sequence makes all its non-ASCII bytes come
    // out as \xNN.
    const bool utf8 = isValidUtf8(bytes);
    QByteArray pending; // UTF-8 bytes of the current run of non-ASCII characters
    auto flush = [&] {
        out += QString::fromUtf8(pending);
        pending.clear();
    };
    for (unsigned char c : bytes) {
        // Bytes are collected first because a character such as é takes two of them and cannot be
        // decoded from one alone.
        if (c >= 0x80 && utf8) {
            pending.append(char(c));
            continue;
        }
        flush();
        // The backslash and the double quote would otherwise end or change the quoted word, and a
        // percent sign starts a specifier in unit files, so it is doubled.
        if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c == '"')
            out += QLatin1String("\\\"");
        else if (c == '%')
            out += QLatin1String("%%");
        else if (c < 0x20 || c == 0x7f || c >= 0x80)
            out += QString::asprintf("\\x%02x", unsigned(c));
        else
            out += QLatin1Char(char(c));
    }
    // Without this last flush, a word ending in a non-ASCII character would lose its end.
    flush();
    out += QLatin1Char('"');
    return out;
}

// Undoes the quoting of quoteExecWord() and also accepts single quotes and unquoted words. An
// unfinished quote or a broken \x escape gives none; a blank line gives an empty list.
std::optional<QList<std::string>> CleanScheduler::splitExecLine(const QString& value)
{
    // Works on bytes, since \xNN escapes can stand for names that are not valid UTF-8.
    const QByteArray in = value.toUtf8();
    QList<std::string> words;
    qsizetype i = 0;
    const qsizetype n = in.size();
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    while (true) {
        while (i < n && (in[i] == ' ' || in[i] == '\t'))
            ++i;
        if (i >= n)
            break;
        std::string word;
        char quote = 0;
        while (i < n) {
            const char c = in[i];
            if (!quote && (c == ' ' || c == '\t'))
                break;
            // Quotes may open and close inside a word, so a"b c"d gives the single word ab cd.
            if (!quote && (c == '"' || c == '\'')) {
                quote = c;
                ++i;
                continue;
            }
            if (quote && c == quote) {
                quote = 0;
                ++i;
                continue;
            }
            // Escapes are resolved inside either kind of quotes and outside them. A lone backslash
            // at the very end stays as it is.
            if (c == '\\' && i + 1 < n) {
                const char e = in[i + 1];
                i += 2;
                switch (e) {
                case 'n':
                    word += '\n';
                    break;
                case 't':
                    word += '\t';
                    break;
                case 'r':
                    word += '\r';
                    break;
                case 'x':
                    // Both hex digits are required: \x41 gives 4 * 16 + 1 = 65, the letter A.
                    if (i + 1 < n && hex(in[i]) >= 0 && hex(in[i + 1]) >= 0) {
                        word += char(hex(in[i]) * 16 + hex(in[i + 1]));
                        i += 2;
                    } else {
                        return std::nullopt;
                    }
                    break;
                default:
                    word += e;
                }
                continue;
            }
            // Only a doubled percent sign is reduced; a single one stays in the word.
            if (c == '%' && i + 1 < n && in[i + 1] == '%') {
                word += '%';
                i += 2;
                continue;
            }
            word += c;
            ++i;
        }
        if (quote)
            return std::nullopt;
        words.append(word);
    }
    return words;
}

QString CleanScheduler::serviceUnitText(const Path& program)
{
    // Both values go into one arg() call, which fills the placeholders in a single pass, so a
    // percent sign in the path is not taken for another placeholder. The nice, batch and idle
    // settings let the cleaning give way to other work.
    return QStringLiteral("[Unit]\n"
                          "Description=Quillotaver 每日自动清理\n"
                          "\n"
                          "[Service]\n"
                          "Type=oneshot\n"
                          "ExecStart=%1 %2\n"
                          "Nice=19\n"
                          "CPUSchedulingPolicy=batch\n"
                          "IOSchedulingClass=idle\n")
        .arg(quoteExecWord(program.native()), scheduledArgument);
}

QString CleanScheduler::timerUnitText(int hour, int minute)
{
    // For 4:30 the calendar line becomes "*-*-* 04:30:00", the form that needsRepair() parses, so
    // the two must change together. Persistent=true makes the timer catch up on a run missed while
    // it was inactive.
    return QStringLiteral("[Unit]\n"
                          "Description=Quillotaver 每日自动清理（每天 %1）\n"
                          "\n"
                          "[Timer]\n"
                          "OnCalendar=*-*-* %1:00\n"
                          "Persistent=true\n"
                          "Unit=%2.service\n"
                          "\n"
                          "[Install]\n"
                          "WantedBy=timers.target\n")
        .arg(timeText(hour, minute), label);
}

// Accepts any absolute location outside the transient roots; no particular folder is required. A
// program at /opt/app/run passes, while one at /tmp/app/run does not, because the unit would point
// at a file that may soon vanish.
bool CleanScheduler::isInstalledInApplications() const
{
    std::error_code ec;
    // Resolves links, so a link from a lasting folder into a temporary one is still recognised.
    Path resolved = std::filesystem::weakly_canonical(m_program, ec);
    if (ec || !resolved.is_absolute())
        return false;
    for (const Path& root : m_transientRoots) {
        std::error_code rec;
        const Path canonicalRoot = std::filesystem::weakly_canonical(root, rec);
        // The root is tried both as given and resolved, because it may itself be a link; if it
        // cannot be resolved, the plain form still counts.
        if (isBelow(resolved, root) || (!rec && isBelow(resolved, canonicalRoot)))
            return false;
    }
    return true;
}

bool CleanScheduler::agentFileExists() const
{
    std::error_code ec;
    return std::filesystem::exists(serviceUnitPath(), ec) || std::filesystem::exists(timerUnitPath(), ec);
}

// Looks only at the files on disk and does not ask systemctl, so a timer that is correct on disk
// but disabled counts as healthy here.
bool CleanScheduler::needsRepair() const
{
    const auto service = readText(serviceUnitPath());
    const auto timer = readText(timerUnitPath());
    if (!service || !timer)
        return true;

    const auto exec = unitValue(*service, QStringLiteral("Service"), QStringLiteral("ExecStart"));
    const auto words = exec ? splitExecLine(*exec) : std::nullopt;
    // The program path must match byte for byte, so a moved program asks for a repair. Words after
    // the second are ignored.
    if (!words || words->size() < 2 || words->at(0) != m_program.native()
        || words->at(1) != scheduledArgument.toStdString())
        return true;

    const auto calendar = unitValue(*timer, QStringLiteral("Timer"), QStringLiteral("OnCalendar"));
    // Accepts one or two digits and an optional ":00" for the seconds, so "4:5" is compared as 4
    // and 5. Any other calendar form leads to a rewrite.
    static const QRegularExpression daily(QStringLiteral("^\\*-\\*-\\*\\s+(\\d{1,2}):(\\d{1,2})(?::00)?$"));
    const auto match = calendar ? daily.match(*calendar) : QRegularExpressionMatch();
    if (!match.hasMatch())
        return true;
    const Settings want = settings();
    return match.captured(1).toInt() != want.hour || match.captured(2).toInt() != want.minute;
}

QCoro::Task<CleanScheduler::ToolRun> CleanScheduler::runServiceTool(const QStringList& args)
{
    const ToolCommand command
        = toolCommand(QStringLiteral("systemctl"), QStringList { QStringLiteral("--user") } + args);
    // Dividing by 1000.0 keeps fractions: a count of 1500 becomes 1.5.
    const Shell::Result result
        = co_await Shell::run(command.program, command.arguments, m_toolTimeout.count() / 1000.0);
    co_return ToolRun { result.status, result.output };
}

QCoro::Task<CleanScheduler::ToolRun> CleanScheduler::bootout()
{
    const QStringList args { QStringLiteral("disable"), QStringLiteral("--now"), timerUnitName() };
    co_return co_await runServiceTool(args);
}

// Code 2 marks a systemctl failure, as opposed to code 1 for a program that is in the wrong place
// or not executable. The tool's own output is preferred as the message.
CleanScheduler::Error CleanScheduler::toolError(const ToolRun& run) const
{
    QString message = run.output.trimmed();
    if (message.isEmpty())
        message = fill(localized("systemctl 失败（退出码 {0}），没有输出"), { QString::number(run.status) });
    return Error { QStringLiteral("Quillotaver"), 2, message };
}

// Returns none on success. Must run with the turn held, since it rewrites both units and waits for
// several commands in between.
QCoro::Task<std::optional<CleanScheduler::Error>> CleanScheduler::installUnlocked()
{
    const QString domain = QStringLiteral("Quillotaver");
    if (!isInstalledInApplications())
        co_return Error { domain, 1,
            localized("请将 Quillotaver 移动到「应用程序」文件夹后重新打开，计划清理会自动恢复") };
    if (!isExecutableFile(m_program))
        co_return Error { domain, 1, localized("找不到可执行文件路径") };

    const Settings want = settings();
    std::error_code ec;
    // Creating a folder that already exists is not an error, so repeated installs pass this step.
    std::filesystem::create_directories(serviceUnitPath().parent_path(), ec);
    if (ec)
        co_return Error { QStringLiteral("std::filesystem"), ec.value(), QString::fromStdString(ec.message()) };
    std::optional<platform::SaveFailure> unsaved
        = platform::saveAtomically(serviceUnitPath(), serviceUnitText(m_program).toUtf8());
    // The timer is written only after the service was saved, so a failed first save leaves the
    // existing timer file alone.
    if (!unsaved)
        unsaved = platform::saveAtomically(timerUnitPath(), timerUnitText(want.hour, want.minute).toUtf8());
    if (unsaved)
        co_return Error { QStringLiteral("saveAtomically"), unsaved->error, unsaved->reason };

    // The manager works from the units it has loaded, so it has to reread the folder before the
    // new timer can be enabled.
    const QStringList reloadArgs { QStringLiteral("daemon-reload") };
    const ToolRun reload = co_await runServiceTool(reloadArgs);
    if (reload.status != 0)
        co_return toolError(reload);

    const QStringList enableArgs { QStringLiteral("enable"), QStringLiteral("--now"), timerUnitName() };
    const ToolRun enable = co_await runServiceTool(enableArgs);
    if (enable.status == 0)
        co_return std::nullopt;
    // Only a unit the manager confirms as enabled and running counts when enable itself complained.
    if (enable.output.contains(QLatin1String("already"))) {
        const QStringList enabledArgs { QStringLiteral("is-enabled"), timerUnitName() };
        const QStringList activeArgs { QStringLiteral("is-active"), timerUnitName() };
        const ToolRun enabled = co_await runServiceTool(enabledArgs);
        const ToolRun active = co_await runServiceTool(activeArgs);
        // The prefix test also lets "enabled-runtime" pass, while the activity must read exactly
        // "active".
        if (enabled.status == 0 && firstLine(enabled.output).startsWith(QLatin1String("enabled")) && active.status == 0
            && firstLine(active.output) == QLatin1String("active"))
            co_return std::nullopt;
    }
    // Reports what enable said, not the output of the two follow-up queries.
    co_return toolError(enable);
}

QCoro::Task<std::optional<CleanScheduler::Error>> CleanScheduler::installAgent()
{
    co_await acquire();
    // The result is kept in a variable so that the turn is given back before returning.
    auto result = co_await installUnlocked();
    release();
    co_return result;
}

QCoro::Task<> CleanScheduler::uninstallAgent()
{
    co_await acquire();
    co_await uninstallUnlocked();
    release();
}

QCoro::Task<> CleanScheduler::uninstallUnlocked()
{
    // The timer is stopped and disabled while its unit file still exists. The outcome is ignored,
    // as are errors from the removals, so calling this with nothing installed is fine.
    co_await bootout();
    std::error_code ec;
    std::filesystem::remove(serviceUnitPath(), ec);
    std::filesystem::remove(timerUnitPath(), ec);
}

// Reports the state and repairs where needed. With the schedule off it changes only the texts and
// leaves existing units in place; apply() is the one that removes them.
QCoro::Task<> CleanScheduler::refreshStatus()
{
    co_await acquire();
    const Settings want = settings();
    if (!want.enabled) {
        setNeedsReinstall(false);
        setStatusText(localized("计划清理已关闭"));
    } else if (!isInstalledInApplications() || needsRepair()) {
        co_await repairUnlocked();
    } else {
        setNeedsReinstall(false);
        setStatusText(healthyText());
    }
    release();
}

// Carries out a settings change: unlike refreshStatus(), it rewrites and enables the units even
// when the files already match, and removes them when the schedule is off.
QCoro::Task<> CleanScheduler::apply()
{
    co_await acquire();
    setErrorText(QString());
    const Settings want = settings();
    if (!want.enabled) {
        co_await uninstallUnlocked();
        setNeedsReinstall(false);
        setStatusText(localized("计划清理已关闭"));
    } else if (!isInstalledInApplications()) {
        // Takes the misplaced-program branch of repairUnlocked(), which removes old units and
        // raises the reinstall flag.
        co_await repairUnlocked();
    } else if (const auto error = co_await installUnlocked()) {
        setErrorText(fill(localized("无法注册计划任务：{0}"), { error->message }));
        setStatusText(localized("计划任务注册失败"));
    } else {
        setNeedsReinstall(false);
        setStatusText(healthyText());
    }
    release();
}

QCoro::Task<> CleanScheduler::repairIfNeeded()
{
    co_await acquire();
    co_await repairUnlocked();
    release();
}

// Does nothing while the schedule is off. It may return early at several points because its
// callers give the turn back, not this method.
QCoro::Task<> CleanScheduler::repairUnlocked()
{
    const Settings want = settings();
    if (!want.enabled)
        co_return;
    if (!isInstalledInApplications()) {
        // The units are removed because they would start a program from a place that is not
        // lasting; the flag then tells the user to move it.
        if (agentFileExists())
            co_await uninstallUnlocked();
        setNeedsReinstall(true);
        setErrorText(QString());
        setStatusText(localized("计划清理需要重新安装：应用不在「应用程序」文件夹"));
        co_return;
    }
    // Leaves the status text alone, so a caller wanting the healthy text has to set it, as
    // refreshStatus() does.
    if (!needsRepair()) {
        setNeedsReinstall(false);
        co_return;
    }
    const auto error = co_await installUnlocked();
    // The flag concerns only the program's location, which is fine by now, so it is lowered even
    // when the install failed.
    setNeedsReinstall(false);
    if (error) {
        setErrorText(fill(localized("无法修复计划任务：{0}"), { error->message }));
        setStatusText(localized("计划任务注册失败"));
    } else {
        setErrorText(QString());
        setStatusText(
            fill(localized("已启用：每天 {0} 自动清理（后台任务已自动修复）"), { timeText(want.hour, want.minute) }));
    }
}

QString CleanScheduler::healthyText() const
{
    const Settings want = settings();
    return fill(localized("已启用：每天 {0} 自动清理（由登录项触发，睡眠期间会在唤醒后补跑）"),
        { timeText(want.hour, want.minute) });
}

QCoro::Task<> CleanScheduler::acquire()
{
    // The signal is sent on taking as well as on giving back the turn, and several waiters may
    // wake for one release, so each checks again before going on. A holder must not call acquire()
    // again: it would wait for itself.
    while (m_busy)
        co_await qCoro(this, &CleanScheduler::busyChanged);
    m_busy = true;
    emit busyChanged();
}

// Each acquire() needs exactly one matching call on every path, or later operations wait for good.
void CleanScheduler::release()
{
    m_busy = false;
    emit busyChanged();
}

void CleanScheduler::setStatusText(const QString& text)
{
    // An unchanged text sends no signal, so repeated refreshes do not disturb observers; the two
    // setters below work the same way.
    if (text == m_statusText)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void CleanScheduler::setErrorText(const QString& text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

void CleanScheduler::setNeedsReinstall(bool value)
{
    if (value == m_needsReinstall)
        return;
    m_needsReinstall = value;
    emit needsReinstallChanged();
}

} // namespace qv
