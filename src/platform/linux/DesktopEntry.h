#pragma once

#include "platform/PathText.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::platform {

// A freedesktop desktop entry, or any key file in that syntax (Flatpak metadata, systemd units).
// Values are kept with the string escapes (\s \n \t \r \\) already resolved.
class DesktopEntry {
public:
    static constexpr qint64 maxBytes = 1 << 20;
    static inline const QString mainGroup = QStringLiteral("Desktop Entry");

    // A desktop entry: the first group must be "Desktop Entry". None when missing, too large or malformed
    // (not UTF-8, a NUL byte, a line that is neither a comment, a group header nor key=value, a repeated group).
    static std::optional<DesktopEntry> read(const Path& path);
    static std::optional<DesktopEntry> parse(const QByteArray& bytes);
    // The same syntax with any first group.
    static std::optional<DesktopEntry> readKeyFile(const Path& path);
    static std::optional<DesktopEntry> parseKeyFile(const QByteArray& bytes);

    QStringList groups() const;
    std::optional<QString> value(const QString& key, const QString& group = mainGroup) const;
    // key[locale] for the first locale that has one, else the plain key.
    std::optional<QString> localized(
        const QString& key, const QStringList& locales, const QString& group = mainGroup) const;
    // Only "true" is true (the format's own rule).
    bool boolean(const QString& key, const QString& group = mainGroup) const;

    QString type() const { return value(QStringLiteral("Type")).value_or(QString()); }
    bool noDisplay() const { return boolean(QStringLiteral("NoDisplay")); }
    bool hidden() const { return boolean(QStringLiteral("Hidden")); }
    QString exec() const { return value(QStringLiteral("Exec")).value_or(QString()); }
    QString icon() const { return value(QStringLiteral("Icon")).value_or(QString()); }
    QString tryExec() const { return value(QStringLiteral("TryExec")).value_or(QString()); }

    // A list value ("a;b;c;", a backslash before a semicolon keeps it): its items in order, empty items dropped.
    QStringList list(const QString& key, const QString& group = mainGroup) const;
    // Whether the entry belongs in a session of these desktops (XDG_CURRENT_DESKTOP's names, in order): the
    // first of them named by OnlyShowIn says yes, by NotShowIn says no; none named, yes unless OnlyShowIn is set.
    bool showsIn(const QStringList& desktops) const;
    // XDG_CURRENT_DESKTOP's names; empty outside a desktop session.
    static QStringList currentDesktops();

    // Exec split into arguments by the format's quoting rules, with field codes (%f, %U ...) dropped and "%%"
    // turned into "%". Empty when Exec is missing or badly quoted.
    QStringList execArguments() const;
    static std::optional<QStringList> splitExec(const QString& exec);

private:
    struct Group {
        QString name;
        QHash<QString, QString> values;
    };
    QList<Group> m_groups;

    static std::optional<DesktopEntry> parseBytes(const QByteArray& bytes, bool requireMainGroup);
    const Group* group(const QString& name) const;
};

} // namespace qv::platform
