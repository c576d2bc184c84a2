/*
 * Checks the store download controls at two levels: exact state tests on rings, pills, texts and
 * clicks, and a gallery that renders the variants into one image per appearance. The controls are
 * built straight from a State value and a toggle callback, so no updater or network takes part.
 * Colours resolve through the appearance set on a parent widget, which is why the colour tests
 * build parents first. The gallery only checks that its image could be saved; judging the look is
 * left to whoever opens it.
 */
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "support/TestMain.h"
#include "support/TestTree.h"
#include "updates/ui/StoreDownloadControls.h"
#include "updates/ui/UpdaterView.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

using namespace qv;
using State = UpdaterModel::StoreDownloadState;
using Phase = State::Phase;

// Lets Appearance travel through a QVariant, which addColumn and QFETCH in the gallery test rely
// on.
Q_DECLARE_METATYPE(Appearance)

class TestStoreControls : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void ringFraction_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<double>("fraction");
        QTest::newRow("negative") << -20.0 << 0.0;
        QTest::newRow("zero") << 0.0 << 0.0;
        // NaN fails every ordered comparison, so a plain clamp could let it through; the ring must
        // show it as empty, like zero.
        QTest::newRow("nan") << std::nan("") << 0.0;
        QTest::newRow("middle") << 45.0 << 0.45;
        QTest::newRow("full") << 100.0 << 1.0;
        QTest::newRow("beyond") << 140.0 << 1.0;
    }
    void ringFraction()
    {
        QFETCH(double, percent);
        QFETCH(double, fraction);
        QCOMPARE(UpdateRing::fraction(percent), fraction);
    }

    void contentPerPhase()
    {
        // 45.2 percent is shown as 45, and 125 seconds split into 2 minutes and 5 seconds. The
        // fixed width of 168 is part of the contract too.
        StoreDownloadControls downloading(State { Phase::downloading, 45.2, 125.0 }, {});
        QVERIFY(qobject_cast<UpdateRing*>(downloading.button()));
        QCOMPARE(downloading.button()->toolTip(), QStringLiteral("暂停更新"));
        QCOMPARE(downloading.statusText(), QStringLiteral("下载中 45% · 剩余 2 分 5 秒"));
        QCOMPARE(downloading.width(), 168);

        // With no estimate and no transfer running, the ring gives way to a text pill. Its short
        // label differs from the accessible name, which spells out the whole action.
        StoreDownloadControls paused(State { Phase::paused, 12.3, std::nullopt }, {});
        QVERIFY(qobject_cast<StoreActionPill*>(paused.button()));
        QCOMPARE(paused.button()->accessibleName(), QStringLiteral("继续更新"));
        QCOMPARE(paused.button()->text(), QStringLiteral("继续"));

        // Neither phase offers anything to pause or resume, so button() must be null and a spinner
        // takes its place. Callers have to check for null before using the button.
        for (Phase p : { Phase::starting, Phase::waiting }) {
            StoreDownloadControls spinning(State { p, std::nullopt, std::nullopt }, {});
            QVERIFY(!spinning.button());
            QVERIFY(spinning.findChild<MiniSpinner*>());
        }
    }

    void togglingDimsAndIgnoresClicks()
    {
        for (Phase p : { Phase::downloading, Phase::paused }) {
            // The callback captures this counter by reference, so it is declared before the
            // controls and outlives them.
            int toggles = 0;
            StoreDownloadControls controls(State { p, 50.0, std::nullopt }, [&] { ++toggles; });
            controls.show();
            QAbstractButton* button = controls.button();
            // The centre is computed from the button's own size, so the click lands inside both
            // the round ring and the wider pill.
            QTest::mouseClick(button, Qt::LeftButton, {}, QRect(QPoint(), button->size()).center());
            QCOMPARE(toggles, 1);
            controls.setToggling(true);
            QVERIFY(!button->isEnabled());
            // A click while a toggle is pending must not reach the callback: the count stays at 1,
            // and goes to 2 only after toggling is switched off again.
            QTest::mouseClick(button, Qt::LeftButton, {}, QRect(QPoint(), button->size()).center());
            QCOMPARE(toggles, 1);
            controls.setToggling(false);
            QTest::mouseClick(button, Qt::LeftButton, {}, QRect(QPoint(), button->size()).center());
            QCOMPARE(toggles, 2);
        }
    }

    void pillLabelReadable()
    {
        // The parents are declared before the pills, so the pills are destroyed first and no
        // parent tries to delete a child that lives on the stack.
        QWidget light, dark;
        Theme::setAppearance(&light, Appearance::light);
        Theme::setAppearance(&dark, Appearance::dark);
        StoreActionPill onLight({}, QStringLiteral("更新"), &light);
        StoreActionPill onDark({}, QStringLiteral("更新"), &dark);
        // The label colour depends on the appearance inherited from the parent: white on dark, the
        // theme's primary text colour on light.
        QCOMPARE(StoreActionPill::labelColor(&onDark), QColor(Qt::white));
        QCOMPARE(StoreActionPill::labelColor(&onLight), Theme::textPrimary().resolve(std::optional(Appearance::light)));
    }

    void launchIndicatorWords()
    {
        AppUpdate store, package;
        // The store name is the only difference between the two updates, so it alone decides
        // between the launching and the downloading wording.
        store.storeName = QStringLiteral("Numbers");
        auto words = [](QWidget* w) {
            // launchIndicator hands over a widget without a parent; the lambda takes ownership so
            // that it is freed on return.
            std::unique_ptr<QWidget> owner(w);
            QStringList names;
            for (QWidget* child : w->findChildren<QWidget*>())
                if (!child->accessibleName().isEmpty())
                    names.append(child->accessibleName());
            // A missing spinner turns the result into an empty list, so one comparison covers both
            // the words and the spinner.
            return w->findChild<MiniSpinner*>() ? names : QStringList();
        };
        QCOMPARE(words(UpdaterView::launchIndicator(store)), QStringList { QStringLiteral("启动中…") });
        QCOMPARE(words(UpdaterView::launchIndicator(package)), QStringList { QStringLiteral("下载中…") });
    }

    void gallery_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void gallery()
    {
        QFETCH(Appearance, appearance);
        QWidget page;
        Theme::setAppearance(&page, appearance);
        QPalette background = page.palette();
        // The window colour is resolved for the row's appearance and filled explicitly, so the
        // image does not depend on the desktop's own palette.
        background.setColor(QPalette::Window, Theme::windowBackground().resolve(std::optional(appearance)));
        page.setPalette(background);
        page.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(20, 16, 20, 16);
        column->setSpacing(10);
        // Adding the line to the page's column layout reparents the label and the control to the
        // page, which deletes them when the test ends.
        auto add = [&](const QString& caption, QWidget* w) {
            auto* line = new QHBoxLayout;
            auto* label = new QLabel(caption);
            label->setFont(kit::systemFont(11));
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, Theme::textSecondary().resolve(std::optional(appearance)));
            label->setPalette(pal);
            label->setFixedWidth(150);
            line->addWidget(label);
            line->addStretch(1);
            line->addWidget(w);
            column->addLayout(line);
        };
        add("downloading", new StoreDownloadControls(State { Phase::downloading, 45.2, std::nullopt }, {}));
        // 7322 seconds are 2 hours, 2 minutes and 2 seconds, which shows how an estimate beyond an
        // hour fits the width.
        add("with estimate", new StoreDownloadControls(State { Phase::downloading, 72, 7322 }, {}));
        add("no percent", new StoreDownloadControls(State { Phase::downloading, std::nullopt, std::nullopt }, {}));
        add("starting", new StoreDownloadControls(State { Phase::starting, std::nullopt, std::nullopt }, {}));
        add("waiting", new StoreDownloadControls(State { Phase::waiting, std::nullopt, std::nullopt }, {}));
        add("paused", new StoreDownloadControls(State { Phase::paused, 12.3, std::nullopt }, {}));
        auto* togglingRing = new StoreDownloadControls(State { Phase::downloading, 60, 30 }, {});
        togglingRing->setToggling(true);
        add("toggling ring", togglingRing);
        auto* togglingPill = new StoreDownloadControls(State { Phase::paused, 30, std::nullopt }, {});
        togglingPill->setToggling(true);
        add("toggling pill", togglingPill);
        add("update pill", new StoreActionPill({}, QStringLiteral("更新")));
        AppUpdate store, package;
        store.storeName = QStringLiteral("Numbers");
        add("launch (store)", UpdaterView::launchIndicator(store));
        add("launch (package)", UpdaterView::launchIndicator(package));
        // The height follows the size hint, so it is read only after the last row has been added.
        page.resize(380, page.sizeHint().height());
        page.show();
        // Pending layout and paint events run first, so the grab sees the rows in their final
        // places.
        QApplication::processEvents();
        const QString file
            = test::artifactsDir() + "/store_controls_" + (appearance == Appearance::dark ? "dark" : "light") + ".png";
        QVERIFY2(page.grab().save(file), qPrintable(file));
    }
};

QV_TEST_MAIN_WIDGETS(TestStoreControls)
#include "test_store_controls.moc"
