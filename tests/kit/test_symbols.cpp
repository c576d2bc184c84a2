/*
 * Checks that symbol names, the name table and the symbol font agree, and that a symbol paints
 * where it should. Names are gathered from the source tree and the rule file and looked up in the
 * table, then each table entry is asked for its glyph. The drawing tests paint into transparent
 * images, so alpha alone tells what was inked. The fonts must be installed first, which the set-up
 * slot does before the tests run.
 */
#include "kit/Fonts.h"
#include "kit/Symbol.h"
#include "support/TestMain.h"

#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

using namespace qv;

namespace {

// Pixels that differ from the transparent background.
int inkedPixels(const QImage& img)
{
    // Counts by adding each comparison as 0 or 1. An alpha of 40 or less is left out, so faint
    // antialiased edges don't pass for a drawn glyph.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) > 40;
    return n;
}

QImage draw(const Symbol& s)
{
    QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    s.paint(p, QRectF(0, 0, 40, 40), Qt::black, 24);
    p.end();
    return img;
}

} // namespace

class TestSymbols : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        kit::installFonts();
        QVERIFY2(!kit::symbolFontFamily().isEmpty(), "the symbol font did not load");
    }

    // Every Symbol("...") literal in the sources, and every icon of the rule table, is in the table.
    void everyUsedNameIsInTheTable()
    {
        const QString root = qEnvironmentVariable("QV_SOURCE_DIR");
        QVERIFY(!root.isEmpty());
        // Matches Symbol( or Symbol{ with a plain or QStringLiteral string right after it:
        // Symbol(QStringLiteral("trash")) yields trash. A name passed in a variable, or a
        // declaration such as Symbol s("trash"), isn't matched.
        const QRegularExpression literal(
            QStringLiteral("\\bSymbol\\s*[({]\\s*(?:QStringLiteral\\s*\\()?\\s*\"([^\"]+)\""));
        QStringList missing;
        int seen = 0;
        QDirIterator it(root + QStringLiteral("/src"), { QStringLiteral("*.cpp"), QStringLiteral("*.h") }, QDir::Files,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString name = m.next().captured(1);
                ++seen;
                if (!Symbol::table().contains(name))
                    missing << QStringLiteral("%1 (%2)").arg(name, it.fileName());
            }
        }
        QFile rules(root + QStringLiteral("/resources/Rules.json"));
        QVERIFY(rules.open(QIODevice::ReadOnly));
        for (const auto& v : QJsonDocument::fromJson(rules.readAll()).array()) {
            const QString icon = v.toObject().value(QStringLiteral("icon")).toString();
            ++seen;
            if (!icon.isEmpty() && !Symbol::table().contains(icon))
                missing << QStringLiteral("%1 (Rules.json)").arg(icon);
        }
        // Without a single name the test would pass having checked nothing.
        QVERIFY(seen > 0);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not in symbols.json: ") + missing.join(", ")));
    }

    void everyTableEntryHasAGlyph()
    {
        QVERIFY(Symbol::table().size() > 100);
        QStringList broken;
        for (auto it = Symbol::table().cbegin(); it != Symbol::table().cend(); ++it)
            if (!Symbol(it.key()).isKnown())
                broken << QStringLiteral("%1 -> %2").arg(it.key(), it.value());
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join(", ")));
    }

    // A known name draws its glyph; an unknown one draws a placeholder, never nothing, and not the glyph.
    void drawing()
    {
        const Symbol trash(QStringLiteral("trash"));
        QCOMPARE(trash.iconName(), QStringLiteral("delete_outline"));
        QVERIFY(trash.codepoint() != 0);
        const QImage known = draw(trash);
        QVERIFY(inkedPixels(known) > 20);

        const Symbol unknown(QStringLiteral("no.such.symbol"));
        QVERIFY(!unknown.isKnown());
        QCOMPARE(unknown.codepoint(), char32_t(0));
        const QImage placeholder = draw(unknown);
        QVERIFY(inkedPixels(placeholder) > 20);
        QVERIFY(placeholder != known);
        // A second known name must give another picture, which rules out one glyph being drawn for
        // every known name.
        QVERIFY(draw(Symbol(QStringLiteral("xmark"))) != known);
    }

    // The glyph lands where a line of text in the symbol font, centred in the same box, would put it: at whole and
    // fractional places, at the sizes the screens use, and under a rotation.
    void drawsWhereCentredTextWould_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<qreal>("size");
        QTest::addColumn<qreal>("rotation");
        QTest::newRow("small") << QStringLiteral("arrow.up.right") << QRectF(3, 4, 14, 14) << 11.0 << 0.0;
        QTest::newRow("fractional") << QStringLiteral("trash") << QRectF(2.25, 3.5, 30.5, 21.75) << 17.0 << 0.0;
        QTest::newRow("tile glyph") << QStringLiteral("wand.and.stars") << QRectF(10, 10, 132, 132) << 58.08 << 0.0;
        // The box is centred on the origin because the renderer moves the origin to (80, 80)
        // before it rotates, so the glyph turns about the image's centre.
        QTest::newRow("rotated") << QStringLiteral("doc.on.doc.fill") << QRectF(-52, -52, 104, 104) << 45.76 << -10.0;
    }

    void drawsWhereCentredTextWould()
    {
        QFETCH(QString, name);
        QFETCH(QRectF, box);
        QFETCH(qreal, size);
        QFETCH(qreal, rotation);
        const Symbol symbol(name);
        QVERIFY(symbol.isKnown());
        const auto render = [&](const std::function<void(QPainter&)>& paint) {
            QImage img(160, 160, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            if (rotation != 0) {
                p.translate(80, 80);
                p.rotate(rotation);
            }
            paint(p);
            return img;
        };
        const QImage drawn = render([&](QPainter& p) { symbol.paint(p, box, Qt::white, size); });
        const QImage text = render([&](QPainter& p) {
            QFont font(kit::symbolFontFamily());
            // The text counterpart of a symbol size is 1.2 times as many pixels, rounded: 11 gives
            // 13.2, so 13, and 58.08 gives 69.696, so 70.
            font.setPixelSize(qRound(size * 1.2));
            // Hinting would fit the outline to the pixel grid and could shift its edges away from
            // the fractional position.
            font.setHintingPreference(QFont::PreferNoHinting);
            p.setFont(font);
            p.setPen(Qt::white);
            const char32_t cp[] = { symbol.codepoint() };
            p.drawText(box, Qt::AlignCenter, QString::fromUcs4(cp, 1));
        });
        // Two blank images would also agree, so ink is required first.
        QVERIFY(inkedPixels(drawn) > 20);
        // Both pictures are drawn in white, so comparing alpha covers the whole shape; the largest
        // gap allowed at one pixel is 2 of 255.
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                worst = std::max(worst, std::abs(qAlpha(drawn.pixel(x, y)) - qAlpha(text.pixel(x, y))));
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("alpha differs by %1").arg(worst)));
    }
};

QV_TEST_MAIN_WIDGETS(TestSymbols)
#include "test_symbols.moc"
