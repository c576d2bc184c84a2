/*
 * Derives what the extensions screen shows and sorts by from a single record: the owning
 * application's name, the extension's own name, the reason its switch is locked, and the title,
 * symbol and text form of its family. Both names are worked out from the path on each call, with
 * the identifier as the last resort, and nothing is cached in the record. Sorting uses the same
 * host name that is displayed, so the order matches the visible text. The family order of the enum
 * is written out again by hand in allKinds() and in the text parser, so a new family has to be
 * added there too.
 */
#include "extensions/HostExtension.h"

#include "core/Format.h"
#include "platform/Profile.h"

#include <QCollator>
#include <QHash>

#include <algorithm>

namespace qv {

namespace {

// Trailing slashes go first, so "/a/b/" and "/a/b" both give "b". The size check keeps a lone "/",
// which then gives an empty result, as an empty path does.
QString lastComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == QLatin1String("/"))
        return {};
    return p.mid(p.lastIndexOf(u'/') + 1);
}

// The file manager's order, built once per thread: a collator is not safe to share between threads. The C
// locale's collation knows neither case folding nor numbers, so it falls back to English there.
const QCollator& finderOrder()
{
    thread_local const QCollator collator = [] {
        QLocale locale;
        if (locale.language() == QLocale::C)
            locale = QLocale(QLocale::English, QLocale::UnitedStates);
        QCollator c(locale);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    return collator;
}

} // namespace

QString HostExtension::hostAppName() const
{
    // The outermost bundle wins: "/Applications/Foo.app/Contents/Bar.app/x" gives "Foo".
    for (const QString& part : path.split(u'/')) {
        if (part.endsWith(QLatin1String(".app")))
            return part.chopped(4);
    }
    return appName.isEmpty() ? identifier : appName;
}

QString HostExtension::displayName() const
{
    const QString last = lastComponent(path);
    if (last.isEmpty())
        return identifier;
    // Tested before the folder rule because a bundle may be written as a folder too: "Bar.appex/"
    // gives "Bar", not "Bar.appex".
    if (last.endsWith(QLatin1String(".appex")))
        return last.chopped(6);
    // A folder's name ("name@domain.org") has no extension to drop.
    if (path.endsWith(u'/'))
        return last;
    // A name without an extension, or a hidden file's name, stays whole.
    const qsizetype dot = last.lastIndexOf(u'.');
    // "tool.thumbnailer" gives "tool" and "a.b.c" gives "a.b"; in ".hidden" the dot is at 0, so
    // the name is kept.
    return dot > 0 ? last.left(dot) : last;
}

std::optional<QString> HostExtension::lockReason(const QString& code)
{
    if (code.isEmpty())
        return std::nullopt;
    // The table is built once and holds the source texts; localized() runs on the chosen one at
    // each call.
    static const QHash<QString, const char*> reasons {
        { QStringLiteral("unreadable-shell"),
            "无法读取：metadata.json 缺失、损坏或与文件夹名不符，GNOME Shell 不会载入这个扩展" },
        { QStringLiteral("unreadable-thumbnailer"),
            "无法读取：这不是有效的缩略图程序描述（内容损坏，或缺少 Exec、MimeType），桌面不会使用它" },
        { QStringLiteral("no-settings-tool"), "没有找到桌面设置工具 gsettings，无法在这里开关" },
        { QStringLiteral("no-shell-settings"),
            "没有安装 GNOME Shell 的设置（org.gnome.shell），这个扩展无法在这里开关" },
        { QStringLiteral("no-thumbnailer-settings"),
            "没有安装缩略图设置（org.gnome.desktop.thumbnailers），这个缩略图程序无法在这里开关" },
        { QStringLiteral("settings-failed"), "读取桌面设置失败，暂时无法开关" },
        { QStringLiteral("shell-all-off"),
            "GNOME Shell 的扩展总开关已关闭（disable-user-extensions），请先在「扩展」应用中打开总开关" },
        { QStringLiteral("thumbnailers-all-off"), "缩略图已全部关闭（disable-all），单个缩略图程序的开关不起作用" },
        { QStringLiteral("settings-locked"), "管理员锁定了这项桌面设置，无法更改" },
        { QStringLiteral("settings-not-saved"), "桌面设置没有保存下来（设置服务没有响应），开关没有生效" },
        { QStringLiteral("file-manager"),
            "文件管理器会载入扩展文件夹中的全部扩展，没有单独的开关；要停用它，请卸载提供它的软件包" },
        { QStringLiteral("search-rule"),
            "文件索引会使用全部内容提取规则，没有单独的开关；要停用它，请卸载提供它的软件包" },
        { QStringLiteral("browser"), "这是为所有用户安装的浏览器扩展，请在浏览器的扩展管理页面中开关" },
    };
    // An unknown code gets the general sentence, so every non-empty code yields a reason, in step
    // with switchable().
    return localized(reasons.value(code, "这个扩展不能在这里开关"));
}

