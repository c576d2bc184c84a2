// Start-up and page changes of the main window, as a user sees them.
//
// bench_startup starts itself afresh for every round and times, from the start of the process, the first painted
// frame of the main window (not its mapping): with an empty home (first start, the onboarding shown) and with a
// returning user's home whose history is at its caps; and two floors: a bare window with the program's fonts, and
// that window painting the first frame's texts. Those are every text run the empty home's first frame paints
// straight into the window, in its font and colour and where it lands, captured from a run of the real window. Texts
// measured for layouts only, drawn into offscreen layers, and symbols are left out, so it is a lower bound of what the
// texts cost. Rounds of the four alternate.
//
// bench_startup --pages times page changes in one running window: a scripted click on a sidebar row, up to the
// first frame painted after it and up to the first frame of the new page itself; first visits (the screen is
// built) and later visits apart. Run it under Xvfb for a real window system:
//   xvfb-run -a -s "-screen 0 1600x1000x24" env QT_QPA_PLATFORM=xcb bench_startup --pages
// bench_startup --onboarding times the first start's onboarding page turns the same way ("继续", then "上一步").
#include "BenchHomes.h"
#include "BenchStats.h"

#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "platform/DefaultsStore.h"
#include "shell/AppDelegate.h"
#include "shell/AppState.h"
#include "shell/Module.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/OnboardingView.h"
#include "shell/ui/RootView.h"
#include "shell/ui/Sidebar.h"

#include <QApplication>
#include <QBuffer>
#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QPaintEngine>
#include <QPainter>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace qv;

