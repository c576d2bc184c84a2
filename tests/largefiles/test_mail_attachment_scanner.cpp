/*
 * Checks which folders the mail attachment scanner takes as roots, which files below them it
 * lists, and how it recognises running mail programs. The current Profile supplies the folder
 * patterns, so a test picks the profile, builds a matching home in a TestTree and calls roots() or
 * the scan() helper, which waits for the result and records the progress reports. The process
 * tests write a small proc tree instead and point HostRoot at it. Profile, environment and
 * exclusions are shared by the whole process, so init(), cleanup() and the scoped helpers set and
 * restore them around each test.
 */
#include "core/ExclusionStore.h"
#include "largefiles/MailAttachmentScanner.h"
#include "platform/DefaultsStore.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <fcntl.h>
#include <fstream>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;
using platform::DefaultsStore;
using platform::Profile;
using Category = MailAttachment::Category;

namespace {

// Folders relative to HOME; a test passes them through the tree, which puts them below its own
// home.
const char* const libraryV10 = "Library/Mail/V10/MailData/Attachments";
const char* const libraryV8 = "Library/Mail/V8/MailData/Attachments";
const char* const accountV10 = "Library/Mail/V10/MailData/8C1F-Work/Attachments";
const char* const containerDownloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
const char* const containerV9 = "Library/Containers/com.apple.mail/Data/Library/Mail/V9/MailData/Attachments";

// Keeps the order of the list, so comparisons also check how the scanner sorted it. Paths are
// shortened to "~" because the fixture's home differs from run to run.
QStringList names(const QList<MailAttachment>& files, const test::TestTree& t)
{
    QStringList out;
    for (const MailAttachment& a : files)
        out << tildePath(a.url, t.home());
    return out;
}

QStringList rootNames(const QList<Path>& roots, const test::TestTree& t)
{
    QStringList out;
    for (const Path& p : roots)
        out << tildePath(p, t.home());
    return out;
}

// The list has to be written before the reload, since the shared store reads it from the defaults
// at that moment. An empty list clears the exclusions again.
void exclude(const QStringList& paths)
{
    DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, paths);
    ExclusionStore::shared().reload();
}

// `count` one-byte files below `root`, spread over folders of 500.
void many(const Path& root, int count, const char* extension = ".txt")
{
    for (int i = 0; i < count; ++i) {
        // Integer division picks the folder: a0 to a499 go to m0, a500 opens m1. The folder is
        // made once, at its first file.
        const Path dir = root / ("m" + std::to_string(i / 500));
        if (i % 500 == 0)
            std::filesystem::create_directories(dir);
        const Path p = dir / ("a" + std::to_string(i) + extension);
        // Plain system calls keep tens of thousands of files quick to make. The "!" before write
        // makes the ignored result count as used, which a cast to void alone does not do for every
        // compiler.
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        (void)!::write(fd, "x", 1);
        ::close(fd);
    }
}

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value)
        : m_name(name)
    {
        // Tells an unset variable from an empty one, so an empty value is put back as empty and a
        // missing one is removed again.
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Keeps the pointer and not a copy, so the name must outlive the object; the string literals
    // used here do.
    const char* m_name;
    std::optional<QByteArray> m_old;
};

// A home of the Linux profile with its temporary folder beside it and a login name of its own.
struct LinuxHome {
    // The tree has to come first, as TMPDIR is derived from its root. Destruction runs in reverse,
    // so the variables are put back before the tree goes.
    test::TestTree tree;
    ScopedEnv tmp { "TMPDIR", QByteArray::fromStdString((tree.root() / "tmp").native()) };
    ScopedEnv user { "USER", "tester" };

    // Sets the profile for the whole process; cleanup() of the test class resets it, not this
    // struct.
    LinuxHome() { Profile::setCurrent(Profile::linux()); }
    // "$TMPDIR/x" is below the temporary folder, anything else below HOME.
    Path path(const QString& rel) const
    {
        // "$TMPDIR/" is 8 characters long, so mid(8) leaves the part below the folder: "$TMPDIR/x"
        // becomes "x".
        if (rel.startsWith("$TMPDIR/"))
            return tree.root() / "tmp" / rel.mid(8).toStdString();
        return tree.path(rel);
    }
    // The inverse of path(). The slash is part of the test so that a sibling whose name starts
    // with "tmp" does not match, and the cut keeps it: the rest "/x" gives "$TMPDIR/x".
    QString shown(const Path& p) const
    {
        const std::string tmp = (tree.root() / "tmp").native();
        if (p.native().starts_with(tmp + "/"))
            return "$TMPDIR" + QString::fromStdString(p.native().substr(tmp.size()));
        return tildePath(p, tree.home());
    }
};

