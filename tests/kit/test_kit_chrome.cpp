#include "kit/Backdrop.h"
#include "kit/CardBackground.h"
#include "kit/Gauges.h"
#include "kit/ScrollBarStyle.h"
#include "kit/Theme.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QtTest>

using namespace qv;

class TestKitChrome : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Theme::setApplicationAppearance(Appearance::dark);
        QApplication::setStyle(new kit::ScrollBarStyle);
    }

    // The menu bar's overflow icon draws as the base style's does, and no image-format plugin is loaded for it
    // before it is drawn (they bring megabytes of libraries). First, before anything here reads an image.
    void overflowIconIsReadWhenDrawn()
    {
        const auto imagePluginsLoaded = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
        };
        QVERIFY(!imagePluginsLoaded());
        QMenuBar bar;
        bar.addMenu(QStringLiteral("文件"));
        const QIcon icon = bar.style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, nullptr, &bar);
        QVERIFY(!imagePluginsLoaded());

        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        const QImage expected = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(16).toImage();
        QVERIFY(!expected.isNull());
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.pixmap(16).toImage(), expected);
    }

    // A scroll area shows a thin handle sized by the page's share on a track that paints nothing.
    void scrollBarIsAThinHandleOnAClearTrack()
    {
        QScrollArea area;
        auto* content = new QWidget;
        content->setFixedSize(200, 1600);
        area.setWidget(content);
        area.resize(240, 400);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QScrollBar* bar = area.verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());
        QCOMPARE(bar->width(), kit::ScrollBarStyle::extent);

        QStyleOptionSlider opt;
        opt.initFrom(bar);
        opt.orientation = Qt::Vertical;
        opt.minimum = bar->minimum();
        opt.maximum = bar->maximum();
        opt.pageStep = bar->pageStep();
        opt.sliderPosition = bar->value();
        const QRect handle = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, bar);
        const double share = double(bar->pageStep()) / double(bar->maximum() - bar->minimum() + bar->pageStep());
        QVERIFY(qAbs(handle.height() - share * bar->height()) <= 1.0);
        QCOMPARE(handle.top(), 0);
        QVERIFY(bar->style()
                    ->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarAddLine, bar)
                    .isEmpty()); // no arrows

        // Rendered without the window background, so the track's own pixels are what shows.
        QImage shot(bar->size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        bar->render(&shot, {}, {}, QWidget::DrawChildren);
        area.grab().save(qv::test::artifactsDir() + QStringLiteral("/kit_scrollbar.png"));
        const QColor onHandle = shot.pixelColor(bar->width() / 2, handle.center().y());
        const QColor onTrack = shot.pixelColor(bar->width() / 2, bar->height() - 20);
        QVERIFY2(onHandle.alpha() > 0, "the handle is drawn");
        QCOMPARE(onTrack.alpha(), 0);

        // A press on the clear track below the handle pages down.
        QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
        QTRY_VERIFY(bar->value() > 0);
    }

    // The card's shadow sibling follows it and goes with it; the card itself carries no effect, so its
    // children may carry their own.
    void cardShadowFollowsTheCard()
    {
        QWidget page;
        page.resize(400, 300);
        auto* layout = new QVBoxLayout(&page);
        auto* card = new CardBackground(14, 14, false);
        auto* row = new QHBoxLayout(card);
        row->addWidget(new IconBadge(QStringLiteral("trash"), Theme::brandGradient(), 28, card));
        row->addWidget(new QLabel(QStringLiteral("x"), card));
        layout->addWidget(card);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(!card->graphicsEffect());

        const QList<kit::Backdrop*> backdrops = page.findChildren<kit::Backdrop*>(Qt::FindDirectChildrenOnly);
        QCOMPARE(backdrops.size(), 1);
        QPointer<kit::Backdrop> backdrop = backdrops.first();
        QCOMPARE(backdrop->target(), card);
        QCOMPARE(backdrop->geometry(), card->geometry().adjusted(-48, -44, 48, 56));
        QVERIFY(backdrop->isVisible());
        // Stacked just under the card: the next sibling above the backdrop is the card.
        const QObjectList& kids = page.children();
        QCOMPARE(kids.indexOf(card), kids.indexOf(backdrop) + 1);

        card->move(card->pos() + QPoint(5, 7));
        QCOMPARE(backdrop->geometry(), card->geometry().adjusted(-48, -44, 48, 56));
        card->hide();
        QVERIFY(!backdrop->isVisible());
        card->show();
        QVERIFY(backdrop->isVisible());

        // A highlighted card's shadow darkens the page around it.
        card->setHighlighted(true);
        const QImage shot = page.grab().toImage();
        shot.save(qv::test::artifactsDir() + QStringLiteral("/kit_card_backdrop.png"));

        QWidget other;
        card->setParent(&other);
        QCOMPARE(backdrop->parentWidget(), &other);
        delete card;
        QTRY_VERIFY(backdrop.isNull());
    }
};

QV_TEST_MAIN_WIDGETS(TestKitChrome)
#include "test_kit_chrome.moc"
