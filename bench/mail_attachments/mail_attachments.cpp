// The mail attachment scan of a generated home in the Mail layout against find over the same roots, each as its
// own process, warm, median of five; our file set checked against find's; and the screen's first frame, a chip
// switch and "全选当前列表" over 5,000 attachments.
//
//   bench_mail_attachments                     the whole comparison
//   bench_mail_attachments --home DIR --list   our scanner alone on the Mail layout below DIR:
//                                              "size<TAB>path" largest first
#include "../BenchFiles.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ScreenHost.h"
#include "largefiles/MailAttachmentScanner.h"
#include "largefiles/ui/LargeFilesView.h"
#include "largefiles/ui/MailAttachmentList.h"
#include "largefiles/ui/MailAttachmentsView.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

#include <qcoro/qcorotask.h>

using namespace qv;
using qv::bench::timed;
using qv::bench::touch;

namespace {

// Plays two parts in one program. With --list it scans the Mail folders and prints what it found;
// without it, main builds a home, starts itself again with --list as the timed process, and so
// pays for process start just as find does. Both parts select the macOS profile before they ask
// the scanner for anything. The two outputs are compared as sets of paths, so order and sizes play
// no part. The screen figures come last and use services that return ready-made answers, so
// scanning is not in them.
int listMode()
{
    platform::Profile::setCurrent(platform::Profile::macos());
    const QList<MailAttachment> found = QCoro::waitFor(MailAttachmentScanner::scan(makeScanToken()));
    for (const MailAttachment& a : found)
        std::printf("%lld\t%s\n", (long long)a.size, a.url.c_str());
    return 0;
}

using Host = bench::QuietHost;

// Reading the timer also restarts it, so the next step is timed from this moment without a call of
// its own.
double msSince(QElapsedTimer& t)
{
    const double ms = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    // Looked for in the raw arguments, because the choice between QCoreApplication and
    // QApplication must fall before either exists; a process may have only one.
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--list")
            continue;
        // The scanner alone needs no window system.
        QCoreApplication core(argc, argv);
        const QStringList args = core.arguments();
        const qsizetype at = args.indexOf("--home");
        // indexOf gives -1 when --home is absent, and a --home in last place has no value; in both
        // cases HOME stays as it was.
        if (at > 0 && at + 1 < args.size())
            qputenv("HOME", QFile::encodeName(args[at + 1]));
        return listMode();
    }
    // Must come before QApplication, which picks its platform plugin when it is constructed. A
    // value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QTemporaryDir tmp;
    const Path home = Path(tmp.path().toStdString()) / "home";
    qputenv("HOME", QByteArray::fromStdString(home.native()));
    // Left in place, these could still point into the user's real home although HOME has moved.
    for (const char* v : { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
        qunsetenv(v);
    platform::Profile::setCurrent(platform::Profile::macos());

    // One folder per pattern (two accounts for the per-account patterns): eight roots sharing 3,000 message
    // folders and 4,500 attachments of 1 KB to 200 KB, with a hidden file and an empty one now and then.
    const Path container = home / "Library/Containers/com.apple.mail/Data/Library";
    const QList<Path> layout {
        container / "Mail Downloads",
        home / "Library/Mail Downloads",
        container / "Mail/V10/MailData/Attachments",
        home / "Library/Mail/V10/MailData/Attachments",
        container / "Mail/V10/MailData/6F1A-Home/Attachments",
        container / "Mail/V10/MailData/8C1F-Work/Attachments",
        home / "Library/Mail/V10/MailData/6F1A-Home/Attachments",
        home / "Library/Mail/V10/MailData/8C1F-Work/Attachments",
    };
    static const char* const extensions[] = { ".pdf", ".jpg", ".zip", ".docx", ".png", ".txt", ".xlsx", ".ics" };
    int files = 0;
    for (int f = 0; f < 3000; ++f) {
        // Spreads the folders evenly, 375 to each root. For f = 10 the folder is layout[2]/1010/2.
        const Path dir = layout[f % layout.size()] / std::to_string(1000 + f) / std::to_string(1 + f % 3);
        std::filesystem::create_directories(dir);
        // 1,500 even folders with one file and 1,500 odd ones with two make exactly 4,500, so the
        // limit in the loop is reached only at the very end.
        const int here = f % 2 == 0 ? 1 : 2;
        for (int k = 0; k < here && files < 4500; ++k, ++files)
            touch(dir / ("part" + std::to_string(files) + extensions[files % 8]), 1024 + (files * 7919) % 200000);
        // 60 hidden files and, below, 31 empty ones. Neither kind is counted in files.
        if (f % 50 == 0)
            touch(dir / ".DS_Store", 6148);
        if (f % 97 == 0)
            touch(dir / "empty.txt", 0);
    }
    // Asked of the scanner and handed to find, so both tools walk the same roots.
    const QList<Path> roots = MailAttachmentScanner::roots();
    std::printf("%lld roots, 3,000 message folders, %d attachments of 1-200 KB, hidden and empty files among them\n",
        (long long)roots.size(), files);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", QString::fromStdString(home.native()));
    QStringList find;
    for (const Path& r : roots)
        find << QString::fromStdString(r.native());
    // Hidden names are pruned, neither entered nor printed; other regular files are printed. The
    // size and time in the format make find read each file's metadata and not just its name. The
    // roots must stand before these tests on the command line.
    find << "-name"
         << ".*"
         << "-prune"
         << "-o"
         << "-type"
         << "f"
         << "-printf"
         << "%s %T@ %p\n";
    QByteArray ourOut;
    QByteArray findOut;
    const double oursMs
        = timed(app.applicationFilePath(), { "--home", QString::fromStdString(home.native()), "--list" }, env, &ourOut);
    const double findMs = timed("find", find, env, &findOut);

    std::set<std::string> ours;
    for (const QByteArray& line : ourOut.split('\n'))
        if (!line.isEmpty())
            ours.insert(line.mid(line.indexOf('\t') + 1).toStdString());
    std::set<std::string> theirs;
    for (const QByteArray& line : findOut.split('\n')) {
        // Paths such as "Mail Downloads" contain spaces, so the pieces serve only to measure the
        // first two fields and the path is cut from the whole line. For "2048 1700000000.5 /h/Mail
        // Downloads/a" it starts at 4 + 12 + 2 = 18. The blank piece after the last newline has
        // fewer than three parts and drops out.
        const QList<QByteArray> parts = line.split(' ');
        // Empty files free nothing and are not attachments worth listing.
        if (parts.size() >= 3 && parts[0] != "0")
            theirs.insert(line.mid(parts[0].size() + parts[1].size() + 2).toStdString());
    }
    std::printf("ours: %.1f ms  find: %.1f ms  (median of 5, warm)\n", oursMs, findMs);
    std::printf("ratio to find: %.2fx  (goal: at most 1.0x)\n", oursMs / findMs);
    std::printf("files: ours %zu, find %zu (non-empty), same set: %s\n", ours.size(), theirs.size(),
        ours == theirs ? "yes" : "no");

    // 5,000 attachments on screen, median of five fresh screens.
    kit::installFonts();
    QList<MailAttachment> many;
    const QList<MailAttachment::Category>& all = MailAttachment::allCategories();
    // Sizes fall from 9,000,000 to 4,001,000 bytes, so they stay positive and no two are equal.
    // Three neighbours share a day, and the categories take turns.
    for (int i = 0; i < 5000; ++i)
        many << MailAttachment { pathFromUtf8(
                                     QStringLiteral("%1/Library/Mail/V10/MailData/Attachments/%2/1/part %3.pdf")
                                         .arg(QString::fromStdString(home.native()))
                                         .arg(i % 3000)
                                         .arg(i)),
            qint64(9'000'000 - i * 1000), QDateTime::currentDateTimeUtc().addDays(-i / 3), all[i % 4] };
    Host host;
    Preferences prefs(platform::DefaultsStore::standard());
    QList<double> first, chip, selectAll;
    for (int run = 0; run < 5; ++run) {
        MailAttachmentsModel::Services s;
        s.scan = [many](ScanTokenPtr, std::function<void(double)>) -> QCoro::Task<QList<MailAttachment>> {
            co_return many;
        };
        auto* model = new MailAttachmentsModel(s);
        // Finished before the timer starts, so the first frame pays for building and painting the
        // view but not for loading the model.
        QCoro::waitFor(model->scan());
        MailAttachmentsView::Services vs;
        // Answers at once with access granted, so the figures do not depend on the rights this
        // process has here.
        vs.probeAccess = []() -> QCoro::Task<MailAttachmentsView::AccessProbe> {
            co_return MailAttachmentsView::AccessProbe { FullDiskAccess::Status::granted, {} };
        };
        vs.runningMail = [] { return QStringList(); };
        QElapsedTimer t;
        t.start();
        MailAttachmentsView view(host, model, prefs, vs);
        view.resize(1020, 720);
        view.show();
        QApplication::processEvents();
        (void)view.grab();
        first << msSince(t);
        // The timer was restarted when the first frame was read, so it already runs for this
        // click.
        view.chips()[2]->click();
        QApplication::processEvents();
        (void)view.grab();
        chip << msSince(t);
        // Goes back to the first chip between measurements; the restart below keeps the cost of
        // that switch out of the select-all figure.
        view.chips()[0]->click();
        QApplication::processEvents();
        t.restart();
        view.selectAllButton()->click();
        QApplication::processEvents();
        (void)view.grab();
        selectAll << msSince(t);
    }
    // Sorted in place, so that index 2 of the five values is the median.
    for (QList<double>* l : { &first, &chip, &selectAll })
        std::sort(l->begin(), l->end());
    std::printf("5,000 attachments: first frame %.1f ms, chip switch %.1f ms, select all %.1f ms (median of 5; goal "
                "under 50 ms each)\n",
        first[2], chip[2], selectAll[2]);
    // The time goals and the set comparison are only printed; neither changes the exit code.
    return 0;
}
