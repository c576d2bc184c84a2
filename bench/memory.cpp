// Resident memory of the main program, as a user meets it.
//
// bench_memory starts the real main window afresh for every round, in a temporary HOME: a first start (an empty
// home, the onboarding shown) and a returning user's home (onboarding done, a history at its caps); the two
// alternate which goes first. Each round measures the resident memory when start-up has settled (the first
// frame, the background update check done, then nothing painted and no background work for a while), then clicks the
// sidebar row of every module in turn (the first start closes its onboarding first), waits for the page's first frame
// and for its own start-up work to settle, and measures again; at the end it goes back to the dashboard, waits the
// screens' release grace out and measures once more. Runs offscreen (the default) or under Xvfb:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb bench_memory
// Options: --rounds N (default 5); --detail prints, for one returning round, the largest mappings and the
// heap's use at idle and at the end (where the memory is). QV_BENCH_STOP_AT_IDLE=1 ends a child at idle, so
// that a heap profile of `bench_memory --detail-child` at idle can be held against one of the whole route.
#include "BenchHomes.h"
#include "BenchStats.h"

#include "core/AppEvents.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/Paint.h"
#include "platform/DefaultsStore.h"
#include "platform/HeapArenas.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/Module.h"
#include "shell/Startup.h"
#include "shell/ui/AppCommands.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/RootView.h"
#include "shell/ui/Sidebar.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>

#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <map>
#include <unistd.h>

using namespace qv;

namespace {

// ---- Figures of this process

struct Memory {
    double rss = 0; // VmRSS
    double pss = 0;
    double anon = 0; // Pss_Anon
    double file = 0; // Pss_File
    double heapUsed = 0; // the allocator's pieces in use
    double heapFree = 0; // freed pieces the allocator still holds
};

double kibField(const QByteArray& text, const char* name)
{
    const int at = int(text.indexOf(QByteArray(name) + ':'));
    if (at < 0)
        return 0;
    const int end = int(text.indexOf('\n', at));
    return text.mid(at + int(qstrlen(name)) + 1, end - at).trimmed().split(' ').value(0).toDouble() / 1024.0;
}

QByteArray readAll(const char* path)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

Memory measure()
{
    Memory m;
    const QByteArray status = readAll("/proc/self/status");
    const QByteArray rollup = readAll("/proc/self/smaps_rollup");
    m.rss = kibField(status, "VmRSS");
    m.pss = kibField(rollup, "Pss");
    m.anon = kibField(rollup, "Pss_Anon");
    m.file = kibField(rollup, "Pss_File");
    const struct mallinfo2 info = mallinfo2();
    m.heapUsed = double(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
    m.heapFree = double(info.fordblks) / (1024.0 * 1024.0);
    return m;
}

void report(const QString& label, const Memory& m)
{
    std::printf("mem %s rss=%.1f pss=%.1f anon=%.1f file=%.1f heap=%.1f free=%.1f\n", qPrintable(label), m.rss, m.pss,
        m.anon, m.file, m.heapUsed, m.heapFree);
    std::fflush(stdout);
}

// The mappings holding the most resident memory, by name (anonymous ones by kind), in MiB.
void printMappings(const char* when)
{
    std::map<std::string, double> byName;
    const QList<QByteArray> lines = readAll("/proc/self/smaps").split('\n');
    std::string current;
    double size = 0;
    std::vector<std::pair<double, double>> anonymous; // resident, mapped
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (!parts.first().endsWith(':')) {
            // A mapping's header: address range, permissions, offset, device, inode, name.
            current = parts.size() >= 6 ? parts.at(5).toStdString() : std::string("[anonymous]");
            continue;
        }
        if (line.startsWith("Size:"))
            size = line.mid(5).trimmed().split(' ').value(0).toDouble() / 1024.0;
        if (line.startsWith("Rss:")) {
            const double rss = line.mid(4).trimmed().split(' ').value(0).toDouble() / 1024.0;
            byName[current] += rss;
            if (current == "[anonymous]")
                anonymous.emplace_back(rss, size);
        }
    }
    std::vector<std::pair<double, std::string>> sorted;
    for (const auto& [name, mib] : byName)
        sorted.emplace_back(mib, name);
    std::sort(sorted.rbegin(), sorted.rend());
    std::sort(anonymous.rbegin(), anonymous.rend());
    std::printf("  largest anonymous mappings %s (MiB resident of MiB mapped):", when);
    for (size_t i = 0; i < anonymous.size() && i < 8; ++i)
        std::printf(" %.1f/%.1f", anonymous[i].first, anonymous[i].second);
    std::printf("\n  mappings %s holding 0.1 MiB or more (MiB resident):\n", when);
    double rest = 0;
    int restCount = 0;
    for (const auto& [mib, name] : sorted) {
        if (mib >= 0.1) {
            std::printf("    %7.1f  %s\n", mib, name.c_str());
        } else {
            rest += mib;
            ++restCount;
        }
    }
    std::printf("    %7.1f  in %d smaller mappings\n", rest, restCount);
    std::fflush(stdout);
}

// Each allocator arena's figures from malloc_info: taken from the system, held free, and of that free memory the
// part in bins (the rest of "free" is the arena's top, which only the arena's own trim hands back), in MiB.
void printArenas(const char* when)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* out = open_memstream(&text, &length);
    if (!out)
        return;
    malloc_info(0, out);
    std::fclose(out);
    const QByteArray xml(text, qsizetype(length));
    std::free(text);
    auto attribute = [](const QByteArray& tag, const char* name) {
        const QByteArray key = QByteArray(name) + "=\"";
        const int at = int(tag.indexOf(key));
        if (at < 0)
            return 0.0;
        const int from = at + int(key.size());
        return tag.mid(from, tag.indexOf('"', from) - from).toDouble();
    };
    std::printf("  arenas %s (MiB system / free / of it in bins):", when);
    // One <heap nr="N"> ... </heap> block per arena.
    int from = 0;
    while ((from = int(xml.indexOf("<heap nr=", from))) >= 0) {
        const int end = int(xml.indexOf("</heap>", from));
        const QByteArray block = xml.mid(from, end - from);
        from = end;
        double inBins = 0, freeTotal = 0, system = 0;
        for (const QByteArray& tag : block.split('<')) {
            if (tag.startsWith("size ") || tag.startsWith("unsorted "))
                inBins += attribute(tag, "total");
            else if (tag.startsWith("total type=\"fast\"") || tag.startsWith("total type=\"rest\""))
                freeTotal += attribute(tag, "size");
            else if (tag.startsWith("system type=\"current\""))
                system = attribute(tag, "size");
        }
        const double mib = 1024.0 * 1024.0;
        std::printf(" [%.1f / %.1f / %.1f]", system / mib, freeTotal / mib, inBins / mib);
    }
    std::printf("; blurred layers kept %.1f MiB\n", double(kit::blurredLayersKiB()) / 1024.0);
    std::fflush(stdout);
}

