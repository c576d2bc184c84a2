#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace qv {

// One login application or background job. Identified by id alone: a job's id is its file's path, a login
// application's "app:" followed by its name (two with the same name share it), an autostart entry's "app:"
// followed by its file's path (two entries of one name stay two).
struct LoginItem {
    enum class Kind { loginApp, launchAgent, launchDaemon };
    enum class BrokenReason { missingProgram, missingApp, missingAssociatedApp };
    // Why a listed autostart entry does not start in this session: it is for other desktops (OnlyShowIn,
    // NotShowIn), or its TryExec program is not installed.
    enum class NotStarting { otherDesktop, tryExecMissing };

    QString id;
    QString name;
    std::optional<QString> label; // jobs only
    std::optional<QString> path; // a login application's application, a job's file
    std::optional<Path> plistURL; // a job's file
    Kind kind = Kind::loginApp;
    QString scope; // scopeUser or scopeMachine
    bool enabled = true;
    bool runAtLoad = true;
    bool keepAlive = false;
    std::optional<QString> program; // as written in the job file
    bool hidden = false;
    std::optional<qint32> pid;
    std::optional<BrokenReason> brokenReason;
    std::optional<QString> signature;
    QStringList associatedBundleIDs;
    std::optional<QString> appName;
    std::optional<Path> appURL;
    // An autostart entry's desktop id ("app.desktop"); attribution tries it first.
    std::optional<QString> desktopId;
    // An autostart entry's own file (where a system entry's shadowing user entry would go is not this).
    std::optional<Path> entryFile;
    // Set only on an autostart entry that this session passes over; such an entry is not enabled.
    std::optional<NotStarting> notStarting;

    static inline const QString scopeUser = QStringLiteral("用户");
    static inline const QString scopeMachine = QStringLiteral("本机");

    // "登录 App", "启动代理", "守护进程", looked up for localisation.
    static QString title(Kind kind);
    static QList<Kind> allKinds();
    // What a row says in place of "随系统启动", looked up for localisation.
    static QString notStartingText(NotStarting why);
};

// Case names both ways; text that is not exactly a case name gives none.
QString toString(LoginItem::Kind kind);
QString toString(LoginItem::BrokenReason reason);
std::optional<LoginItem::BrokenReason> brokenReasonFromString(const QString& text);

// A login application that belongs to one application.
struct AppLoginItem {
    QString name;
    std::optional<QString> path;

    QString id() const { return name + u'|' + path.value_or(QString()); }
    bool operator==(const AppLoginItem& other) const { return id() == other.id(); }
};

// One entry of the system's own background task list, shown read-only.
struct BackgroundTaskItem {
    QString id;
    QString name;
    QString type;
    bool enabled = false;
    std::optional<QString> path;
    bool targetMissing = false;
    // The unit file a record stands for, where the dump names one (this system's records do).
    std::optional<QString> identifier;

    bool operator==(const BackgroundTaskItem&) const = default;
};

// A machine-wide job file copied aside before it was removed.
struct LoginItemBackup {
    QUuid id;
    QString originalPath;
    QString backupPath;
    QString label;
    QDateTime date;

    bool operator==(const LoginItemBackup&) const = default;
};

namespace LoginItems {

// The application an item was attributed to.
struct AppMatch {
    QString name;
    Path url;

    bool operator==(const AppMatch&) const = default;
};

struct ActionResult {
    bool ok = false;
    QString message;
    std::optional<QString> trashedPath;

    bool operator==(const ActionResult&) const = default;
};

} // namespace LoginItems

} // namespace qv
