// bench_update_screen: the update screen over this machine's real package lists, saved as PNGs a person can
// look at. A private home holds menu entries for packaged programs (the upgradable ones first, then a few up to
// date); the screen checks them with the real apt-cache, then refreshes the lists (the real `apt-get update`,
// run directly as root or through pkexec), then updates everything with an elevator that refuses. Prints each
// toast, the verdicts and the background check's count and notification text. Argument: the PNG folder
// (default: the tests' artifacts folder).
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "support/FakeScreenHost.h"
#include "support/TestTree.h"
#include "updates/UpdateChecker.h"
#include "updates/UpdaterModel.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProcess>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <set>

#include <unistd.h>

using namespace qv;

namespace {

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

std::set<QString> upgradable()
{
    QProcess apt;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    apt.setProcessEnvironment(env);
    apt.start(QStringLiteral("/usr/bin/apt"), { QStringLiteral("list"), QStringLiteral("--upgradable") });
    apt.waitForFinished(120000);
    std::set<QString> out;
    for (const QByteArray& line : apt.readAllStandardOutput().split('\n'))
        if (const qsizetype slash = line.indexOf('/'); slash > 0 && line.contains("[upgradable from:"))
            out.insert(QString::fromUtf8(line.left(slash)));
    return out;
}

// Packaged programs: up to `wanted` of the upgradable packages, then `current` of the others.
QList<QPair<QString, QByteArray>> programs(const std::set<QString>& up, int wanted, int current)
{
    QList<QPair<QString, QByteArray>> first, rest;
    const QDir info(QStringLiteral("/var/lib/dpkg/info"));
    for (const QString& list : info.entryList({ QStringLiteral("*.list") }, QDir::Files, QDir::Name)) {
        QFile f(info.filePath(list));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QString package = list.chopped(5).section(QLatin1Char(':'), 0, 0);
        const bool isUp = up.count(package) > 0;
        if ((isUp && first.size() >= wanted) || (!isUp && rest.size() >= current))
            continue;
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (!line.startsWith("/usr/bin/"))
                continue;
            if (::access(line.constData(), X_OK) != 0)
                continue;
            (isUp ? first : rest).append({ package, line });
            break;
        }
    }
    return first + rest;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = app.arguments().size() > 1 ? app.arguments().at(1) : test::artifactsDir();
    QDir().mkpath(out);

    const std::set<QString> up = upgradable();
    test::TestTree tree;
    qputenv("XDG_DATA_DIRS", QByteArray::fromStdString((tree.root() / "no-system-entries").native()));
    for (const auto& [package, program] : programs(up, 12, 4))
        tree.file(tree.path(QStringLiteral(".local/share/applications/") + package + QStringLiteral(".desktop")),
            "[Desktop Entry]\nType=Application\nName=" + package.toUtf8() + "\nExec=" + program + "\n");

    test::FakeScreenHost host;
    auto* view = new UpdaterView(host);
    view->resize(1000, 980);
    view->show();
    UpdaterModel* model = view->model();
    if (!waitUntil([&] { return model->checked(); }, 120000)) {
        std::fprintf(stderr, "bench_update_screen: the check did not finish\n");
        return 1;
    }
    for (const AppUpdate& u : model->updates())
        std::printf("%-28s %-24s %-24s %s\n", qPrintable(u.app.name), qPrintable(u.app.version),
            qPrintable(u.status.kind == AppUpdate::Status::Kind::available ? u.status.latest : QStringLiteral("-")),
            qPrintable(u.status.kind == AppUpdate::Status::Kind::unknown ? u.status.reason : QString()));
    view->grab().save(out + QStringLiteral("/update_screen_list.png"));

    // The refresh: the real apt-get update, as root directly (or through the real elevator).
    const QString before = view->listsLabel()->text();
    view->refreshButton()->click();
    view->grab().save(out + QStringLiteral("/update_screen_refreshing.png"));
    waitUntil([&] { return !model->refreshingSources() && !model->checking() && model->checked(); }, 280000);
    std::printf("refresh: %s -> %s\n", qPrintable(before), qPrintable(view->listsLabel()->text()));
    view->grab().save(out + QStringLiteral("/update_screen_refreshed.png"));

    // The batch with an elevator that refuses: nothing is installed.
    const Path refusing = tree.file(tree.root() / "refusing-elevator", QByteArray("#!/bin/sh\nexit 126\n"));
    tree.setMode(refusing, 0755);
    qputenv("QUILLOTAVER_ELEVATOR", QByteArray::fromStdString(refusing.native()));
    QCoro::waitFor(model->updateAll(view->messageCallback()));
    view->grab().save(out + QStringLiteral("/update_screen_refused_batch.png"));
    qunsetenv("QUILLOTAVER_ELEVATOR");
    for (const auto& toast : host.toasts)
        std::printf("toast: %s\n", qPrintable(toast.first));

    // The background check's count over the same sources, and the notification it would post.
    const std::optional<int> count = QCoro::waitFor(UpdateChecker::availableUpdateCount());
    std::printf("background check: %d available\n", count.value_or(-1));
    if (count && *count > 0)
        std::printf("notification: %s / %s\n",
            qPrintable(fill(localized("有 {0} 个应用可更新"), { QString::number(*count) })),
            qPrintable(localized("打开 Quillotaver 的「应用更新」查看新版本与更新说明")));
    std::printf("PNGs in %s\n", qPrintable(out));
    delete view;
    return 0;
}
