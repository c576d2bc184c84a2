// The one privileged removal and the one privileged unit installation. Both run as root through the elevator
// with an argument vector, never shell text, and act only on what they opened themselves:
//
//   quillotaver-sys remove --probe
//   quillotaver-sys remove [--service-file] [STEP]... -- PATH...
//       STEP: --stop UNIT | --disable-now UNIT | --global-disable UNIT | --flatpak-uninstall-system ID
//             | --apt-remove PACKAGE | --snap-remove SNAP | --daemon-reload
//   quillotaver-sys install-unit --probe
//   quillotaver-sys install-unit -- PATH            (the unit's bytes on standard input, at most 1 MiB)
//
// Each PATH is in the lossless text form of platform/PathText.h. Its folders are opened from "/" one name at a
// time with O_NOFOLLOW | O_DIRECTORY, so a link anywhere on the way refuses the path (the folders a path shares
// with the one before it stay open from that path and are not looked up again); the deletion guard's
// judgement (platform/GuardJudgement.h, entries as written) is applied to the place so opened, with the home
// folder of the user who asked (PKEXEC_UID, else SUDO_UID; without either the caller's own HOME, as the caller
// already is whoever it runs as); then the last name goes with TreeRemoval relative to its open parent: a link
// as the link, a folder without following links or entering another file system. --service-file narrows every
// path to a background-service file (a direct child of a service folder with a service extension).
//
// Steps run as argument vectors through the tool map: --stop is `systemctl stop -- UNIT`, --disable-now
// `systemctl disable --now -- UNIT`, --global-disable `systemctl --global disable -- UNIT` (adjacent steps of one
// of these kinds share one run naming all their units; if that run fails, each unit runs alone),
// --flatpak-uninstall-system `flatpak uninstall --noninteractive -y --system -- ID`, --snap-remove
// `snap remove -- SNAP`, all in option order before the removals (a service is stopped only once authorised, in the
// same run that removes its file), and
// --daemon-reload `systemctl daemon-reload` after them. A failed step does not hold back the others.
// Every --apt-remove of a run makes one `apt-get remove -y -- PACKAGE…` (never purge, never autoremove, never
// past apt's essential guard), run where the first of them stands and reported on each of their lines. Before
// it runs, apt's simulation of the same removal is judged here again: refused when apt warns of essential
// packages, when it would remove a package not named (what was confirmed is what goes), or when one that goes is
// Essential, Protected or of Priority required.
//
// install-unit creates PATH, which must pass the service-file check, with exactly the bytes read: written to a
// new hidden name beside it, synced, mode 0644 (owner root when run as root), then renamed to PATH without ever
// replacing a file or link there; `systemctl daemon-reload` follows.
//
// What both print is platform/RootProtocol.h: one line per path in argument order, one per step, then "end".
// Exit status 0 when every path and step succeeded, 1 otherwise, 64 on bad usage; never 126 or 127, which
// belong to the elevator.

#include "platform/AptOutput.h"
#include "platform/GuardJudgement.h"
#include "platform/PathText.h"
#include "platform/Profile.h"
#include "platform/RootProtocol.h"
#include "platform/TreeRemoval.h"
#include "platform/WriteAll.h"
#include "platform/tools/Subcommands.h"
#include "platform/tools/ToolRun.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::tools {

