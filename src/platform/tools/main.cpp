#include "platform/tools/Subcommands.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

struct Entry {
    const char* name;
    int (*run)(const QStringList&, QTextStream&, QTextStream&);
};

#define QV_SYS_ENTRY(name) { #name, &qv::tools::name },
constexpr Entry table[] = { QV_SYS_SUBCOMMANDS(QV_SYS_ENTRY) };
#undef QV_SYS_ENTRY

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2) {
        for (const Entry& entry : table) {
            if (arguments[1] == QLatin1String(entry.name))
                return entry.run(arguments.mid(2), out, err);
        }
    }
    QStringList names;
    for (const Entry& entry : table)
        names << QLatin1String(entry.name);
    err << "usage: quillotaver-sys <tool> [arguments...]; tools: " << names.join(QLatin1String(", ")) << '\n';
    return qv::tools::usageStatus;
}
