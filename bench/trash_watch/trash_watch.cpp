// The Trash watcher over a home Trash of 50,000 items: 20 stand-in AppImages arrive with one trash-put. Prints
// the GUI-thread time of each check, the time from trash-put's return to the 20th request, and one trash-list run
// over the same Trash, side by side.
#include "core/TaskPool.h"
#include "platform/Profile.h"
#include "platform/Trash.h"
#include "uninstaller/TrashSentinel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace qv;

namespace {

// The stream is a temporary that closes at the end of the statement, so the contents are flushed
// before the function returns. An existing file is replaced.
void write(const Path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Times the whole life of the process, start-up and exit included. Its output goes to the null
// device, so reading and buffering a long listing here does not add to the time.
double runMs(const QString& program, const QStringList& args)
{
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    p.waitForFinished(600000);
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int items = argc > 1 ? std::atoi(argv[1]) : 50000;
    QTemporaryDir dir;
    const Path home = Path(dir.path().toStdString()) / "home";
    // Child processes inherit both variables, so trash-put and trash-list work on the temporary
    // home instead of the user's own Trash.
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / ".local/share").native()));
    platform::Profile::setCurrent(platform::Profile::linux());
    platform::Trash::prepareHomeTrash();
    const Path files = platform::Trash::homeFilesFolder();
    const Path info = files.parent_path() / "info";
    // Each trashed item is a pair: item-0.txt under files and item-0.txt.trashinfo under info,
    // which records where it came from.
    for (int i = 0; i < items; ++i) {
        const std::string name = "item-" + std::to_string(i) + ".txt";
        write(files / name, "x");
        write(info / (name + ".trashinfo"),
            "[Trash Info]\nPath=" + (home / "Documents" / name).native() + "\nDeletionDate=2026-01-01T00:00:00\n");
    }
    QStringList apps;
    std::filesystem::create_directories(home / "Applications");
    for (int i = 0; i < 20; ++i) {
        const Path p = home / "Applications" / ("Stand-in " + std::to_string(i) + ".AppImage");
        std::filesystem::copy_file("/bin/true", p);
        apps << QString::fromStdString(p.native());
    }

    int requests = 0;
    QElapsedTimer sinceReturn;
    // Stays at -1, and is printed so, if the 20th request does not come.
    double toLast = -1;
    TrashSentinel::Services s;
    s.leftovers = [](const InstalledApp&) { return QList<ScanEntry> {}; };
    s.announce = [&](const UninstallRequest&) {
        // The loop runs 300 ms longer, so a surplus request is still counted and fails the exact
        // comparison at the end.
        if (++requests == 20) {
            toLast = sinceReturn.nsecsElapsed() / 1e6;
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        }
    };
    TrashSentinel sentinel(s);
    sentinel.start();
    QList<double> checks;
    QObject::connect(&sentinel, &TrashSentinel::checked, [&](int) { checks << sentinel.lastCheckGuiNs() / 1e6; });
    // Runs once app.exec() starts, after the sentinel. waitForFinished blocks without running this
    // thread's event loop, so events queued for this thread are handled only after sinceReturn has
    // started.
    QTimer::singleShot(0, [&] {
        QProcess put;
        put.start(QStringLiteral("trash-put"), apps);
        put.waitForFinished(600000);
        sinceReturn.start();
    });
    // Upper limit for a run in which the 20 requests do not all arrive; it then exits with 1.
    QTimer::singleShot(30000, &app, &QCoreApplication::quit);
    app.exec();
    // Pool work is finished before trash-list is timed, so the two do not compete.
    ioPool()->waitForDone();

    const double list = runMs(QStringLiteral("trash-list"), {});
    std::printf("home Trash of %d items, 20 AppImages in one trash-put\n", items);
    for (int i = 0; i < checks.size(); ++i)
        std::printf("check %d: GUI-thread %.3f ms (%.4fx trash-list)\n", i + 1, checks[i], checks[i] / list);
    std::printf("trash-put return to the 20th request: %.1f ms (%d requests; goal <= 1800 ms)\n", toLast, requests);
    std::printf("trash-list over the same Trash: %.1f ms\n", list);
    // Only the request count decides the exit code; the 1800 ms goal is just printed.
    return requests == 20 ? 0 : 1;
}