namespace {

namespace proto = platform::RootProtocol;
namespace judgement = platform::GuardJudgement;

constexpr int failedStatus = 1;
constexpr int systemctlTimeoutMs = 120'000;
constexpr int flatpakTimeoutMs = 900'000;
constexpr int aptTimeoutMs = 1'800'000;
constexpr int aptQueryTimeoutMs = 120'000;

void print(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int usage(const char* text)
{
    std::fprintf(stderr, "quillotaver-sys: %s\n", text);
    return usageStatus;
}

// The templates of the judgement read HOME and USER: they become the asking user's, never root's. The XDG
// variables a root environment carries are root's, so the user's defaults stand in for them.
void adoptAskingUser()
{
    QByteArray uid = qgetenv("PKEXEC_UID");
    if (uid.isEmpty())
        uid = qgetenv("SUDO_UID");
    if (!uid.isEmpty()) {
        bool ok = false;
        const uint id = uid.toUInt(&ok);
        const passwd* pw = ok ? ::getpwuid(uid_t(id)) : nullptr;
        qputenv("HOME", pw && pw->pw_dir && pw->pw_dir[0] == '/' ? QByteArray(pw->pw_dir) : "/nonexistent");
        qputenv("USER", pw ? QByteArray(pw->pw_name) : QByteArray());
        for (const char* name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            qunsetenv(name);
        return;
    }
    if (!qgetenv("HOME").startsWith('/')) {
        const passwd* pw = ::getpwuid(::getuid());
        qputenv("HOME", pw && pw->pw_dir ? QByteArray(pw->pw_dir) : "/nonexistent");
    }
}

// The path's bytes from its text form (pathFromText, read from bytes so nothing is decoded).
std::string pathBytes(const QByteArray& argument)
{
    static const QByteArray marker = "%bytes:";
    const QByteArray bytes
        = argument.startsWith(marker) ? QByteArray::fromPercentEncoding(argument.mid(marker.size())) : argument;
    return std::string(bytes.constData(), size_t(bytes.size()));
}

struct Refusal {
    proto::Code code = proto::Code::system;
    QByteArray detail;
};

Refusal systemError(int err)
{
    if (err == ENOENT)
        return { proto::Code::missing, {} };
    if (err == ENOTDIR)
        return { proto::Code::notdir, QByteArray::number(err) };
    if (err == ELOOP)
        return { proto::Code::link, {} };
    if (err == EXDEV)
        return { proto::Code::device, QByteArray::number(err) };
    return { proto::Code::system, QByteArray::number(err) };
}

// The folder holding the path's last name, opened from "/" one name at a time without following any link.
class OpenParent {
public:
    OpenParent() = default;
    OpenParent(const OpenParent&) = delete;
    OpenParent& operator=(const OpenParent&) = delete;
    ~OpenParent()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::optional<Refusal> open(const std::vector<std::string>& names)
    {
        m_fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0)
            return systemError(errno);
        for (size_t i = 0; i + 1 < names.size(); ++i) {
            const char* name = names[i].c_str();
            struct stat seen;
            if (::fstatat(m_fd, name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
                return systemError(errno);
            if (S_ISLNK(seen.st_mode))
                return Refusal { proto::Code::link, {} };
            if (!S_ISDIR(seen.st_mode))
                return Refusal { proto::Code::notdir, QByteArray::number(ENOTDIR) };
            const int next = ::openat(m_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                return systemError(errno);
            struct stat st;
            const bool same = ::fstat(next, &st) == 0 && st.st_dev == seen.st_dev && st.st_ino == seen.st_ino;
            ::close(m_fd);
            m_fd = next;
            if (!same)
                return Refusal { proto::Code::link, {} }; // swapped between the look and the open
        }
        return std::nullopt;
    }

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The folders of the paths removed so far, each opened from the one above it without following a link, so that
// the next path below the same folders starts from those already open instead of from "/". A folder is only
// ever reached by opening its name in the open folder above it; a name differing from the chain's is opened
// afresh, with the same checks, even when it would lead to the same place.
class OpenFolders {
public:
    OpenFolders() = default;
    OpenFolders(const OpenFolders&) = delete;
    OpenFolders& operator=(const OpenFolders&) = delete;
    ~OpenFolders()
    {
        for (const int fd : m_fds)
            ::close(fd);
    }

    // The open folder holding the last of the names, or the refusal. The folders opened before a refusal stay
    // open for the paths that follow.
    std::optional<Refusal> open(const std::vector<std::string>& names, int& parent)
    {
        if (m_fds.empty()) {
            const int root = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (root < 0)
                return systemError(errno);
            m_fds.push_back(root);
        }
        const size_t folders = names.size() - 1;
        size_t kept = 0;
        while (kept < folders && kept < m_names.size() && m_names[kept] == names[kept])
            ++kept;
        // A kept folder counts only while its name in the kept folder above still leads to it: one renamed or
        // swapped since is opened afresh, so the path judged is the place removed from.
        for (size_t i = 0; i < kept; ++i) {
            struct stat now;
            if (::fstatat(m_fds[i], m_names[i].c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_dev != m_ids[i].first
                || now.st_ino != m_ids[i].second) {
                kept = i;
                break;
            }
        }
        closeFrom(kept);
        for (size_t i = kept; i < folders; ++i) {
            const char* name = names[i].c_str();
            struct stat seen;
            if (::fstatat(m_fds.back(), name, &seen, AT_SYMLINK_NOFOLLOW) != 0)
                return systemError(errno);
            if (S_ISLNK(seen.st_mode))
                return Refusal { proto::Code::link, {} };
            if (!S_ISDIR(seen.st_mode))
                return Refusal { proto::Code::notdir, QByteArray::number(ENOTDIR) };
            const int next = ::openat(m_fds.back(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (next < 0)
                return systemError(errno);
            struct stat st;
            if (::fstat(next, &st) != 0 || st.st_dev != seen.st_dev || st.st_ino != seen.st_ino) {
                ::close(next);
                return Refusal { proto::Code::link, {} }; // swapped between the look and the open
            }
            m_fds.push_back(next);
            m_names.push_back(names[i]);
            m_ids.emplace_back(st.st_dev, st.st_ino);
        }
        parent = m_fds.back();
        return std::nullopt;
    }

    // The path's last name is gone: a folder of the chain at or below it is no longer the path's.
    void removed(const std::vector<std::string>& names)
    {
        if (names.size() <= m_names.size() && std::equal(names.cbegin(), names.cend(), m_names.cbegin()))
            closeFrom(names.size() - 1);
    }

private:
    // Keeps "/" and the first `count` folders below it.
    void closeFrom(size_t count)
    {
        while (m_names.size() > count) {
            ::close(m_fds.back());
            m_fds.pop_back();
            m_names.pop_back();
            m_ids.pop_back();
        }
    }

    std::vector<int> m_fds; // "/", then one descriptor per name of m_names
    std::vector<std::string> m_names;
    std::vector<std::pair<dev_t, ino_t>> m_ids; // what each name of m_names led to when it was opened
};

// The judgement of the place the path names once its folders were opened without links: the path as written
// is then the place itself.
std::optional<Refusal> judged(const std::string& candidate, const judgement::Lists& lists, bool serviceFile)
{
    const judgement::Judged j
        = judgement::judge(candidate, lists, [&lists]() -> const std::string& { return lists.home; });
    switch (j.code) {
    case judgement::Code::allowed:
        break;
    case judgement::Code::invalid:
        return Refusal { proto::Code::invalid, {} };
    case judgement::Code::protectedPath:
        return Refusal { proto::Code::protectedPath, {} };
    case judgement::Code::notAllowed:
        return Refusal { proto::Code::notAllowed, {} };
    case judgement::Code::packageOwned:
        return Refusal { proto::Code::packageOwned, j.package.toUtf8() };
    case judgement::Code::packageDatabase:
        return Refusal { proto::Code::packageDatabase, {} };
    case judgement::Code::notService:
        return Refusal { proto::Code::notService, {} };
    }
    if (serviceFile && !judgement::isServiceFile(candidate, lists))
        return Refusal { proto::Code::notService, {} };
    return std::nullopt;
}

std::string placeOf(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& n : names)
        out += '/' + n;
    return out;
}

// Removes one path below the folders already open; the refusal when it stays.
std::optional<Refusal> removeOne(
    const std::string& path, const judgement::Lists& lists, bool serviceFile, OpenFolders& folders)
{
    const std::optional<std::vector<std::string>> names = judgement::plainNames(path);
    if (!names)
        return Refusal { proto::Code::invalid, {} };
    int parent = -1;
    if (std::optional<Refusal> refused = folders.open(*names, parent))
        return refused;
    if (std::optional<Refusal> refused = judged(placeOf(*names), lists, serviceFile))
        return refused;
    struct stat st;
    if (::fstatat(parent, names->back().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return systemError(errno);
    const platform::TreeRemoval::Outcome removed = platform::TreeRemoval::removeAt(parent, names->back());
    folders.removed(*names);
    if (!removed.ok)
        return systemError(removed.error);
    return std::nullopt;
}

struct Step {
    enum class Kind { stop, disableNow, globalDisable, flatpakUninstallSystem, aptRemove, snapRemove, daemonReload };
    Kind kind;
    QString name;
};

// The service manager's arguments of a unit step before the units; none for the other kinds.
std::optional<QStringList> unitVerb(Step::Kind kind)
{
    switch (kind) {
    case Step::Kind::stop:
        return QStringList { QStringLiteral("stop"), QStringLiteral("--") };
    case Step::Kind::disableNow:
        return QStringList { QStringLiteral("disable"), QStringLiteral("--now"), QStringLiteral("--") };
    case Step::Kind::globalDisable:
        return QStringList { QStringLiteral("--global"), QStringLiteral("disable"), QStringLiteral("--") };
    default:
        return std::nullopt;
    }
}

void printStep(int index, const ToolRun& run)
{
    print(proto::stepLine(index, run.status, run.status == 0 ? QByteArray() : run.reason().toUtf8()));
}

// Runs one step and prints its line; whether it succeeded.
bool runStep(int index, const Step& step)
{
    QString tool = QStringLiteral("systemctl");
    QStringList arguments;
    int timeout = systemctlTimeoutMs;
    if (const std::optional<QStringList> verb = unitVerb(step.kind))
        arguments = *verb + QStringList { step.name };
    switch (step.kind) {
    case Step::Kind::stop:
    case Step::Kind::disableNow:
    case Step::Kind::globalDisable:
        break;
    case Step::Kind::flatpakUninstallSystem:
        tool = QStringLiteral("flatpak");
        arguments = { QStringLiteral("uninstall"), QStringLiteral("--noninteractive"), QStringLiteral("-y"),
            QStringLiteral("--system"), QStringLiteral("--"), step.name };
        timeout = flatpakTimeoutMs;
        break;
    case Step::Kind::snapRemove:
        tool = QStringLiteral("snap");
        arguments = { QStringLiteral("remove"), QStringLiteral("--"), step.name };
        timeout = flatpakTimeoutMs;
        break;
    case Step::Kind::aptRemove: // run as one group by runAptRemoval, never one by one
        print(proto::stepLine(index, 1, "apt removal out of its group"));
        return false;
    case Step::Kind::daemonReload:
        arguments = { QStringLiteral("daemon-reload") };
        break;
    }
    const ToolRun run = runTool(tool, arguments, timeout);
    printStep(index, run);
    return run.status == 0;
}

// Runs steps[first, last), unit steps of one kind, as one run of the service manager naming every unit, so a
// batch costs one run whatever its size. The manager refuses a whole run for one bad unit: then each unit
// runs alone, and each line tells its own unit's outcome. Whether all succeeded.
bool runUnitSteps(const QList<Step>& steps, qsizetype first, qsizetype last)
{
    if (last - first == 1)
        return runStep(int(first), steps.at(first));
    QStringList arguments = *unitVerb(steps.at(first).kind);
    for (qsizetype s = first; s < last; ++s)
        arguments << steps.at(s).name;
    const ToolRun run = runTool(QStringLiteral("systemctl"), arguments, systemctlTimeoutMs);
    if (run.status != 0) {
        bool all = true;
        for (qsizetype s = first; s < last; ++s)
            all = runStep(int(s), steps.at(s)) && all;
        return all;
    }
    for (qsizetype s = first; s < last; ++s)
        printStep(int(s), run);
    return true;
}

// Why apt's simulation of removing exactly these packages refuses it here; none when it may run.
std::optional<QByteArray> aptRefusal(const QStringList& packages)
{
    const ToolRun simulated
        = runTool(QStringLiteral("apt-get"), platform::AptOutput::simulationArguments(packages), aptQueryTimeoutMs);
    if (simulated.status != 0)
        return "simulation failed: " + simulated.reason().toUtf8();
    const platform::AptOutput::Simulation plan = platform::AptOutput::parseSimulation(simulated.output);
    if (plan.essentialWarning)
        return "essential packages would be removed: " + plan.essentialNamed.join(u' ').toUtf8();
    QStringList named;
    for (const QString& p : packages)
        named.append(platform::AptOutput::bareName(p));
    for (const QString& p : plan.removed)
        if (!named.contains(platform::AptOutput::bareName(p)))
            return "would also remove " + p.toUtf8();
    if (plan.removed.isEmpty())
        return "nothing to remove";
    const ToolRun queried
        = runTool(QStringLiteral("dpkg-query"), platform::AptOutput::factsArguments(plan.removed), aptQueryTimeoutMs);
    if (queried.status != 0)
        return "cannot read the packages' flags: " + queried.reason().toUtf8();
    const QList<platform::AptOutput::Facts> facts = platform::AptOutput::parseFacts(queried.output);
    for (const platform::AptOutput::Facts& f : facts)
        if (const std::optional<QString> why = f.refusal())
            return f.name.toUtf8() + " is " + why->toUtf8();
    // A package whose flags were not read may be a required one: refused, never assumed safe.
    for (const QString& p : plan.removed)
        if (std::none_of(facts.cbegin(), facts.cend(), [&](const platform::AptOutput::Facts& f) {
                return f.name == p || f.name == platform::AptOutput::bareName(p);
            }))
            return "cannot read the flags of " + p.toUtf8();
    return std::nullopt;
}

// The one apt run of every --apt-remove step, each of whose lines it prints; whether it succeeded.
bool runAptRemoval(const QList<Step>& steps)
{
    QStringList packages;
    QList<int> lines;
    for (qsizetype s = 0; s < steps.size(); ++s) {
        if (steps.at(s).kind != Step::Kind::aptRemove)
            continue;
        lines.append(int(s));
        if (!packages.contains(steps.at(s).name))
            packages.append(steps.at(s).name);
    }
    // apt's texts are read in the C locale; a removal asks nothing (debconf without a front end).
    qputenv("LC_ALL", "C");
    qunsetenv("LANGUAGE");
    qputenv("DEBIAN_FRONTEND", "noninteractive");
    int status = failedStatus;
    QByteArray detail;
    if (const std::optional<QByteArray> refused = aptRefusal(packages)) {
        detail = "refused: " + *refused;
    } else {
        const ToolRun run
            = runTool(QStringLiteral("apt-get"), platform::AptOutput::removalArguments(packages), aptTimeoutMs);
        status = run.status;
        if (status != 0)
            detail = run.reason().toUtf8();
    }
    for (int line : lines)
        print(proto::stepLine(line, status, detail));
    return status == 0;
}

// A unit or application name handed to a tool as one argument: printable UTF-8 text.
bool plainArgument(const QByteArray& text)
{
    if (text.isEmpty() || !isValidUtf8(text.toStdString()))
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Standard input, or none when it holds more than the limit.
std::optional<QByteArray> readInput(qsizetype limit, int* err)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *err = errno;
            return std::nullopt;
        }
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
        if (bytes.size() > limit) {
            *err = EFBIG;
            return std::nullopt;
        }
    }
}

// Moves the new file to its name without replacing anything there.
int renameNoReplace(int dirFd, const char* from, const char* to)
{
    if (::renameat2(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without RENAME_NOREPLACE: a hard link cannot replace either.
    if (::linkat(dirFd, from, dirFd, to, 0) != 0)
        return errno;
    ::unlinkat(dirFd, from, 0);
    return 0;
}

// Writes the unit below its open parent; the refusal when it was not installed.
std::optional<Refusal> writeUnit(int parentFd, const std::string& name, const QByteArray& bytes)
{
    struct stat st;
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return Refusal { S_ISLNK(st.st_mode) ? proto::Code::link : proto::Code::exists, {} };
    if (errno != ENOENT)
        return systemError(errno);
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = "." + name.substr(0, 180) + ".qv-new-" + std::to_string(::getpid()) + "-"
            + std::to_string((unsigned(std::time(nullptr)) + attempt) % 100000);
        fd = ::openat(parentFd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return systemError(errno);
    }
    if (fd < 0)
        return systemError(EEXIST);
    int err = 0;
    if (!qv::platform::writeAll(fd, bytes))
        err = errno != 0 ? errno : EIO;
    else if (::fchmod(fd, 0644) != 0 || (::geteuid() == 0 && ::fchown(fd, 0, 0) != 0) || ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        err = renameNoReplace(parentFd, temporary.c_str(), name.c_str());
    if (err != 0) {
        ::unlinkat(parentFd, temporary.c_str(), 0);
        if (err == EEXIST)
            return Refusal { proto::Code::exists, {} };
        return systemError(err);
    }
    ::fsync(parentFd);
    return std::nullopt;
}

} // namespace

int remove(const QList<QByteArray>& arguments)
{
    if (arguments == QList<QByteArray> { "--probe" }) {
        print(proto::readyLine());
        return 0;
    }
    bool serviceFile = false;
    QList<Step> steps;
    qsizetype i = 0;
    for (; i < arguments.size() && arguments.at(i) != "--"; ++i) {
        const QByteArray& option = arguments.at(i);
        if (option == "--service-file") {
            serviceFile = true;
            continue;
        }
        if (option == "--daemon-reload") {
            steps.append({ Step::Kind::daemonReload, {} });
            continue;
        }
        std::optional<Step::Kind> kind;
        if (option == "--stop")
            kind = Step::Kind::stop;
        else if (option == "--disable-now")
            kind = Step::Kind::disableNow;
        else if (option == "--global-disable")
            kind = Step::Kind::globalDisable;
        else if (option == "--flatpak-uninstall-system")
            kind = Step::Kind::flatpakUninstallSystem;
        else if (option == "--apt-remove")
            kind = Step::Kind::aptRemove;
        else if (option == "--snap-remove")
            kind = Step::Kind::snapRemove;
        if (!kind)
            return usage("remove: unknown option");
        if (i + 1 >= arguments.size() || !plainArgument(arguments.at(i + 1)) || arguments.at(i + 1) == "--")
            return usage("remove: an option lacks its name");
        const QString name = QString::fromUtf8(arguments.at(i + 1));
        if ((*kind == Step::Kind::aptRemove && !platform::AptOutput::isPackageName(name))
            || (*kind == Step::Kind::snapRemove && !platform::AptOutput::isSnapName(name)))
            return usage("remove: not a package name");
        ++i;
        steps.append({ *kind, name });
    }
    if (i >= arguments.size())
        return usage("remove [--service-file] [steps] -- PATH...");
    const QList<QByteArray> paths = arguments.mid(i + 1);

    adoptAskingUser();
    bool all = true;
    bool aptRan = false;
    for (qsizetype s = 0; s < steps.size(); ++s) {
        const Step::Kind kind = steps.at(s).kind;
        if (kind == Step::Kind::aptRemove) {
            if (!aptRan)
                all = runAptRemoval(steps) && all;
            aptRan = true;
        } else if (unitVerb(kind)) {
            qsizetype end = s + 1;
            while (end < steps.size() && steps.at(end).kind == kind)
                ++end;
            all = runUnitSteps(steps, s, end) && all;
            s = end - 1;
        } else if (kind != Step::Kind::daemonReload) {
            all = runStep(int(s), steps.at(s)) && all;
        }
    }
    const judgement::Lists lists(platform::Profile::current(), judgement::Entries::asWritten);
    OpenFolders folders;
    for (qsizetype p = 0; p < paths.size(); ++p) {
        const std::optional<Refusal> refused = removeOne(pathBytes(paths.at(p)), lists, serviceFile, folders);
        print(refused ? proto::failLine(int(p), refused->code, refused->detail) : proto::okLine(int(p)));
        all = !refused && all;
    }
    for (qsizetype s = 0; s < steps.size(); ++s)
        if (steps.at(s).kind == Step::Kind::daemonReload)
            all = runStep(int(s), steps.at(s)) && all;
    print(proto::endLine());
    return all ? 0 : failedStatus;
}

int installUnit(const QList<QByteArray>& arguments)
{
    if (arguments == QList<QByteArray> { "--probe" }) {
        print(proto::readyLine());
        return 0;
    }
    if (arguments.size() != 2 || arguments.at(0) != "--")
        return usage("install-unit -- PATH < unit");

    adoptAskingUser();
    int inputError = 0;
    const std::optional<QByteArray> bytes = readInput(proto::maxUnitBytes, &inputError);
    std::optional<Refusal> refused;
    OpenParent parent;
    const std::optional<std::vector<std::string>> names = judgement::plainNames(pathBytes(arguments.at(1)));
    if (!bytes)
        refused = inputError == EFBIG ? Refusal { proto::Code::tooLarge, {} } : systemError(inputError);
    else if (!names)
        refused = Refusal { proto::Code::invalid, {} };
    else if (std::optional<Refusal> closed = parent.open(*names))
        refused = closed;
    else if (std::optional<Refusal> judgedOut
        = judged(placeOf(*names), judgement::Lists(platform::Profile::current(), judgement::Entries::asWritten), true))
        refused = judgedOut;
    else
        refused = writeUnit(parent.fd(), names->back(), *bytes);
    print(refused ? proto::failLine(0, refused->code, refused->detail) : proto::okLine(0));
    const bool reloaded = !refused && runStep(0, { Step::Kind::daemonReload, {} });
    print(proto::endLine());
    return reloaded ? 0 : failedStatus;
}

} // namespace qv::tools