// onGuiThread starts as true and one report from another thread turns it false for good. Without
// any report it stays true, so it means something only together with the reports.
struct Scan {
    QList<MailAttachment> files;
    QList<double> reports;
    bool onGuiThread = true;
};

// Blocks the test but keeps the event loop turning, so progress arrives while the scan is under
// way. The callback refers to the local result, which lives until the wait is over. The optional
// second callback runs after the report is recorded and lets a test act in mid-scan.
Scan scan(ScanTokenPtr token = makeScanToken(), std::function<void(double)> also = {})
{
    Scan s;
    s.files = QCoro::waitFor(MailAttachmentScanner::scan(token, [&s, also](double p) {
        s.reports << p;
        s.onGuiThread = s.onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (also)
            also(p);
    }));
    return s;
}

// A proc folder with one process of this user, as the kernel lays it out.
struct ProcFixture {
    QTemporaryDir dir;
    Path root() const { return Path(dir.path().toStdString()); }

    void add(pid_t pid, const QByteArray& comm, const QByteArray& exe)
    {
        const Path f = root() / "proc" / std::to_string(pid);
        std::filesystem::create_directories(f);
        // The name stands in parentheses because it may contain spaces, as "Isolated Web Co" does
        // further down; a reader has to look for the closing one.
        QByteArray stat = QByteArray::number(pid) + " (" + comm + ") S 1";
        // Field numbers count from 1: the id, name, state and parent written above are 1 to 4.
        // Field 22 is the start time and depends on the id, 5300 for process 300, so two processes
        // do not share one.
        for (int field = 5; field <= 30; ++field)
            stat += ' ' + QByteArray::number(field == 9 ? 0x400100 : field == 22 ? 5000 + pid : 1000 + field);
        const QByteArray uid = QByteArray::number(::getuid());
        write(f / "stat", stat + '\n');
        // The Uid line has four columns, the real, effective, saved and file system ids; all are
        // this user's, which makes the process one of the user's own.
        write(
            f / "status", "Name:\t" + comm + "\nState:\tS\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + '\n');
        write(f / "comm", comm + '\n');
        write(f / "cmdline", exe + '\0');
        write(f / "cgroup", "0::/user.slice/session-2.scope\n");
        // The length is given because the text ends in a zero byte: 12 characters and the zero
        // make 13, and without it the array would stop before the zero.
        write(f / "environ", QByteArray("HOME=/home/u\0", 13));
        // A symbolic link can be made whether or not its target exists, so the programs named here
        // need not be installed.
        std::filesystem::create_symlink(exe.toStdString(), f / "exe");
    }
    static void write(const Path& file, const QByteArray& bytes)
    {
        // The stream is a temporary, closed and flushed at the end of the statement, so the
        // content is complete before anything reads it. The folder must exist already.
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    }
};

} // namespace

