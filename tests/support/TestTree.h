#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace qv::test {

// A real tree in a temporary folder that serves as HOME (and the XDG base folders below it) for the test's
// life. Files hold real bytes, so their allocated size is real. Restores the environment when destroyed.
class TestTree {
public:
    TestTree();
    ~TestTree();
    TestTree(const TestTree&) = delete;
    TestTree& operator=(const TestTree&) = delete;

    Path root() const; // the temporary folder (HOME lives at root()/home)
    Path home() const;
    // A path below HOME; "~/x" and "x" both mean HOME/x, "/abs" is taken as it stands.
    Path path(const QString& relative) const;
    Path path(const Path& relative) const;
    Path path(const char* relative) const { return path(QString::fromUtf8(relative)); }

    Path file(const QString& relative, qint64 bytes = 0, std::optional<QDateTime> modified = {});
    Path file(const Path& relative, const QByteArray& content);
    Path folder(const QString& relative);
    Path symlink(const QString& relative, const Path& target);
    void setModified(const Path& path, const QDateTime& when);
    void setMode(const Path& path, unsigned mode);
    // openToOthers(from, root()).
    bool openToOthers(const Path& from) const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, std::optional<QByteArray>> m_savedEnv;
    void setEnv(const char* name, const QByteArray& value);
};

// Makes `from` and every folder above it up to `ownRoot` (a folder the test made, included) traversable by
// other users (0755), so a child process of another uid reaches the fixture. Never changes anything above
// `ownRoot`: false when a folder there does not let other users through, and the caller skips.
bool openToOthers(const Path& from, const Path& ownRoot);

// The whole file as UTF-8 text; empty when it cannot be read.
QString readText(const Path& path);

// Where a test writes artefacts a person may look at (PNGs), created on demand.
QString artifactsDir();
// The source tree's tests/fixtures folder.
QString fixturesDir();

} // namespace qv::test
