/*
 * Ties each Module to its raw string, title and icon through one constant table. Lookups by module
 * index the table directly, while moduleFromString() and allModules() walk it from the top, so the
 * row order decides both correctness and the order callers see.
 */
#include "shell/Module.h"

#include "core/Format.h"

namespace qv {

namespace {

struct ModuleRow {
    Module module;
    const char* raw;
    const char* title;
    const char* icon;
};

// Rows must follow the enum exactly: Module::largeFiles has the value 3 and must be row 3. A
// module inserted in the enum needs its row at the same position, or those after it show their
// neighbour's data.
constexpr ModuleRow kRows[] = {
    { Module::dashboard, "dashboard", "概览", "sparkles" },
    { Module::careScan, "careScan", "智能扫描", "wand.and.stars" },
    { Module::cleanup, "cleanup", "系统垃圾", "bubbles.and.sparkles" },
    { Module::largeFiles, "largeFiles", "大文件", "externaldrive.fill" },
    { Module::duplicates, "duplicates", "重复文件", "doc.on.doc" },
    { Module::similarImages, "similarImages", "相似图片", "photo.on.rectangle.angled" },
    { Module::privacy, "privacy", "隐私清理", "hand.raised" },
    { Module::mailAttachments, "mailAttachments", "邮件附件", "envelope.open" },
    { Module::uninstaller, "uninstaller", "应用卸载", "trash.slash" },
    { Module::updater, "updater", "应用更新", "arrow.down.circle" },
    { Module::loginItems, "loginItems", "登录项", "person.badge.key" },
    { Module::extensions, "extensions", "扩展", "puzzlepiece.extension" },
    { Module::spaceMap, "spaceMap", "磁盘分析", "square.grid.3x3.topleft.filled" },
    { Module::optimize, "optimize", "系统维护", "bolt.badge.clock" },
    { Module::status, "status", "系统状态", "waveform.path.ecg" },
    { Module::activity, "activity", "活动记录", "clock.arrow.circlepath" },
};

// There is no range test, so the argument must be a declared enumerator; stored text should come
// in through moduleFromString().
const ModuleRow& row(Module module)
{
    // The table is in declaration order, so the enumerator is the index.
    return kRows[static_cast<int>(module)];
}

} // namespace

QString toString(Module module)
{
    return QString::fromLatin1(row(module).raw);
}

// The match is exact and case-sensitive: "spaceMap" is found, "spacemap" gives none.
std::optional<Module> moduleFromString(const QString& raw)
{
    for (const ModuleRow& r : kRows) {
        if (raw == QLatin1String(r.raw))
            return r.module;
    }
    return std::nullopt;
}

const QList<Module>& allModules()
{
    // Built on the first call and kept, so the returned reference stays valid between calls.
    static const QList<Module> modules = [] {
        QList<Module> out;
        for (const ModuleRow& r : kRows)
            out.append(r.module);
        return out;
    }();
    return modules;
}

QString moduleTitle(Module module)
{
    return localized(row(module).title);
}

QString moduleIcon(Module module)
{
    return QString::fromLatin1(row(module).icon);
}

} // namespace qv
