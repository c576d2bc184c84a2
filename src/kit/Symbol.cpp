/*
 * Turns a symbol name into a painted glyph through two lookups, name to icon name and icon name to
 * code point, in tables read once from the Qt resources. A name that fails either lookup ends as
 * code point 0, which fontHasGlyph rejects, and paint then draws a dashed box with a question
 * mark. The pixmap and icon paths run the same paint into an off-screen image. The tables are
 * constant once built, while the cache of glyph answers keeps growing and is guarded by a mutex.
 */
#include "kit/Symbol.h"

#include "kit/Fonts.h"

#include <QFile>
#include <QGlyphRun>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>
#include <QThreadPool>

#include <cmath>
#include <mutex>

namespace qv {

namespace {

// Material glyphs fill about 20/24 of their em; this makes a symbol of size N look as tall as N-size text.
constexpr qreal kGlyphScale = 1.2;

QHash<QString, QString> loadTable()
{
    QHash<QString, QString> out;
    QFile file(QStringLiteral(":/symbols.json"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Malformed JSON gives an empty object here, so a parse error leaves the table empty and every
    // symbol a placeholder.
    const QJsonObject obj = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = obj.begin(); it != obj.end(); ++it)
        out.insert(it.key(), it.value().toString());
    return out;
}

QHash<QString, char32_t> loadCodepoints()
{
    QHash<QString, char32_t> out;
    QFile file(QStringLiteral(":/material-codepoints.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // Read at every start: one pass over the bytes, no list per line.
    const QByteArray all = file.readAll();
    out.reserve(all.count('\n') + 1);
    // A usable line is a name, one space and a hexadecimal number: "abc e001" maps abc to 0xE001.
    // Lines without a space, with a second one or with a number that does not parse are skipped,
    // and trimming also drops a carriage return.
    for (QByteArrayView rest(all); !rest.isEmpty();) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView line = (end < 0 ? rest : rest.first(end)).trimmed();
        // The last line may lack its newline: end is then -1, and the empty rest stops the loop.
        rest = end < 0 ? QByteArrayView() : rest.sliced(end + 1);
        const qsizetype space = line.indexOf(' ');
        if (space <= 0 || line.sliced(space + 1).contains(' '))
            continue;
        bool ok = false;
        const uint cp = line.sliced(space + 1).toUInt(&ok, 16);
        if (ok)
            out.insert(QString::fromLatin1(line.first(space)), char32_t(cp));
    }
    return out;
}

int glyphPixelSize(qreal size)
{
    // Size 20 gives 24 pixels; the floor of 1 keeps a tiny size from rounding to a zero-pixel
    // font.
    return qMax(1, qRound(size * kGlyphScale));
}

void paintPlaceholder(QPainter& p, const QRectF& rect, const QColor& color, qreal size)
{
    const qreal side = size;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, qMax(1.0, size / 12));
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    // The half-pixel inset keeps the outline of a pen 1 wide inside the box.
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), side * 0.2, side * 0.2);
    QFont f = kit::systemFont(qMax(1.0, size * 0.7), QFont::Bold);
    p.setFont(f);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QStringLiteral("?"));
    p.restore();
}

} // namespace

Symbol::Symbol(QString name)
    : m_name(std::move(name))
{ }

const QHash<QString, QString>& Symbol::table()
{
    static const QHash<QString, QString> t = loadTable();
    return t;
}

const QHash<QString, char32_t>& Symbol::codepoints()
{
    static const QHash<QString, char32_t> c = loadCodepoints();
    return c;
}

void Symbol::preloadTables()
{
    QThreadPool::globalInstance()->start([] {
        table();
        codepoints();
    });
}

bool Symbol::fontHasGlyph(char32_t codepoint)
{
    if (codepoint == 0 || kit::symbolFontFamily().isEmpty())
        return false;
    static std::mutex lock;
    static QHash<char32_t, bool> known;
    {
        std::scoped_lock guard(lock);
        auto it = known.constFind(codepoint);
        if (it != known.cend())
            return *it;
    }
    // Asked outside the lock: a thread's first raw font takes a font lookup, which another thread's paint (whose
    // answers are known already) would otherwise wait out. Two threads asking at once find the same answer.
    const QRawFont raw = kit::symbolRawFont(24);
    const bool has = raw.isValid() && raw.supportsCharacter(uint(codepoint));
    std::scoped_lock guard(lock);
    known.insert(codepoint, has);
    return has;
}

QString Symbol::iconName() const
{
    return table().value(m_name);
}

char32_t Symbol::codepoint() const
{
    const QString icon = iconName();
    return icon.isEmpty() ? 0 : codepoints().value(icon, 0);
}

bool Symbol::isKnown() const
{
    return fontHasGlyph(codepoint());
}

qreal Symbol::boxSide(qreal size)
{
    // Rounded up so the box is not smaller than the scaled size: 14 gives 16.8, hence 17.
    return std::ceil(size * kGlyphScale);
}

void Symbol::paint(QPainter& p, const QRectF& rect, const QColor& color, qreal size) const
{
    const char32_t cp = codepoint();
    if (!fontHasGlyph(cp)) {
        paintPlaceholder(p, rect, color, size);
        return;
    }
    const QRawFont font = kit::symbolRawFont(glyphPixelSize(size));
    const char32_t chars[] = { cp };
    const QList<quint32> glyphs = font.glyphIndexesForString(QString::fromUcs4(chars, 1));
    // Any count but one glyph draws nothing, not even the placeholder.
    if (glyphs.size() != 1)
        return;
    // Centred as a line of text is: by the glyph's advance across and by the font's ascent and descent down.
    const qreal advance = font.advancesForGlyphIndexes(glyphs).value(0).x();
    // In a rect 30 high, a font with ascent 20 and descent 4 gets its baseline at 3 + 20 = 23
    // below the top.
    const QPointF baseline(rect.x() + (rect.width() - advance) / 2,
        rect.y() + (rect.height() - (font.ascent() + font.descent())) / 2 + font.ascent());
    QGlyphRun run;
    run.setRawFont(font);
    run.setGlyphIndexes(glyphs);
    run.setPositions({ QPointF(0, 0) });
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.drawGlyphRun(baseline, run);
    p.restore();
}

QPixmap Symbol::pixmap(qreal size, const QColor& color, qreal devicePixelRatio) const
{
    const qreal side = boxSide(size);
    // The image is sized in device pixels but painted in logical ones: size 20 gives a side of 24,
    // which at ratio 2 is a 48 by 48 image. The ratio has to be set before the painter opens, or
    // the symbol would fill only a quarter of it.
    QPixmap pm(QSize(qCeil(side * devicePixelRatio), qCeil(side * devicePixelRatio)));
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(p, QRectF(0, 0, side, side), color, size);
    return pm;
}

QIcon Symbol::icon(qreal size, const QColor& color) const
{
    QIcon icon;
    icon.addPixmap(pixmap(size, color, 1.0));
    icon.addPixmap(pixmap(size, color, 2.0));
    return icon;
}

} // namespace qv
