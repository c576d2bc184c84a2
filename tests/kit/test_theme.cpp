/*
 * Pins the theme's colours and gradients to exact values and checks how a widget's appearance is
 * found. Each data table feeds one test, which resolves a colour or gradient for light and dark
 * and compares the result as text. The gradient checks beyond the tables cover scaling, tinting,
 * aliases and direction. The last test changes the application's appearance and then a parent's,
 * and its steps depend on their order.
 */
#include "kit/Theme.h"
#include "support/TestMain.h"

#include <QWidget>

using namespace qv;
// Makes DynamicColor a metatype, so that Qt Test can carry it from a data row to QFETCH. The macro
// has to stand outside every namespace.
Q_DECLARE_METATYPE(qv::DynamicColor)

namespace {
QString hex(const QColor& c)
{
    // HexArgb puts alpha first, as #AARRGGBB, and Qt writes lower-case digits, hence toUpper to
    // match the expected strings.
    return c.name(QColor::HexArgb).toUpper();
}
} // namespace

class TestTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void staticColours_data()
    {
        QTest::addColumn<DynamicColor>("color");
        QTest::addColumn<QString>("light");
        QTest::addColumn<QString>("dark");
        QTest::newRow("windowBackground") << Theme::windowBackground() << "#FFF6F2FC"
                                          << "#FF1E0A38";
        QTest::newRow("background alias") << Theme::background() << "#FFF6F2FC"
                                          << "#FF1E0A38";
        QTest::newRow("surface") << Theme::surface() << "#FFFFFFFF"
                                 << "#FF2A0F4D";
        QTest::newRow("textPrimary") << Theme::textPrimary() << "#FF180F26"
                                     << "#F5FFFFFF";
        QTest::newRow("textSecondary") << Theme::textSecondary() << "#FF5A4E70"
                                       << "#B8FFFFFF";
        QTest::newRow("textTertiary") << Theme::textTertiary() << "#FF6E6486"
                                      << "#A8FFFFFF";
        QTest::newRow("success") << Theme::success() << "#FF0FA36B"
                                 << "#FF4BE39A";
        QTest::newRow("green alias") << Theme::green() << "#FF0FA36B"
                                     << "#FF4BE39A";
        QTest::newRow("greenDeep alias") << Theme::greenDeep() << "#FF0A7F55"
                                         << "#FF25C286";
        QTest::newRow("orange alias") << Theme::orange() << "#FFC77800"
                                      << "#FFFFB84D";
        QTest::newRow("red alias") << Theme::red() << "#FFD64545"
                                   << "#FFFF6B6B";
        QTest::newRow("blue alias") << Theme::blue() << "#FF0F86C4"
                                    << "#FF57D6FF";
        // The leading byte is the alpha: 1A is 26 of 255, about 0.10, over black in light and
        // white in dark.
        QTest::newRow("separator") << Theme::separator() << "#1A000000"
                                   << "#1AFFFFFF";
        QTest::newRow("hairline alias") << Theme::hairline() << "#1A000000"
                                        << "#1AFFFFFF";
        QTest::newRow("subtleFill") << Theme::subtleFill() << "#0D000000"
                                    << "#0DFFFFFF";
        // At 0 the colour is fully transparent but keeps its black or white channels; at 1 it is
        // opaque.
        QTest::newRow("neutral 0") << Theme::neutral(0) << "#00000000"
                                   << "#00FFFFFF";
        QTest::newRow("neutral 1") << Theme::neutral(1) << "#FF000000"
                                   << "#FFFFFFFF";
        QTest::newRow("accent dashboard") << Theme::moduleAccent(0) << "#FF0B9C87"
                                          << "#FF3DF0C4";
        QTest::newRow("accent activity") << Theme::moduleAccent(15) << "#FF5A6B80"
                                         << "#FF9AB0C9";
        // One argument has FF on top and the other 00, yet both come out opaque: alpha can't be
        // passed in this way.
        QTest::newRow("dynamicColor ignores top byte") << Theme::dynamicColor(0xFF123456, 0x00ABCDEF) << "#FF123456"
                                                       << "#FFABCDEF";
        // The argument isn't used as the alpha unchanged: 0.55 gives 84, or 132 of 255 (about
        // 0.52), in light and 0E, or 14 of 255 (about 0.055), in dark.
        QTest::newRow("glassFill 0.55") << Theme::glassFill(0.55) << "#84FFFFFF"
                                        << "#0EFFFFFF";
        QTest::newRow("cardShadow plain") << Theme::cardShadow(false) << "#1F5C388F"
                                          << "#33000000";
        // Highlighting leaves the colour alone and raises the alpha: 1F to 33 in light (about 0.12
        // to 0.20), 33 to 57 in dark (0.20 to 0.34).
        QTest::newRow("cardShadow highlighted") << Theme::cardShadow(true) << "#335C388F"
                                                << "#57000000";
    }
    void staticColours()
    {
        QFETCH(DynamicColor, color);
        QFETCH(QString, light);
        QFETCH(QString, dark);
        QCOMPARE(hex(color.resolve(Appearance::light)), light);
        QCOMPARE(hex(color.resolve(Appearance::dark)), dark);
        // No matching appearance resolves to the light member.
        QCOMPARE(hex(color.resolve(std::nullopt)), light);
    }

    void categoryGradient_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // The group is looked up by its Chinese name. Qt Test turns these char literals into
        // QString as UTF-8, so the file's encoding matters.
        QTest::newRow("system junk") << "系统垃圾"
                                     << "#FF52DF8A"
                                     << "#FF0A6A50";
        QTest::newRow("app caches") << "应用缓存"
                                    << "#FF4C8DFF"
                                    << "#FF1A2AA8";
        QTest::newRow("dev junk") << "开发垃圾"
                                  << "#FFB95CFF"
                                  << "#FF3E16B0";
        QTest::newRow("browser") << "浏览器"
                                 << "#FF3ADFD0"
                                 << "#FF075071";
        QTest::newRow("trash") << "废纸篓"
                               << "#FFFFA84E"
                               << "#FFA6320A";
        // Names are compared whole, without trimming, so the spaces lead to the same fallback pair
        // that an empty or unknown name gets.
        QTest::newRow("padded name does not match") << " 废纸篓 "
                                                    << "#FF5B4BE8"
                                                    << "#FF2E1F8F";
        QTest::newRow("empty") << ""
                               << "#FF5B4BE8"
                               << "#FF2E1F8F";
        QTest::newRow("unknown") << "Other"
                                 << "#FF5B4BE8"
                                 << "#FF2E1F8F";
    }
    void categoryGradient()
    {
        QFETCH(QString, group);
        QFETCH(QString, first);
        QFETCH(QString, second);
        // Category gradients don't vary with appearance: one expected pair serves both.
        for (auto a : { Appearance::light, Appearance::dark }) {
            const auto colors = Theme::categoryGradient(group).resolve(a);
            QCOMPARE(colors.size(), 2);
            QCOMPARE(hex(colors[0]), first);
            QCOMPARE(hex(colors[1]), second);
        }
    }

    void gradients()
    {
        // Surface: only the dark members scale with the intensity.
        QCOMPARE(Theme::surfaceGradient(0).resolve(Appearance::dark)[0].alpha(), 0);
        QCOMPARE(Theme::surfaceGradient(0).resolve(Appearance::dark)[1].alpha(), 0);
        QCOMPARE(Theme::surfaceGradient(0).resolve(Appearance::light),
            Theme::surfaceGradient(1.45).resolve(Appearance::light));
        // The expected dark alphas are 0.085 and 0.028 times the intensity: 1.45 gives 0.12325 and
        // 0.0406. The tolerance of 0.003 leaves room for rounding to 8 bits, which shifts a value
        // by up to about 0.002.
        QVERIFY(qAbs(Theme::surfaceGradient(1.45).resolve(Appearance::dark)[0].alphaF() - 0.12325) < 0.003);
        QVERIFY(qAbs(Theme::surfaceGradient(1.45).resolve(Appearance::dark)[1].alphaF() - 0.0406) < 0.003);

        // Stroke: a tint replaces the first colour at 0.55; the second colour stays.
        const auto plain = Theme::strokeGradient();
        const auto tinted = Theme::strokeGradient(Theme::success());
        QCOMPARE(plain.colors[1], tinted.colors[1]);
        QCOMPARE(hex(plain.colors[0].resolve(Appearance::light)), QString("#FFDCD3F0"));
        // 0.55 of 255 is 140.25, which rounds to 140, or 8C. The tint stays dynamic, so its light
        // and dark colours both carry this alpha.
        QCOMPARE(hex(tinted.colors[0].resolve(Appearance::light)), QString("#8C0FA36B"));
        QCOMPARE(hex(tinted.colors[0].resolve(Appearance::dark)), QString("#8C4BE39A"));

        // Brand: dynamic; alert and its aliases: warning then danger.
        QCOMPARE(hex(Theme::brandGradient().resolve(Appearance::light)[0]), QString("#FFA62BD6"));
        QCOMPARE(hex(Theme::brandGradient().resolve(Appearance::dark)[1]), QString("#FF8B6BFF"));
        QCOMPARE(Theme::accentGradient(), Theme::brandGradient());
        for (const Gradient* g :
            { &Theme::alertGradient(), &Theme::warningGradient(), &Theme::cautionGradient(), &Theme::warmGradient() }) {
            QCOMPARE(g->colors.size(), 2);
            QCOMPARE(g->colors[0], Theme::warning());
            QCOMPARE(g->colors[1], Theme::danger());
        }

        // A diagonal gradient runs from the top-left to the bottom-right corner, first colour first.
        const QLinearGradient lg = Theme::brandGradient().diagonal(QRectF(10, 20, 100, 50), Appearance::light);
        QCOMPARE(lg.start(), QPointF(10, 20));
        // Left 10 plus width 100 and top 20 plus height 50 give (110, 70).
        QCOMPARE(lg.finalStop(), QPointF(110, 70));
        QCOMPARE(lg.stops().front().second, rgbHex(0xA62BD6));
    }

    void widgetsFollowTheirAppearance()
    {
        QWidget root;
        auto* child = new QWidget(&root);
        // Neither widget has an appearance of its own yet, so the child follows the application's.
        Theme::setApplicationAppearance(Appearance::dark);
        QCOMPARE(hex(Theme::windowBackground().resolve(child)), QString("#FF1E0A38"));
        Theme::setApplicationAppearance(Appearance::light);
        QCOMPARE(hex(Theme::windowBackground().resolve(child)), QString("#FFF6F2FC"));
        // Set on the parent, the appearance reaches the child and wins over the application's,
        // which is still light.
        Theme::setAppearance(&root, Appearance::dark);
        QCOMPARE(hex(Theme::textPrimary().resolve(child)), QString("#F5FFFFFF"));
        // Passing no value removes the parent's own appearance, so the child falls back to light,
        // the application's last setting.
        Theme::setAppearance(&root, std::nullopt);
        QCOMPARE(Theme::appearanceOf(child), Appearance::light);
    }
};

QV_TEST_MAIN_WIDGETS(TestTheme)
#include "test_theme.moc"
