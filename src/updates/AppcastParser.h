#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace qv {

// Reads an appcast (an RSS feed of versions) as a stream of element starts, character runs and element ends,
// never as a tree. Element names count by their lower-cased text after the first ":", whatever the prefix.
// Malformed XML stops the reading: the items completed before it remain, the open one is lost. Nothing throws.
// An item whose version or minimum system version is longer than maxVersionLength is dropped, as an item without
// a version is: no real version is that long, and cutting it could make two versions equal.
class AppcastParser {
public:
    struct Item {
        QString version; // never empty
        std::optional<QUrl> url;
        std::optional<QString> signature;
        std::optional<QString> channel;
        std::optional<QString> minimumSystemVersion;
        std::optional<QString> releaseNotes; // the description as plain text, else the release-notes link
        std::optional<qint64> size;

        bool operator==(const Item&) const = default;
    };

    // Longest release notes kept, in user-perceived characters.
    static constexpr int maxNotesLength = 2000;
    // Longest version text taken, in UTF-16 code units, so comparing versions stays cheap.
    static constexpr int maxVersionLength = 256;

    // Runs the XML reader over the document and feeds the three callbacks; CDATA blocks are not gathered.
    void parse(const QByteArray& document);

    // The callbacks themselves. Attribute names match exactly, letter case included.
    void startElement(const QString& name, const QHash<QString, QString>& attributes);
    void characters(const QString& text);
    void endElement(const QString& name);

    const QList<Item>& items() const { return m_items; }

    // Tags replaced by spaces, white space runs joined, trimmed and cut to maxNotesLength; none when empty.
    static std::optional<QString> stripHTML(const QString& text);

private:
    struct Current {
        std::optional<QString> version;
        std::optional<QUrl> url;
        std::optional<QString> signature;
        std::optional<QString> channel;
        std::optional<QString> minSystem;
        std::optional<QString> text;
        std::optional<QString> notes;
        std::optional<QString> notesLink;
        std::optional<qint64> size;
    };

    QList<Item> m_items;
    std::optional<Current> m_current;
};

namespace UpdateChecker {

// The item to compare with the installed version: the newest of those without a channel whose minimum system
// version the system meets (the earlier on equal versions). The system version is the profile's; with none,
// the minimum is not tested.
std::optional<AppcastParser::Item> bestItem(const AppcastParser& parser);
std::optional<AppcastParser::Item> bestItem(const AppcastParser& parser, const std::optional<QString>& systemVersion);

} // namespace UpdateChecker

} // namespace qv
