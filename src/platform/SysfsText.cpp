/*
 * Reads small text files through plain descriptors and orders names that contain numbers.
 * readAttribute builds on readFile and passes its empty result on, so a caller can tell an
 * unreadable file from an empty one. naturalLess stands apart and works on names alone.
 */
#include "platform/SysfsText.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace qv::platform::sysfs {

std::optional<std::string> readFile(const Path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that interrupts the read is no failure; any other error discards what was
            // read so far.
            if (errno == EINTR)
                continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        out.append(buffer, size_t(n));
        // Ends the loop on a file without an end: sixteen full reads of 4096 bytes reach the
        // limit.
        if (out.size() >= 65536)
            break;
    }
    ::close(fd);
    return out;
}

std::optional<std::string> readAttribute(const Path& path)
{
    std::optional<std::string> text = readFile(path);
    while (text && !text->empty() && (text->back() == '\n' || text->back() == '\r'))
        text->pop_back();
    return text;
}

bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i;
            qsizetype ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            // Leading zeros aside, the longer run is the larger number.
            QStringView da = QStringView(a).mid(i, ei - i);
            QStringView db = QStringView(b).mid(j, ej - j);
            // Keeps the last digit, so "0" and "00" both become "0" and compare equal.
            while (da.size() > 1 && da.front() == QLatin1Char('0'))
                da = da.mid(1);
            while (db.size() > 1 && db.front() == QLatin1Char('0'))
                db = db.mid(1);
            // "hwmon9" against "hwmon10": the runs "9" and "10" have lengths 1 and 2, so hwmon9
            // comes first.
            if (da.size() != db.size())
                return da.size() < db.size();
            if (int c = da.compare(db); c != 0)
                return c < 0;
            i = ei;
            j = ej;
            continue;
        }
        if (a[i] != b[j])
            return a[i] < b[j];
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

} // namespace qv::platform::sysfs
