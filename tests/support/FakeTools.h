#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace qv::test {

// What one run of the platform tool shim gave back; status -1 when it did not finish in time.
struct ToolRun {
    int status;
    QString out;
    QString err;
};

// A temporary folder of fake system tools that the shim (QV_SYS_TOOL) is pointed at through
// QUILLOTAVER_TOOLS_DIR. A fake records its calls in calls.log: one call a line, each argument followed by 0x1e.
class FakeTools {
public:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    void write(const QString& name, const QByteArray& bytes);
    // Writes an executable script under this name.
    void install(const QString& name, const QByteArray& script);
    ToolRun run(const QStringList& arguments) const;
    // Sets a variable of the environment every later run() sees (PATH, to hide a host's own tools).
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }
    // The arguments of every recorded call, oldest first; none when nothing was called.
    QList<QStringList> calls() const;

private:
    QTemporaryDir m_dir;
    QProcessEnvironment m_environment;
};

} // namespace qv::test
