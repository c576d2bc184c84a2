#include "ActivityFixtures.h"
#include "cleanup/ui/ActivityView.h"
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>

#include <filesystem>

using namespace qv;
using namespace qv::test;
using Kind = ActivityRecord::Kind;

namespace {

bool present(const Path& p)
{
    return std::filesystem::exists(std::filesystem::symlink_status(p));
}

ActivityCard* cardFor(const ActivityView& view, const QUuid& id)
{
    for (ActivityCard* c : view.cards()) {
        if (c->recordId() == id)
            return c;
    }
    return nullptr;
}

// Four records of four kinds: one restorable with two Trash copies, one whose copy is gone, one put back
// earlier, one without anything in the Trash.
struct Fixture {
    TestTree tree;
    std::pair<Path, Path> a = trashed(tree, "Downloads/a.zip", 40960);
    std::pair<Path, Path> b = trashed(tree, "Downloads/b.zip", 8192);
    std::pair<Path, Path> gone = trashed(tree, "Documents/gone.txt");
    HistoryStore store { tree.path("state/history.json"), permissiveValidator() };
    ActivityRecord restorable = activityRecord(
        Kind::cleanup, "系统垃圾清理", 49152, QMap<Path, Path> { { a.first, a.second }, { b.first, b.second } });
    ActivityRecord lost
        = activityRecord(Kind::largeFiles, "大文件清理", 4096, QMap<Path, Path> { { gone.first, gone.second } });
    ActivityRecord earlier = activityRecord(Kind::uninstall, "卸载 Foo", 0);
    ActivityRecord plain = activityRecord(Kind::optimize, "系统维护", 0);
    QStringList toasts;
    ActivityView::ShowToast showToast = [this](const QString& text) { toasts << text; };

    Fixture()
    {
        std::filesystem::remove_all(tree.path("Downloads"));
        std::filesystem::remove(gone.second);
        restorable.detail = "清理 2 项，移入废纸篓";
        lost.detail = "移除 1 个大文件";
        earlier.restoredCount = 3;
        earlier.detail = "应用本体，残留 2 项";
        plain.detail = "重建启动服务数据库";
        store.setRecords({ restorable, lost, earlier, plain });
    }
};

} // namespace

class TestActivityView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void emptyHistory()
    {
        TestTree tree;
        HistoryStore store(tree.path("state/history.json"), permissiveValidator());
        ActivityView view(store, {});
        QVERIFY(view.showsEmptyHint());
        QCOMPARE(view.emptyHint()->titleLabel()->text(), QStringLiteral("还没有记录"));
        QVERIFY(!view.exportButton()->isEnabled());
        QVERIFY(!view.clearButton()->isEnabled());
        QCOMPARE(view.summaryLabel()->text(), "累计释放 " + formatBytes(0) + " · 0 条记录");
    }

    void cardsAndFilters()
    {
        Fixture f;
        ActivityView view(f.store, f.showToast);
        view.show();
        QCOMPARE(view.cards().size(), 4);
        QTRY_VERIFY(!view.model().isRefreshing());
        ActivityCard* restorable = cardFor(view, f.restorable.id);
        QVERIFY(restorable->putBackButton());
        QCOMPARE(restorable->putBackButton()->text(), QStringLiteral("放回原处（2）"));
        QCOMPARE(restorable->freedLabel()->text(), "+" + formatBytes(49152));
        ActivityCard* lost = cardFor(view, f.lost.id);
        QVERIFY(!lost->putBackButton());
        QVERIFY(lost->unrestorableLabel());
        QCOMPARE(lost->unrestorableLabel()->toolTip(), QStringLiteral("相关文件已不在废纸篓中"));
        ActivityCard* earlier = cardFor(view, f.earlier.id);
        QCOMPARE(earlier->restoredLabel()->text(), QStringLiteral("已还原 3 项"));
        QVERIFY(!earlier->freedLabel());
        QVERIFY(!earlier->putBackButton() && !earlier->unrestorableLabel());
        QVERIFY(!cardFor(view, f.plain.id)->restoredLabel());

        view.chipButtons()[8]->click(); // 应用卸载
        QCOMPARE(view.cards().size(), 1);
        QCOMPARE(view.cards().first()->recordId(), f.earlier.id);
        QVERIFY(view.chipButtons()[8]->isChecked());
        QVERIFY(!view.chipButtons()[0]->isChecked());
        view.chipButtons()[3]->click(); // 隐私清理: nothing
        QVERIFY(view.showsEmptyHint());
        QVERIFY(view.summaryLabel()->text().endsWith("· 4 条记录"));
        view.chipButtons()[0]->click();
        QCOMPARE(view.cards().size(), 4);
    }

    void putBackFromCard()
    {
        Fixture f;
        ActivityView view(f.store, f.showToast);
        view.show();
        QTRY_VERIFY(!view.model().isRefreshing());
        cardFor(view, f.restorable.id)->putBackButton()->click();
        QCOMPARE(f.toasts, QStringList { "已还原 2 项" });
        QVERIFY(present(f.a.first) && present(f.b.first));
        QVERIFY(!present(f.a.second));
        QTRY_VERIFY(!view.model().isRefreshing());
        ActivityCard* after = cardFor(view, f.restorable.id);
        QVERIFY(!after->putBackButton() && !after->unrestorableLabel());
        QCOMPARE(after->restoredLabel()->text(), QStringLiteral("已还原 2 项"));
    }

    void clearAfterConfirmation()
    {
        Fixture f;
        ActivityView view(f.store, f.showToast);
        view.show();
        view.clearButton()->click();
        ConfirmAlert* alert = view.pendingConfirm()->alert();
        QVERIFY(alert);
        QCOMPARE(alert->titleLabel()->text(), QStringLiteral("清除全部活动记录？"));
        QCOMPARE(alert->confirmButton()->text(), QStringLiteral("清除"));
        alert->cancelButton()->click();
        QTRY_VERIFY(!view.pendingConfirm()->alert());
        QCOMPARE(f.store.records().size(), 4);

        view.clearButton()->click();
        view.pendingConfirm()->alert()->confirm();
        QTRY_VERIFY(f.store.records().isEmpty());
        QVERIFY(view.showsEmptyHint());
        QVERIFY(present(f.a.second)); // the Trash is left alone
        QVERIFY(!view.clearButton()->isEnabled());
    }

    void exportThroughChooser()
    {
        Fixture f;
        ActivityView view(f.store, f.showToast);
        const Path target = f.tree.path("out.csv");
        bool asked = false;
        view.setSaveChooser([&](QWidget*) -> std::optional<Path> {
            asked = true;
            return std::nullopt;
        });
        view.exportButton()->click();
        QVERIFY(asked);
        QVERIFY(f.toasts.isEmpty());
        QVERIFY(!present(target));

        view.model().setFilter(Kind::optimize); // the export ignores the filter
        view.setSaveChooser([&](QWidget*) -> std::optional<Path> { return target; });
        view.exportButton()->click();
        QCOMPARE(f.toasts, QStringList { "已导出 4 条记录" });
        QFile written(QString::fromStdString(target.native()));
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().count('\n'), 4);
    }

    void screenshotFourKinds()
    {
        Fixture f;
        ActivityView view(f.store, f.showToast);
        view.resize(980, 620);
        view.show();
        QTRY_VERIFY(!view.model().isRefreshing());
        QApplication::processEvents();
        QVERIFY(view.grab().save(artifactsDir() + "/activity.png"));
    }
};

QV_TEST_MAIN_WIDGETS(TestActivityView)
#include "test_activity_view.moc"