namespace {

double bootMs()
{
    struct timespec now;
    clock_gettime(CLOCK_BOOTTIME, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The environment variable in which a child is handed the moment it was started.
constexpr char kLaunchedAt[] = "QV_BENCH_LAUNCHED_AT_MS";

// Milliseconds since this process was started: since the moment the parent started it, handed down in the
// environment, or else since the kernel's start time of the process, which counts in whole clock ticks (10 ms)
// and so reads up to a tick more.
double msSinceProcessStart()
{
    static const double launched = qEnvironmentVariable(kLaunchedAt).toDouble();
    if (launched > 0)
        return bootMs() - launched;
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f)
        return -1;
    char buf[2048] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string s(buf, n);
    // Field 22 (starttime, in clock ticks since boot) counted after the command name's closing parenthesis.
    size_t at = s.rfind(')');
    int field = 2;
    unsigned long long start = 0;
    for (size_t i = at + 1; i < s.size(); ++i) {
        if (s[i] == ' ') {
            ++field;
            if (field == 22) {
                start = std::strtoull(s.c_str() + i + 1, nullptr, 10);
                break;
            }
        }
    }
    return bootMs() - double(start) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// Reports when a frame of `window` has been painted and handed to the window system: the first paint event
// of any widget in it, then the next turn of the event loop (the backing store is flushed before it).
class FrameWatch : public QObject {
public:
    explicit FrameWatch(QWidget* window, std::function<bool(QWidget*)> accept = {})
        : m_window(window)
        , m_accept(std::move(accept))
    {
        qApp->installEventFilter(this);
    }
    ~FrameWatch() override { qApp->removeEventFilter(this); }
    void arm(std::function<void()> onFrame) { m_onFrame = std::move(onFrame); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_onFrame && e->type() == QEvent::Paint && o->isWidgetType()) {
            auto* w = static_cast<QWidget*>(o);
            if (w->window() == m_window && (!m_accept || m_accept(w))) {
                auto done = std::move(m_onFrame);
                m_onFrame = {};
                QTimer::singleShot(0, qApp, std::move(done));
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    std::function<bool(QWidget*)> m_accept;
    std::function<void()> m_onFrame;
};

bool inside(QWidget* w, QWidget* ancestor)
{
    for (; w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

// The interactive program as it starts for a user (without the single-instance claim).
struct Program {
    AppState state;
    AppDelegate delegate { false };
    MainWindow window { state, delegate };
    Program()
    {
        state.setEmptyTrashConfirmer(emptyTrashAlert(window));
        delegate.launch();
    }
};

// Where the time to the first frame goes: each mark is ms since the process started, printed with the frame.
struct PhaseMarks {
    double main = 0, app = 0, built = 0, shown = 0, painting = 0;

    // The durations between the marks, up to the frame handed over at `frame`.
    void print(double frame) const
    {
        std::printf("phases %.2f %.2f %.2f %.2f %.2f %.2f\n", main, app - main, built - app, shown - built,
            painting - shown, frame - painting);
    }
};

// Sees the first paint event of `window` begin, before any widget paints.
class PaintStart : public QObject {
public:
    PaintStart(QWidget* window, double& mark)
        : m_window(window)
        , m_mark(mark)
    {
        qApp->installEventFilter(this);
    }
    ~PaintStart() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (m_mark == 0 && e->type() == QEvent::Paint && o->isWidgetType()
            && static_cast<QWidget*>(o)->window() == m_window)
            m_mark = msSinceProcessStart();
        return false;
    }

private:
    QWidget* m_window;
    double& m_mark;
};

int childStartup(int argc, char** argv)
{
    static PhaseMarks marks;
    marks.main = msSinceProcessStart();
    kit::prepareFontsEarly(); // as the program's own start does
    kit::startPoolThreads();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    marks.app = msSinceProcessStart();
    Program program;
    marks.built = msSinceProcessStart();
    PaintStart paintStart(&program.window, marks.painting);
    FrameWatch watch(&program.window);
    watch.arm([] {
        const double frame = msSinceProcessStart();
        marks.print(frame);
        std::printf("frame %.1f\n", frame);
        std::fflush(stdout);
        _exit(0);
    });
    program.window.show();
    marks.shown = msSinceProcessStart();
    QTimer::singleShot(20000, [] { _exit(2); });
    return app.exec();
}

// A bare Qt Widgets window of `size` with the program's appearance (the same fonts) and a line of Chinese text in it,
// so that the CJK font is loaded and shaped as in the real window; `fill` adds to it. Timed to its first frame as the
// real window is.
int timeBareWindow(int argc, char** argv, QSize size, const std::function<void(QWidget&)>& fill = {})
{
    static PhaseMarks marks;
    marks.main = msSinceProcessStart();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    marks.app = msSinceProcessStart();
    QWidget window;
    window.resize(size);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("智能扫描 · 系统垃圾 · 大文件 · 重复文件")));
    if (fill)
        fill(window);
    marks.built = msSinceProcessStart();
    PaintStart paintStart(&window, marks.painting);
    FrameWatch watch(&window);
    watch.arm([] {
        const double frame = msSinceProcessStart();
        marks.print(frame);
        std::printf("frame %.1f\n", frame);
        std::fflush(stdout);
        _exit(0);
    });
    window.show();
    marks.shown = msSinceProcessStart();
    QTimer::singleShot(20000, [] { _exit(2); });
    return app.exec();
}

// The floor.
int childFloor(int argc, char** argv)
{
    return timeBareWindow(argc, argv, QSize(1100, 720));
}

// A text run as a frame painted it: the baseline's origin in window pixels.
struct CapturedText {
    QFont font;
    QColor color;
    QPointF at;
    QString text;
};

// Keeps the text runs painted through it and draws nothing else.
class TextCaptureEngine : public QPaintEngine {
public:
    TextCaptureEngine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    { }
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override { }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override { }
    void drawPath(const QPainterPath&) override { }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { }
    void drawRects(const QRectF*, int) override { }
    void drawLines(const QLineF*, int) override { }
    void drawEllipse(const QRectF&) override { }
    void drawPoints(const QPointF*, int) override { }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { }
    void drawTextItem(const QPointF& at, const QTextItem& item) override
    {
        if (!item.text().isEmpty()) // a symbol drawn from raw glyphs has no text to draw again
            texts.append({ item.font(), painter()->pen().color(), painter()->deviceTransform().map(at), item.text() });
    }
    Type type() const override { return QPaintEngine::User; }

    QList<CapturedText> texts;
};

class TextCaptureDevice : public QPaintDevice {
public:
    explicit TextCaptureDevice(QSize size)
        : m_size(size)
    { }
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const QList<CapturedText>& texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    QSize m_size;
    mutable TextCaptureEngine m_engine;
};

QByteArray encodeTexts(const QList<CapturedText>& texts)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << qint32(texts.size());
    for (const CapturedText& t : texts)
        out << t.font << t.color << t.at << t.text;
    return bytes;
}

QList<CapturedText> decodeTexts(const QByteArray& bytes)
{
    QDataStream in(bytes);
    qint32 count = 0;
    in >> count;
    QList<CapturedText> texts;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        CapturedText t;
        in >> t.font >> t.color >> t.at >> t.text;
        texts.append(t);
    }
    return texts;
}

// The real window's first frame again, its texts captured as it stood then and printed (base64) for the parent.
int childTexts(int argc, char** argv)
{
    kit::prepareFontsEarly();
    kit::startPoolThreads();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    Program program;
    FrameWatch watch(&program.window);
    watch.arm([&program] {
        TextCaptureDevice capture(program.window.size());
        program.window.render(&capture);
        std::printf("texts %s\n", encodeTexts(capture.texts()).toBase64().constData());
        std::printf("window %d %d\n", program.window.width(), program.window.height());
        std::fflush(stdout);
        _exit(0);
    });
    program.window.show();
    QTimer::singleShot(20000, [] { _exit(2); });
    return app.exec();
}

// Paints the captured runs, each in its own font and colour.
class CapturedTextsView : public QWidget {
public:
    explicit CapturedTextsView(QList<CapturedText> texts)
        : m_texts(std::move(texts))
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const CapturedText& t : m_texts) {
            p.setFont(t.font);
            p.setPen(t.color);
            p.drawText(t.at, t.text);
        }
    }

private:
    QList<CapturedText> m_texts;
};

