#include "platform/DefaultsStore.h"

#include "platform/Profile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <cmath>
#include <sys/stat.h>

namespace qv::platform {

namespace {

std::optional<QDateTime> parseDate(const QString& text)
{
    QDateTime d = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!d.isValid())
        return std::nullopt;
    return d.toUTC();
}

// Renames a file that cannot be decoded so that nothing writes over it.
void setAside(const Path& file)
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
}

} // namespace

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
    m_file = file;
    m_loaded = true;
    m_values = QJsonObject();
    QFile f(QString::fromStdString(file.native()));
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    f.close();
    if (bytes.trimmed().isEmpty())
        return;
    QJsonParseError err {};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        setAside(file);
        return;
    }
    m_values = doc.object();
}

bool DefaultsStore::writeLocked() const
{
    std::error_code ec;
    std::filesystem::create_directories(m_file.parent_path(), ec);
    QSaveFile f(QString::fromStdString(m_file.native()));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(QJsonDocument(m_values).toJson(QJsonDocument::Indented));
    return f.commit();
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
    std::scoped_lock lock(m_lock);
    syncLocked();
    m_values.insert(key, value);
    return writeLocked();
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
    std::scoped_lock lock(m_lock);
    syncLocked();
    if (!m_values.contains(key))
        return true;
    m_values.remove(key);
    return writeLocked();
}

} // namespace qv::platform