// ---- Waiting for states

// Counts paint events in `window` and notes when the last one came.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget* window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
        m_sincePaint.start();
    }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    quint64 paints() const { return m_paints; }
    qint64 msSincePaint() const { return m_sincePaint.elapsed(); }
    // Paint events inside `screen` only, from now on.
    void watchInside(QWidget* screen)
    {
        m_inside = screen;
        m_insidePaints = 0;
    }
    quint64 insidePaints() const { return m_insidePaints; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->window() == m_window) {
                ++m_paints;
                m_sincePaint.restart();
                for (QWidget* p = w; m_inside && p; p = p->parentWidget())
                    if (p == m_inside) {
                        ++m_insidePaints;
                        break;
                    }
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    QPointer<QWidget> m_inside;
    quint64 m_paints = 0;
    quint64 m_insidePaints = 0;
    QElapsedTimer m_sincePaint;
};

bool backgroundBusy()
{
    return ioPool()->activeThreadCount() > 0 || QThreadPool::globalInstance()->activeThreadCount() > 0;
}

// Settled: for `quietMs` in a row, nothing painted in the window and no background work running. A page that
// keeps painting (a live sample, a spinner) settles at `capMs`; the answer says which.
bool settle(PaintWatch& paints, int quietMs, int capMs)
{
    QDeadlineTimer cap(capMs);
    QElapsedTimer quiet;
    quiet.start();
    while (!cap.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(10);
        if (backgroundBusy() || paints.msSincePaint() < 50)
            quiet.restart();
        if (quiet.elapsed() >= quietMs)
            return true;
    }
    return false;
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer limit(ms);
    while (!done() && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// ---- One run of the program

// The interactive program as it starts for a user (without the single-instance claim).
struct Program {
    AppState state;
    AppDelegate delegate { false };
    MainWindow window { state, delegate };
    AppCommands commands { state, delegate, [this] { window.bringToFront(); } };
    Program()
    {
        state.setEmptyTrashConfirmer(emptyTrashAlert(window));
        commands.buildMenus(window.menuBar(), &window);
        delegate.launch();
    }
};

int child(int argc, char** argv, bool detail)
{
    // As the program's own main does, before any thread exists.
    platform::HeapArenas::limit();
    QApplication app(argc, argv);
    setApplicationIdentity();
    installQtTranslations(app);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    QTimer::singleShot(600000, [] { _exit(2); });

    Program program;
    PaintWatch paints(&program.window);
    program.window.show();
    if (!waitUntil([&] { return paints.paints() > 0; }, 20000)) {
        std::printf("no frame painted\n");
        return 1;
    }
    const int quietMs = 2000, capMs = 12000;
    // Start-up's own background work: the update check that runs a few seconds after launch; then the
    // window's grace for handing back what start-up freed.
    bool checked = false;
    QObject::connect(&AppEvents::shared(), &AppEvents::lastKnownUpdateCountChanged, &app, [&] { checked = true; });
    if (!waitUntil([&] { return checked; }, 60000))
        std::printf("note the background update check did not end\n");
    QTest::qWait(RootView::releaseGraceMs + 500);
    if (!settle(paints, quietMs, capMs))
        std::printf("note start-up kept painting\n");
    report(QStringLiteral("idle"), measure());
    if (detail)
        printMappings("at idle");
    if (detail)
        printArenas("at idle");
    // For a heap profile of idle alone, to hold against one of the whole route.
    if (qEnvironmentVariableIsSet("QV_BENCH_STOP_AT_IDLE"))
        _exit(0);

    RootView* root = program.window.rootView();
    if (root->showOnboarding()) {
        // What the onboarding's last button does; the sidebar takes clicks again.
        root->setShowOnboarding(false);
        settle(paints, 500, capMs);
    }
    Sidebar* sidebar = root->sidebar();
    QList<Module> route = allModules();
    route.removeAll(Module::dashboard);
    route.append(Module::dashboard); // the last click leaves the last module
    for (Module m : route) {
        sidebar->expandGroupContaining(m);
        settle(paints, 300, 3000);
        SidebarItem* item = sidebar->item(m);
        if (!item || !item->isVisible()) {
            std::printf("note no visible row for %s\n", qPrintable(toString(m)));
            continue;
        }
        paints.watchInside(nullptr);
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        if (!waitUntil([&] { return program.state.module() == m && root->screen(m); }, 5000)) {
            std::printf("note the click did not open %s\n", qPrintable(toString(m)));
            continue;
        }
        paints.watchInside(root->screen(m));
        if (!waitUntil([&] { return paints.insidePaints() > 0; }, 10000))
            std::printf("note %s painted nothing\n", qPrintable(toString(m)));
        if (!settle(paints, quietMs, capMs))
            std::printf("note %s kept painting\n", qPrintable(toString(m)));
        report(m == Module::dashboard ? QStringLiteral("back") : toString(m), measure());
        if (detail)
            printArenas(qPrintable(QStringLiteral("after ") + toString(m)));
    }
    // The screens left behind are released after a grace; wait for that, then for quiet.
    QTest::qWait(RootView::releaseGraceMs + 500);
    settle(paints, quietMs, capMs);
    report(QStringLiteral("end"), measure());
    if (detail)
        printMappings("at the end");
    if (detail)
        printArenas("at the end");
    std::fflush(stdout);
    _exit(0);
}

// ---- Homes

QString runChild(const QString& self, const QString& home, const QString& mode)
{
    QProcess p;
    p.setProcessEnvironment(bench::homeEnvironment(home));
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(self, { mode });
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::printf("  child failed: %s\n", qPrintable(QString::fromUtf8(p.readAllStandardError()).left(400)));
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "mem <label> rss=… pss=…" lines of a child: label → field → MiB.
QMap<QString, QMap<QString, double>> parse(const QString& out)
{
    QMap<QString, QMap<QString, double>> figures;
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 3 || parts.first() != QLatin1String("mem"))
            continue;
        for (const QString& kv : parts.mid(2))
            figures[parts.at(1)][kv.section(QLatin1Char('='), 0, 0)] = kv.section(QLatin1Char('='), 1).toDouble();
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--child" || arg == "--detail-child")
            return child(argc, argv, arg == "--detail-child");
        if (arg == "--make-home") {
            QCoreApplication app(argc, argv);
            bench::makeReturningHome(qEnvironmentVariable("HOME"));
            return 0;
        }
    }
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int rounds = 5;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at > 0 && at + 1 < args.size())
        rounds = std::max(1, args.at(at + 1).toInt());
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir homes;
    std::printf("resident memory of the main window (%s), MiB\n",
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))));
    std::fflush(stdout);
    if (args.contains(QStringLiteral("--detail"))) {
        const QString home = homes.path() + QStringLiteral("/detail");
        QDir().mkpath(home);
        runChild(self, home, QStringLiteral("--make-home"));
        QProcess p;
        p.setProcessEnvironment(bench::homeEnvironment(home));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(self, { QStringLiteral("--detail-child") });
        p.waitForFinished(600000);
        return p.exitCode();
    }

    const QStringList labels = [] {
        QStringList l { QStringLiteral("idle") };
        for (Module m : allModules())
            if (m != Module::dashboard)
                l << toString(m);
        l << QStringLiteral("back") << QStringLiteral("end");
        return l;
    }();
    // kind → label → field → the rounds' figures.
    QMap<QString, QMap<QString, QMap<QString, QList<double>>>> all;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 2; ++k) {
            const bool returning = (k + r) % 2 == 1;
            const QString kind = returning ? QStringLiteral("returning") : QStringLiteral("first start");
            const QString home = homes.path() + QStringLiteral("/r%1-%2").arg(r).arg(returning);
            QDir().mkpath(home);
            if (returning)
                runChild(self, home, QStringLiteral("--make-home"));
            const QString out = runChild(self, home, QStringLiteral("--child"));
            for (const QString& line : out.split(QLatin1Char('\n')))
                if (line.startsWith(QLatin1String("note ")))
                    std::printf("  round %d %s: %s\n", r + 1, qPrintable(kind), qPrintable(line.mid(5)));
            const auto figures = parse(out);
            for (auto it = figures.cbegin(); it != figures.cend(); ++it)
                for (auto f = it->cbegin(); f != it->cend(); ++f)
                    all[kind][it.key()][f.key()] << f.value();
            std::printf("  round %d  %-12s idle %6.1f  end %6.1f  rss (load %s)\n", r + 1, qPrintable(kind),
                figures.value(QStringLiteral("idle")).value(QStringLiteral("rss"), -1),
                figures.value(QStringLiteral("end")).value(QStringLiteral("rss"), -1),
                qPrintable(bench::loadAverage()));
            std::fflush(stdout);
        }
    }
    for (const QString& kind : { QStringLiteral("first start"), QStringLiteral("returning") }) {
        std::printf("\n%s, after each module (median of rss, pss, anon, file, heap in use, heap held free):\n",
            qPrintable(kind));
        for (const QString& label : labels) {
            const auto& f = all[kind][label];
            std::printf("  %-16s", qPrintable(label));
            for (const char* field : { "rss", "pss", "anon", "file", "heap", "free" })
                std::printf(" %s %6.1f", field, bench::stats(f.value(QString::fromLatin1(field))).median);
            std::printf("\n");
        }
        bench::print(qPrintable(kind + QStringLiteral(", idle rss (goal <= 60 MB)")),
            all[kind][QStringLiteral("idle")][QStringLiteral("rss")], "MiB");
        bench::print(qPrintable(kind + QStringLiteral(", after all 16 visited and left, rss (goal <= 90 MB)")),
            all[kind][QStringLiteral("end")][QStringLiteral("rss")], "MiB");
        // The shared libraries' and fonts' pages counted once per sharer: what this program adds to the machine.
        bench::print(qPrintable(kind + QStringLiteral(", idle pss")),
            all[kind][QStringLiteral("idle")][QStringLiteral("pss")], "MiB");
        bench::print(qPrintable(kind + QStringLiteral(", after all 16, pss")),
            all[kind][QStringLiteral("end")][QStringLiteral("pss")], "MiB");
    }
    std::printf("load average at the end: %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