// The floor, at the real window's size, with the first frame's texts painted over it: what those texts cost a
// window that does nothing else. The file named after the flag holds them, as captureFirstFrameTexts() wrote it.
int childTextFloor(int argc, char** argv)
{
    QString path;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string_view(argv[i]) == "--text-floor-child")
            path = QString::fromLocal8Bit(argv[i + 1]);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 3;
    const QList<QByteArray> size = file.readLine().trimmed().split(' ');
    QList<CapturedText> texts = decodeTexts(QByteArray::fromBase64(file.readAll()));
    if (texts.isEmpty() || size.size() != 2)
        return 3;
    return timeBareWindow(argc, argv, QSize(size[0].toInt(), size[1].toInt()), [&texts](QWidget& window) {
        auto* view = new CapturedTextsView(std::move(texts));
        view->setParent(&window);
        view->setGeometry(window.rect());
    });
}

int childPages(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    Program program;
    program.window.resize(1200, 800);
    program.window.show();
    if (!QTest::qWaitForWindowExposed(&program.window))
        std::printf("the window was not exposed\n");
    QTest::qWait(600); // the window's own entrance settles
    RootView* root = program.window.rootView();
    Sidebar* sidebar = root->sidebar();

    QList<Module> route;
    for (Module m : { Module::cleanup, Module::activity, Module::dashboard, Module::largeFiles, Module::cleanup,
             Module::dashboard, Module::activity, Module::largeFiles, Module::cleanup, Module::activity,
             Module::dashboard, Module::largeFiles, Module::cleanup, Module::dashboard })
        route << m;
    QList<double> firstVisitAny, firstVisitPage, againAny, againPage;
    QSet<Module> visited { Module::dashboard };
    const quint64 blursBefore = kit::blurCount();
    quint64 blursInChanges = 0;
    for (Module m : route) {
        sidebar->expandGroupContaining(m);
        QTest::qWait(400);
        SidebarItem* item = sidebar->item(m);
        if (!item || !item->isVisible()) {
            std::printf("no visible row for %s\n", qPrintable(toString(m)));
            continue;
        }
        const bool first = !visited.contains(m);
        visited.insert(m);
        QElapsedTimer t;
        double anyMs = -1, pageMs = -1;
        FrameWatch any(&program.window);
        FrameWatch page(&program.window, [root, m](QWidget* w) {
            QWidget* screen = root->screen(m);
            return screen && inside(w, screen);
        });
        any.arm([&] { anyMs = double(t.nsecsElapsed()) / 1e6; });
        page.arm([&] { pageMs = double(t.nsecsElapsed()) / 1e6; });
        const quint64 blurs = kit::blurCount();
        t.start();
        QTest::mouseClick(item, Qt::LeftButton, {}, item->rect().center());
        QDeadlineTimer limit(5000);
        while ((anyMs < 0 || pageMs < 0) && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QTest::qWait(500); // the cross-fade runs out
        blursInChanges += kit::blurCount() - blurs;
        std::printf("  %-12s %s  first frame %6.1f ms  page's first frame %6.1f ms\n", qPrintable(toString(m)),
            first ? "first visit" : "again      ", anyMs, pageMs);
        (first ? firstVisitAny : againAny) << anyMs;
        (first ? firstVisitPage : againPage) << pageMs;
    }
    bench::print("first visit, click to first frame", firstVisitAny);
    bench::print("first visit, click to the page's first frame", firstVisitPage);
    bench::print("later visit, click to first frame", againAny);
    bench::print("later visit, click to the page's first frame", againPage);
    std::printf("layers blurred during the page changes and their fades: %llu (since start %llu)\n",
        (unsigned long long)blursInChanges, (unsigned long long)(kit::blurCount() - blursBefore));
    std::fflush(stdout);
    _exit(0);
}

// A first start's onboarding: a scripted click on "继续" (then "上一步"), up to the first frame painted inside
// the page that comes in.
int childOnboarding(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    applyInteractiveAppearance(app);
    Program program;
    program.window.resize(1200, 800);
    program.window.show();
    if (!QTest::qWaitForWindowExposed(&program.window))
        std::printf("the window was not exposed\n");
    QTest::qWait(800); // the window's and the card's own entrances settle
    OnboardingView* card = program.window.rootView()->onboardingCard();
    QStackedWidget* stack = card ? card->findChild<QStackedWidget*>() : nullptr;
    if (!stack) {
        std::printf("no onboarding shown\n");
        std::fflush(stdout);
        _exit(1);
    }
    const auto button = [card](const char* text) -> QAbstractButton* {
        for (QAbstractButton* b : card->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->text() == QString::fromUtf8(text))
                return b;
        return nullptr;
    };
    QList<double> turns;
    for (int round = 0; round < 5; ++round) {
        for (const char* text : { "继续", "上一步" }) {
            QAbstractButton* b = button(text);
            if (!b) {
                std::printf("no visible \"%s\" button\n", text);
                continue;
            }
            const int target = stack->currentIndex() + (qstrcmp(text, "继续") == 0 ? 1 : -1);
            QElapsedTimer t;
            double ms = -1;
            FrameWatch page(&program.window, [stack, target](QWidget* w) {
                QWidget* incoming = stack->widget(target);
                return incoming && inside(w, incoming);
            });
            page.arm([&] { ms = double(t.nsecsElapsed()) / 1e6; });
            t.start();
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            QDeadlineTimer limit(5000);
            while (ms < 0 && !limit.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qWait(700); // the page's own transition runs out
            std::printf("  %s  click to the new page's first frame %6.1f ms\n", text, ms);
            turns << ms;
        }
    }
    bench::print("onboarding page turn, click to the new page's first frame", turns);
    std::fflush(stdout);
    _exit(0);
}

// The phases of every round's first frame by kind and home: loading to main, application and appearance, building the
// window, showing it, to the first paint, painting and handing the frame over.
QMap<QString, QList<QList<double>>> g_phases;

double runChild(const QString& self, const QString& home, const QString& mode = QStringLiteral("--child"),
    const QStringList& extra = {})
{
    QProcess p;
    QProcessEnvironment env = bench::homeEnvironment(home);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    env.insert(QString::fromLatin1(kLaunchedAt), QString::number(bootMs(), 'f', 3));
    p.setProcessEnvironment(env);
    p.start(self, QStringList { mode } + extra);
    p.waitForFinished(30000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString& line : out.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("phases "))) {
            QList<QList<double>>& byPhase = g_phases[mode + QLatin1Char(' ') + home];
            const QStringList parts = line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts);
            byPhase.resize(std::max(byPhase.size(), parts.size()));
            for (qsizetype i = 0; i < parts.size(); ++i)
                byPhase[i] << parts[i].toDouble();
        }
        if (line.startsWith(QLatin1String("frame ")))
            return line.mid(6).toDouble();
    }
    std::printf("  child failed: %s\n", qPrintable(QString::fromUtf8(p.readAllStandardError()).left(400)));
    return -1;
}

