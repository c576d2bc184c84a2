/*
 * Checks that saveAtomically either puts the complete new content in place or reports a failure
 * and leaves what was there untouched. Each test builds its own TestTree, saves into it and then
 * looks at contents, permissions or folder listings, because a leftover temporary file would show
 * only in a listing. A single save answers nullopt or a SaveFailure; the batch form answers one
 * such result for each item, in item order.
 */
#include "platform/AtomicSave.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QDir>

#include <cerrno>
#include <sys/stat.h>

using namespace qv;
using namespace qv::platform;

namespace {

// Hidden and system entries are listed too, so that a dot-named leftover can't go unnoticed.
// Sorting by name lets two listings be compared directly.
QStringList entries(const Path& folder)
{
    return QDir(QString::fromStdString(folder.native()))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// lstat looks at the entry itself and does not follow a link. A missing file gives 0, which
// matches none of the modes expected below.
unsigned modeOf(const Path& p)
{
    struct stat st { };
    return ::lstat(p.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0;
}

} // namespace

class TestAtomicSave : public QObject {
    Q_OBJECT
private slots:
    void replacesTheFileWhole()
    {
        test::TestTree tree;
        // The old content is much longer than the new, so writing over it without cutting it off
        // would leave a visible tail.
        const Path file = tree.file(Path("conf/settings.json"), QByteArray(5000, 'o'));
        ::chmod(file.c_str(), 0640);
        QCOMPARE(saveAtomically(file, "new"), std::nullopt);
        QCOMPARE(test::readText(file), QStringLiteral("new"));
        QCOMPARE(modeOf(file), 0640u); // the replaced file's permissions
        QCOMPARE(entries(file.parent_path()), QStringList { "settings.json" }); // nothing left beside it

        const Path fresh = tree.path("made/below/new.txt"); // the folders come with it
        // Empty content still has to produce a file. With nothing to replace, the permissions come
        // from the mode option.
        QCOMPARE(saveAtomically(fresh, "", { .mode = 0600 }), std::nullopt);
        QVERIFY(std::filesystem::is_regular_file(fresh));
        QCOMPARE(std::filesystem::file_size(fresh), 0u);
        QCOMPARE(modeOf(fresh), 0600u);
    }

    void aLinkKeepsPointingAtTheSavedFile()
    {
        test::TestTree tree;
        const Path real = tree.file(Path("dotfiles/app.json"), QByteArray("old"));
        // The target is relative to the link's own folder, so the save has to resolve it from
        // .config and not from the working directory.
        const Path link = tree.symlink(".config/app.json", Path("../dotfiles/app.json"));
        QCOMPARE(saveAtomically(link, "saved"), std::nullopt);
        // Renaming a new file over the link itself would turn it into a plain file and leave the
        // old text in dotfiles.
        QVERIFY(std::filesystem::is_symlink(link));
        QCOMPARE(test::readText(real), QStringLiteral("saved"));
        QCOMPARE(entries(tree.path(".config")), QStringList { "app.json" });
    }

    void aFailedSaveLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<QString>("target"); // below HOME
        QTest::addColumn<int>("error");
        // Compared word for word, so rewording a message means changing it here too.
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder in the file's place") << "box/history.json" << EISDIR << "目标是文件夹";
        QTest::newRow("a file in the folder's place")
            << "box/plain/history.json" << ENOTDIR << "路径中的一项不是文件夹";
        QTest::newRow("missing folder not to be made")
            << "box/missing/history.json" << ENOENT << "项目不存在，可能已被移走或删除";
    }
    void aFailedSaveLeavesEverythingAsItWas()
    {
        QFETCH(QString, target);
        QFETCH(int, error);
        QFETCH(QString, reason);
        test::TestTree tree;
        // All rows share this tree: a filled folder where a file is wanted, and a plain file where
        // a folder is wanted.
        tree.folder("box/history.json");
        tree.file(Path("box/history.json/inside"), QByteArray("kept"));
        const Path plain = tree.file(Path("box/plain"), QByteArray("a file"));
        const QStringList before = entries(tree.path("box"));

        // Folder creation is off only for the ENOENT row; with it on, box/missing would be made
        // and the save would succeed.
        const std::optional<SaveFailure> failure
            = saveAtomically(tree.path(target), "lost", { .createFolders = error != ENOENT });
        QVERIFY(failure);
        QCOMPARE(failure->error, error);
        QCOMPARE(failure->reason, reason);
        QCOMPARE(entries(tree.path("box")), before);
        QCOMPARE(test::readText(tree.path("box/history.json/inside")), QStringLiteral("kept"));
        QCOMPARE(test::readText(plain), QStringLiteral("a file"));
    }

    // A batch larger than the files it keeps open at once: each item is saved whole under its own name, a
    // failed one (a folder in its place) leaves its place alone and holds back none of the others.
    void aBatchSavesEachFileAsOneSaveWould()
    {
        test::TestTree tree;
        const Path folder = tree.folder("backups");
        tree.folder("backups/item-070");
        tree.file(Path("backups/item-070/inside"), QByteArray("kept"));
        QList<SaveItem> items;
        // Numbers are padded to three digits, so item 70 is named item-070 and meets the folder
        // made above.
        for (int i = 0; i < 150; ++i)
            items.append({ folder / ("item-" + QByteArray::number(i).rightJustified(3, '0').toStdString()),
                QByteArray("copy ") + QByteArray::number(i) });
        const QList<std::optional<SaveFailure>> results = saveAtomically(items, { .mode = 0600 });
        QCOMPARE(results.size(), items.size());
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i == 70) {
                QVERIFY(results[i]);
                QCOMPARE(results[i]->error, EISDIR);
                continue;
            }
            QCOMPARE(results[i], std::nullopt);
            QCOMPARE(test::readText(items[i].file).toUtf8(), items[i].bytes);
            QCOMPARE(modeOf(items[i].file), 0600u);
        }
        QCOMPARE(test::readText(tree.path("backups/item-070/inside")), QStringLiteral("kept"));
        // 149 saved files and the folder item-070.
        QCOMPARE(entries(folder).size(), 150); // no temporary file left beside them
    }
};

QV_TEST_MAIN_CORE(TestAtomicSave)
#include "test_atomic_save.moc"
