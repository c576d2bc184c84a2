#pragma once

#include "platform/PathText.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::platform {

// The installed version of the Debian package that owns each file, asked of the package database with two
// runs of the query tool (owners, then versions). Files no package owns are absent from the result; so is
// everything when the tool is missing, fails or takes longer than a few seconds. Keys are native paths.
// The tool is started as program with leadArguments before its own.
QHash<std::string, QString> packageVersions(
    const QList<Path>& files, const QString& program, const QStringList& leadArguments = {});

// Two Debian version texts by dpkg's rules: the epoch as a number, then the upstream part and the revision
// each compared in runs of non-digits (letters before other characters, "~" before everything, the end
// of the text included) and of digits by value. -1, 0 or +1. An empty text reads as "0".
int compareDebianVersions(const QString& a, const QString& b);

// What the local package lists say of one package: the installed version (empty when it is not installed)
// and the version an upgrade would bring (empty when there is none).
struct PackagePolicy {
    QString installed;
    QString candidate;

    // Installed, with a candidate that dpkg's rules place above it.
    bool upgradable() const;
    bool operator==(const PackagePolicy&) const = default;
};

// The output of `apt-cache policy PKG…` in the C locale, by package name as printed ("name" or "name:arch").
// A package apt does not know is absent; "(none)" reads as empty.
QHash<QString, PackagePolicy> parsePackagePolicy(const QByteArray& output);
// Runs the policy query over every package in one run, from the local lists only (it never goes to the
// network), in the C locale. None when the tool cannot be started, fails or hangs.
std::optional<QHash<QString, PackagePolicy>> packagePolicies(
    const QStringList& packages, const QString& program, const QStringList& leadArguments = {});

// When the package lists were last refreshed: the newest modification time among the existing paths (the
// lists folder, the update stamp); none when none of them exists.
std::optional<QDateTime> packageListsRefreshed(const QList<Path>& stamps);

// One entry of a Debian changelog: its version and its whole text, heading and trailer included.
struct ChangelogEntry {
    QString version;
    QString text;
    bool operator==(const ChangelogEntry&) const = default;
};
// The newest entries of a changelog text, newest first, at most `limit`.
QList<ChangelogEntry> parseChangelog(const QString& text, int limit);
// The same from a gzip-compressed changelog file, reading no more than its first 256 KiB of text; empty when
// the file is missing or not gzip.
QList<ChangelogEntry> readChangelog(const Path& file, int limit);

} // namespace qv::platform
