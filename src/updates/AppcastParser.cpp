/*
 * Turns a feed into a list of items and picks the one to offer. parse hands the XML reader's
 * tokens to startElement, characters and endElement, which share m_current, the open item, and its
 * text, which is set only while a child element's text is being gathered. The end of an item moves
 * the gathered fields to m_items, and bestItem then filters and compares that list. Nothing clears
 * m_items, so a second parse on the same object appends to the first one's items.
 */
#include "updates/AppcastParser.h"

#include "platform/Profile.h"
#include "updates/VersionCompare.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QXmlStreamReader>

namespace qv {

namespace {

// "sparkle:shortVersionString" becomes "shortversionstring"; a name without a colon is only
// lower-cased.
QString localName(QStringView qualified)
{
    QString name = qualified.toString().toLower();
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    return colon < 0 ? name : name.mid(colon + 1);
}

// The value of the first of the keys that is present; an empty value there ends the search.
std::optional<QString> firstPresent(
    const QHash<QString, QString>& attributes, const std::initializer_list<const char*>& keys)
{
    for (const char* key : keys) {
        const auto it = attributes.constFind(QString::fromLatin1(key));
        if (it == attributes.cend())
            continue;
        if (it->isEmpty())
            return std::nullopt;
        return *it;
    }
    return std::nullopt;
}

// Stricter than toLongLong alone, which tolerates white space around the number. "+12" gives 12
// and "-5" gives -5, while "", "-", " 12" and "9223372036854775808" (one past the largest qint64)
// give none.
std::optional<qint64> signedDecimal(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    qsizetype i = (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-')) ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

bool blank(const std::optional<QString>& text)
{
    return !text || text->trimmed().isEmpty();
}

} // namespace

void AppcastParser::parse(const QByteArray& document)
{
    QXmlStreamReader xml(document);
    // With namespace processing off, qualified names keep their prefix for localName to cut, and a
    // prefix the feed never declared is not an error that would end the reading.
    xml.setNamespaceProcessing(false);
    // atEnd also becomes true after a parse error, which is how malformed input leaves the loop.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::StartElement: {
            QHash<QString, QString> attributes;
            for (const QXmlStreamAttribute& a : xml.attributes())
                attributes.insert(a.qualifiedName().toString(), a.value().toString());
            startElement(xml.qualifiedName().toString(), attributes);
            break;
        }
        case QXmlStreamReader::Characters:
            if (!xml.isCDATA())
                characters(xml.text().toString());
            break;
        case QXmlStreamReader::EndElement:
            endElement(xml.qualifiedName().toString());
            break;
        default:
            break;
        }
    }
}

// An item start replaces whatever item was still open. Outside an item all other elements are
// ignored, so the feed's own title or description never reaches an item.
void AppcastParser::startElement(const QString& qualifiedName, const QHash<QString, QString>& attributes)
{
    const QString name = localName(qualifiedName);
    if (name == QLatin1String("item")) {
        m_current = Current {};
        return;
    }
    if (!m_current)
        return;
    Current& c = *m_current;
    if (name != QLatin1String("enclosure")) {
        // Text belongs to the innermost element: a nested start empties what was gathered, and its
        // end clears the text, so the rest of the outer element is ignored. Markup within a
        // description therefore has to be escaped to be kept.
        c.text = QString();
        return;
    }
    // The keys stand in order of preference, with the short version before the plain one. The
    // enclosure overwrites a version already taken from an element. An empty value stops the
    // search: an empty "sparkle:shortVersionString" beside "sparkle:version" 42 leaves the version
    // as it was.
    if (auto v = firstPresent(attributes,
            { "sparkle:shortVersionString", "sparkle:shortversionstring", "sparkle:version", "shortVersionString",
                "shortversionstring", "version" }))
        c.version = *v;
    // A url that is present but empty or malformed clears the one an earlier enclosure gave; a
    // missing attribute leaves it alone.
    if (auto url = attributes.constFind(QStringLiteral("url")); url != attributes.cend()) {
        const QUrl parsed(*url, QUrl::StrictMode);
        c.url = parsed.isValid() && !url->isEmpty() ? std::optional(parsed) : std::nullopt;
    }
    if (auto s
        = firstPresent(attributes, { "sparkle:edSignature", "edSignature", "sparkle:edsignature", "edsignature" }))
        c.signature = *s;
    if (auto length = attributes.constFind(QStringLiteral("length")); length != attributes.cend())
        if (auto n = signedDecimal(*length))
            c.size = *n;
}

