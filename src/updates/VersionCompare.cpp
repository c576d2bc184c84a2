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

// Longest run of combining marks left as it is before composition.
constexpr int kMaxNonStarters = 30;

// The text with a combining grapheme joiner (U+034F, itself no combining mark) after every 30 combining marks in
// a row, as the stream-safe text format has it. Reordering marks into canonical order takes the square of a run's
// length; no real text has such a run, and with it cut every comparison stays linear.
QString streamSafe(const QString& text)
{
    QString out;
    bool cut = false; // out holds the text up to i once a run has been cut
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair = text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const char32_t c = pair ? QChar::surrogateToUcs4(text[i], text[i + 1]) : text[i].unicode();
        if (QChar::combiningClass(c) == 0) {
            run = 0;
        } else if (++run > kMaxNonStarters) {
            if (!cut)
                out = text.left(i);
            cut = true;
            out += QChar(u'\u034F');
            run = 1;
        }
        if (cut) {
            out += text[i];
            if (pair)
                out += text[i + 1];
        }
        if (pair)
            ++i;
    }
    return cut ? out : text;
}

// Code points after canonical composition: the order of Unicode scalar values, shorter first on a common start.
int compareScalars(const QString& a, const QString& b)
{
    if (a == b)
        return 0;
    const QList<uint> x = streamSafe(a).normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = streamSafe(b).normalized(QString::NormalizationForm_C).toUcs4();
    const qsizetype n = qMin(x.size(), y.size());
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    if (x.size() == y.size())
        return 0;
    return x.size() < y.size() ? -1 : 1;
}

// The code point at i and how many code units it takes; a lone surrogate stands for itself.
char32_t codePointAt(const QString& text, qsizetype i, qsizetype& units)
{
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(text[i], text[i + 1]);
    }
    units = 1;
    return text[i].unicode();
}

} // namespace

ParsedVersion parseVersion(const QString& text)
{
    const QString trimmed = text.trimmed();
    QString head;
    ParsedVersion out;
    qsizetype units = 1;
    for (qsizetype i = 0; i < trimmed.size(); i += units) {
        const char32_t c = codePointAt(trimmed, i, units);
        if (QChar::isNumber(c) || c == U'.') {
            head += QStringView(trimmed).mid(i, units);
        } else {
            out.suffix = trimmed.mid(i);
            break;
        }
    }
    for (const QString& piece : head.split(QLatin1Char('.'), Qt::SkipEmptyParts))
        out.components.append(decimal(piece).value_or(0));
    return out;
}

QStringList tokenize(const QString& text)
{
    QStringList tokens;
    qsizetype start = 0;
    bool runNumeric = false;
    qsizetype units = 1;
    for (qsizetype i = 0; i < text.size(); i += units) {
        const bool numeric = QChar::isNumber(codePointAt(text, i, units));
        if (i > start && numeric != runNumeric) {
            tokens.append(text.mid(start, i - start));
            start = i;
        }
        runNumeric = numeric;
    }
    if (start < text.size())
        tokens.append(text.mid(start));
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
