#pragma once

// Median, minimum and maximum of a benchmark's rounds, printed the one way every benchmark prints them.
#include <QFile>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdio>

namespace qv::bench {

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};

inline Stats stats(QList<double> v)
{
    if (v.isEmpty())
        return {};
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return { median, v.first(), v.last() };
}

// "label: median 12.3 ms (min 11.0, max 15.2, 7 rounds)"
inline void print(const char* label, const QList<double>& values, const char* unit = "ms", int decimals = 1)
{
    const Stats s = stats(values);
    std::printf("%s: median %.*f %s (min %.*f, max %.*f, %lld rounds)\n", label, decimals, s.median, unit, decimals,
        s.min, decimals, s.max, (long long)values.size());
    std::fflush(stdout);
}

// The load average's three figures as /proc/loadavg gives them, printed beside every timed figure.
inline QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

} // namespace qv::bench
