// bench_startup_ui: the login-items screen over 2,000 items, offscreen; a six-letter query typed one letter at a
// time, each keystroke timed to the repainted screen (median of 7), against `fzf --exact --filter=<prefix>` over
// the same 2,000 rows (name, application name, label, program) in the same run. Checks that both found the same
// number of rows for every prefix.
#include "../BenchStats.h"
#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "platform/DefaultsStore.h"
#include "startup/ui/LoginItemsView.h"
#include "support/FakeScreenHost.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <cstdio>

using namespace qv;

namespace {

// At 2,000 the count is a multiple of 100, so each ordered pair of the ten words in generate()
// turns up equally often, 20 times.
constexpr int itemCount = 2000;
constexpr int rounds = 7;
// The first letter matches both "worker" and "watch", 720 of the 2,000 rows; from "wo" on only
// "worker" matches, in either word position, leaving 380.
const QString query = QStringLiteral("worker");

QList<LoginItem> generate()
{
    const QStringList words { "sync", "backup", "worker", "update", "helper", "agent", "watch", "index", "cloud",
        "mail" };
    QList<LoginItem> items;
    for (int i = 0; i < itemCount; ++i) {
        LoginItem item;
        // The last digit of i picks the first word and the tens digit the second: i = 12 gives
        // "worker backup 12", a daemon because 12 is a multiple of 3 but not of 10. The number at
        // the end keeps names, and the ids built from them, distinct.
        const QString a = words[i % words.size()];
        const QString b = words[(i / 10) % words.size()];
        item.kind = i % 10 == 0 ? LoginItem::Kind::loginApp
                                : (i % 3 ? LoginItem::Kind::launchAgent : LoginItem::Kind::launchDaemon);
        item.name = QStringLiteral("%1 %2 %3").arg(a, b).arg(i);
        if (item.kind == LoginItem::Kind::loginApp) {
            item.id = QStringLiteral("app:") + item.name;
        } else {
            item.label = QStringLiteral("org.vendor%1.%2-%3").arg(i % 97).arg(b, a);
            item.id = QStringLiteral("/etc/systemd/system/%1.service").arg(i);
            item.path = item.id;
            item.program = QStringLiteral("/opt/vendor%1/bin/%2").arg(i % 97).arg(a);
        }
        // Independent of the kind, so login applications and jobs both occur with and without an
        // application name.
        if (i % 4 == 0)
            item.appName = QStringLiteral("Vendor %1 %2").arg(b).arg(i % 97);
        item.scope = item.kind == LoginItem::Kind::launchDaemon ? LoginItem::scopeMachine : LoginItem::scopeUser;
        items.append(item);
    }
    return items;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name while QApplication is constructed, so it has to be set before
    // that. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    kit::installFonts();
    const QString fzf = QStandardPaths::findExecutable(QStringLiteral("fzf"));
    if (fzf.isEmpty()) {
        std::fprintf(stderr, "bench_startup_ui: fzf is not installed (scripts/install-deps.sh --bench)\n");
        return 2;
    }
    const QList<LoginItem> items = generate();
    QByteArray rows;
    // One line per item, with absent fields left empty between the tabs. No field contains a
    // newline, so counting lines in fzf's output counts items.
    for (const LoginItem& i : items)
        rows += (i.name + u'\t' + i.appName.value_or(QString()) + u'\t' + i.label.value_or(QString()) + u'\t'
            + i.program.value_or(QString()) + u'\n')
                    .toUtf8();

    LoginItemsModel::Services services;
    services.loadAll = [items]() -> QCoro::Task<LoginItems::Inventory> {
        LoginItems::Inventory inventory;
        inventory.items = items;
        co_return inventory;
    };
    test::FakeScreenHost host;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.bench") };
    Preferences prefs { store };
    LoginItemsView view(host, prefs, new LoginItemsModel(services));
    view.resize(980, 800);
    view.show();
    // The items must be loaded before the first keystroke, or loading would be timed as typing.
    QCoro::waitFor(view.model()->refresh());
    QCoreApplication::processEvents();

    // The outer index k stands for the prefix of length k + 1; each inner list gathers one time
    // per round.
    QList<QList<double>> ours(query.size());
    QList<QList<double>> peer(query.size());
    QList<qsizetype> ourCounts(query.size());
    QList<qsizetype> peerCounts(query.size());
    QLineEdit* field = view.searchField();
    for (int round = 0; round < rounds; ++round) {
        // Every round starts from an empty field, and the repaint here keeps the cost of drawing
        // the unfiltered list out of the first letter's time.
        field->clear();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Backspace);
        view.repaint();
        for (qsizetype k = 0; k < query.size(); ++k) {
            QElapsedTimer t;
            t.start();
            QTest::keyClicks(field, query.mid(k, 1));
            // repaint() paints before it returns, whereas update() would only schedule it and the
            // timer would miss the drawing.
            view.repaint();
            ours[k] << t.nsecsElapsed() / 1e6;
            // Read after the time is taken; each round overwrites the count, so the last round's
            // is compared.
            ourCounts[k] = view.model()->filteredItems().size();
        }
        for (qsizetype k = 0; k < query.size(); ++k) {
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.start(fzf, { QStringLiteral("--exact"), QStringLiteral("--filter=") + query.left(k + 1) });
            p.write(rows);
            // fzf needs the end of its input to finish; without this the unlimited wait below
            // would not return.
            p.closeWriteChannel();
            p.waitForFinished(-1);
            const QByteArray out = p.readAllStandardOutput();
            // Covers starting the process, piping the rows in and reading the matches back, not
            // just the search.
            peer[k] << t.nsecsElapsed() / 1e6;
            peerCounts[k] = out.count('\n');
        }
    }
    std::printf("items: %d, query \"%s\" typed one letter at a time\n", itemCount, qPrintable(query));
    bool agree = true;
    double worst = 0;
    for (qsizetype k = 0; k < query.size(); ++k) {
        const QByteArray prefix = query.left(k + 1).toUtf8();
        const QByteArray a = "keystroke \"" + prefix + "\" to painted frame";
        const QByteArray b = "fzf --exact --filter=" + prefix;
        bench::print(a.constData(), ours[k]);
        bench::print(b.constData(), peer[k]);
        // The floor of 0.001 ms keeps the division defined; medians of 3 ms and 2 ms give 1.50x.
        const double ratio = bench::stats(ours[k]).median / std::max(0.001, bench::stats(peer[k]).median);
        worst = std::max(worst, ratio);
        std::printf("  ratio %.2fx; rows %lld / %lld\n", ratio, (long long)ourCounts[k], (long long)peerCounts[k]);
        agree = agree && ourCounts[k] == peerCounts[k];
    }
    std::printf("worst ratio: %.2fx (goal at most 2x)\n", worst);
    // Only differing row counts fail the run; a ratio above the goal is printed but still exits 0.
    if (!agree) {
        std::fprintf(stderr, "bench_startup_ui: the screen and fzf found different numbers of rows\n");
        return 1;
    }
    return 0;
}
