/*
 * Turns a tool's name into a program and an argument list, trying the override folder first and
 * then the profile's tool map; it starts nothing itself.
 */
#include "platform/ToolPaths.h"

#include "platform/Profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace qv {

ToolCommand toolCommand(const QString& tool, const QStringList& arguments)
{
    const QString fakes = qEnvironmentVariable("QUILLOTAVER_TOOLS_DIR");
    // A name with a slash skips the folder, because filePath() returns an absolute path unchanged.
    if (!fakes.isEmpty() && !tool.contains(QLatin1Char('/'))) {
        QFileInfo fake(QDir(fakes).filePath(tool));
        if (fake.isFile() && fake.isExecutable())
            return { fake.absoluteFilePath(), arguments };
    }
    const QString entry = platform::Profile::current().tools.value(tool, tool);
    if (entry == platform::Profile::toolShim) {
        // applicationDirPath() needs an application object; without one the current directory
        // stands in.
        QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
        return { QDir(dir).filePath(QStringLiteral("quillotaver-sys")), QStringList { tool } + arguments };
    }
    return { QString::fromStdString(platform::expandTemplate(entry).native()), arguments };
}

} // namespace qv