class TestMailAttachmentScanner : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test and each data row, so a Linux test has to switch the profile in its
    // own body.
    void init() { Profile::setCurrent(Profile::macos()); }
    // Runs after a failed test as well, so neither a changed profile nor an exclusion leaks into
    // the next one.
    void cleanup()
    {
        Profile::resetCurrent();
        exclude({});
    }

    // Without a root there is nothing to divide progress by, and the callback is not called at
    // all, not even with 1.0.
    void noFolderGivesNothingAtOnce()
    {
        test::TestTree t;
        t.file("Library/Mail/V10/MailData/Envelope Index", 100); // Mail's own files, no attachment folder
        QVERIFY(MailAttachmentScanner::roots().isEmpty());
        const Scan s = scan();
        QVERIFY(s.files.isEmpty());
        QVERIFY(s.reports.isEmpty());
    }

    void rootsInPatternOrderEachOnce()
    {
        test::TestTree t;
        // Made in an order unlike the expected one, which shows that the result follows the
        // patterns and not the age of the folders. Within one pattern V10 comes before V8, as the
        // names compare as text.
        for (const char* folder : { libraryV10, libraryV8, accountV10, containerDownloads, containerV9,
                 "Library/Mail Downloads", "Library/Mail/V10/MailData/Attachments/Attachments" })
            t.folder(QString::fromUtf8(folder));
        QCOMPARE(rootNames(MailAttachmentScanner::roots(), t),
            QStringList({
                "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads",
                "~/Library/Mail Downloads",
                "~/Library/Containers/com.apple.mail/Data/Library/Mail/V9/MailData/Attachments",
                "~/Library/Mail/V10/MailData/Attachments",
                "~/Library/Mail/V8/MailData/Attachments",
                // Pattern 6, "*" matching both the account and the nested "Attachments" folder.
                "~/Library/Mail/V10/MailData/8C1F-Work/Attachments",
                "~/Library/Mail/V10/MailData/Attachments/Attachments",
            }));

        // Two patterns naming one folder: enumerated once, and one progress step for it.
        Profile p = Profile::macos();
        // "V1*" takes in V10 but not V8, which still exists in this home. Three patterns thus give
        // two roots and progress steps of one half.
        p.mailAttachmentPatterns = { QStringLiteral("~/Library/Mail Downloads"),
            QStringLiteral("~/Library/Mail/V1*/MailData/Attachments"), QStringLiteral("~/Library/Mail Downloads") };
        Profile::setCurrent(p);
        t.file("Library/Mail Downloads/报价单.pdf", 3000);
        const Scan s = scan();
        QCOMPARE(rootNames(MailAttachmentScanner::roots(), t),
            QStringList({ "~/Library/Mail Downloads", "~/Library/Mail/V10/MailData/Attachments" }));
        QCOMPARE(names(s.files, t), QStringList({ "~/Library/Mail Downloads/报价单.pdf" }));
        QCOMPARE(s.reports, QList<double>({ 0.5, 1.0 }));
    }

    void whatIsListed()
    {
        test::TestTree t;
        const QString base = QString::fromUtf8(libraryV10) + "/42/";
        const Path photo = t.file(base + "IMG_0001.JPG", 9000, QDateTime(QDate(2023, 5, 1), QTime(9, 0), Qt::UTC));
        // From here to the empty file come entries that must stay out: hidden files, hidden
        // folders, whatever lies in an application bundle, and files without content.
        t.file(base + ".DS_Store", 6000);
        t.file(base + ".hidden/inner.pdf", 6000);
        t.file(base + "Keynote.app/Contents/Resources/deck.pdf", 6000);
        t.folder(base + "Bundle.app");
        t.file(base + "empty.txt", 0);
        // Space on disk: nothing allocated is nothing to free, and a second name of a listed file frees nothing.
        QCOMPARE(::truncate(t.file(base + "sparse.pdf", 0).c_str(), 1 << 20), 0);
        QCOMPARE(::link(photo.c_str(), t.path(base + "IMG_0001 copy.JPG").c_str()), 0);
        // Both links lead out of the root to the same real file. Following either one would list a
        // file that does not belong to the attachments.
        t.symlink(base + "link.pdf", t.file("elsewhere/real.pdf", 6000));
        t.symlink(base + "linked folder", t.path("elsewhere"));
        // The nested root: a file below both it and its parent is listed once.
        t.file(QString::fromUtf8(libraryV10) + "/Attachments/nested.zip", 5000);
        const Scan s = scan();
        // The photo once, by whichever of its two names the walk met first.
        QStringList listed = names(s.files, t);
        listed.first().replace(QStringLiteral("IMG_0001 copy.JPG"), QStringLiteral("IMG_0001.JPG"));
        QCOMPARE(listed,
            QStringList({ "~/Library/Mail/V10/MailData/Attachments/42/IMG_0001.JPG",
                "~/Library/Mail/V10/MailData/Attachments/Attachments/nested.zip" }));
        const MailAttachment& a = s.files[0];
        struct stat st { };
        QCOMPARE(::stat(photo.c_str(), &st), 0);
        // Blocks are counted in units of 512 bytes whatever the file system's own block size. With
        // blocks of 4096 the 9000 bytes of the photo take three, so its size is 12288.
        QCOMPARE(a.size, qint64(st.st_blocks) * 512);
        QCOMPARE(a.modified, std::optional(QDateTime(QDate(2023, 5, 1), QTime(9, 0), Qt::UTC)));
        QVERIFY(a.category == Category::image);
        QVERIFY(s.files[1].category == Category::archive);
        QCOMPARE(s.reports, QList<double>({ 0.5, 1.0 }));
    }

    void excludedFolderIsLeftOutNeighboursKept()
    {
        test::TestTree t;
        const QString base = QString::fromUtf8(libraryV10);
        t.file(base + "/1/keep.pdf", 3000);
        t.file(base + "/2/secret.pdf", 3000);
        t.file(base + "/2/deeper/more.pdf", 3000);
        // Its path begins with the text of the excluded one, "2" and "20", so a plain prefix
        // comparison would wrongly drop it.
        t.file(base + "/20/neighbour.pdf", 3000);
        exclude({ QString::fromStdString(t.path(base + "/2").native()) });
        QStringList found = names(scan().files, t);
        // The files are equally large and come in the order of the walk, which the file system
        // decides; sorting makes the comparison independent of it.
        found.sort();
        QCOMPARE(found,
            QStringList({ "~/Library/Mail/V10/MailData/Attachments/1/keep.pdf",
                "~/Library/Mail/V10/MailData/Attachments/20/neighbour.pdf" }));
    }

    void progressPerRootOnTheGuiThreadAndStableOrder()
    {
        test::TestTree t;
        t.file(QString::fromUtf8(containerDownloads) + "/first.txt", 4096);
        t.file("Library/Mail Downloads/second.txt", 4096);
        // The largest file lies in the last root, so it can come first only through sorting by
        // size over all roots.
        t.file(QString::fromUtf8(libraryV10) + "/7/largest.zip", 20000);
        const Scan s = scan();
        QCOMPARE(s.reports, QList<double>({ 1.0 / 3, 2.0 / 3, 1.0 }));
        QVERIFY(s.onGuiThread);
        // Equal sizes keep the order they were found in: roots in order.
        QCOMPARE(names(s.files, t),
            QStringList({ "~/Library/Mail/V10/MailData/Attachments/7/largest.zip",
                "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/first.txt",
                "~/Library/Mail Downloads/second.txt" }));
        QCOMPARE(s.files[1].size, s.files[2].size);
    }

    // The first root alone holds more files than the limit. The scan reports that root, 0.5 of
    // two, and stops; the large file in the second root would have sorted to the top had it been
    // reached.
    void fullListEndsTheScan()
    {
        test::TestTree t;
        many(t.path(containerDownloads), 6000);
        t.file(QString::fromUtf8(libraryV10) + "/1/never.pdf", 90000);
        const Scan s = scan();
        QCOMPARE(s.files.size(), MailAttachmentScanner::limit);
        QCOMPARE(s.reports, QList<double>({ 0.5 }));
        for (const MailAttachment& a : s.files)
            QVERIFY(!a.url.native().ends_with("never.pdf"));
    }

    void stopInTheSecondOfFourRoots()
    {
        test::TestTree t;
        t.file(QString::fromUtf8(containerDownloads) + "/small.txt", 3000);
        t.file(QString::fromUtf8(containerDownloads) + "/big.pdf", 30000);
        // Enough files to keep the walk of the second root busy while the first report travels to
        // the test's thread and the cancellation comes back.
        many(t.path("Library/Mail Downloads"), 40000);
        t.file(QString::fromUtf8(libraryV10) + "/1/third.pdf", 90000);
        t.file(QString::fromUtf8(libraryV8) + "/1/fourth.pdf", 90000);
        ScanTokenPtr token = makeScanToken();
        // The report of the first root arrives while the second is walked.
        const Scan s = scan(token, [token](double p) {
            if (p < 0.5)
                token->cancel();
        });
        // The stop lands in the second root, or (on a loaded machine) just before the worker entered it: the second
        // report comes only in the first case. Either way nothing after the second root is walked.
        QVERIFY(s.reports == QList<double>({ 0.25, 0.5 }) || s.reports == QList<double>({ 0.25 }));
        // The two files of the first root survive the stop. The upper bound is those 2 plus the
        // 40000 of the second root; the large files of the last two roots would sort ahead of
        // them.
        QVERIFY(s.files.size() >= 2 && s.files.size() < 40002);
        // A one-byte file may take as much disk space as small.txt, one block. It still comes
        // second because equal sizes keep the order of the roots.
        QCOMPARE(names(s.files.mid(0, 2), t),
            QStringList({ "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/big.pdf",
                "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/small.txt" }));
        for (qsizetype i = 1; i < s.files.size(); ++i)
            QVERIFY(s.files[i - 1].size >= s.files[i].size);
    }

    // Each client's own layout, its message store included: only the files it keeps apart from the messages are
    // listed. Paths are below HOME ("~/"), or below the temporary folder ("$TMPDIR/").
    void linuxClientLayouts_data()
    {
        QTest::addColumn<QStringList>("attachments");
        QTest::addColumn<QStringList>("store");
        QTest::newRow("Geary") << QStringList { "~/.local/share/geary/account_01/attachments/12/31/季度报告.pdf",
            "~/.local/share/geary/account_02/attachments/7/9/IMG_0412.JPG",
            "~/.var/app/org.gnome.Geary/data/geary/account_01/attachments/3/4/scan.png" }
                               << QStringList { "~/.local/share/geary/account_01/geary.db",
                                      "~/.local/share/geary/account_01/geary.db-wal",
                                      "~/.config/geary/account_01/geary.ini" };
        QTest::newRow("Claws Mail") << QStringList { "~/.claws-mail/mimetmp/invoice.pdf",
            "~/.claws-mail/mimetmp/slides.pptx" }
                                    << QStringList { "~/Mail/inbox/1", "~/Mail/inbox/.claws_cache",
                                           "~/.claws-mail/imapcache/imap.example.org/me/INBOX/12",
                                           "~/.claws-mail/tmp/tmpmsg.4242", "~/.claws-mail/accountrc" };
        QTest::newRow("Sylpheed") << QStringList { "~/.sylpheed-2.0/mimetmp/photo.png" }
                                  << QStringList { "~/Mail/inbox/3",
                                         "~/.sylpheed-2.0/imapcache/imap.example.org/me/INBOX/5",
                                         "~/.sylpheed-2.0/tmp/tmpmsg.77" };
        // The temporary folder's name is made of the login name, "tester" from LinuxHome, and a
        // digit, so "testerb0" must not be taken for it.
        QTest::newRow("Thunderbird") << QStringList { "$TMPDIR/mozilla_tester0/合同.pdf",
            "$TMPDIR/mozilla_tester0/photos.zip" }
                                     << QStringList {
                                            "~/.thunderbird/x1y2.default-release/ImapMail/imap.example.org/INBOX",
                                            "~/.thunderbird/x1y2.default-release/Mail/Local Folders/Inbox",
                                            "~/.thunderbird/x1y2.default-release/global-messages-db.sqlite",
                                            // Another user's name that begins with this one's.
                                            "$TMPDIR/mozilla_testerb0/theirs.pdf",
                                        };
        QTest::newRow("Mailspring") << QStringList { "~/.config/Mailspring/files/ab/cd/abcd1234/deck.pdf",
            "~/.var/app/com.getmailspring.Mailspring/config/Mailspring/files/ef/01/ef01/notes.txt" }
                                    << QStringList { "~/.config/Mailspring/edgehill.db",
                                           "~/.config/Mailspring/config.json" };
        // No attachments are expected here: these are message files and databases, and the scan
        // has to come back empty.
        QTest::newRow("Evolution") << QStringList {}
                                   << QStringList { "~/.local/share/evolution/mail/local/cur/1700000000.M1P1.h:2,S",
                                          "~/.cache/evolution/mail/1a2b/folders/INBOX/cur/ab/12",
                                          "~/.local/share/evolution/mail/local/folders.db" };
    }
    void linuxClientLayouts()
    {
        QFETCH(QStringList, attachments);
        QFETCH(QStringList, store);
        LinuxHome h;
        // The tree gets absolute paths because some entries lie in the temporary folder beside
        // HOME. Store files are large enough to show up in the list if a pattern reached them.
        for (const QString& rel : store)
            h.tree.file(QString::fromStdString(h.path(rel).native()), 7000);
        // Sizes run 8192, 12288, 16384 and so on. Steps of 4096 stay distinct after rounding up to
        // blocks of that size, so the order has no ties.
        int size = 4096;
        for (const QString& rel : attachments)
            h.tree.file(QString::fromStdString(h.path(rel).native()), size += 4096);
        const Scan s = scan();
        QStringList found;
        for (const MailAttachment& a : s.files)
            found << h.shown(a.url);
        // Largest first: the reverse of the order they were made in.
        QStringList expected = attachments;
        std::reverse(expected.begin(), expected.end());
        QCOMPARE(found, expected);
    }

    void linuxRootsInProfileOrder()
    {
        LinuxHome h;
        // account_03 has no attachments folder and must not yield a root. The rest is made in
        // roughly the reverse of the expected order, so the creation order cannot pass for the
        // profile's.
        for (const char* folder : { ".config/Mailspring/files", "$TMPDIR/mozilla_tester0", ".sylpheed-2.0/mimetmp",
                 ".claws-mail/mimetmp", ".var/app/org.gnome.Geary/data/geary/account_01/attachments",
                 ".local/share/geary/account_02/attachments", ".local/share/geary/account_01/attachments",
                 ".local/share/geary/account_03" })
            h.tree.folder(QString::fromStdString(h.path(QString::fromUtf8(folder)).native()));
        QStringList shown;
        for (const Path& p : MailAttachmentScanner::roots())
            shown << h.shown(p);
        QCOMPARE(shown,
            QStringList({ "~/.local/share/geary/account_01/attachments", "~/.local/share/geary/account_02/attachments",
                "~/.var/app/org.gnome.Geary/data/geary/account_01/attachments", "~/.claws-mail/mimetmp",
                "~/.sylpheed-2.0/mimetmp", "$TMPDIR/mozilla_tester0", "~/.config/Mailspring/files" }));
    }

    // The temporary folder is shared: the folder there with this user's name counts only when it is this user's
    // own folder, not a link to one of the user's folders nor a folder another user made; and no link below it is
    // followed.
    void sharedTemporaryFolderOnlyOwnFolder_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("own folder") << "own" << QStringList { "$TMPDIR/mozilla_tester0/opened.pdf" };
        QTest::newRow("link to a home folder") << "link" << QStringList {};
        QTest::newRow("another user's folder") << "planted" << QStringList {};
    }
    void sharedTemporaryFolderOnlyOwnFolder()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, found);
        LinuxHome h;
        const Path documents = h.tree.file("Documents/cv.pdf", 9000).parent_path();
        const QString folder = QString::fromStdString(h.path("$TMPDIR/mozilla_tester0").native());
        if (kind == "link") {
            // This file brings the temporary folder into being, so that the link has a place to
            // sit.
            h.tree.file(QString::fromStdString(h.path("$TMPDIR/x").native()), 1);
            h.tree.symlink(folder, documents);
        } else {
            const Path opened = h.tree.file(folder + "/opened.pdf", 5000);
            // Also there in the "own" row, where opened.pdf is expected alone: cv.pdf must not be
            // reached through this link.
            h.tree.symlink(folder + "/docs", documents);
            if (kind == "planted") {
                // Giving a file to another user takes the right to do so, normally root's; run
                // without it, this row fails here.
                QCOMPARE(::chown(opened.c_str(), 65534, 65534), 0);
                QCOMPARE(::chown(opened.parent_path().c_str(), 65534, 65534), 0);
            }
        }
        const Scan s = scan();
        QStringList shown;
        for (const MailAttachment& a : s.files)
            shown << h.shown(a.url);
        QCOMPARE(shown, found);
        // A refused folder does not count as a root, so no progress is reported for it, whereas
        // the accepted one is the single root and goes straight to 1.0.
        QCOMPARE(s.reports, found.isEmpty() ? QList<double> {} : QList<double> { 1.0 });
    }

    void classification_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Category>("category");
        QTest::newRow("upper-case JPG") << "IMG_2041.JPG" << Category::image;
        QTest::newRow("png") << "scan.png" << Category::image;
        QTest::newRow("zip") << "photos.zip" << Category::archive;
        QTest::newRow("tar.gz") << "logs.tar.gz" << Category::archive;
        QTest::newRow("7z") << "bundle.7z" << Category::archive;
        QTest::newRow("pdf") << "合同.PDF" << Category::document;
        QTest::newRow("plain text") << "notes.txt" << Category::document;
        QTest::newRow("spreadsheet") << "budget.xlsx" << Category::document;
        QTest::newRow("presentation") << "deck.pptx" << Category::document;
        QTest::newRow("audio") << "voice.m4a" << Category::other;
        QTest::newRow("unknown extension") << "blob.qqzz" << Category::other;
        QTest::newRow("no extension") << "README" << Category::other;
    }
    void classification()
    {
        QFETCH(QString, name);
        QFETCH(Category, category);
        // No such file exists, so the category has to come from the name alone; the upper-case
        // rows show that the extension's case does not matter.
        QVERIFY(MailAttachment::classify(pathFromUtf8("/m/" + name)) == category);
        // The text form must lead back to the same category, and it is matched exactly: the
        // upper-case spelling is rejected.
        QCOMPARE(mailCategoryFromString(toString(category)), std::optional(category));
        QVERIFY(!mailCategoryFromString(toString(category).toUpper()));
    }

    void mailRunningFromTheProcesses()
    {
        ProcFixture proc;
        proc.add(300, "Mail", "/Applications/Mail.app/Contents/MacOS/Mail");
        proc.add(301, "mail", "/usr/bin/mail");
        // Has to be in place before the processes are listed. Declared after the fixture, it is
        // undone first, while the folder it points to still exists.
        platform::HostRoot::ScopedTestRoot root(proc.root());
        const QList<platform::RunningApps::RunningProcess> running = platform::RunningApps::listNow();
        QCOMPARE(running.size(), 2);
        QVERIFY(isMailRunning());
        QVERIFY(isApplicationRunning(QStringLiteral("com.apple.mail"), running));
        // The id is compared exactly: one differing only in case names no application.
        QVERIFY(!isApplicationRunning(QStringLiteral("com.apple.Mail"), running));
        // An executable whose name differs in case is another program.
        QVERIFY(!isApplicationRunning(QStringLiteral("com.apple.mail"), running.mid(1)));
        QCOMPARE(runningMailApplications(), QStringList({ "邮件" }));
        // No mail application of the Linux profile runs there.
        Profile::setCurrent(Profile::linux());
        QVERIFY(!isMailRunning());
    }

    void linuxClientsRunning()
    {
        Profile::setCurrent(Profile::linux());
        ProcFixture proc;
        proc.add(410, "thunderbird", "/usr/lib/thunderbird/thunderbird");
        // Same program file under another process name, so the client is recognised by its
        // executable and still named once.
        proc.add(411, "Isolated Web Co", "/usr/lib/thunderbird/thunderbird");
        proc.add(420, "evolution", "/usr/bin/evolution");
        proc.add(430, "geary", "/usr/bin/geary");
        platform::HostRoot::ScopedTestRoot root(proc.root());
        // The profile's order, each client once, whatever the process order; Evolution keeps no files to list.
        QCOMPARE(runningMailApplications(), QStringList({ "Geary", "Thunderbird" }));
        QVERIFY(isMailRunning());
        const QList<platform::RunningApps::RunningProcess> running = platform::RunningApps::listNow();
        // Skips the two Thunderbird processes and leaves Evolution and Geary; the next line
        // narrows it to Evolution alone, which gives an empty list.
        QCOMPARE(runningMailApplications(running.mid(2)), QStringList({ "Geary" }));
        QVERIFY(runningMailApplications(running.mid(2, 1)).isEmpty());
        ProcFixture others;
        others.add(500, "claws-mail", "/usr/bin/claws-mail");
        others.add(501, "sylpheed", "/usr/bin/sylpheed");
        others.add(502, "mailspring", "/usr/share/mailspring/mailspring");
        // Declared while the first root is still in force; the newer one takes over, so none of
        // the processes above appear in the result.
        platform::HostRoot::ScopedTestRoot otherRoot(others.root());
        QCOMPARE(runningMailApplications(), QStringList({ "Claws Mail", "Sylpheed", "Mailspring" }));
    }
};

QV_TEST_MAIN_CORE(TestMailAttachmentScanner)
#include "test_mail_attachment_scanner.moc"
