#include "kit/Fonts.h"
#include "support/TestMain.h"

#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

using namespace qv;

namespace {

const QString kFullFamily = QStringLiteral("Noto Sans CJK SC");

// Texts the screens show, with the punctuation, digits and Latin words that sit among them.
const QStringList kProgramLines {
    QStringLiteral("扫描缓存、日志、废纸篓与开发残留，默认只勾选安全项"),
    QStringLiteral("点击“重新扫描”开始分析磁盘 · 已用 42% · 剩余 12.5 GB / 共 512 GB"),
    QStringLiteral("当前已开启智能跳过：会跳过 ~/Library、隐藏目录、node_modules、DerivedData"),
};

QImage render(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPointF(4, 4 + metrics.ascent()), text);
    p.end();
    return image;
}

QFont withFamilies(QFont font, const QStringList& families)
{
    font.setFamilies(families);
    return font;
}

QList<char32_t> listedCharacters()
{
    QFile file(qEnvironmentVariable("QV_UI_FONT_CHARS"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<char32_t> chars;
    for (const QByteArray& line : file.readAll().split('\n')) {
        bool ok = false;
        const uint cp = line.trimmed().toUInt(&ok, 16);
        if (ok)
            chars.append(cp);
    }
    return chars;
}

QRawFont rawFont(const QString& family, QFont::Weight weight)
{
    QFont font = withFamilies(kit::systemFont(13, weight), { family });
    return QRawFont::fromFont(font);
}

} // namespace

class TestUiFonts : public QObject {
    Q_OBJECT
private:
    QString m_subset;

private Q_SLOTS:
    void initTestCase()
    {
        kit::installFonts();
        if (qEnvironmentVariable("QV_UI_FONT_CHARS").isEmpty())
            QSKIP("this build makes no interface font subset");
        const QStringList families = QGuiApplication::font().families();
        QCOMPARE(families.size(), 2);
        QCOMPARE(families.at(1), kFullFamily);
        m_subset = families.at(0);
        QVERIFY(m_subset != kFullFamily);
        QCOMPARE(rawFont(m_subset, QFont::Normal).familyName(), m_subset);
    }

    // The application font draws the program's texts exactly as the full face alone did, at the sizes and weights
    // the screens use; the whole character list is drawn too, so no glyph of it differs either.
    void drawsLikeTheFullFace_data()
    {
        QTest::addColumn<qreal>("size");
        QTest::addColumn<int>("weight");
        QTest::newRow("9.5 regular") << 9.5 << int(QFont::Normal);
        QTest::newRow("10.5 medium") << 10.5 << int(QFont::Medium);
        QTest::newRow("12 semibold") << 12.0 << int(QFont::DemiBold);
        QTest::newRow("13 regular") << 13.0 << int(QFont::Normal);
        QTest::newRow("13 bold") << 13.0 << int(QFont::Bold);
        QTest::newRow("27 bold") << 27.0 << int(QFont::Bold);
    }
    void drawsLikeTheFullFace()
    {
        QFETCH(qreal, size);
        QFETCH(int, weight);
        const QFont app = kit::systemFont(size, QFont::Weight(weight));
        // The full face at the weight asked for: the application font may name the subset's nearer weight instead.
        QFont full = withFamilies(app, { kFullFamily });
        full.setWeight(QFont::Weight(weight));
        QStringList lines = kProgramLines;
        QString all;
        for (char32_t c : listedCharacters())
            all += QString::fromUcs4(&c, 1);
        for (qsizetype i = 0; i < all.size(); i += 60)
            lines.append(all.mid(i, 60));
        QVERIFY(lines.size() > 10);
        for (const QString& line : std::as_const(lines)) {
            const QImage mine = render(line, app), theirs = render(line, full);
            if (mine != theirs) {
                const QString dir = qEnvironmentVariable("QV_ARTIFACTS_DIR");
                mine.save(dir + "/ui-font-subset.png");
                theirs.save(dir + "/ui-font-full.png");
            }
            QVERIFY2(mine == theirs, qPrintable(line));
        }
    }

    // A text added to the code is in the list at the next build, and the subset holds every character of the list
    // the full face has: none falls back unnoticed.
    void subsetHoldsEveryListedCharacter()
    {
        const QList<char32_t> chars = listedCharacters();
        QVERIFY(chars.contains(U'扫') && chars.contains(U'“') && chars.contains(U'·') && chars.contains(U'A'));
        for (QFont::Weight weight : { QFont::Normal, QFont::Bold }) {
            const QRawFont subset = rawFont(m_subset, weight), full = rawFont(kFullFamily, weight);
            QVERIFY(subset.isValid() && full.isValid());
            QCOMPARE(subset.weight(), full.weight());
            QString missing;
            for (char32_t c : chars) {
                if (full.supportsCharacter(c) && !subset.supportsCharacter(c))
                    missing += QString::fromUcs4(&c, 1);
            }
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
        }
    }

    // A file's name may hold any character: one the subset lacks is drawn by the full face through the family
    // list, a real glyph and the same look as before.
    void characterOutsideTheSubsetComesFromTheFullFace()
    {
        const QString name = QStringLiteral("龘靐.txt");
        const QRawFont subset = rawFont(m_subset, QFont::Normal), full = rawFont(kFullFamily, QFont::Normal);
        QVERIFY(!subset.supportsCharacter(U'龘') && !subset.supportsCharacter(U'靐'));
        QVERIFY(full.supportsCharacter(U'龘') && full.supportsCharacter(U'靐'));

        const QFont app = kit::systemFont(13);
        QTextLayout layout(name, app);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun& run : layout.glyphRuns()) {
            families.append(run.rawFont().familyName());
            for (quint32 glyph : run.glyphIndexes())
                QVERIFY(glyph != 0);
        }
        QVERIFY2(families.contains(kFullFamily) && families.contains(m_subset), qPrintable(families.join(", ")));
        QCOMPARE(render(name, app), render(name, withFamilies(app, { kFullFamily })));
    }

    // Monospaced digits, and the Chinese beside them in the interface's own faces (not another language's forms).
    void monospacedTextKeepsTheInterfaceFaces()
    {
        QTextLayout layout(
            QStringLiteral("12 项 已选 龘"), kit::systemFont(12, QFont::Bold, kit::FontDesign::monospaced));
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        QStringList families;
        for (const QGlyphRun& run : layout.glyphRuns())
            families.append(run.rawFont().familyName());
        QVERIFY2(families.contains(QStringLiteral("DejaVu Sans Mono")) && families.contains(m_subset)
                && families.contains(kFullFamily),
            qPrintable(families.join(", ")));
    }
};

QV_TEST_MAIN_WIDGETS(TestUiFonts)
#include "test_ui_fonts.moc"
