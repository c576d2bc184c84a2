/*
 * Dispatches the tool named by the first argument and returns its exit status. Raw tools are
 * matched first and get their arguments as undecoded bytes; the others get decoded strings and two
 * text streams, either from the compiled-in table or from a shared library loaded on demand.
 * Without a match, the sorted names from all three tables go to standard error.
 */
#include "platform/tools/Subcommands.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include <dlfcn.h>

namespace {

struct Entry {
    const char* name;
    int (*run)(const QStringList&, QTextStream&, QTextStream&);
};

struct RawEntry {
    const char* name;
    int (*run)(const QList<QByteArray>&);
};
#define QV_SYS_RAW_ENTRY(function, name) { name, &qv::tools::function },
constexpr RawEntry rawTable[] = { QV_SYS_RAW_SUBCOMMANDS(QV_SYS_RAW_ENTRY) };
#undef QV_SYS_RAW_ENTRY

#define QV_SYS_ENTRY(name) { #name, &qv::tools::name },
constexpr Entry table[] = { QV_SYS_SUBCOMMANDS(QV_SYS_ENTRY) };
#undef QV_SYS_ENTRY

struct ModuleEntry {
    const char* name;
    const char* module;
};
#define QV_SYS_MODULE_LINE(name, module) { #name, #module },
constexpr ModuleEntry modules[] = { QV_SYS_MODULE_SUBCOMMANDS(QV_SYS_MODULE_LINE) };
#undef QV_SYS_MODULE_LINE

// The subcommand's entry in its module beside the executable; none when the module cannot be opened.
qv::tools::Subcommand fromModule(const ModuleEntry& entry, QTextStream& err)
{
    const QString file = QDir(QCoreApplication::applicationDirPath())
                             .filePath(QStringLiteral("libquillotaver-sys-%1.so").arg(QLatin1String(entry.module)));
    // RTLD_NOW makes an unresolved symbol fail here, with a message, rather than in the middle of
    // a run. The handle stays open because the returned function lives in the module.
    void* handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        err << "quillotaver-sys: " << ::dlerror() << '\n';
        return nullptr;
    }
    // An entry named ipconfig is looked up as qv_sys_ipconfig. A symbol that is not found gives
    // null, which main turns into status 69.
    const QByteArray symbol = QByteArray("qv_sys_") + entry.name;
    return reinterpret_cast<qv::tools::Subcommand>(::dlsym(handle, symbol.constData()));
}

} // namespace

int main(int argc, char** argv)
{
    // The bytes of every argument, taken before Qt decodes (and may lose) any of them.
    QList<QByteArray> raw;
    for (int i = 2; i < argc; ++i)
        raw.append(QByteArray(argv[i]));
    // Matched against argv before QCoreApplication is built, since Qt may remove options it
    // recognises from argc and argv.
    const RawEntry* rawEntry = nullptr;
    for (const RawEntry& entry : rawTable)
        if (argc >= 2 && std::strcmp(argv[1], entry.name) == 0)
            rawEntry = &entry;
    // Needed before fromModule, whose applicationDirPath call relies on the application object.
    QCoreApplication app(argc, argv);
    if (rawEntry)
        return rawEntry->run(raw);
    QTextStream out(stdout);
    QTextStream err(stderr);
    const QStringList arguments = app.arguments();
    if (arguments.size() >= 2) {
        // The compiled-in table is searched before the modules, so it would win if a name stood in
        // both.
        for (const Entry& entry : table) {
            if (arguments[1] == QLatin1String(entry.name))
                return entry.run(arguments.mid(2), out, err);
        }
        for (const ModuleEntry& entry : modules) {
            if (arguments[1] != QLatin1String(entry.name))
                continue;
            const qv::tools::Subcommand run = fromModule(entry, err);
            return run ? run(arguments.mid(2), out, err) : 69; // EX_UNAVAILABLE
        }
    }
    QStringList names;
    for (const Entry& entry : table)
        names << QLatin1String(entry.name);
    for (const ModuleEntry& entry : modules)
        names << QLatin1String(entry.name);
    for (const RawEntry& entry : rawTable)
        names << QLatin1String(entry.name);
    names.sort();
    err << "usage: quillotaver-sys <tool> [arguments...]; tools: " << names.join(QLatin1String(", ")) << '\n';
    return qv::tools::usageStatus;
}
