/*
 * Checks a notice strip by its fixed colours, its rendered pixels, the buttons it offers and the
 * height it asks for. The banners live on the stack without a parent, and only the one whose
 * buttons are clicked is shown; the others are inspected, measured or rendered while hidden.
 * Expected tone colours are written out in the data rows, and the pixel check then reuses the
 * tones that those rows have confirmed.
 */
#include "kit/Banner.h"
#include "kit/Fonts.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

using namespace qv;

class TestBanner : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots, so the fonts are in place before a banner
    // measures its text.
    void initTestCase() { kit::installFonts(); }

    void toneColours_data()
    {
        QTest::addColumn<QString>("tone");
        QTest::addColumn<QColor>("light");
        QTest::addColumn<QColor>("dark");
        // QColor built from a plain RGB number is opaque, and the comparison includes alpha, so a
        // tone must resolve to an opaque colour.
        QTest::newRow("info") << "info" << QColor(0x0F86C4) << QColor(0x57D6FF);
        QTest::newRow("warning") << "warning" << QColor(0xC77800) << QColor(0xFFB84D);
        QTest::newRow("danger") << "danger" << QColor(0xD64545) << QColor(0xFF6B6B);
    }
    void toneColours()
    {
        QFETCH(QString, tone);
        QFETCH(QColor, light);
        QFETCH(QColor, dark);
        const std::optional<Banner::Tone> t = Banner::toneFromString(tone);
        // A failed QVERIFY returns from the test, which keeps the dereferences below from touching
        // an empty optional.
        QVERIFY(t);
        QCOMPARE(Banner::toString(*t), tone);
        QCOMPARE(Banner::toneColor(*t).resolve(Appearance::light), light);
        QCOMPARE(Banner::toneColor(*t).resolve(Appearance::dark), dark);

        // The tone tints the banner's own pixels: its edge is nearest to its own tone of the three.
        Banner banner("info.circle.fill", "标题", std::nullopt, *t);
        Theme::setAppearance(&banner, Appearance::light);
        banner.resize(300, banner.heightForWidth(300));
        QImage image(banner.size(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it is filled first; the render flags leave
        // out the window background, and a translucent tint blends with this white.
        image.fill(Qt::white);
        banner.render(&image, {}, {}, QWidget::DrawChildren);
        const QColor edge = image.pixelColor(image.width() / 2, 0);
        auto distance = [&](Banner::Tone tone) {
            const QColor c = Banner::toneColor(tone).resolve(Appearance::light);
            const auto hue = [](const QColor& x) { return x.hsvHueF(); };
            // Hue is compared because blending with white changes saturation but hardly hue. The
            // light tones lie near 0.56 (info), 0.10 (warning) and 0 (danger), so an edge at 0.55
            // is 0.01 from info and 0.45 from warning.
            return std::abs(hue(c) - hue(edge));
        };
        for (Banner::Tone other : { Banner::Tone::info, Banner::Tone::warning, Banner::Tone::danger })
            if (other != *t)
                QVERIFY2(distance(*t) < distance(other), qPrintable(edge.name()));
        QCOMPARE(banner.titleLabel()->palette().color(QPalette::WindowText),
            Theme::textPrimary().resolve(Appearance::light));
    }

    // Differs from the accepted "info" only in its capital, so matching is case-sensitive.
    void unknownToneText() { QVERIFY(!Banner::toneFromString("Info")); }

    void buttonsOnlyWhenComplete()
    {
        int actions = 0;
        int dismissals = 0;
        // A label without a handler gives no action button, and neither does a handler without a
        // label, as the next banner shows.
        Banner titleOnly("bolt", "t", "d", Banner::Tone::warning, QStringLiteral("修复"));
        QVERIFY(!titleOnly.actionButton());
        QVERIFY(!titleOnly.closeButton());
        Banner actionOnly("bolt", "t", "d", Banner::Tone::warning, std::nullopt, [&] { ++actions; });
        QVERIFY(!actionOnly.actionButton());

        Banner full(
            "bolt", "t", std::nullopt, Banner::Tone::danger, QStringLiteral("修复"), [&] { ++actions; },
            [&] { ++dismissals; });
        QVERIFY(!full.detailLabel());
        QVERIFY(full.actionButton());
        QCOMPARE(full.actionButton()->text(), QStringLiteral("修复"));
        QVERIFY(full.closeButton());
        QCOMPARE(full.closeButton()->toolTip(), QStringLiteral("关闭提示"));
        QCOMPARE(full.closeButton()->accessibleName(), QStringLiteral("关闭提示"));
        full.show();
        QTest::mouseClick(full.actionButton(), Qt::LeftButton);
        QTest::mouseClick(full.closeButton(), Qt::LeftButton);
        // One count in each shows that the two handlers are not swapped or run twice.
        QCOMPARE(actions, 1);
        QCOMPARE(dismissals, 1);
        QVERIFY(full.isVisible()); // the presenter decides whether it goes
    }

    void longDetailWrapsAndGrows()
    {
        Banner shortOne("info.circle", "标题", QStringLiteral("一行"), Banner::Tone::info);
        const QString text = QString("完全磁盘访问权限未开启，部分缓存无法扫描。").repeated(10);
        Banner longOne("info.circle", "标题", text, Banner::Tone::info);
        QCOMPARE(longOne.detailLabel()->text(), text);
        QVERIFY(longOne.detailLabel()->wordWrap());
        // The margin of 30 demands clearly more height than the one-line detail needs, not a
        // rounding difference.
        QVERIFY(longOne.heightForWidth(420) > shortOne.heightForWidth(420) + 30);
        QVERIFY(longOne.heightForWidth(300) > longOne.heightForWidth(600));
    }
};

QV_TEST_MAIN_WIDGETS(TestBanner)
#include "test_banner.moc"