// Runs the real window once with `home` and keeps the texts its first frame painted in `file`: the window's size on
// the first line, the runs after it. False when the child printed none.
bool captureFirstFrameTexts(const QString& self, const QString& home, const QString& file)
{
    QProcess p;
    p.setProcessEnvironment(bench::homeEnvironment(home));
    p.start(self, { QStringLiteral("--texts-child") });
    p.waitForFinished(30000);
    QByteArray texts, window;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        if (line.startsWith("texts "))
            texts = line.mid(6);
        else if (line.startsWith("window "))
            window = line.mid(7);
    }
    QFile out(file);
    if (texts.isEmpty() || window.isEmpty() || !out.open(QIODevice::WriteOnly))
        return false;
    out.write(window + '\n' + texts);
    return out.flush();
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--child")
            return childStartup(argc, argv);
        if (std::string_view(argv[i]) == "--floor-child")
            return childFloor(argc, argv);
        if (std::string_view(argv[i]) == "--pages-child")
            return childPages(argc, argv);
        if (std::string_view(argv[i]) == "--onboarding-child")
            return childOnboarding(argc, argv);
        if (std::string_view(argv[i]) == "--texts-child")
            return childTexts(argc, argv);
        if (std::string_view(argv[i]) == "--text-floor-child")
            return childTextFloor(argc, argv);
    }
    QCoreApplication app(argc, argv);
    const bool pages = app.arguments().contains(QStringLiteral("--pages"));
    const QString self = QCoreApplication::applicationFilePath();
    QTemporaryDir emptyHome, fullHome;
    {
        // The returning home is written by a helper run of this process with HOME pointed there.
        qputenv("HOME", fullHome.path().toUtf8());
        for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
            qunsetenv(v);
        bench::makeReturningHome(fullHome.path());
    }
    if (app.arguments().contains(QStringLiteral("--onboarding"))) {
        QProcess p;
        p.setProcessEnvironment(bench::homeEnvironment(emptyHome.path()));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(self, { QStringLiteral("--onboarding-child") });
        p.waitForFinished(300000);
        return p.exitCode();
    }
    if (pages) {
        QProcess p;
        p.setProcessEnvironment(bench::homeEnvironment(fullHome.path()));
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(self, { QStringLiteral("--pages-child") });
        p.waitForFinished(300000);
        return p.exitCode();
    }
    const int rounds = 7;
    QTemporaryDir scratch;
    const QString textsFile = scratch.filePath(QStringLiteral("first-frame-texts"));
    const bool haveTexts = captureFirstFrameTexts(self, emptyHome.path(), textsFile);
    if (!haveTexts)
        std::printf("  the first frame's texts could not be captured: no floor with them\n");
    const int kinds = haveTexts ? 4 : 3;
    QList<double> empty, full, floor, textFloor, overFloor, fullOverFloor, overTextFloor, textFloorOverFloor;
    std::printf("first painted frame of the main window, ms since the process started (%s); the floor is a bare "
                "Qt Widgets window with the same fonts\n",
        qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen"))));
    for (int r = 0; r < rounds; ++r) {
        // The kinds rotate which goes first.
        double ms[4] = { -1, -1, -1, -1 };
        for (int k = 0; k < kinds; ++k) {
            const int kind = (k + r) % kinds;
            const QString& home = kind == 1 ? fullHome.path() : emptyHome.path();
            ms[kind] = kind == 2 ? runChild(self, home, QStringLiteral("--floor-child"))
                : kind == 3      ? runChild(self, home, QStringLiteral("--text-floor-child"), { textsFile })
                                 : runChild(self, home);
            const char* names[] = { "empty home", "history at its caps", "floor", "floor with the texts" };
            std::printf("  round %d  %-22s %7.1f ms (load %s)\n", r + 1, names[kind], ms[kind],
                qPrintable(bench::loadAverage()));
            std::fflush(stdout);
            QList<double>* lists[] = { &empty, &full, &floor, &textFloor };
            *lists[kind] << ms[kind];
        }
        if (ms[0] > 0 && ms[2] > 0)
            overFloor << ms[0] / ms[2];
        if (ms[1] > 0 && ms[2] > 0)
            fullOverFloor << ms[1] / ms[2];
        if (ms[0] > 0 && ms[3] > 0)
            overTextFloor << ms[0] / ms[3];
        if (ms[3] > 0 && ms[2] > 0)
            textFloorOverFloor << ms[3] / ms[2];
    }
    bench::print("empty home (goal <= 200 ms)", empty);
    bench::print("history at its caps", full);
    bench::print("floor", floor);
    bench::print("empty home / floor (goal <= 1.5x)", overFloor, "x", 2);
    bench::print("history at its caps / floor", fullOverFloor, "x", 2);
    if (haveTexts) {
        bench::print("floor with the first frame's texts", textFloor);
        bench::print("floor with the first frame's texts / floor", textFloorOverFloor, "x", 2);
        bench::print("empty home / floor with the first frame's texts", overTextFloor, "x", 2);
    }
    const char* phaseNames[] = { "to main (loading)", "application and appearance", "building the window", "showing it",
        "show to the first paint", "painting and handing over" };
    const QString child = QStringLiteral("--child ");
    for (const auto& [kind, name] : { std::pair { child + emptyHome.path(), "empty home" },
             std::pair { child + fullHome.path(), "history at its caps" },
             std::pair { QStringLiteral("--floor-child ") + emptyHome.path(), "floor" },
             std::pair { QStringLiteral("--text-floor-child ") + emptyHome.path(), "floor with the texts" } }) {
        const QList<QList<double>> byPhase = g_phases.value(kind);
        for (qsizetype i = 0; i < byPhase.size() && i < qsizetype(std::size(phaseNames)); ++i)
            bench::print(qPrintable(QStringLiteral("  %1, %2").arg(QLatin1String(name), QLatin1String(phaseNames[i]))),
                byPhase[i]);
    }
    std::printf("load average at the end: %s\n", qPrintable(bench::loadAverage()));
    return 0;
}
