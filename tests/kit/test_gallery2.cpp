// Renders the confirmation alert, failure sheet, banners and icons in both appearances as PNGs to look at.
#include "kit/AppIcon.h"
#include "kit/Banner.h"
#include "kit/ConfirmRequest.h"
#include "kit/FailureSheet.h"
#include "kit/Fonts.h"
#include "kit/IconCache.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace qv;

namespace {

// A window-coloured backdrop so translucent components show as they would on a screen.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The temporary painter lives until the end of this statement, so painting has ended before
    // the event handler returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this)); }
};

// The ending that keeps the light and the dark image of a test in separate files.
QString suffix(Appearance a)
{
    return a == Appearance::dark ? "dark" : "light";
}

// Shows the widget, lets pending events run so that it is laid out, and writes its image. QVERIFY2
// returns only from this helper: a failed save marks the test as failed, but the caller goes on.
void save(QWidget& widget, const QString& name)
{
    widget.show();
    QApplication::processEvents();
    const QString file = test::artifactsDir() + "/" + name + ".png";
    QVERIFY2(widget.grab().save(file), qPrintable(file));
}

} // namespace

class TestGallery2 : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    // Also called by the other _data slots below; the columns and rows go into the table of
    // whichever test is being prepared.
    void banners_data()
    {
        QTest::addColumn<Appearance>("appearance");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void banners()
    {
        QFETCH(Appearance, appearance);
        Backdrop page;
        Theme::setAppearance(&page, appearance);
        auto* column = new QVBoxLayout(&page);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);
        // The four banners cover the optional parts: action and close button, action only, no
        // message, and a message repeated five times so that it must wrap.
        column->addWidget(new Banner(
            "info.circle", "完全磁盘访问权限未开启",
            QStringLiteral("部分缓存和日志无法扫描，开启后可以找到更多可清理的项目。"), Banner::Tone::info,
            QStringLiteral("前往设置"), [] {}, [] {}));
        column->addWidget(new Banner("exclamationmark.triangle.fill", "每日自动清理需要重新安装",
            QStringLiteral("计划任务的文件已损坏。"), Banner::Tone::warning, QStringLiteral("修复"), [] {}));
        column->addWidget(
            new Banner("xmark.octagon", "清理失败", std::nullopt, Banner::Tone::danger, std::nullopt, {}, [] {}));
        column->addWidget(new Banner("info.circle", "很长的说明",
            QString("这段说明非常长，需要换行显示，而且不会被截断，横幅会随之变高。").repeated(5), Banner::Tone::info,
            std::nullopt, {}, [] {}));
        page.resize(520, page.sizeHint().height());
        // At a fixed width of 520 the wrapped text can need more height than the size hint says,
        // so the height for that width is preferred. heightForWidth gives -1 when the layout has
        // no such dependence, and then the hint is used.
        page.resize(520, page.heightForWidth(520) > 0 ? page.heightForWidth(520) : page.sizeHint().height());
        save(page, "kit2_banners_" + suffix(appearance));
    }

    void failureSheet_data() { banners_data(); }
    void failureSheet()
    {
        QFETCH(Appearance, appearance);
        CleanReport report;
        const QStringList reasons { "", "权限不足", "文件正在被占用",
            "无法移到废纸篓：目标卷不支持废纸篓，而且这段原因很长，需要折成两行才能显示完，"
            "多余的部分以省略号结尾，不会撑破这一行的高度。" };
        // The four reasons take turns, so 30 failures show each of them at least seven times;
        // failure 5, for instance, gets the second one. The number stands in the middle and at the
        // end of each path, so the rows differ even when part of a path is elided.
        for (int i = 0; i < 30; ++i) {
            const std::string path = "/home/user/.cache/some-application/very/deep/folder/structure/number-"
                + std::to_string(i) + "/cache-entry-" + std::to_string(i) + ".bin";
            report.failures.append({ Path(path), reasons.at(i % reasons.size()) });
        }
        FailureSheet sheet(report);
        Theme::setAppearance(&sheet, appearance);
        // Every failure must have its own row, with none merged or cut off.
        QCOMPARE(sheet.model()->rowCount(), 30);
        save(sheet, "kit2_failure_sheet_" + suffix(appearance));
    }

    void confirmAlert_data() { banners_data(); }
    void confirmAlert()
    {
        QFETCH(Appearance, appearance);
        // The alert is made without a parent, so the unique_ptr is what deletes it. The request
        // itself is a temporary that is gone after this statement, while the alert is still used
        // below.
        std::unique_ptr<ConfirmAlert> alert(CleanConfirmRequest::makeAlert(
            CleanConfirmRequest("确认清理 12 项？", "所选项目会移到废纸篓，可以在活动记录中恢复。", "清理", [] {})));
        Theme::setAppearance(alert.get(), appearance);
        alert->adjustSize();
        save(*alert, "kit2_confirm_alert_" + suffix(appearance));
    }

    void appIcons_data() { banners_data(); }
    void appIcons()
    {
        QFETCH(Appearance, appearance);
        // A temporary home with one real file and one real folder, so their icons don't depend on
        // the machine's own files.
        test::TestTree tree;
        tree.file(tree.path("~/notes.txt"), QByteArray("hello"));
        tree.folder("~/Projects");
        // Offscreen there is no desktop theme: use the system's icon folders and its stock theme.
        QIcon::setThemeSearchPaths(
            QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons", QStandardPaths::LocateDirectory));
        QIcon::setThemeName("Adwaita");
        // "/none" stands for a path the desktop has no icon for.
        IconCache::shared().setProvider(
            [](const Path& p) { return p == Path("/none") ? QIcon() : IconCache::desktopIcon(p); });
        Backdrop page;
        Theme::setAppearance(&page, appearance);
        auto* row = new QHBoxLayout(&page);
        row->setContentsMargins(16, 16, 16, 16);
        row->setSpacing(14);
        // Both sizes use the same paths, which shows how one icon looks large and small.
        for (int size : { 40, 16 }) {
            row->addWidget(new AppIcon(tree.path("~/Projects"), size), 0, Qt::AlignVCenter);
            row->addWidget(new AppIcon(tree.path("~/notes.txt"), size), 0, Qt::AlignVCenter);
        }
        row->addWidget(new AppIcon(Path("/none"), 40), 0, Qt::AlignVCenter);
        save(page, "kit2_app_icons_" + suffix(appearance));
        // The shared cache outlives this test, so the usual provider is put back.
        IconCache::shared().setProvider(&IconCache::desktopIcon);
    }
};

QV_TEST_MAIN_WIDGETS(TestGallery2)
#include "test_gallery2.moc"
