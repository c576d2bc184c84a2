#pragma once

#include "core/ScanModel.h"

#include <QMetaType>
#include <QString>

namespace qv {

// One maintenance command of the maintenance screen. Everything but `state` is fixed once the list is built.
struct MaintenanceTask {
    struct State {
        enum class Kind { idle, running, done, failed };
        Kind kind = Kind::idle;
        QString text; // the last run's result text (the tool's own lines); empty unless done or failed
        bool warnings = false; // done, but the tool printed warnings: the card says so above its lines

        static State idle() { return {}; }
        static State running() { return { Kind::running, {} }; }
        static State done(QString text) { return { Kind::done, std::move(text) }; }
        static State doneWithWarnings(QString text) { return { Kind::done, std::move(text), true }; }
        static State failed(QString text) { return { Kind::failed, std::move(text) }; }
        bool operator==(const State&) const = default;
    };

    QString id;
    QString name;
    QString detail;
    QString icon; // symbol name of the card's badge
    QString command; // passed whole to the shell or to the administrator runner
    bool requiresAdmin = false;
    Risk risk = Risk::safe; // caution always asks before a run
    State state;

    bool operator==(const MaintenanceTask&) const = default;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::MaintenanceTask)
