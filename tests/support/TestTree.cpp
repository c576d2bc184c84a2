/*
 * Builds real files, folders and links below a temporary HOME and points the process environment
 * at it for as long as the object lives. The constructor sends its variables through setEnv, which
 * remembers what was there before; the destructor puts that back and then reopens folder modes so
 * that m_dir can delete the tree. The creating methods resolve their argument through path() and
 * make missing parents themselves, so a test can name a deep path straight away. The free
 * functions after the class open a fixture to other users, read a file as text and find the test's
 * folders.
 */
#include "support/TestTree.h"

#include <QDir>
#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace qv::test {

namespace {

// Errors are swallowed here because the step that follows reports them: opening the file ends in
// qFatal, and creating a link throws.
void makeParents(const Path& p)
{
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
}

} // namespace

TestTree::TestTree()
{
    const Path h = home();
    std::filesystem::create_directories(h);
    setEnv("HOME", QByteArray::fromStdString(h.native()));
    setEnv("XDG_DATA_HOME", QByteArray::fromStdString((h / ".local/share").native()));
    setEnv("XDG_CONFIG_HOME", QByteArray::fromStdString((h / ".config").native()));
    setEnv("XDG_CACHE_HOME", QByteArray::fromStdString((h / ".cache").native()));
    setEnv("XDG_STATE_HOME", QByteArray::fromStdString((h / ".local/state").native()));
    // Keep the host's user-dirs.dirs out: the fixture's user folders are the plain English ones.
    setEnv("XDG_CONFIG_DIRS", QByteArray::fromStdString((root() / "etc-xdg").native()));
}

TestTree::~TestTree()
{
    // An empty optional records a variable that was not set at all, which is different from one
    // set to an empty value, so it is unset again.
    for (auto it = m_savedEnv.cbegin(); it != m_savedEnv.cend(); ++it) {
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
    // Make everything writable again so the temporary folder can be removed.
    std::error_code ec;
    // The chmod in the body runs before increment() opens the folder, so a folder a test has
    // locked can still be entered. Links are left out because chmod follows them and would change
    // a folder outside the tree.
    for (auto it = std::filesystem::recursive_directory_iterator(
             root(), std::filesystem::directory_options::skip_permission_denied, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(root().c_str(), 0700);
}

void TestTree::setEnv(const char* name, const QByteArray& value)
{
    // Just the first call for a name saves the old value; a second one would otherwise store the
    // fixture's own value as the one to restore.
    if (!m_savedEnv.contains(name))
        m_savedEnv.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    qputenv(name, value);
}

Path TestTree::root() const
{
    QByteArray r = QFile::encodeName(m_dir.path());
    return Path(r.toStdString());
}

Path TestTree::home() const
{
    return root() / "home";
}

Path TestTree::path(const QString& relative) const
{
    QString r = relative;
    if (r.startsWith(QLatin1String("/")))
        return pathFromUtf8(r);
    // "~" counts only as the whole string or before a slash: "~/x" becomes HOME/x, while "~bob/x"
    // stays a folder literally named "~bob" below HOME.
    if (r.startsWith(QLatin1String("~/")))
        r = r.mid(2);
    else if (r == QLatin1String("~"))
        return home();
    return home() / pathFromUtf8(r);
}

// Unlike the string form this one does not expand "~": Path("~/x") means a folder named "~" in
// HOME.
Path TestTree::path(const Path& relative) const
{
    return relative.is_absolute() ? relative : home() / relative;
}

Path TestTree::file(const QString& relative, qint64 bytes, std::optional<QDateTime> modified)
{
    const Path p = path(relative);
    makeParents(p);
    QFile f(QString::fromStdString(p.native()));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("TestTree: cannot write %s", p.c_str());
    // One buffer of at most 1 MiB serves the whole file: 2.5 MiB goes out as 1, 1 and 0.5 MiB.
    // With 0 bytes the loop is skipped and an empty file remains.
    QByteArray chunk(qMin<qint64>(bytes, 1 << 20), 'q');
    qint64 left = bytes;
    while (left > 0) {
        qint64 n = qMin<qint64>(left, chunk.size());
        f.write(chunk.constData(), n);
        left -= n;
    }
    f.close();
    // Set after close(), since writing out buffered data would move the time again.
    if (modified)
        setModified(p, *modified);
    return p;
}

Path TestTree::file(const Path& relative, const QByteArray& content)
{
    const Path p = path(relative);
    makeParents(p);
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("TestTree: cannot write %s", p.c_str());
    if (::write(fd, content.constData(), size_t(content.size())) != content.size())
        qFatal("TestTree: short write %s", p.c_str());
    ::close(fd);
    return p;
}

Path TestTree::folder(const QString& relative)
{
    const Path p = path(relative);
    std::filesystem::create_directories(p);
    return p;
}

Path TestTree::symlink(const QString& relative, const Path& target)
{
    const Path p = path(relative);
    makeParents(p);
    std::error_code ec;
    // Lets a test point an existing link elsewhere; create_symlink throws if something is still in
    // the way.
    std::filesystem::remove(p, ec);
    std::filesystem::create_symlink(target, p);
    return p;
}

void TestTree::setModified(const Path& p, const QDateTime& when)
{
    struct timespec ts[2];
    qint64 ms = when.toMSecsSinceEpoch();
    // Index 0 is the access time and 1 the modification time; 1500 ms becomes 1 s and 500,000,000
    // ns. A link gets the time itself, not its target.
    ts[0].tv_sec = ts[1].tv_sec = time_t(ms / 1000);
    ts[0].tv_nsec = ts[1].tv_nsec = long((ms % 1000) * 1000000);
    ::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

void TestTree::setMode(const Path& p, unsigned mode)
{
    ::chmod(p.c_str(), mode_t(mode));
}

bool TestTree::openToOthers(const Path& from) const
{
    return test::openToOthers(from, root());
}

bool openToOthers(const Path& from, const Path& ownRoot)
{
    const Path top = ownRoot.lexically_normal();
    for (Path p = from.lexically_normal(); !p.empty(); p = p.parent_path()) {
        ::chmod(p.c_str(), 0755);
        if (p == top || p == p.root_path())
            break;
    }
    // Above the test's own root the folders are just looked at: one without the execute bit for
    // others is enough to return false.
    for (Path p = top.parent_path(); !p.empty(); p = p.parent_path()) {
        struct stat st { };
        if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
        if (p == p.root_path())
            break;
    }
    return true;
}

QString readText(const Path& path)
{
    QFile f(QFile::decodeName(QByteArray::fromStdString(path.native())));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString artifactsDir()
{
    QString d = qEnvironmentVariable("QV_ARTIFACTS_DIR");
    // A variable set to nothing counts as unset here.
    if (d.isEmpty())
        d = QDir::tempPath() + QStringLiteral("/quillotaver-artifacts");
    QDir().mkpath(d);
    return d;
}

QString fixturesDir()
{
    return qEnvironmentVariable("QV_FIXTURES_DIR");
}

} // namespace qv::test
