// The update screen with 500 verdicts (every kind, some ignored, some followed in the store): time from the
// check's results to the screen's first painted frame, and of a filter switch up to the next frame. Median,
// minimum and maximum of several rounds; offscreen unless QT_QPA_PLATFORM names another platform.
// With --inventory [PNG] it shows instead this machine's own applications, prints each verdict, saves the screen.
#include "../BenchStats.h"

#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "updates/ui/UpdateList.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

using namespace qv;

namespace {

QList<AppUpdate> makeVerdicts()
{
    QList<AppUpdate> out;
    for (int i = 0; i < 500; ++i) {
        InstalledApp app;
        app.url = Path("/Applications") / ("App " + std::to_string(i) + ".app");
        app.name = QStringLiteral("应用 %1").arg(i);
        app.bundleID = QStringLiteral("com.bench.app%1").arg(i);
        app.version = QStringLiteral("1.%1").arg(i % 10);
        AppUpdate u { app, AppUpdate::Status::upToDate(), {}, {}, {} };
        switch (i % 5) {
        case 0:
            u.status = AppUpdate::Status::available(QStringLiteral("2.0"),
                QUrl(QStringLiteral("https://dl.example/app%1.AppImage").arg(i)), QStringLiteral("c2ln"));
            u.releaseNotes = QStringLiteral("修复了若干问题，提升了启动速度。");
            u.downloadSize = 80'000'000 + i;
            break;
        case 1:
            u.status = AppUpdate::Status::available(
                QStringLiteral("3.1"), QUrl(QStringLiteral("https://apps.example/%1").arg(i)), {});
            u.storeName = QStringLiteral("商店应用 %1").arg(i);
            break;
        case 2:
            u.status = AppUpdate::Status::unknown(QStringLiteral("非 App Store / Sparkle 分发"));
            break;
        default:
            break;
        }
        out.append(u);
    }
    return out;
}

// The screen as the program builds it, over this machine's applications; its verdicts printed, and the screen
// saved to `png` when one is named.
int inventory(const QString& png)
{
    kit::installFonts();
    test::FakeScreenHost host;
    UpdaterView view(host);
    view.resize(960, 640);
    view.show();
    while (!view.model()->checked())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view.model()->setFilter(UpdaterModel::Filter::all);
    QCoreApplication::processEvents();
    for (const AppUpdate& u : view.model()->updates())
        std::printf("%s\t%s\t%s%s\n", qPrintable(u.app.name), qPrintable(toString(u.status.kind)),
            qPrintable(u.status.latest), qPrintable(u.status.reason));
    std::printf("%d applications\n", int(view.model()->updates().size()));
    if (!png.isEmpty() && !view.grab().save(png))
        return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const bool listInventory = argc > 1 && qstrcmp(argv[1], "--inventory") == 0;
    // The model's keys go to a scratch folder, never the user's settings; the inventory keeps the real home.
    QTemporaryDir tmp;
    if (!listInventory)
        qputenv("HOME", tmp.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (tmp.path() + "/.config").toUtf8());
    QApplication app(argc, argv);
    if (listInventory)
        return inventory(argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString());
    kit::installFonts();
    platform::DefaultsStore defaults(QStringLiteral("com.quillotaver.bench"));
    test::FakeScreenHost host;
    const QList<AppUpdate> verdicts = makeVerdicts();

    QList<double> firstFrame, filterSwitch;
    int rows = 0;
    for (int run = 0; run < 7; ++run) {
        UpdaterModel::Services s;
        s.inventory = [] { return QList<InstalledApp> {}; };
        s.checkAll = [&verdicts](QList<InstalledApp>, UpdateChecker::Progress) -> QCoro::Task<QList<AppUpdate>> {
            QList<AppUpdate> out = verdicts;
            co_return out;
        };
        s.defaults = &defaults;
        s.store = AppStoreAutomation::Environment { platform::simulatedStoreApp({}, [] { return qint64(0); }),
            [] { return qint64(0); }, [](int) -> QCoro::Task<> { co_return; } };
        auto* model = new UpdaterModel(s);
        model->ignore(verdicts[5]);
        QElapsedTimer t;
        t.start();
        UpdaterView view(host, model);
        view.resize(1020, 720);
        QCoro::waitFor(model->check()); // the results arrive
        model->updateStoreProgress({ true,
            { { AppStoreAutomation::normalizedName(*verdicts[1].storeName),
                { AppStoreAutomation::DownloadStatus::Phase::downloading, 45 } } } });
        view.show();
        view.repaint();
        QCoreApplication::processEvents();
        firstFrame << t.nsecsElapsed() / 1e6;

        t.restart();
        model->setFilter(UpdaterModel::Filter::unknown);
        view.repaint();
        model->setFilter(UpdaterModel::Filter::all);
        view.repaint();
        filterSwitch << t.nsecsElapsed() / 2e6;
        rows = view.listModel()->rowCount();
    }
    std::printf("platform: %s, rows %d\n", qPrintable(QGuiApplication::platformName()), rows);
    bench::print("model and list with 500 verdicts to the first frame", firstFrame);
    bench::print("filter switch to frame (per switch)", filterSwitch);
    return 0;
}
