#include "updates/VersionCompare.h"

#include <QChar>

#include <limits>
#include <optional>

namespace qv::UpdateChecker {

namespace {

// A decimal 64-bit integer of ASCII digits with an optional sign; none on anything else or on overflow.
std::optional<qint64> decimal(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, which reaches the minimum without overflowing.
    qint64 value = 0;
    constexpr qint64 low = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        if (value < (low + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == low)
            return std::nullopt;
        value = -value;
    }
    return value;
}

// Code points after canonical composition: the order of Unicode scalar values, shorter first on a common start.
int compareScalars(const QString& a, const QString& b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    const qsizetype n = qMin(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    if (x.size() == y.size())
        return 0;
    return x.size() < y.size() ? -1 : 1;
}

QString fromCodePoint(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

} // namespace

ParsedVersion parseVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString head;
    ParsedVersion out;
    bool inSuffix = false;
    for (char32_t c : trimmed.toUcs4()) {
        if (inSuffix)
            out.suffix += fromCodePoint(c);
        else if (QChar::isNumber(c))
            head += fromCodePoint(c);
        else if (c == U'.')
            head += QLatin1Char('.');
        else {
            out.suffix += fromCodePoint(c);
            inSuffix = true;
        }
    }
    for (const QString& piece : head.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        out.components.append(decimal(piece).value_or(0));
    return out;
}

QStringList tokenize(const QString& text)
{
    QStringList tokens;
    QString run;
    bool runNumeric = false;
    for (char32_t c : text.toUcs4()) {
        const bool numeric = QChar::isNumber(c);
        if (!run.isEmpty() && numeric != runNumeric) {
            tokens.append(run);
            run.clear();
        }
        runNumeric = numeric;
        run += fromCodePoint(c);
    }
    if (!run.isEmpty())
        tokens.append(run);
    return tokens;
}

int compareTokens(const QString& a, const QString& b)
{
    const QStringList ta = tokenize(a);
    const QStringList tb = tokenize(b);
    const qsizetype n = qMax(ta.size(), tb.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (i == ta.size() || i == tb.size())
            return ta.size() > tb.size() ? 1 : -1;
        const std::optional<qint64> x = decimal(ta[i]);
        const std::optional<qint64> y = decimal(tb[i]);
        if (x && y) {
            if (*x != *y)
                return *x > *y ? 1 : -1;
            continue;
        }
        if (const int order = compareScalars(ta[i], tb[i]); order != 0)
            return order;
    }
    return 0;
}

int compareVersions(const QString& a, const QString& b)
{
    const ParsedVersion pa = parseVersion(a);
    const ParsedVersion pb = parseVersion(b);
    const qsizetype n = qMax(pa.components.size(), pb.components.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = pa.components.value(i, 0);
        const qint64 y = pb.components.value(i, 0);
        if (x != y)
            return x > y ? 1 : -1;
    }
    const QString sa = pa.suffix.toLower();
    const QString sb = pb.suffix.toLower();
    if (sa.isEmpty() && sb.isEmpty())
        return 0;
    if (sa.isEmpty())
        return 1;
    if (sb.isEmpty())
        return -1;
    return compareTokens(sa, sb);
}

} // namespace qv::UpdateChecker
