#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the package tools print when a removal is planned, read back; both sides of a package removal (the
// program and the privileged remover) judge the same text the same way. The tools run in the C locale.
namespace qv::platform::AptOutput {

// `apt-get -s remove -- PKG…`: its "Remv NAME [VERSION]" lines, in order, and whether it printed its warning
// that essential packages would go (with the names it listed under it).
struct Simulation {
    QStringList removed;
    bool essentialWarning = false;
    QStringList essentialNamed;
    bool operator==(const Simulation&) const = default;
};
Simulation parseSimulation(const QByteArray& output);
QStringList simulationArguments(const QStringList& packages);
QStringList removalArguments(const QStringList& packages); // remove -y -- PKG…: never purge, never autoremove

// One package as `dpkg-query -W --showformat=… -- PKG…` prints it.
struct Facts {
    QString name;
    bool essential = false;
    bool protectedFlag = false; // Protected: yes, which apt treats like Essential
    QString priority;
    std::optional<qint64> installedKiB;
    bool installed = false; // Status is "install ok installed"
    bool operator==(const Facts&) const = default;
    // Why removing this package is refused; none when it may go.
    std::optional<QString> refusal() const;
};
QStringList factsArguments(const QStringList& packages);
// Lines without all their fields (dpkg-query's own complaints) are not packages and are skipped.
QList<Facts> parseFacts(const QByteArray& output);

// A package name as Debian allows it, optionally with ":ARCH"; a snap name.
bool isPackageName(const QString& name);
bool isSnapName(const QString& name);
// The name without its ":ARCH".
QString bareName(const QString& name);

} // namespace qv::platform::AptOutput