bool HostExtension::sortsBefore(const HostExtension& a, const HostExtension& b)
{
    if (a.kind != b.kind)
        return int(a.kind) < int(b.kind);
    // Names that compare equal give false in both directions, which a sort needs from its
    // ordering.
    return finderOrder().compare(a.hostAppName(), b.hostAppName()) < 0;
}

QList<HostExtension::Kind> HostExtension::allKinds()
{
    QList<Kind> kinds { Kind::finder, Kind::safari, Kind::quickLook, Kind::spotlight };
    const auto& markers = platform::Profile::current().extensionFamilyMarkers;
    // The desktop family goes in before `other`, which keeps this list in the enum order that
    // sortsBefore() compares by.
    if (std::any_of(markers.cbegin(), markers.cend(), [](const auto& m) { return m.second == u"desktop"; }))
        kinds.append(Kind::desktop);
    kinds.append(Kind::other);
    return kinds;
}

QString HostExtension::title(Kind kind)
{
    // With no default label, compilers can warn when a new family is not handled; `other` shares
    // the final return.
    switch (kind) {
    case Kind::finder:
        return localized("访达扩展");
    case Kind::safari:
        return localized("Safari 扩展");
    case Kind::quickLook:
        return localized("快速查看");
    case Kind::spotlight:
        return localized("Spotlight");
    case Kind::desktop:
        return localized("桌面扩展");
    case Kind::other:
        break;
    }
    return localized("其他扩展");
}

QString HostExtension::symbol(Kind kind)
{
    switch (kind) {
    case Kind::finder:
        return QStringLiteral("folder.badge.gearshape");
    case Kind::safari:
        return QStringLiteral("safari");
    case Kind::quickLook:
        return QStringLiteral("eye");
    case Kind::spotlight:
        return QStringLiteral("magnifyingglass");
    case Kind::desktop:
        return QStringLiteral("display");
    case Kind::other:
        break;
    }
    return QStringLiteral("puzzlepiece.extension");
}

// extensionKindFromString() compares against these texts, so changing one also changes what it
// accepts.
QString toString(HostExtension::Kind kind)
{
    switch (kind) {
    case HostExtension::Kind::finder:
        return QStringLiteral("finder");
    case HostExtension::Kind::safari:
        return QStringLiteral("safari");
    case HostExtension::Kind::quickLook:
        return QStringLiteral("quickLook");
    case HostExtension::Kind::spotlight:
        return QStringLiteral("spotlight");
    case HostExtension::Kind::desktop:
        return QStringLiteral("desktop");
    case HostExtension::Kind::other:
        break;
    }
    return QStringLiteral("other");
}

// Tries toString() on each family instead of keeping a second table. The match is exact, so
// "quicklook" gives none, and unknown text gives none rather than `other`.
std::optional<HostExtension::Kind> extensionKindFromString(const QString& text)
{
    using Kind = HostExtension::Kind;
    for (Kind kind : { Kind::finder, Kind::safari, Kind::quickLook, Kind::spotlight, Kind::desktop, Kind::other }) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace qv
