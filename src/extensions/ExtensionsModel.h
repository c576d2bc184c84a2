#pragma once

#include "core/Shell.h"
#include "extensions/HostExtension.h"

#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace qv {

// The extensions screen's state: the last listing of the plug-in tool, the family filter, the switches in
// flight and the two banner texts. Lives on the GUI thread; the tool runs and the parsing happen off it. A
// switch is applied to the list at once by the screen and put back here when the tool refuses it.
class ExtensionsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<qv::HostExtension> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)

public:
    struct Listing {
        QList<HostExtension> items; // sorted; empty on failure
        std::optional<QString> error;
    };
    struct SwitchResult {
        bool ok = false;
        QString message;
    };
    struct Group {
        HostExtension::Kind kind;
        QList<HostExtension> items;
    };
    // The two services; tests hand in their own.
    using Lister = std::function<QCoro::Task<Listing>()>;
    using Switcher = std::function<QCoro::Task<SwitchResult>(HostExtension, bool)>;

    explicit ExtensionsModel(QObject* parent = nullptr);
    ExtensionsModel(Lister lister, Switcher switcher, QObject* parent = nullptr);

    // ---- The registry: stateless, every call runs the tool afresh
    static constexpr double toolTimeout = 15;
    static QCoro::Task<Listing> listExtensions();
    static QCoro::Task<SwitchResult> runSetEnabled(HostExtension extension, bool enable);
    // The listing of one finished run: its lines parsed, one record per id, sorted; or its failure.
    static Listing listingFrom(const Shell::Result& run);
    static SwitchResult switchResultFrom(const Shell::Result& run, const HostExtension& extension, bool enable);
    static std::optional<HostExtension> parseLine(const QString& line);
    static std::optional<QString> readExtensionPoint(const QString& path);
    static HostExtension::Kind classify(
        const QString& identifier, const QString& path, const std::optional<QString>& extensionPoint);

    // ---- Published state
    const QList<HostExtension>& items() const { return m_items; }
    std::optional<HostExtension::Kind> filter() const { return m_filter; }
    void setFilter(std::optional<HostExtension::Kind> filter);
    bool loading() const { return m_loading; }
    const QSet<QString>& busy() const { return m_busy; }
    const std::optional<QString>& errorText() const { return m_errorText; }
    void setErrorText(std::optional<QString> text);
    const std::optional<QString>& notice() const { return m_notice; }
    void setNotice(std::optional<QString> text);

    // ---- Derived, computed on every read
    QList<HostExtension> visibleItems() const;
    QList<Group> groups() const;
    int enabledCount() const;
    // All records for no kind; the filter never applies.
    int count(std::optional<HostExtension::Kind> kind) const;

    // ---- Commands
    QCoro::Task<> load();
    // `extension` as the screen showed it, before the user's flip.
    QCoro::Task<> toggle(HostExtension extension, bool enable);
    void setEnabledLocally(const HostExtension& extension, bool enabled);

signals:
    void itemsChanged();
    void filterChanged();
    void loadingChanged();
    void busyChanged();
    void errorTextChanged();
    void noticeChanged();

private:
    Lister m_lister;
    Switcher m_switcher;
    QList<HostExtension> m_items;
    std::optional<HostExtension::Kind> m_filter;
    bool m_loading = true;
    QSet<QString> m_busy;
    std::optional<QString> m_errorText;
    std::optional<QString> m_notice;
};

} // namespace qv
