// Allocated size of a generated tree of 200,000 files in 20,000 folders, against `du -s -B1` (both warm).
#include "core/FileSystem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

static void generate(const Path& root, int folders, int filesPerFolder)
{
    for (int d = 0; d < folders; ++d) {
        // The extra level keeps any one directory small: folder 1234 lands in 12/1234, so 20,000
        // folders make 200 parents of 100 each.
        Path dir = root / std::to_string(d / 100) / std::to_string(d);
        std::filesystem::create_directories(dir);
        for (int f = 0; f < filesPerFolder; ++f) {
            Path p = dir / ("f" + std::to_string(f));
            int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            char buf[3000];
            // Sizes run from 100 to 2999 bytes, within the buffer; f = 3 in folder 50 gives 100 +
            // 161 = 261.
            ssize_t n = ::write(fd, buf, size_t(100 + (f * 37 + d) % 2900));
            (void)n;
            ::close(fd);
        }
    }
}

static qint64 folderBlocks(const Path& root)
{
    qint64 t = 0;
    struct stat st;
    // The recursive iterator yields what is below the root but not the root itself, so its blocks
    // are added first.
    lstat(root.c_str(), &st);
    // st_blocks counts units of 512 bytes, whatever block size the file system uses.
    t += st.st_blocks * 512;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) {
            lstat(e.path().c_str(), &st);
            t += st.st_blocks * 512;
        }
    return t;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp;
    const Path root = tmp.path().toStdString();
    std::printf("generating 200,000 files in 20,000 folders under %s ...\n", root.c_str());
    generate(root, 20000, 10);

    auto runDu = [&] {
        QProcess du;
        du.start(QStringLiteral("du"), { QStringLiteral("-s"), QStringLiteral("-B1"), QString::fromStdString(root) });
        du.waitForFinished(-1);
        // du prints the total, a tab and the path; without du the text is empty and the result is
        // 0.
        return QString::fromUtf8(du.readAllStandardOutput()).section(QLatin1Char('\t'), 0, 0).toLongLong();
    };
    runDu(); // warm the caches
    allocatedSize(root);

    QElapsedTimer t;
    t.start();
    // This time includes starting the du process and collecting its output, while allocatedSize
    // runs inside this one.
    qint64 duBytes = runDu();
    const double duMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    qint64 ours = allocatedSize(root);
    const double ourMs = double(t.nsecsElapsed()) / 1e6;

    // du counts the folders' own blocks too, so they come off before the totals are compared; this
    // walk falls outside both timings.
    const qint64 duContent = duBytes - folderBlocks(root);
    std::printf("du -s -B1: %.1f ms, %lld bytes (%lld without folder entries)\n", duMs, (long long)duBytes,
        (long long)duContent);
    std::printf("allocatedSize: %.1f ms, %lld bytes\n", ourMs, (long long)ours);
    std::printf("ratio ours/du: %.2fx, totals %s\n", ourMs / duMs, ours == duContent ? "equal" : "DIFFER");
    // The exit status depends on the totals alone, never on the speed ratio.
    return ours == duContent ? 0 : 1;
}