void AppcastParser::characters(const QString& text)
{
    if (m_current && m_current->text)
        *m_current->text += text;
}

void AppcastParser::endElement(const QString& qualifiedName)
{
    const QString name = localName(qualifiedName);
    if (name == QLatin1String("item")) {
        // The limit applies to the minimum system version too, since bestItem compares both texts.
        // Exactly 256 code units still pass.
        const auto tooLong = [](const std::optional<QString>& t) { return t && t->size() > maxVersionLength; };
        if (m_current && m_current->version && !tooLong(m_current->version) && !tooLong(m_current->minSystem)) {
            const Current& c = *m_current;
            m_items.append(Item {
                *c.version, c.url, c.signature, c.channel, c.minSystem, c.notes ? c.notes : c.notesLink, c.size });
        }
        m_current.reset();
        return;
    }
    if (!m_current || !m_current->text)
        return;
    Current& c = *m_current;
    const QString t = c.text->trimmed();
    // The short version overwrites, while the plain version only fills a gap. With a version of
    // 1042 and a short version of 2.1 as elements, the result is 2.1 in either order.
    if (name == QLatin1String("shortversionstring")) {
        if (!t.isEmpty())
            c.version = t;
    } else if (name == QLatin1String("version")) {
        if (!t.isEmpty() && (!c.version || c.version->isEmpty()))
            c.version = t;
    } else if (name == QLatin1String("channel")) {
        c.channel = t;
    } else if (name == QLatin1String("minimumsystemversion")) {
        c.minSystem = t;
    } else if (name == QLatin1String("description")) {
        // The first description that leaves text after stripping wins. One made only of tags
        // leaves the notes unset, so a later description or the release-notes link can still
        // serve.
        if (!t.isEmpty() && !c.notes)
            c.notes = stripHTML(t);
    } else if (name == QLatin1String("releasenoteslink")) {
        if (!t.isEmpty() && !c.notesLink)
            c.notesLink = t;
    }
    c.text.reset();
}

// Tags become spaces rather than nothing, so "a<br>b" reads "a b" and not "ab"; joining the white
// space afterwards removes the surplus. Entities are not decoded here, and a "<" with no ">" after
// it stays.
std::optional<QString> AppcastParser::stripHTML(const QString& text)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]+>"));
    // The Unicode option makes \s match the no-break space and its kin as well.
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(tags, QStringLiteral(" "));
    out.replace(spaces, QStringLiteral(" "));
    out = out.trimmed();
    if (out.isEmpty())
        return std::nullopt;
    // Cut at a grapheme boundary, so a character made of several code points is never split.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, out);
    int count = 0;
    // Each step passes one user-perceived character, and toNextBoundary returns -1 at the end. A
    // text of exactly 2000 characters is cut at its own end and so stays unchanged.
    while (graphemes.toNextBoundary() >= 0) {
        if (++count == maxNotesLength) {
            out.truncate(graphemes.position());
            break;
        }
    }
    return out;
}

namespace UpdateChecker {

std::optional<AppcastParser::Item> bestItem(const AppcastParser& parser)
{
    const QString system = platform::Profile::current().feedSystemVersion;
    return bestItem(parser, system.isEmpty() ? std::nullopt : std::optional(system));
}

std::optional<AppcastParser::Item> bestItem(const AppcastParser& parser, const std::optional<QString>& systemVersion)
{
    std::optional<AppcastParser::Item> best;
    for (const AppcastParser::Item& item : parser.items()) {
        if (item.version.isEmpty() || !blank(item.channel))
            continue;
        // Only a minimum strictly above the system excludes the item; an equal one passes, and a
        // blank minimum counts as no requirement.
        if (systemVersion && !blank(item.minimumSystemVersion)
            && compareVersions(*item.minimumSystemVersion, *systemVersion) == 1)
            continue;
        if (!best || compareVersions(best->version, item.version) == -1)
            best = item;
    }
    return best;
}

} // namespace UpdateChecker

} // namespace qv
