#include "extensions/HostExtension.h"

#include "core/Format.h"

#include <QCollator>

namespace qv {

namespace {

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
    for (const QString& part : path.split(u'/')) {
        if (part.endsWith(QLatin1String(".app")))
            return part.chopped(4);
    }
    return identifier;
}

QString HostExtension::displayName() const
{
    const QString last = lastComponent(path);
    if (last.isEmpty())
        return identifier;
    if (last.endsWith(QLatin1String(".appex")))
        return last.chopped(6);
    // A name without an extension, or a hidden file's name, stays whole.
    const qsizetype dot = last.lastIndexOf(u'.');
    return dot > 0 ? last.left(dot) : last;
}

bool HostExtension::sortsBefore(const HostExtension& a, const HostExtension& b)
{
    if (a.kind != b.kind)
        return int(a.kind) < int(b.kind);
    return finderOrder().compare(a.hostAppName(), b.hostAppName()) < 0;
}

QList<HostExtension::Kind> HostExtension::allKinds()
{
    return { Kind::finder, Kind::safari, Kind::quickLook, Kind::spotlight, Kind::other };
}

QString HostExtension::title(Kind kind)
{
    switch (kind) {
    case Kind::finder:
        return localized("访达扩展");
    case Kind::safari:
        return localized("Safari 扩展");
    case Kind::quickLook:
        return localized("快速查看");
    case Kind::spotlight:
        return localized("Spotlight");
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
    case Kind::other:
        break;
    }
    return QStringLiteral("puzzlepiece.extension");
}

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
    case HostExtension::Kind::other:
        break;
    }
    return QStringLiteral("other");
}

std::optional<HostExtension::Kind> extensionKindFromString(const QString& text)
{
    for (HostExtension::Kind kind : HostExtension::allKinds()) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace qv
