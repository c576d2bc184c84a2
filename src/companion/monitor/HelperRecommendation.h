#pragma once

#include "companion/monitor/HelperSnapshots.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

namespace platform {
class DefaultsStore;
}

// One recommended action of the panel's recommendation card.
struct HelperRecommendation {
    enum class Action { emptyTrash, freeMemory, openMain };

    QString id; // the key under which a dismissal is stored
    QString symbol; // system symbol name
    QString title;
    QString detail;
    std::optional<QString> actionTitle; // none: the card has no button
    std::optional<Action> action;

    // The candidates whose condition holds, in display order, without those `dismissed` names.
    static QList<HelperRecommendation> build(const HelperDiskSnapshot& disk, const HelperMemorySnapshot& memory,
        const HelperCPUSnapshot& cpu, const std::function<bool(const QString& id)>& dismissed);

    bool operator==(const HelperRecommendation&) const = default;
};

QString toString(HelperRecommendation::Action action); // "emptyTrash", "freeMemory", "openMain"
std::optional<HelperRecommendation::Action> recommendationActionFromString(const QString& text);

// Where the dismissals of recommendations are kept: one date per id under "helperRecommendationDismissed.<id>"
// in the suite both programs share. A dismissal counts for 30 days (a date in the future counts too); a value
// of another type counts as none. Entries are never removed.
class RecommendationDismissals {
public:
    using Clock = std::function<QDateTime()>;
    static inline const QString keyPrefix = QStringLiteral("helperRecommendationDismissed.");
    static constexpr qint64 lifetimeSeconds = 2'592'000;

    // The shared suite and the wall clock unless given.
    explicit RecommendationDismissals(platform::DefaultsStore* store = nullptr, Clock clock = {});

    void dismiss(const QString& id);
    bool isDismissed(const QString& id) const;

private:
    platform::DefaultsStore& store() const;
    QDateTime now() const;

    platform::DefaultsStore* m_store;
    Clock m_clock;
};

} // namespace qv
