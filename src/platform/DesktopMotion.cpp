/*
 * Reads the desktop's animation setting from two sources and turns it into the opposite question,
 * whether motion is to be reduced. The KDE path parses a file on the spot, while the portal path
 * sends an asynchronous D-Bus call and can also listen for later changes. The portal's first reply
 * and its later signals go through the same unwrapping and the same negation, so both carry one
 * meaning. An empty optional means there was no answer, which is not the same as false.
 */
#include "platform/DesktopMotion.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFile>

#include <memory>

namespace qv::platform {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.gnome.desktop.interface";
constexpr const char* kKey = "enable-animations";

// The portal wraps the value in one or two variants depending on its version.
std::optional<bool> unwrapBool(QVariant v)
{
    // A variant holding a variant holding true takes two passes and gives true. The loop peels at
    // most three layers; whatever is then not a plain bool reads as no answer.
    for (int depth = 0; depth < 3 && v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>();
         ++depth)
        v = v.value<QDBusVariant>().variant();
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    return std::nullopt;
}

// Owned by the context object, so the subscription ends when that object is destroyed.
class PortalWatcher : public QObject {
    Q_OBJECT
public:
    PortalWatcher(QObject* parent, std::function<void(bool)> changed)
        : QObject(parent)
        , m_changed(std::move(changed))
    { }

public Q_SLOTS:
    void settingChanged(const QString& ns, const QString& key, const QDBusVariant& value)
    {
        // The portal sends this signal for other settings too, so only the animation key may pass.
        if (ns != QLatin1String(kNamespace) || key != QLatin1String(kKey))
            return;
        if (auto enabled = unwrapBool(QVariant::fromValue(value)))
            m_changed(!*enabled);
    }

private:
    std::function<void(bool)> m_changed;
};

} // namespace

std::optional<bool> kdeReducesMotion(const Path& configHome)
{
    QFile file(QString::fromStdString((configHome / "kdeglobals").string()));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    bool inKde = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Every section header resets the flag, so a key of the same name in another section
            // is not taken.
            inKde = line == QLatin1String("[KDE]");
            continue;
        }
        if (!inKde || !line.startsWith(QLatin1String("AnimationDurationFactor")))
            continue;
        const auto eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        bool ok = false;
        const double factor = line.mid(eq + 1).trimmed().toDouble(&ok);
        // The first value that parses decides: 0 gives true, 0.5 gives false. One that does not
        // parse is passed over and the scan goes on.
        if (ok)
            return factor <= 0.0;
    }
    return std::nullopt;
}

void queryPortalReducesMotion(
    QObject* context, std::function<void(std::optional<bool>)> done, std::function<void(bool)> changed)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Without a session bus the callback runs at once, before this function returns, and no
        // watcher is made.
        done(std::nullopt);
        return;
    }
    // Subscribing before the read is sent means a change made while the read is under way is still
    // reported.
    if (changed) {
        auto* watcher = new PortalWatcher(context, std::move(changed));
        bus.connect(QString::fromLatin1(kPortalService), QString::fromLatin1(kPortalPath),
            QString::fromLatin1(kSettingsInterface), QStringLiteral("SettingChanged"), watcher,
            SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kPortalService),
        QString::fromLatin1(kPortalPath), QString::fromLatin1(kSettingsInterface), QStringLiteral("Read"));
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // The call fails after 2000 ms, which reaches the callback as no answer. The context owns the
    // watcher, so if it is destroyed first the callback does not run.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call, 2000), context);
    QObject::connect(
        pending, &QDBusPendingCallWatcher::finished, context, [done = std::move(done)](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusMessage reply = w->reply();
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                done(std::nullopt);
                return;
            }
            const auto enabled = unwrapBool(reply.arguments().front());
            done(enabled ? std::optional<bool>(!*enabled) : std::nullopt);
        });
}

} // namespace qv::platform

#include "DesktopMotion.moc"
