#include "core/ExclusionStore.h"
#include "largefiles/MailAttachmentScanner.h"
#include "platform/DefaultsStore.h"
#include "platform/HostRoot.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <fstream>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace qv;
using platform::DefaultsStore;
using platform::Profile;
using Category = MailAttachment::Category;

namespace {

const char* const libraryV10 = "Library/Mail/V10/MailData/Attachments";
const char* const libraryV8 = "Library/Mail/V8/MailData/Attachments";
const char* const accountV10 = "Library/Mail/V10/MailData/8C1F-Work/Attachments";
const char* const containerDownloads = "Library/Containers/com.apple.mail/Data/Library/Mail Downloads";
const char* const containerV9 = "Library/Containers/com.apple.mail/Data/Library/Mail/V9/MailData/Attachments";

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

void exclude(const QStringList& paths)
{
    DefaultsStore::standard().setStringList(ExclusionStore::pathsKey, paths);
    ExclusionStore::shared().reload();
}

// `count` one-byte files below `root`, spread over folders of 500.
void many(const Path& root, int count, const char* extension = ".txt")
{
    for (int i = 0; i < count; ++i) {
        const Path dir = root / ("m" + std::to_string(i / 500));
        if (i % 500 == 0)
            std::filesystem::create_directories(dir);
        const Path p = dir / ("a" + std::to_string(i) + extension);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT, 0644);
        (void)!::write(fd, "x", 1);
        ::close(fd);
    }
}

struct Scan {
    QList<MailAttachment> files;
    QList<double> reports;
    bool onGuiThread = true;
};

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
        QByteArray stat = QByteArray::number(pid) + " (" + comm + ") S 1";
        for (int field = 5; field <= 30; ++field)
            stat += ' ' + QByteArray::number(field == 9 ? 0x400100 : field == 22 ? 5000 + pid : 1000 + field);
        const QByteArray uid = QByteArray::number(::getuid());
        write(f / "stat", stat + '\n');
        write(
            f / "status", "Name:\t" + comm + "\nState:\tS\nUid:\t" + uid + '\t' + uid + '\t' + uid + '\t' + uid + '\n');
        write(f / "comm", comm + '\n');
        write(f / "cmdline", exe + '\0');
        write(f / "cgroup", "0::/user.slice/session-2.scope\n");
        write(f / "environ", QByteArray("HOME=/home/u\0", 13));
        std::filesystem::create_symlink(exe.toStdString(), f / "exe");
    }
    static void write(const Path& file, const QByteArray& bytes)
    {
        std::ofstream(file, std::ios::binary).write(bytes.constData(), bytes.size());
    }
};

} // namespace

class TestMailAttachmentScanner : public QObject {
    Q_OBJECT
private slots:
    void init() { Profile::setCurrent(Profile::macos()); }
    void cleanup()
    {
        Profile::resetCurrent();
        exclude({});
    }

    void noFolderGivesNothingAtOnce()
    {
        test::TestTree t;
        t.file("Library/Mail/V10/MailData/Envelope Index", 100); // Mail's own files, no attachment folder
        QVERIFY(MailAttachmentScanner::roots().isEmpty());
        const Scan s = scan();
        QVERIFY(s.files.isEmpty());
        QVERIFY(s.reports.isEmpty());
        // The Linux profile names no attachment folder: a Thunderbird profile is never a root.
        Profile::setCurrent(Profile::linux());
        t.file(".thunderbird/abc.default-release/ImapMail/imap.example.org/INBOX", 5000);
        QVERIFY(MailAttachmentScanner::folderPatterns().isEmpty());
        QVERIFY(scan().files.isEmpty());
    }

    void rootsInPatternOrderEachOnce()
    {
        test::TestTree t;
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
        t.file(base + ".DS_Store", 6000);
        t.file(base + ".hidden/inner.pdf", 6000);
        t.file(base + "Keynote.app/Contents/Resources/deck.pdf", 6000);
        t.folder(base + "Bundle.app");
        t.file(base + "empty.txt", 0);
        t.symlink(base + "link.pdf", t.file("elsewhere/real.pdf", 6000));
        t.symlink(base + "linked folder", t.path("elsewhere"));
        // The nested root: a file below both it and its parent is listed once.
        t.file(QString::fromUtf8(libraryV10) + "/Attachments/nested.zip", 5000);
        const Scan s = scan();
        QCOMPARE(names(s.files, t),
            QStringList({ "~/Library/Mail/V10/MailData/Attachments/42/IMG_0001.JPG",
                "~/Library/Mail/V10/MailData/Attachments/Attachments/nested.zip" }));
        const MailAttachment& a = s.files[0];
        QCOMPARE(a.url, photo);
        QVERIFY(a.size >= 9000);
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
        t.file(base + "/20/neighbour.pdf", 3000);
        exclude({ QString::fromStdString(t.path(base + "/2").native()) });
        QStringList found = names(scan().files, t);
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
        QVERIFY(s.files.size() >= 2 && s.files.size() < 40002);
        QCOMPARE(names(s.files.mid(0, 2), t),
            QStringList({ "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/big.pdf",
                "~/Library/Containers/com.apple.mail/Data/Library/Mail Downloads/small.txt" }));
        for (qsizetype i = 1; i < s.files.size(); ++i)
            QVERIFY(s.files[i - 1].size >= s.files[i].size);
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
        QVERIFY(MailAttachment::classify(pathFromUtf8("/m/" + name)) == category);
        QCOMPARE(mailCategoryFromString(toString(category)), std::optional(category));
        QVERIFY(!mailCategoryFromString(toString(category).toUpper()));
    }

    void mailRunningFromTheProcesses()
    {
        ProcFixture proc;
        proc.add(300, "Mail", "/Applications/Mail.app/Contents/MacOS/Mail");
        proc.add(301, "mail", "/usr/bin/mail");
        platform::HostRoot::ScopedTestRoot root(proc.root());
        const QList<platform::RunningApps::RunningProcess> running = platform::RunningApps::listNow();
        QCOMPARE(running.size(), 2);
        QVERIFY(isMailRunning());
        QVERIFY(isApplicationRunning(QStringLiteral("com.apple.mail"), running));
        // The id is compared exactly: one differing only in case names no application.
        QVERIFY(!isApplicationRunning(QStringLiteral("com.apple.Mail"), running));
        // An executable whose name differs in case is another program.
        QVERIFY(!isApplicationRunning(QStringLiteral("com.apple.mail"), running.mid(1)));
        // The Linux profile names no mail application: false without reading the processes.
        Profile::setCurrent(Profile::linux());
        QVERIFY(!isMailRunning());
    }
};

QV_TEST_MAIN_CORE(TestMailAttachmentScanner)
#include "test_mail_attachment_scanner.moc"
