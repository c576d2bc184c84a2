// The uninstaller screen over a generated home of 2,000 desktop entries: the time from showing the screen to
// the first painted list, beside update-desktop-database over a copy of the same folder in the same run; then
// the medians from a keystroke in the search field to the list's repaint, and from a size arrival to the
// repaint while the list is sorted by size.
// With --list: this machine's applications, one a line, with their removal kind, owner package and size (for a
// package its Installed-Size), to check against dpkg-query -S and dpkg-query -W -f='${Installed-Size}'. Nothing
// is removed.
#include "../BenchStats.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/Symbol.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "support/FakeScreenHost.h"
#include "uninstaller/AppRemoval.h"
#include "uninstaller/ui/AppList.h"
#include "uninstaller/ui/UninstallerView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace qv;

namespace {

// Counts paints of a widget.
class PaintWatch : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

bool waitForPaint(PaintWatch& watch, int after, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (watch.paints <= after && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.paints > after;
}

} // namespace

namespace {

int listApplications()
{
    const QList<InstalledApp> apps = InstalledApp::scanInstalled();
    std::printf("%-28s %-10s %-24s %12s  %s\n", "name", "kind", "owner package", "size", "entry");
    for (const InstalledApp& app : apps) {
        const RemovalPlan plan = AppRemoval::plan(app, apps);
        const qint64 size = AppRemoval::measure(app, plan);
        std::printf("%-28s %-10s %-24s %12lld  %s\n", qPrintable(app.name), qPrintable(toString(plan.kind)),
            qPrintable(plan.packages.isEmpty() ? QStringLiteral("-") : plan.packages.join(u',')),
            static_cast<long long>(size), app.url.c_str());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--list") == 0) {
        QCoreApplication core(argc, argv);
        return listApplications();
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int entries = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTemporaryDir dir;
    const Path root(dir.path().toStdString());
    const Path home = root / "home";
    const Path apps = home / ".local/share/applications";
    std::filesystem::create_directories(apps);
    std::filesystem::create_directories(root / "usr-share");
    std::filesystem::create_directories(home / "bin");
    for (int i = 0; i < entries; ++i) {
        const std::string id = "bench-app-" + std::to_string(i);
        const Path program = home / "bin" / id;
        std::ofstream(program) << std::string(size_t(1000 + i * 37 % 50000), 'x');
        std::ofstream(apps / (id + ".desktop")) << "[Desktop Entry]\nType=Application\nName=Bench App " << i
                                                << "\nExec=" << program.native() << " %U\nVersion=1.0\n";
    }
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / ".local/share").native()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / ".config").native()));
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((root / "usr-share").native()));
    QApplication app(argc, argv);
    platform::Profile::setCurrent(platform::Profile::linux());

    // The peer: update-desktop-database over a copy of the same folder, the median of five runs.
    const Path copy = root / "copy";
    std::filesystem::copy(apps, copy);
    QList<double> peerRuns;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer peer;
        peer.start();
        QProcess udd;
        udd.start(QStringLiteral("update-desktop-database"), { QString::fromStdString(copy.native()) });
        udd.waitForFinished(120000);
        peerRuns << peer.nsecsElapsed() / 1e6;
    }
    std::sort(peerRuns.begin(), peerRuns.end());
    const double peerMs = peerRuns[peerRuns.size() / 2];

    // As in the application, the screen shows inside a window that is already up, whose sidebar has read the
    // symbol table.
    Symbol::codepoints();
    QWidget window;
    window.resize(1100, 760);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "the window did not show\n");
        return 1;
    }

    test::FakeScreenHost host;
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    auto* view = new UninstallerView(host, prefs);
    view->setParent(&window);
    view->setGeometry(0, 0, 1100, 760);
    PaintWatch watch;
    view->appList()->viewport()->installEventFilter(&watch);
    // The first paint of the list after its rows arrive (the empty list paints before).
    int paintsBeforeRows = -1;
    QObject::connect(view->appRows(), &QAbstractItemModel::modelReset, [&] {
        if (paintsBeforeRows < 0 && view->appRows()->rowCount() > 0)
            paintsBeforeRows = watch.paints;
    });
    QElapsedTimer shown;
    shown.start();
    view->show();
    double firstList = -1;
    while (shown.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (paintsBeforeRows >= 0 && watch.paints > paintsBeforeRows) {
            firstList = shown.nsecsElapsed() / 1e6;
            break;
        }
    }
    std::printf("%d desktop entries\n", entries);
    std::printf("show to first painted list: %.1f ms\n", firstList);
    std::printf("update-desktop-database over a copy: %.1f ms\n", peerMs);
    std::printf("ratio: %.2fx (goal <= 1.5x)\n", firstList / peerMs);

    // Keystrokes while the size walks run: each filters and repaints.
    QElapsedTimer planning;
    planning.start();
    while (view->model()->sizingProgress() <= 0 && planning.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    const double sizedBefore = view->model()->sizingProgress();
    QList<double> keys;
    const QString typed = QStringLiteral("bench app 1");
    for (int round = 0; round < 5; ++round) {
        view->searchField()->clear();
        QCoreApplication::processEvents();
        for (const QChar c : typed) {
            const int before = watch.paints;
            QElapsedTimer t;
            t.start();
            QTest::keyClick(view->searchField(), c.toLatin1());
            if (waitForPaint(watch, before))
                keys << t.nsecsElapsed() / 1e6;
        }
    }
    view->searchField()->clear();
    bench::print("keystroke to repaint", keys);
    std::printf(
        "size walks while typing: %.0f%% to %.0f%% done\n", sizedBefore * 100, view->model()->sizingProgress() * 100);

    // Size arrivals while sorted by size, from a fresh measurement pass after every entry has grown by its own
    // amount (an entry with no package or folder of its own is measured by itself; an unchanged size arrives
    // without a repaint).
    for (int i = 0; i < entries; ++i)
        std::ofstream(apps / ("bench-app-" + std::to_string(i) + ".desktop"), std::ios::app)
            << "# " << std::string(size_t(4096 + i * 7919 % 60000), 'y') << "\n";
    view->model()->setSort(UninstallerModel::SortMode::size);
    QList<double> arrivals;
    QElapsedTimer since;
    bool pending = false;
    QObject::connect(view->model(), &UninstallerModel::appSizeChanged, [&] {
        since.start();
        pending = true;
    });
    int seen = watch.paints;
    QCoro::Task<> sizing = view->model()->measureSizes();
    QElapsedTimer total;
    total.start();
    while (!sizing.isReady() && total.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        if (pending && watch.paints > seen) {
            arrivals << since.nsecsElapsed() / 1e6;
            pending = false;
        }
        seen = watch.paints;
    }
    bench::print("size arrival to repaint, sorted by size", arrivals);
    delete view;
    ioPool()->waitForDone();
    return firstList > 0 ? 0 : 1;
}
