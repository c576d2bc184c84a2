// The system-junk screen with 50 rules of 300 findings each: time from the scan's results to the first
// painted frame of the whole screen (header, list and footer) and of the list alone, of a select-all toggle
// (select the safe findings, then none) up to the next frame, and of opening every rule (15,000 rows) up to
// the next frame. Median, minimum and maximum of several rounds; offscreen unless QT_QPA_PLATFORM names
// another platform (under Xvfb: xvfb-run -a env QT_QPA_PLATFORM=xcb bench_cleanup_ui).
#include "BenchStats.h"

#include "cleanup/ui/CleanupView.h"
#include "cleanup/ui/RuleListView.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace qv;

namespace {

QList<RuleResult> makeResults()
{
    static const QStringList groups { "系统垃圾", "应用缓存", "开发垃圾", "浏览器", "废纸篓" };
    QList<RuleResult> out;
    for (int r = 0; r < 50; ++r) {
        RuleResult rr;
        rr.rule.id = QStringLiteral("rule-%1").arg(r);
        rr.rule.name = QStringLiteral("规则 %1").arg(r);
        rr.rule.subtitle = QStringLiteral("生成的规则");
        rr.rule.group = groups[r % groups.size()];
        rr.rule.risk = r % 7 == 0 ? Risk::caution : Risk::safe;
        rr.rule.defaultSelected = r % 3 != 0;
        for (int e = 0; e < 300; ++e)
            rr.entries.append(ScanEntry { Path("/bench/r" + std::to_string(r) + "/f" + std::to_string(e)),
                qint64(300 - e) * 4096, QDateTime::currentDateTimeUtc(), false });
        rr.totalSize = 300 * 151 * 4096;
        out.append(rr);
    }
    return out;
}

QCoro::Task<QList<RuleResult>> ready(QList<RuleResult> results)
{
    co_return results;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir tmp; // the preferences write into a scratch home, never the user's
    qputenv("HOME", tmp.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    kit::installFonts();
    platform::DefaultsStore store(QStringLiteral("com.quillotaver.bench"));
    Preferences prefs(store);
    test::FakeScreenHost host;
    const QList<RuleResult> results = makeResults();

    QList<double> windowFrame, firstFrame, selectAll, expandAll;
    for (int run = 0; run < 7; ++run) {
        CleanupModel::Services s;
        s.rules = [] { return QList<ScanRule> {}; };
        s.scan = [&results](QList<ScanRule>, ScanTokenPtr, std::function<void(const ScanEngine::Progress&)>) {
            return ready(results);
        };
        auto* model = new CleanupModel(s);
        CleanupView view(host, model, prefs);
        view.resize(1020, 720);
        view.show(); // the scan that starts here completes inside the call: results are in
        QCoreApplication::processEvents();

        QElapsedTimer t;
        t.start();
        QCoro::Task<> whole = model->scan();
        view.repaint(); // header, list and footer, as the window shows them
        QCoreApplication::processEvents(); // the window system receives the frame
        windowFrame << t.nsecsElapsed() / 1e6;

        t.restart();
        QCoro::Task<> again = model->scan();
        view.ruleList()->viewport()->repaint();
        firstFrame << t.nsecsElapsed() / 1e6;

        t.restart();
        model->selectAllSafe();
        view.repaint();
        model->deselectAll();
        view.repaint();
        selectAll << t.nsecsElapsed() / 2e6;

        t.restart();
        for (const RuleResult& r : results)
            model->toggleExpanded(r.id());
        view.ruleList()->viewport()->repaint();
        expandAll << t.nsecsElapsed() / 1e6;
        view.ruleList()->resetPaintedRows();
        view.ruleList()->viewport()->repaint();
        if (run == 0)
            std::printf(
                "rows %d, painted per frame %d\n", view.ruleListModel()->rowCount(), view.ruleList()->paintedRows());
    }
    std::printf("platform: %s\n", qPrintable(QGuiApplication::platformName()));
    bench::print("results to the whole screen's first frame", windowFrame);
    bench::print("results to the list's first frame", firstFrame);
    bench::print("select-all toggle to frame (per toggle)", selectAll);
    bench::print("open all 50 rules to frame", expandAll);
    return 0;
}
