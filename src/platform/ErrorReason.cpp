/*
 * Turns errno values into short translated reasons for the user. A table lookup comes first, and
 * numbers outside it fall back to the system's own message inside a translated frame. The Trash
 * message embeds such a reason in a longer sentence together with the folder's path.
 */
#include "platform/ErrorReason.h"

#include <QCoreApplication>

#include <cerrno>
#include <cstring>

namespace qv::platform {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("Quillotaver", text);
}

// Returns the untranslated source text, or null for a number outside the table, which tells
// errorReason() to use its fallback.
const char* knownReason(int err)
{
    switch (err) {
    case EACCES:
        return "没有访问权限";
    case EPERM:
        return "操作不被允许";
    case EROFS:
        return "所在位置是只读的";
    case ENOSPC:
        return "磁盘空间不足";
    case EDQUOT:
        return "超出了磁盘配额";
    case ENOENT:
        return "项目不存在，可能已被移走或删除";
    case EBUSY:
        return "项目正在使用中";
    case ETXTBSY:
        return "文件正被运行中的程序使用";
    case EXDEV:
        return "无法跨磁盘移动";
    case ENAMETOOLONG:
        return "名称或路径过长";
    case ELOOP:
        return "符号链接层级过多";
    case EIO:
        return "磁盘读写出错";
    case ENOTDIR:
        return "路径中的一项不是文件夹";
    case EISDIR:
        return "目标是文件夹";
    case ENOTEMPTY:
        return "文件夹不是空的";
    case EEXIST:
        return "已有同名项目";
    case EINVAL:
        return "无效的路径";
    case EMFILE:
    case ENFILE:
        return "打开的文件过多";
    case ENOMEM:
        return "内存不足";
    case ETIMEDOUT:
        return "操作超时";
    case ENODEV:
    case ENXIO:
        return "设备不可用";
    default:
        return nullptr;
    }
}

} // namespace

QString errorReason(int err)
{
    if (const char* text = knownReason(err))
        return tr(text);
    // The system's message arrives in the locale's encoding, hence the conversion.
    return tr("系统错误") + QStringLiteral("（") + QString::fromLocal8Bit(std::strerror(err)) + QStringLiteral("）");
}

QString trashRefusedReason(int err, const Path& trashFolder)
{
    QString text = tr("废纸篓无法存放此项目（{0}）：{1}");
    // Plain substitution in order, as the shared text helper does; the folder's text may itself hold braces.
    const QString folder = tildePath(trashFolder);
    const qsizetype at0 = text.indexOf(QStringLiteral("{0}"));
    text.replace(at0, 3, folder);
    // The search starts behind the inserted folder. With the untranslated text and the folder
    // "~/{1}", the folder goes in at 11 and is 5 long, so the search begins at 16 and skips the
    // folder's own "{1}".
    const qsizetype at1 = text.indexOf(QStringLiteral("{1}"), at0 + folder.size());
    text.replace(at1, 3, errorReason(err));
    return text;
}

} // namespace qv::platform
