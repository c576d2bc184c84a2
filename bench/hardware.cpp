// HardwareSnapshot::capture over a generated /sys of 64 hwmon sensors, cached and after a cache reset, against
// lm-sensors' `sensors -u` reading the same tree bind-mounted over /sys in a private mount namespace; CPU per
// call from getrusage, 200 runs each, and both sides must count the same 64 sensors. Then this machine's
// snapshot. `--purge` also runs the memory purge here and prints Cached of /proc/meminfo around it.
#include "hardware/HardwareSnapshot.h"
#include "platform/HardwareBridge.h"
#include "platform/HostRoot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;

// Measures what one capture costs in processor and wall time and sets it beside an outside reader
// of the same files. main generates the sensor tree, times capture while HostRoot points at that
// tree, then hands the tree to runPeer, which works in a forked child and sends four doubles back
// over a pipe. Both sides divide by the same number of runs, so their figures can be divided by
// each other. The real machine is read only after the test root is gone. The exit code tells
// whether the sensor counts agree, not whether the speed goal was met.
extern char** environ;

namespace {

constexpr int runs = 200;
constexpr int chips = 8;
constexpr int perChip = 8;

// User and system time added up, in seconds. With RUSAGE_CHILDREN the kernel counts only children
// that have ended and been waited for, so runPeer must reap each process before it takes the
// second reading.
double cpuSeconds(int who)
{
    rusage u {};
    ::getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Inside this namespace the name hides the system call, which is why the pipe write in runPeer is
// spelled ::write.
void write(const Path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Eight chips of eight sensors, labelled on every other chip, as a desktop with two drives might have.
void generate(const Path& root)
{
    // One name per chip: with a larger chips the rest would be null pointers, from which no
    // std::string can be built.
    const char* names[chips] = { "coretemp", "k10temp", "nvme", "nvme", "acpitz", "nct6798", "amdgpu", "thinkpad" };
    for (int c = 0; c < chips; ++c) {
        const Path chip = root / "sys/class/hwmon" / ("hwmon" + std::to_string(c));
        write(chip / "name", std::string(names[c]) + "\n");
        for (int t = 1; t <= perChip; ++t) {
            const std::string stem = "temp" + std::to_string(t);
            // hwmon files hold thousandths of a degree. Chip 2, sensor 3 gives 30000 + 2000 + 375
            // = 32375, or 32.375 °C. No two sensors share a value: chip 0 ends at 31000 and chip 1
            // starts at 31125.
            write(chip / (stem + "_input"), std::to_string(30000 + c * 1000 + t * 125) + "\n");
            // Core numbers start at the second sensor: t = 2 is "Core 0" and t = 8 is "Core 6".
            if (c % 2 == 0)
                write(chip / (stem + "_label"),
                    (t == 1 ? std::string("Package id 0") : "Core " + std::to_string(t - 2)) + "\n");
        }
    }
}

// While ran is false, why holds the reason and the figures mean nothing. cpu and wall are seconds
// per run.
struct Peer {
    bool ran = false;
    QString why;
    double cpu = 0;
    double wall = 0;
    int sensors = 0;
};

// `sensors -u` `runs` times in a child that has the generated tree bind-mounted over /sys.
Peer runPeer(const Path& root, const QString& shim)
{
    Peer peer;
    if (::access("/usr/bin/sensors", X_OK) != 0) {
        peer.why = "lm-sensors is not installed";
        return peer;
    }
    // Checked before the fork, since unshare with CLONE_NEWNS is refused to an ordinary user.
    if (::geteuid() != 0) {
        peer.why = "needs root for a private mount namespace";
        return peer;
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        peer.why = "no pipe";
        return peer;
    }
    const std::string sys = (root / "sys").native();
    // Goes only into the environment of the sensors processes, so the shim is not loaded into this
    // program.
    const std::string preload = "LD_PRELOAD=" + shim.toStdString();
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // First slot: -1 when the mounts could not be set up, 0 when a sensors run failed, 1 on
        // success. Then come CPU seconds, wall seconds and the sensor count.
        double result[4] = { -1, 0, 0, 0 };
        // The order matters. The child first gets its own mount namespace, then makes every mount
        // in it private, and only then covers /sys; on a system with shared mounts, leaving out
        // the middle step would let the bind mount spread to the rest of the machine.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
            && ::mount(sys.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) == 0) {
            std::vector<std::string> env { preload };
            for (char** e = environ; *e; ++e)
                env.emplace_back(*e);
            // Filled only once env is complete, because a growing vector moves its strings and
            // would leave these pointers dangling. The list must end in a null pointer.
            std::vector<char*> envp;
            for (std::string& s : env)
                envp.push_back(s.data());
            envp.push_back(nullptr);
            char sensorsPath[] = "/usr/bin/sensors";
            char flag[] = "-u";
            char* argv[] = { sensorsPath, flag, nullptr };
            // The first run's output is counted; every run's output goes to a file so the pipe never fills.
            const std::string out = sys + "/../sensors.out";
            QElapsedTimer wall;
            wall.start();
            const double before = cpuSeconds(RUSAGE_CHILDREN);
            bool ok = true;
            for (int i = 0; i < runs && ok; ++i) {
                posix_spawn_file_actions_t actions;
                posix_spawn_file_actions_init(&actions);
                // O_TRUNC empties the file on every run, so after the loop it holds the output of
                // the last run alone and the count is not multiplied by the number of runs.
                posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                pid_t pid = 0;
                // posix_spawn returns an error number instead of setting errno, so zero is
                // success.
                ok = posix_spawn(&pid, sensorsPath, &actions, nullptr, argv, envp.data()) == 0;
                posix_spawn_file_actions_destroy(&actions);
                int status = 0;
                // Waiting also adds the ended process's time to RUSAGE_CHILDREN. After a failed
                // spawn the wait is skipped, as pid names no child; the first failure ends the
                // loop, and the parent then discards the averages.
                ok = ok && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            result[0] = ok ? 1 : 0;
            result[1] = (cpuSeconds(RUSAGE_CHILDREN) - before) / runs;
            result[2] = double(wall.nsecsElapsed()) / 1e9 / runs;
            std::ifstream in(out);
            int count = 0;
            for (std::string line; std::getline(in, line);)
                if (line.find("_input:") != std::string::npos && line.find("temp") != std::string::npos)
                    ++count;
            result[3] = count;
        }
        (void)!::write(pipeFds[1], result, sizeof result);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    // The parent has closed its own write end, so a child that dies early gives end of file
    // instead of an endless wait. The -1 then stays and is reported like a failed mount.
    double result[4] = { -1, 0, 0, 0 };
    (void)!::read(pipeFds[0], result, sizeof result);
    ::close(pipeFds[0]);
    ::waitpid(child, nullptr, 0);
    if (result[0] < 0) {
        peer.why = "cannot bind-mount over /sys in a private namespace";
        return peer;
    }
    if (result[0] == 0) {
        peer.why = "sensors -u failed";
        return peer;
    }
    peer.ran = true;
    peer.cpu = result[1];
    peer.wall = result[2];
    peer.sensors = int(result[3]);
    return peer;
}

// Seconds per call, the same unit as in Peer.
struct Ours {
    double cpu = 0;
    double wall = 0;
};

// Runs before() ahead of each capture, inside both clocks, so the figure after a reset includes
// the reset itself. RUSAGE_SELF covers all threads of this process.
template <typename Before> Ours measure(Before before)
{
    QElapsedTimer wall;
    wall.start();
    const double start = cpuSeconds(RUSAGE_SELF);
    for (int i = 0; i < runs; ++i) {
        before();
        const HardwareSnapshot s = HardwareSnapshot::capture();
        if (!s.cpuTemperature)
            std::fprintf(stderr, "capture found no processor temperature\n");
    }
    return { (cpuSeconds(RUSAGE_SELF) - start) / runs, double(wall.nsecsElapsed()) / 1e9 / runs };
}

QString optional(const std::optional<double>& v)
{
    return v ? QString::number(*v, 'f', 2) : QStringLiteral("none");
}

void printSnapshot(const HardwareSnapshot& s)
{
    // qPrintable points into a temporary string that lives until the end of the whole printf
    // statement; keeping the pointer in a variable first would leave it dangling.
    std::printf("drive: %s\n",
        s.diskHealth ? qPrintable(QStringLiteral("%1, %2 %% used, spare %3 %%, level %4, %5 °C")
                                      .arg(s.diskHealth->model)
                                      .arg(s.diskHealth->percentageUsed)
                                      .arg(s.diskHealth->availableSpare)
                                      .arg(s.diskHealth->level())
                                      .arg(optional(s.diskHealth->temperatureC)))
                     : "none");
    std::printf("processor: %s\n",
        s.cpuTemperature ? qPrintable(QStringLiteral("average %1 °C, hottest %2 °C, %3 sensors")
                                          .arg(s.cpuTemperature->average, 0, 'f', 2)
                                          .arg(s.cpuTemperature->hottest, 0, 'f', 2)
                                          .arg(s.cpuTemperature->sensorCount))
                         : "none");
    std::printf("battery: %s\n", qPrintable(optional(s.batteryTemperature)));
    std::printf("thermal pressure: %s\n", qPrintable(toString(s.thermalPressure)));
}

QString cachedLine()
{
    QFile f(QString::fromStdString((platform::HostRoot::proc() / "meminfo").native()));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unreadable");
    // The match at the start of the line keeps "SwapCached:" out. mid(7) drops the seven
    // characters of "Cached:", and simplified() strips the padding, leaving a number and its unit.
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Cached:"))
            return QString::fromLatin1(line.mid(7).simplified());
    return QStringLiteral("missing");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool purge = app.arguments().contains(QStringLiteral("--purge"));

    QTemporaryDir tmp;
    const Path root(tmp.path().toStdString());
    generate(root);
    const QString shim = QCoreApplication::applicationDirPath() + QStringLiteral("/libqv_bench_sysfs_statfs.so");

    Ours cached;
    Ours reset;
    int ourCount = 0;
    {
        // Holds for this block only, so the snapshot printed at the end reads the real machine.
        platform::HostRoot::ScopedTestRoot scoped(root);
        ourCount = readHIDTemperatures(nullptr, 0); // also primes the cache
        cached = measure([] {});
        // The lock covers the reset alone and is released when the lambda returns, before capture
        // starts.
        reset = measure([] {
            std::scoped_lock lock(platform::sensorMutex());
            resetHIDTemperatureCache();
        });
        // Drops what was cached from the generated tree, so that it cannot turn up in the snapshot
        // of this machine below.
        std::scoped_lock lock(platform::sensorMutex());
        resetHIDTemperatureCache();
    }
    const Peer peer = runPeer(root, shim);

    std::printf("hwmon sensors: %d generated, %d read by capture", chips * perChip, ourCount);
    if (peer.ran)
        std::printf(", %d by sensors -u", peer.sensors);
    std::printf("\n");
    std::printf("capture, cached:        %8.1f us CPU  %8.1f us wall per call (%d runs)\n", cached.cpu * 1e6,
        cached.wall * 1e6, runs);
    std::printf("capture, after a reset: %8.1f us CPU  %8.1f us wall per call (%d runs)\n", reset.cpu * 1e6,
        reset.wall * 1e6, runs);
    if (peer.ran) {
        std::printf("sensors -u:             %8.1f us CPU  %8.1f us wall per call (%d runs)\n", peer.cpu * 1e6,
            peer.wall * 1e6, runs);
        std::printf("ratio cached/sensors: %.3fx CPU (goal at most 0.5x); after a reset %.3fx\n", cached.cpu / peer.cpu,
            reset.cpu / peer.cpu);
    } else {
        std::printf("sensors -u: not run (%s)\n", qPrintable(peer.why));
    }
    // Without a peer there is nothing to compare, so the result counts as agreement and the
    // program exits with 0.
    const bool agree = !peer.ran || (peer.sensors == ourCount && ourCount == chips * perChip);
    if (!agree)
        std::printf("MISMATCH: the two readers counted different sensors\n");

    std::printf("\nthis machine:\n");
    printSnapshot(HardwareSnapshot::capture());

    // Runs only on request, since it acts on the running system and not on the generated tree.
    if (purge) {
        std::printf("\npurge: Cached before %s\n", qPrintable(cachedLine()));
        const MemoryPurgeOutcome outcome = runMemoryPurge();
        std::printf("purge: %s (%s)\n", outcome.success ? "success" : "failure", qPrintable(outcome.message));
        std::printf("purge: Cached after %s\n", qPrintable(cachedLine()));
    }
    return agree ? 0 : 1;
}
