/*
 * Turns dates, counts and byte totals into display text. A sentence starts as a template passed
 * through localized(), which translates it and then applies the current profile's wording; fill()
 * puts the formatted values in afterwards. Nothing is stored between calls.
 */
#include "core/Format.h"

#include "platform/Profile.h"

#include <QCoreApplication>
#include <QLocale>

#include <cmath>

namespace qv {

QString formatDateTime(const std::optional<QDateTime>& date)
{
    if (!date || !date->isValid())
        return QStringLiteral("—");
    return date->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString formatCount(qint64 value)
{
    QString s = QLocale().toString(value);
    return s.isEmpty() ? QString::number(value) : s;
}

QString formatBytes(qint64 bytes)
{
    if (bytes <= 0)
        return QStringLiteral("0 字节");
    if (bytes < 1000)
        return QStringLiteral("%1 字节").arg(bytes);
    static const char* const units[] = { "KB", "MB", "GB", "TB", "PB", "EB" };
    double value = double(bytes);
    int unit = -1;
    // The input is at least 1000 here, so the loop runs at least once and unit ends at 0 or more;
    // the bound of 5 keeps it on the last entry of units.
    while (value >= 1000.0 && unit < 5) {
        value /= 1000.0;
        ++unit;
    }
    const int decimals = unit == 0 ? 0 : (unit == 1 ? 1 : 2);
    const double scale = std::pow(10.0, decimals);
    double rounded = std::round(value * scale) / scale;
    // Rounding can carry into the next unit (999.96 MB is 1 GB).
    if (rounded >= 1000.0 && unit < 5) {
        // 999999 bytes is 999.999 KB and rounds to 1000, so 0.999999 is rounded again with the one
        // decimal of MB and shown as "1 MB".
        ++unit;
        const int d2 = unit == 1 ? 1 : 2;
        const double s2 = std::pow(10.0, d2);
        rounded = std::round(value / 1000.0 * s2) / s2;
    }
    QString number = QString::number(rounded, 'f', unit == 0 ? 0 : (unit == 1 ? 1 : 2));
    // Zeros are cut only after a decimal point; without this test "100" KB would become "1".
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString removedBytesText(qint64 deletedBytes, qint64 trashedBytes)
{
    const QString deleted = fill(localized("已释放 {0}"), { formatBytes(deletedBytes) });
    if (trashedBytes <= 0)
        return deleted;
    const QString trashed = fill(localized("已移到废纸篓 {0}，清空后释放"), { formatBytes(trashedBytes) });
    if (deletedBytes <= 0)
        return trashed;
    return fill(localized("{0}，{1}"), { deleted, trashed });
}

QString localized(const char* text)
{
    return platform::Profile::current().hostWords(QCoreApplication::translate("Quillotaver", text));
}

QString localized(const QString& text)
{
    // The temporary UTF-8 bytes live until the end of this full expression, so the pointer stays
    // valid throughout the call.
    return localized(text.toUtf8().constData());
}

QString fill(const QString& text, const QStringList& values)
{
    QString out;
    out.reserve(text.size() + 16);
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('{')) {
            int j = i + 1;
            while (j < text.size() && text.at(j).isDigit())
                ++j;
            if (j > i + 1 && j < text.size() && text.at(j) == QLatin1Char('}')) {
                bool ok = false;
                int index = text.mid(i + 1, j - i - 1).toInt(&ok);
                if (ok && index >= 0 && index < values.size()) {
                    out += values.at(index);
                    i = j + 1;
                    continue;
                }
            }
        }
        // An unclosed, empty or out-of-range placeholder is kept as text. Only this one character
        // is passed over, so "{{0}" filled with "x" gives "{x".
        out += text.at(i);
        ++i;
    }
    return out;
}

} // namespace qv
