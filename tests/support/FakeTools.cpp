/*
 * Runs the tool named by QV_SYS_TOOL as a child process, with the temporary folder given to it
 * through the environment. A test writes scripts and canned output first, calls run(), then reads
 * calls() for the arguments logged in that folder.
 */
#include "support/FakeTools.h"

#include <QFile>
#include <QProcess>
#include <QtTest>

namespace qv::test {

void FakeTools::write(const QString& name, const QByteArray& bytes)
{
    QFile f(path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

void FakeTools::install(const QString& name, const QByteArray& script)
{
    write(name, script);
    QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

ToolRun FakeTools::run(const QStringList& arguments) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUILLOTAVER_TOOLS_DIR"), m_dir.path());
    // Inserted last, so a variable set by the test wins over the inherited one.
    env.insert(m_environment);
    p.setProcessEnvironment(env);
    p.start(qEnvironmentVariable("QV_SYS_TOOL"), arguments);
    if (!p.waitForFinished(20'000))
        return { -1, {}, {} };
    return { p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError()) };
}

QList<QStringList> FakeTools::calls() const
{
    QFile f(path(QStringLiteral("calls.log")));
    QList<QStringList> out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        QStringList args = QString::fromUtf8(line).split(QChar(0x1e));
        // An argument ends with 0x1e, so the split leaves an empty last piece: "-L", 0x1e, "x",
        // 0x1e gives "-L", "x" and "".
        args.removeLast();
        out << args;
    }
    return out;
}

} // namespace qv::test
