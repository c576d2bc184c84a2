/*
 * Gives the texts for a login item's kind and state: localized titles for display, and fixed
 * English identifiers that a broken reason can be read back from.
 */
#include "startup/LoginItem.h"

#include "core/Format.h"

namespace qv {

QString LoginItem::title(Kind kind)
{
    switch (kind) {
    case Kind::loginApp:
        return localized("登录 App");
    case Kind::launchAgent:
        return localized("启动代理");
    case Kind::launchDaemon:
        // Breaking out here leaves the return below the switch to cover this kind and a value
        // outside the enum.
        break;
    }
    return localized("守护进程");
}

QList<LoginItem::Kind> LoginItem::allKinds()
{
    return { Kind::loginApp, Kind::launchAgent, Kind::launchDaemon };
}

QString LoginItem::notStartingText(NotStarting why)
{
    if (why == NotStarting::otherDesktop)
        return localized("当前桌面不启动");
    return localized("程序未安装，不启动");
}

QString toString(LoginItem::Kind kind)
{
    switch (kind) {
    case LoginItem::Kind::loginApp:
        return QStringLiteral("loginApp");
    case LoginItem::Kind::launchAgent:
        return QStringLiteral("launchAgent");
    case LoginItem::Kind::launchDaemon:
        break;
    }
    return QStringLiteral("launchDaemon");
}

QString toString(LoginItem::BrokenReason reason)
{
    switch (reason) {
    case LoginItem::BrokenReason::missingProgram:
        return QStringLiteral("missingProgram");
    case LoginItem::BrokenReason::missingApp:
        return QStringLiteral("missingApp");
    case LoginItem::BrokenReason::missingAssociatedApp:
        break;
    }
    return QStringLiteral("missingAssociatedApp");
}

std::optional<LoginItem::BrokenReason> brokenReasonFromString(const QString& text)
{
    // Compares against toString's own output, so the two cannot drift apart; a new reason must
    // also be added to this list, or its text reads back as none. Matching is case-sensitive.
    for (auto reason : { LoginItem::BrokenReason::missingProgram, LoginItem::BrokenReason::missingApp,
             LoginItem::BrokenReason::missingAssociatedApp })
        if (toString(reason) == text)
            return reason;
    return std::nullopt;
}

} // namespace qv
