#pragma once

#include "core/ScanModel.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUuid>

namespace qv {

// Posted when a removal run ends with at least one failure; the root window shows one failure sheet per notice.
// Only made from a report: every notice gets a fresh id.
class CleanFailureNotice {
public:
    CleanFailureNotice() = default; // for the meta-type system only; an empty notice has a null id
    explicit CleanFailureNotice(CleanReport report)
        : m_id(QUuid::createUuid())
        , m_report(std::move(report))
    { }

    QUuid id() const { return m_id; }
    const CleanReport& report() const { return m_report; }

    bool operator==(const CleanFailureNotice& other) const { return m_id == other.m_id; }

private:
    QUuid m_id;
    CleanReport m_report;
};

// An application that arrived in the Trash, with the leftovers found for it.
struct UninstallRequest {
    QUuid id;
    QString appName;
    QString bundleID;
    Path appURL;
    QList<ScanEntry> leftovers;

    bool operator==(const UninstallRequest&) const = default;
};

// The one application-wide notifier of in-process events. Lives on the GUI thread; emit from any thread with
// the post* helpers, which always deliver queued on the GUI thread.
class AppEvents : public QObject {
    Q_OBJECT
public:
    static AppEvents& shared();

    // Queued on the GUI thread even when called there, so a caller resumes before observers run.
    void postCleanReportDidFail(const CleanFailureNotice& notice);
    void postShowSettingsRequested();
    void postShowOnboarding();
    void postTrashDidReceiveApp(const UninstallRequest& request);

signals:
    void cleanReportDidFail(const qv::CleanFailureNotice& notice);
    void showSettingsRequested();
    void showOnboarding();
    void trashDidReceiveApp(const qv::UninstallRequest& request);
    // "lastKnownUpdateCount" of the standard defaults was just written (on the GUI thread).
    void lastKnownUpdateCountChanged();

private:
    AppEvents();
};

} // namespace qv

Q_DECLARE_METATYPE(qv::CleanFailureNotice)
Q_DECLARE_METATYPE(qv::UninstallRequest)
