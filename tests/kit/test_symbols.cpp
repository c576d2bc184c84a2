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
        QVERIFY(draw(Symbol(QStringLiteral("xmark"))) != known);
    }
};

QV_TEST_MAIN_WIDGETS(TestSymbols)
#include "test_symbols.moc"
