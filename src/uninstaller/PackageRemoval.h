#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What removing an application's packages (or its snap) takes with it, as the package manager's simulation
// tells, and whether it may go at all. Confirmed as a whole: the privileged run removes exactly these.
struct PackagePlan {
    enum class Manager { apt, snap };
    struct Package {
        QString name;
        qint64 installedSize = 0; // bytes; 0 when unknown
        bool operator==(const Package&) const = default;
    };

    Manager manager = Manager::apt;
    QStringList requested; // the application's own packages
    QList<Package> removed; // every package that would go, in the simulation's order
    std::optional<QString> refusal; // why it may not go (shown, never overridden)

    bool ok() const { return !refusal && !removed.isEmpty(); }
    QStringList names() const;
    qint64 totalSize() const;
    bool operator==(const PackagePlan&) const = default;
};

namespace PackageRemoval {

// A package no removal may take, and why ("提供当前的桌面会话", "提供 Quillotaver 本身").
struct Kept {
    QString package;
    QString why;
    bool operator==(const Kept&) const = default;
};
// The packages of the running desktop session (its session entry and the program it starts) and of this
// program and its privileged helper. Blocking: reads the package index.
QList<Kept> keptPackages();

// Simulates `apt-get -s remove -- PACKAGE…` (no authorisation) and reads the installed sizes and flags of
// what would go; refuses when apt warns of essential packages, when one that goes is Essential, Protected or
// of Priority required, or is kept. Blocking.
PackagePlan simulate(const QStringList& packages, const QList<Kept>& kept);
// A snap's removal takes the snap alone.
PackagePlan snapPlan(const QString& snap, qint64 size);

} // namespace PackageRemoval

} // namespace qv
