#pragma once

#include <QString>

#include <optional>

namespace qv::platform {

// The kind of content a file-name extension stands for, from the desktop's shared MIME database. A type
// "conforms" to a family when it is one of the family's types or inherits from one; archives, spreadsheets,
// presentations and word-processing documents are named by explicit lists, since the database has no common
// parent for them. Thread-safe; answers are cached per extension.
namespace FileKinds {

enum class Family {
    movie,
    video,
    image,
    audio,
    archive,
    zip,
    pdf,
    text,
    spreadsheet,
    presentation,
};

// The families one extension's type conforms to, as bits of (1 << Family); none when the extension has no
// known type (an empty extension included). The extension is compared without regard to case.
std::optional<unsigned> families(const QString& extension);

// Whether the extension's type conforms to the family; false when it has no known type.
bool conforms(const QString& extension, Family family);

// The MIME type name of the extension ("video/mp4"); empty when it has none.
QString mimeName(const QString& extension);

} // namespace FileKinds

} // namespace qv::platform
