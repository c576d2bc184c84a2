/*
 * Tests how file systems made up by the kernel are told apart from those that hold real bytes,
 * first through open folders of the running machine and then through bare type numbers, which do
 * not depend on what is mounted.
 */
#include "platform/HostRoot.h"
#include "platform/PseudoFileSystem.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace qv::platform;

class TestPseudoFileSystem : public QObject {
    Q_OBJECT
private slots:
    void recognisesKernelFileSystems()
    {
        QTemporaryDir tmp;
        const struct {
            std::string path;
            bool pseudo;
        } rows[] = {
            { HostRoot::proc().native(), true },
            { HostRoot::sys().native(), true },
            { HostRoot::dev().native() + "/pts", true },
            { tmp.path().toStdString(), false },
            { "/usr", false },
        };
        for (const auto& r : rows) {
            const int fd = ::open(r.path.c_str(), O_RDONLY | O_DIRECTORY);
            // A folder may be absent or closed to this user, as in a container, so its row is
            // skipped rather than failed.
            if (fd < 0)
                continue;
            QVERIFY2(isPseudoFileSystem(fd) == r.pseudo, r.path.c_str());
            ::close(fd);
        }
        QVERIFY(!isPseudoFileSystem(-1));
        QVERIFY(isPseudoFileSystemType(0x9fa0)); // proc
        QVERIFY(isPseudoFileSystemType(0x63677270)); // cgroup2
        // The type can arrive as a signed 64-bit number, so 0xde5e81e4, whose top bit is set,
        // comes with its upper half filled with ones.
        QVERIFY(isPseudoFileSystemType(0xffffffffde5e81e4UL)); // efivarfs, sign-extended
        QVERIFY(!isPseudoFileSystemType(0xEF53)); // ext4
        QVERIFY(!isPseudoFileSystemType(0x01021994)); // tmpfs holds real bytes
    }
};

QV_TEST_MAIN_CORE(TestPseudoFileSystem)
#include "test_pseudo_file_system.moc"
