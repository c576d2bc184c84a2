#include "platform/DefaultsStore.h"

#include "platform/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>
#include <sys/stat.h>
#include <variant>

namespace qv::platform {

namespace {

std::optional<QDateTime> parseDate(const QString& text)
{
    QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

// Renames a file that cannot be decoded so that nothing writes over it. The copy's path, or the system's
// reason when the rename failed.
std::variant<Path, QString> setAside(const Path& file)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    Path target = file;
    target += ".bad-" + stamp.toStdString();
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(target, ec); ++n) {
        target = file;
        target += ".bad-" + stamp.toStdString() + "-" + std::to_string(n);
    }
    std::filesystem::rename(file, target, ec);
    if (ec)
        return QString::fromStdString(ec.message());
    return target;
}

} // namespace

const QString DefaultsStore::setAsideKey = QStringLiteral("defaultsSetAsideAs");

DefaultsStore::DefaultsStore(QString domain, bool reReadEachAccess)
    : m_domain(std::move(domain))
    , m_reReadEachAccess(reReadEachAccess)
{ }

DefaultsStore& DefaultsStore::standard()
{
    static DefaultsStore store(QStringLiteral("com.quillotaver.app"));
    return store;
}

DefaultsStore& DefaultsStore::sharedSuite()
{
    static DefaultsStore store(QStringLiteral("com.quillotaver.shared"), true);
    return store;
}

Path DefaultsStore::currentFile() const
{
    return expandTemplate(QStringLiteral("$XDG_CONFIG_HOME/Quillotaver/") + m_domain + QStringLiteral(".json"));
}

Path DefaultsStore::filePath() const
{
    return currentFile();
}

void DefaultsStore::syncLocked() const
{
    const Path file = currentFile();
    if (m_loaded && !m_reReadEachAccess && file == m_file)
        return;
    if (file != m_file) {
        m_writeFailure.reset();
        m_unmovable.reset();
    }
    m_file = file;
    m_loaded = true;
    m_values = QJsonObject();
    QFile f(QString::fromStdString(file.native()));
    std::error_code ec;
    if (!f.open(QIODevice::ReadOnly)) {
        // Present but unreadable: the same as undecodable, it must not be written over.
        if (std::filesystem::exists(std::filesystem::symlink_status(file, ec)))
            keepAside();
        return;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        keepAside();
        return;
    }
    m_values = doc.object();
}

void DefaultsStore::keepAside() const
{
    std::variant<Path, QString> moved = setAside(m_file);
    if (const QString* reason = std::get_if<QString>(&moved)) {
        // It stays where it is, unread: no write may replace it while this store lives.
        m_unmovable = *reason;
        m_writeFailure = DefaultsWriteFailure { m_file, *reason };
        return;
    }
    // The fresh file carries the copy's name, so every later start knows until the user was told.
    m_values.insert(setAsideKey, QString::fromStdString(std::get<Path>(moved).native()));
    writeLocked();
}

bool DefaultsStore::writeLocked() const
{
    if (m_unmovable) {
        m_writeFailure = DefaultsWriteFailure { m_file, *m_unmovable };
        return false;
    }
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    QSaveFile f(QString::fromStdString(m_file.native()));
    if (!f.open(QIODevice::WriteOnly)) {
        m_writeFailure = DefaultsWriteFailure { m_file, ec ? QString::fromStdString(ec.message()) : f.errorString() };
        return false;
    }
    f.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    if (!f.commit()) {
        m_writeFailure = DefaultsWriteFailure { m_file, f.errorString() };
        return false;
    }
    m_writeFailure.reset();
    return true;
}

void DefaultsStore::notifyObservers() const
{
    std::vector<Observer> observers;
    {
        std::scoped_lock lock(m_observerLock);
        for (const auto& entry : m_observers)
            observers.push_back(entry.second);
    }
    for (const Observer& observer : observers)
        observer();
}

int DefaultsStore::addObserver(Observer observer)
{
    std::scoped_lock lock(m_observerLock);
    const int handle = m_nextObserver++;
    m_observers.emplace_back(handle, std::move(observer));
    return handle;
}

void DefaultsStore::removeObserver(int handle)
{
    std::scoped_lock lock(m_observerLock);
    std::erase_if(m_observers, [handle](const auto& entry) { return entry.first == handle; });
}

std::optional<Path> DefaultsStore::setAsideFile() const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    if (m_unmovable)
        return m_file; // unread, still in its place
    const QJsonValue copy = m_values.value(setAsideKey);
    if (!copy.isString() || copy.toString().isEmpty())
        return std::nullopt;
    return Path(copy.toString().toStdString());
}

bool DefaultsStore::acknowledgeSetAside()
{
    return remove(setAsideKey);
}

std::optional<DefaultsWriteFailure> DefaultsStore::writeFailure() const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    return m_writeFailure;
}

std::optional<QJsonValue> DefaultsStore::value(const QString& key) const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<bool> DefaultsStore::boolValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isBool())
        return std::nullopt;
    return v->toBool();
}

std::optional<qint64> DefaultsStore::intValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    const double d = v->toDouble();
    // 2^63 itself is out of range; every double below it converts exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
        return std::nullopt;
    return qint64(d);
}

std::optional<double> DefaultsStore::doubleValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isDouble())
        return std::nullopt;
    return v->toDouble();
}

std::optional<QString> DefaultsStore::stringValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isString())
        return std::nullopt;
    return v->toString();
}

std::optional<QStringList> DefaultsStore::stringListValue(const QString& key) const
{
    auto v = value(key);
    if (!v || !v->isArray())
        return std::nullopt;
    QStringList out;
    const QJsonArray array = v->toArray();
    out.reserve(array.size());
    for (const QJsonValue& e : array) {
        if (!e.isString())
            return std::nullopt;
        out.append(e.toString());
    }
    return out;
}

std::optional<QDateTime> DefaultsStore::dateValue(const QString& key) const
{
    auto s = stringValue(key);
    if (!s)
        return std::nullopt;
    return parseDate(*s);
}

bool DefaultsStore::contains(const QString& key) const
{
    return value(key).has_value();
}

QJsonObject DefaultsStore::values() const
{
    std::scoped_lock lock(m_lock);
    syncLocked();
    return m_values;
}

bool DefaultsStore::set(const QString& key, const QJsonValue& value)
{
    bool written = false;
    {
        std::scoped_lock lock(m_lock);
        syncLocked();
        m_values.insert(key, value);
        written = writeLocked();
    }
    notifyObservers();
    return written;
}

bool DefaultsStore::setStringList(const QString& key, const QStringList& list)
{
    return set(key, QJsonArray::fromStringList(list));
}

bool DefaultsStore::setDate(const QString& key, const QDateTime& when)
{
    return set(key, when.toUTC().toString(Qt::ISODateWithMs));
}

bool DefaultsStore::remove(const QString& key)
{
    bool written = false;
    {
        std::scoped_lock lock(m_lock);
        syncLocked();
        if (!m_values.contains(key))
            return true;
        m_values.remove(key);
        written = writeLocked();
    }
    notifyObservers();
    return written;
}

} // namespace qv::platform
