/*
 * Moves real files into the Trash, puts them back and erases them, checking the item under files/
 * and its record under info/ together, since neither may be left without the other. Most tests use
 * the home Trash inside a TestTree; one uses /dev/shm as a second volume and skips when that
 * cannot serve. Refusals caused by folder modes are provoked in a child process with an ordinary
 * uid, because root ignores such modes. When trash-list is installed it acts as an independent
 * reader of the records.
 */
#include "platform/Trash.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QProcess>
#include <QStandardPaths>

#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qv;
using namespace qv::platform;
using qv::test::TestTree;

namespace {

// lstat looks at the link itself, so a dangling link counts as present, where
// std::filesystem::exists would say no. Any lstat error counts as absent.
bool lexists(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0;
}

QByteArray readAll(const Path& p)
{
    std::ifstream in(p, std::ios::binary); // bytes of the name as they are; QFile would need UTF-8
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// trash-cli's reader: one line per item, "<date> <time> <original path>".
QStringList trashList()
{
    QProcess p;
    p.start(QStringLiteral("trash-list"), {});
    // On a timeout or a failed start the marker text makes the comparison fail visibly, instead of
    // looking like an empty Trash.
    if (!p.waitForFinished(20000))
        return { QStringLiteral("<trash-list did not finish>") };
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    // Drops date and time and keeps the rest with its spaces: "2024-03-01 14:05:00 /h/report
    // 2024.pdf" becomes "/h/report 2024.pdf". The sorting afterwards makes the order of the output
    // irrelevant.
    for (QString& l : lines)
        l = l.section(' ', 2);
    lines.sort();
    return lines;
}

void chownAll(const Path& root, uid_t uid)
{
    ::lchown(root.c_str(), uid, uid);
    // The iterator covers only what lies below the root, so the root is changed separately. It
    // does not enter linked folders, and lchown changes a link rather than its target, so nothing
    // outside the tree changes owner.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        ::lchown(e.path().c_str(), uid, uid);
}

// One move as uid 65534 in a child process (root ignores folder modes); the child's error text comes back
// through a pipe. The tree is handed to that user first.
Trash::MoveResult moveAsNobody(const TestTree& tree, const Path& item)
{
    // The process needs root's rights: otherwise the child cannot switch user, exits with 100, and
    // the parent stops the run with qFatal.
    chownAll(tree.root(), 65534);
    int fds[2];
    if (::pipe(fds) != 0)
        qFatal("pipe");
    const pid_t child = ::fork();
    // The child leaves this block only through _exit, so the copied TestTree is not destroyed
    // there and cannot clear the folder while the parent still uses it.
    if (child == 0) {
        ::close(fds[0]);
        // The group has to change first; once the user id is dropped, the right to change the
        // group is gone.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        const Trash::MoveResult r = Trash::moveToTrash(item);
        const QByteArray out = r.error.toUtf8();
        // Codes 0 and 1 carry the result of the move, while 100 and 101 mean the set-up itself
        // failed. The parent treats anything above 1 as fatal, so a broken set-up cannot pass for
        // a refusal.
        if (::write(fds[1], out.constData(), size_t(out.size())) != out.size())
            ::_exit(101);
        ::_exit(r.ok ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray text;
    char buf[512];
    // Reads to the end of the pipe before waiting for the child, since a child blocked on a full
    // pipe would never exit. The end is seen only because the parent closed its own writing side
    // above.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Gives the tree back to root, so the test can go on to inspect it and clean up.
    chownAll(tree.root(), 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        qFatal("the unprivileged mover failed");
    // Only success and error text cross the pipe; trashedPath stays empty even when the move
    // worked.
    Trash::MoveResult r;
    r.ok = WEXITSTATUS(status) == 0;
    r.error = QString::fromUtf8(text);
    return r;
}

} // namespace

class TestFreedesktopTrash : public QObject {
    Q_OBJECT
private slots:
    void moveWritesInfoThatAnotherReaderUnderstands()
    {
        TestTree tree;
        // The first two items have the same name in different folders, which forces a collision in
        // the Trash, and the third has names outside ASCII.
        const Path a = tree.file("Downloads/report 2024.pdf", 3000);
        const Path b = tree.file("Desktop/report 2024.pdf", 10);
        const Path c = tree.file("Documents/数据/笔记.txt", 5);

        // Records hold whole seconds, so a move at 14:05:00.900 may be noted as 14:05:00. This
        // second and the one taken off in the comparison below leave room for that.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        Trash::MoveResult ra = Trash::moveToTrash(a);
        Trash::MoveResult rb = Trash::moveToTrash(b);
        Trash::MoveResult rc = Trash::moveToTrash(c);
        QVERIFY2(ra.ok && rb.ok && rc.ok, qPrintable(ra.error + rb.error + rc.error));

        const Path files = tree.path(".local/share/Trash/files");
        QCOMPARE(*ra.trashedPath, files / "report 2024.pdf");
        QCOMPARE(*rb.trashedPath, files / "report 2024.2.pdf"); // unique name, nothing replaced
        QCOMPARE(*rc.trashedPath, files / "笔记.txt");
        QVERIFY(!lexists(a) && !lexists(b) && !lexists(c));
        QCOMPARE(readAll(*ra.trashedPath).size(), 3000);

        // The record is named after the item's name in the Trash, including the added number, and
        // not after its original name.
        const Path infoB = tree.path(".local/share/Trash/info/report 2024.2.pdf.trashinfo");
        QCOMPARE(Trash::infoFileFor(*rb.trashedPath), infoB);
        std::optional<Trash::TrashInfo> info = Trash::parseTrashInfo(readAll(infoB));
        QVERIFY(info);
        QCOMPARE(info->path, b);
        QVERIFY(info->deletionDate && *info->deletionDate >= before.addSecs(-1));
        // Checks the raw bytes: the space is written as %20 while the slashes stay as they are.
        QVERIFY(readAll(infoB).contains(
            "Path=" + QByteArray::fromStdString(tree.home().native()) + "/Desktop/report%202024.pdf"));

        // Everything above has already been checked when this skips; only the comparison with the
        // outside reader is left out.
        if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty())
            QSKIP("trash-list is not installed");
        QStringList expected { QString::fromStdString(a.native()), QString::fromStdString(b.native()),
            QString::fromStdString(c.native()) };
        expected.sort();
        QCOMPARE(trashList(), expected);
    }

    void bytesThatAreNotUtf8RoundTrip()
    {
        TestTree tree;
        const Path odd = tree.path("Downloads") / std::string("\xb2\xe2\xca\xd4.txt"); // GBK bytes
        tree.file(odd, QByteArray("x"));
        Trash::MoveResult r = Trash::moveToTrash(odd);
        QVERIFY2(r.ok, qPrintable(r.error));
        // Names are compared as native bytes, because a conversion to QString would replace the
        // bytes that are not UTF-8 and hide a difference.
        QCOMPARE(r.trashedPath->filename().native(), odd.filename().native());
        std::optional<Trash::TrashInfo> info = Trash::parseTrashInfo(readAll(*Trash::infoFileFor(*r.trashedPath)));
        QVERIFY(info);
        QCOMPARE(info->path.native(), odd.native());
        QVERIFY(Trash::eraseForGood(*r.trashedPath).ok); // the temporary folder's clean-up cannot name it
    }

    void symbolicLinkIsMovedAsTheLinkAndPutBack()
    {
        TestTree tree;
        const Path target = tree.file("Documents/keep.txt", 10);
        // This link points nowhere, so a move that followed links would have nothing to move. The
        // second link has a real target, which must stay where it is.
        const Path link = tree.symlink("Downloads/dangling", tree.path("nowhere/at/all"));
        const Path link2 = tree.symlink("Downloads/keep-link", target);
        Trash::MoveResult r = Trash::moveToTrash(link);
        Trash::MoveResult r2 = Trash::moveToTrash(link2);
        QVERIFY(r.ok && r2.ok);
        QVERIFY(std::filesystem::is_symlink(*r.trashedPath));
        QVERIFY(lexists(target));

        Trash::Outcome back = Trash::putBack(*r.trashedPath, link);
        QVERIFY2(back.ok, qPrintable(back.error));
        QVERIFY(std::filesystem::is_symlink(link));
        // The link's text comes back unchanged although its target never existed.
        QCOMPARE(std::filesystem::read_symlink(link), tree.path("nowhere/at/all"));
        QVERIFY(!lexists(*r.trashedPath));
        // A successful put-back takes the record away along with the item.
        QVERIFY(!lexists(tree.path(".local/share/Trash/info/dangling.trashinfo")));
    }

    void putBackNeverReplaces()
    {
        TestTree tree;
        const Path file = tree.file("Downloads/a.txt", 7);
        const Path folder = tree.folder("Downloads/dir");
        tree.file("Downloads/dir/inner", 1);
        Trash::MoveResult rf = Trash::moveToTrash(file);
        Trash::MoveResult rd = Trash::moveToTrash(folder);
        QVERIFY(rf.ok && rd.ok);
        // The newcomer has 2 bytes and the trashed file 7, so the size at the end tells which of
        // them stands there.
        tree.file("Downloads/a.txt", 2); // something new took the old places
        // An empty folder is the hard case: a plain POSIX rename of a folder onto an empty one
        // succeeds and replaces it silently.
        tree.folder("Downloads/dir");

        for (const auto& [copy, place] :
            { std::pair { *rf.trashedPath, file }, std::pair { *rd.trashedPath, folder } }) {
            Trash::Outcome o = Trash::putBack(copy, place);
            QVERIFY(!o.ok);
            QVERIFY(!o.error.isEmpty());
            // A refused put-back leaves the item and its record in the Trash, so it can be tried
            // again with another place.
            QVERIFY(lexists(copy));
            QVERIFY(lexists(*Trash::infoFileFor(copy)));
        }
        QCOMPARE(std::filesystem::file_size(file), 2u);
        QVERIFY(std::filesystem::is_empty(folder));
    }

    void eraseForGoodRemovesTheItemAndItsInfo()
    {
        TestTree tree;
        tree.file("Downloads/tree/a/b/c.bin", 4096);
        Trash::MoveResult r = Trash::moveToTrash(tree.path("Downloads/tree"));
        QVERIFY(r.ok);
        // Looked up before the erasure, so that the path is still at hand to check that the record
        // is gone.
        const Path info = *Trash::infoFileFor(*r.trashedPath);
        QVERIFY(lexists(info));
        QVERIFY(Trash::eraseForGood(*r.trashedPath).ok);
        QVERIFY(!lexists(*r.trashedPath));
        QVERIFY(!lexists(info));
        QVERIFY(!Trash::eraseForGood(*r.trashedPath).ok); // gone already: a reason, not a success
    }

    void recognisesTrashFolders()
    {
        TestTree tree;
        const Path files = Trash::homeFilesFolder();
        std::filesystem::create_directories(files);
        QVERIFY(Trash::isInTrash(files / "x"));
        QVERIFY(Trash::isInTrash(files / "x/y"));
        // The files folder itself is not an item in the Trash; only what lies below it is.
        QVERIFY(!Trash::isInTrash(files));
        QVERIFY(!Trash::isInTrash(tree.path(".local/share/Trash/info/x.trashinfo")));
        // A folder that merely looks like a volume's Trash, but is not at the top of a mount.
        const Path fake = tree.folder(QStringLiteral("Projects/.Trash-%1/files").arg(::getuid()));
        QVERIFY(!Trash::isInTrash(fake / "x"));
        // Outside a Trash there is no record to name, so the answer is nullopt and callers must
        // check it before use.
        QVERIFY(!Trash::infoFileFor(fake / "x"));
        QVERIFY(!Trash::infoFileFor(tree.path("Downloads/x")));
    }

    // Needs a second file system the test may write to; /dev/shm usually is one.
    void otherVolumeUsesItsOwnTrash()
    {
        TestTree tree;
        std::filesystem::create_directories(Trash::homeFilesFolder());
        struct stat homeSt {
        }, shmSt {};
        // Equal device numbers mean that both folders are on one file system, where the home Trash
        // would be used and the test would show nothing.
        if (::stat(tree.home().c_str(), &homeSt) != 0 || ::stat("/dev/shm", &shmSt) != 0
            || homeSt.st_dev == shmSt.st_dev || ::access("/dev/shm", W_OK) != 0)
            QSKIP("no second writable file system");
        const Path volumeTrash = Path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
        // The clean-up below removes this whole folder, so the test may only run when it did not
        // exist before.
        if (lexists(volumeTrash))
            QSKIP("the volume already has a Trash of this user; not touching it");
        // mkdtemp writes the final name into this buffer, so it must be a writable array and not a
        // pointer to a literal.
        char scratchName[] = "/dev/shm/qv-trash-XXXXXX";
        QVERIFY(::mkdtemp(scratchName));
        const Path scratch(scratchName);
        const Path item = scratch / "big.log";
        tree.file(item, QByteArray(100, 'x'));

        // From here to the clean-up, results are only collected. A failed check returns at once
        // and would leave files in /dev/shm, which the TestTree does not cover. Each later step
        // tests r.ok first because trashedPath may be empty.
        Trash::MoveResult r = Trash::moveToTrash(item);
        const bool inTrash = r.ok && Trash::isInTrash(*r.trashedPath);
        const std::optional<Trash::TrashInfo> info
            = r.ok ? Trash::parseTrashInfo(readAll(*Trash::infoFileFor(*r.trashedPath))) : std::nullopt;
        // Comes after the record was read, since putting the item back removes the record.
        const bool back = r.ok && Trash::putBack(*r.trashedPath, item).ok;
        std::error_code ec;
        std::filesystem::remove_all(volumeTrash, ec);
        std::filesystem::remove_all(scratch, ec);

        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.trashedPath->parent_path(), volumeTrash / "files");
        QVERIFY(inTrash);
        QVERIFY(info);
        QCOMPARE(info->path, item.lexically_relative("/dev/shm")); // relative to the volume's top
        QVERIFY(back);
    }

    void moveFailureIsReported()
    {
        TestTree tree;
        Trash::MoveResult missing = Trash::moveToTrash(tree.path("Downloads/none"));
        QVERIFY(!missing.ok);
        QVERIFY(!missing.error.isEmpty());
        QVERIFY(!missing.trashedPath);

        if (::geteuid() == 0)
            QSKIP("root ignores folder permissions");
        const Path locked = tree.file("Downloads/locked/f.txt", 3);
        // Mode 0500 on the parent folder forbids taking an entry out of it, so the file cannot
        // leave although the Trash itself is writable.
        tree.setMode(tree.path("Downloads/locked"), 0500);
        Trash::MoveResult denied = Trash::moveToTrash(locked);
        QVERIFY(!denied.ok);
        QVERIFY(lexists(locked));
        QVERIFY(std::filesystem::is_empty(tree.path(".local/share/Trash/info"))); // no stray info left
    }

    // Who refused a move is said in Chinese, and the Trash is named when it is the one that refused.
    void refusalsSayWhoRefused_data()
    {
        // The setup word picks the obstacle in the test body; "info" and "files" are also the
        // names of the subfolders whose mode is changed.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("blamesTrash");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only info folder") << "info" << true << "没有访问权限";
        QTest::newRow("read-only files folder") << "files" << true << "没有访问权限";
        QTest::newRow("Trash is a plain file") << "plain" << true << "路径中的一项不是文件夹";
        QTest::newRow("read-only folder of the item") << "item" << false << "没有访问权限";
        QTest::newRow("item gone") << "gone" << false << "项目不存在，可能已被移走或删除";
    }
    void refusalsSayWhoRefused()
    {
        QFETCH(QString, setup);
        QFETCH(bool, blamesTrash);
        QFETCH(QString, reason);
        TestTree tree;
        const Path item = tree.file("Downloads/folder/report.pdf", 300);
        // This first move creates the Trash folders, so that their modes can be changed below.
        QVERIFY(Trash::moveToTrash(tree.file("Downloads/first.txt", 3)).ok); // the Trash exists
        const Path trash = tree.path(".local/share/Trash");
        if (setup == "info" || setup == "files")
            tree.setMode(trash / setup.toStdString(), 0555);
        if (setup == "plain") {
            // Replaces the whole Trash with a one-byte file, so the paths below it run through
            // something that is not a folder.
            std::filesystem::remove_all(trash);
            tree.file(".local/share/Trash", 1);
        }
        if (setup == "item")
            tree.setMode(item.parent_path(), 0555);
        if (setup == "gone")
            std::filesystem::remove(item);

        // The child's user becomes the owner of the whole tree, and an owner is still bound by
        // mode 0555, so the refusal comes from the mode and not from foreign ownership.
        const Trash::MoveResult r = moveAsNobody(tree, item);
        QVERIFY(!r.ok);
        QVERIFY2(r.error.endsWith(reason), qPrintable(r.error));
        // The message has two parts: it opens by naming the Trash only when that was the obstacle,
        // and it ends with the reason in each case.
        QCOMPARE(r.error.startsWith(QStringLiteral("废纸篓无法存放此项目（~/.local/share/Trash）")), blamesTrash);
        if (setup != "gone")
            QVERIFY(lexists(item));
        // The record is made before the item is moved, so a read-only files folder is found out
        // only when a record already exists, and that has to be withdrawn.
        if (setup == "files") // the info file reserved for the refused move is gone again
            QVERIFY(!lexists(trash / "info" / "report.pdf.trashinfo"));
    }

    void parseTrashInfo_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("hasDate");
        QTest::newRow("plain") << QByteArray("[Trash Info]\nPath=/a/b%20c\nDeletionDate=2024-03-01T14:05:00\n") << true
                               << QByteArray("/a/b c") << true;
        // A relative path is valid and is returned as it stands, as for items on another volume.
        QTest::newRow("crlf and comments")
            << QByteArray("# x\r\n[Trash Info]\r\nPath=rel/x\r\nDeletionDate=2024-03-01T14:05:00\r\n") << true
            << QByteArray("rel/x") << true;
        // Only keys of the Trash Info group count, so /no is passed over. There is no date here,
        // which does not spoil the record.
        QTest::newRow("keys of other groups ignored")
            << QByteArray("[Other]\nPath=/no\n[Trash Info]\nPath=/yes\n") << true << QByteArray("/yes") << false;
        // An unreadable date is left empty while the path remains usable; the path is the one
        // value a record cannot do without.
        QTest::newRow("bad date kept out")
            << QByteArray("[Trash Info]\nPath=/a\nDeletionDate=yesterday\n") << true << QByteArray("/a") << false;
        QTest::newRow("no group") << QByteArray("Path=/a\n") << false << QByteArray() << false;
        QTest::newRow("no path") << QByteArray("[Trash Info]\nDeletionDate=2024-03-01T14:05:00\n") << false
                                 << QByteArray() << false;
        QTest::newRow("empty path") << QByteArray("[Trash Info]\nPath=\n") << false << QByteArray() << false;
        // %00 would decode to a zero byte, which no path can contain, so the whole record is
        // refused.
        QTest::newRow("encoded nul") << QByteArray("[Trash Info]\nPath=/a%00b\n") << false << QByteArray() << false;
        // Two groups would offer two paths, /a and /b, and neither is chosen.
        QTest::newRow("group twice") << QByteArray("[Trash Info]\nPath=/a\n[Trash Info]\nPath=/b\n") << false
                                     << QByteArray() << false;
        QTest::newRow("empty") << QByteArray() << false << QByteArray() << false;
    }

    void parseTrashInfo()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, valid);
        std::optional<Trash::TrashInfo> info = Trash::parseTrashInfo(data);
        QCOMPARE(bool(info), valid);
        // For invalid rows the path and date columns hold mere fillers, so the test ends before
        // reading them.
        if (!info)
            return;
        QFETCH(QByteArray, path);
        QFETCH(bool, hasDate);
        QCOMPARE(QByteArray::fromStdString(info->path.native()), path);
        QCOMPARE(bool(info->deletionDate), hasDate);
    }
};

QV_TEST_MAIN_CORE(TestFreedesktopTrash)
#include "test_freedesktop_trash.moc"
