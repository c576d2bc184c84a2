#pragma once

#include <QString>
#include <filesystem>

namespace qv {

// A path is the kernel's bytes; QString is only for showing or storing it.
using Path = std::filesystem::path;

struct PathHash {
    size_t operator()(const Path& p) const noexcept { return std::hash<std::string> {}(p.native()); }
};

// For display only: the bytes that decode as UTF-8 as text, every other byte as "\xHH" (upper-case hex), so a
// GBK name shows as "\xC4\xE3.png" rather than replacement marks; a tab, line feed or carriage return shows as
// "\t", "\n", "\r" and the other control bytes in hex, so a name stays on one line. Never convert the result
// back into a Path.
QString displayPath(const Path& path);
QString displayName(const std::string& bytes);

// Lossless text form for JSON: the UTF-8 text when the bytes are valid UTF-8 and do not start with the
// marker, otherwise the marker followed by the bytes percent-encoded.
QString pathToText(const Path& path);
Path pathFromText(const QString& text);

// Path from UTF-8 text typed or read as text (settings, rule templates).
Path pathFromUtf8(const QString& text);

// Whether the bytes are valid UTF-8.
bool isValidUtf8(const std::string& bytes);

// The path with a leading home folder written as "~", only at a "/" boundary.
QString tildePath(const Path& path, const Path& home);
QString tildePath(const Path& path);

} // namespace qv
