/*
 * Checks the list of failed deletions from report to screen: the report fills a model, a delegate
 * lays out its rows, and a button in a row hands that row's path to a revealer. Paths are kept as
 * raw bytes all the way and become text only for display, so a name that is not valid UTF-8 can
 * still be revealed. Closing has two modes, depending on whether the sheet was given a callback.
 * Tests that measure rows or click show the sheet first.
 */
#include "kit/FailureSheet.h"
#include "kit/Fonts.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListView>

using namespace qv;

namespace {

// Builds a report from path and reason pairs in the given order. Paths come as std::string so that
// a test can pass arbitrary bytes, which a QString could not carry unchanged.
CleanReport reportOf(const QList<std::pair<std::string, QString>>& rows)
{
    CleanReport report;
    for (const auto& [path, reason] : rows)
        report.failures.append({ Path(path), reason });
    return report;
}

} // namespace

class TestFailureSheet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { kit::installFonts(); }

    void listsEveryFailureInOrder()
    {
        const CleanReport report = reportOf({
            { "/home/u/.cache/b/blob.bin", "权限不足" },
            { "/home/u/Library/a.log", "" },
            { "/home/u/x/\xcf\xc2\xd4\xd8.zip", "文件正在被占用" },
        });
        FailureSheet sheet(report);
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("3 项没有删除成功"));
        QCOMPARE(sheet.size(), QSize(560, 420));
        const FailureListModel* model = sheet.model();
        QCOMPARE(model->rowCount(), 3);
        // The third expected name goes through displayPath too, so the test does not fix how
        // undecodable bytes are shown, only that the model shows them the same way.
        const QStringList names { "blob.bin", "a.log", displayPath("\xcf\xc2\xd4\xd8.zip") };
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = model->index(row);
            QCOMPARE(index.data(FailureListModel::FileNameRole).toString(), names.at(row));
            QCOMPARE(index.data(FailureListModel::PathTextRole).toString(), displayPath(report.failures.at(row).path));
            QCOMPARE(index.data(FailureListModel::ReasonRole).toString(), report.failures.at(row).reason);
            QCOMPARE(model->failure(row).path, report.failures.at(row).path); // bytes kept for the reveal
        }
    }

    void noFailuresShowsZero()
    {
        FailureSheet sheet(CleanReport {});
        QCOMPARE(sheet.titleLabel()->text(), QStringLiteral("0 项没有删除成功"));
        QCOMPARE(sheet.model()->rowCount(), 0);
    }

    void fileName_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("file") << QByteArray("/a/b/c.txt") << "c.txt";
        // A trailing slash is dropped before the last component is taken, giving "b" and not an
        // empty name; the root has no component and stays "/".
        QTest::newRow("trailing slash") << QByteArray("/a/b/") << "b";
        QTest::newRow("root") << QByteArray("/") << "/";
        QTest::newRow("hidden") << QByteArray("/a/.cache") << ".cache";
    }
    void fileName()
    {
        QFETCH(QByteArray, path);
        QFETCH(QString, name);
        QCOMPARE(FailureListModel::fileName(Path(path.toStdString())), name);
    }

    void reasonTakesAtMostTwoLines()
    {
        // No reason gives no lines at all, not one empty line, so such a row reserves no space for
        // it.
        QCOMPARE(FailureRowDelegate::reasonLines(QString(), 300), QStringList());
        QCOMPARE(FailureRowDelegate::reasonLines("权限不足", 300), QStringList({ "权限不足" }));
        const QString longReason = QString("无法移到废纸篓，因为文件正在被另一个程序使用。").repeated(8);
        const QStringList lines = FailureRowDelegate::reasonLines(longReason, 300);
        QCOMPARE(lines.size(), 2);
        // The text is 23 characters repeated 8 times, 184 in all, far too long for two lines of
        // width 300. The second line therefore ends in an ellipsis (U+2026) to show the cut.
        QVERIFY(lines.at(1).endsWith(QChar(0x2026)));
    }

    void rowsWithReasonsAreTaller()
    {
        FailureSheet sheet(
            reportOf({ { "/a/one", "" }, { "/a/two", "原因" }, { "/a/three", QString("很长").repeated(200) } }));
        sheet.show();
        QListView* list = sheet.list();
        const int plain = list->visualRect(sheet.model()->index(0)).height();
        const int oneLine = list->visualRect(sheet.model()->index(1)).height();
        const int twoLines = list->visualRect(sheet.model()->index(2)).height();
        QVERIFY(plain < oneLine);
        QVERIFY(oneLine < twoLines);
    }

    void showButtonRevealsItsRowsPath()
    {
        // The second row is the one clicked, so a button tied to the wrong row would reveal the
        // first path and fail.
        FailureSheet sheet(reportOf({ { "/data/a/one.txt", "" }, { "/data/b/gone \xcf.txt", "x" } }));
        QList<Path> revealed;
        sheet.setRevealer([&](const Path& p) { revealed.append(p); });
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QListView* list = sheet.list();

        const QRect row = list->visualRect(sheet.model()->index(1));
        // The delegate computes where the button goes from the row's rectangle. The row is widened
        // to the viewport here, so the point matches the place where the button was laid out.
        const QPoint button
            = FailureRowDelegate::buttonRect(QRectF(row.left(), row.top(), list->viewport()->width(), row.height()))
                  .center()
                  .toPoint();
        // The button is a real child widget of the viewport, not painted by the delegate; if
        // nothing is there, the cast yields null and the check below stops the test.
        auto* show = qobject_cast<QAbstractButton*>(list->viewport()->childAt(button));
        QVERIFY(show);
        QCOMPARE(show->text(), QStringLiteral("显示"));
        QCOMPARE(show->size(), show->sizeHint()); // the row leaves the button its natural size
        QTest::mouseClick(show, Qt::LeftButton);
        QCOMPARE(revealed, QList<Path>({ Path("/data/b/gone \xcf.txt") }));

        // The row's texts are not a button.
        QVERIFY(!list->viewport()->childAt(QPoint(60, row.center().y())));
    }

    void closingWithOnCloseOnlyCallsIt()
    {
        int closes = 0;
        // With a callback, the sheet leaves closing to its owner: the button, Return and Escape
        // each call it once and the sheet stays visible, which is why one sheet can serve all
        // three.
        FailureSheet sheet(reportOf({ { "/a", "" } }), [&] { ++closes; });
        sheet.show();
        QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        QCOMPARE(closes, 1);
        QVERIFY(sheet.isVisible());
        QTest::keyClick(&sheet, Qt::Key_Return);
        QCOMPARE(closes, 2);
        QTest::keyClick(&sheet, Qt::Key_Escape);
        QCOMPARE(closes, 3);
        QVERIFY(sheet.isVisible());
    }

    void closingWithoutOnCloseDismisses_data()
    {
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("return") << 1;
    }
    void closingWithoutOnCloseDismisses()
    {
        QFETCH(int, how);
        // Without a callback the sheet has to hide itself, and the check below expects that as
        // soon as the click or key has been handled.
        FailureSheet sheet(reportOf({ { "/a", "" } }));
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        if (how == 0)
            QTest::mouseClick(sheet.closeButton(), Qt::LeftButton);
        else
            QTest::keyClick(&sheet, Qt::Key_Return);
        QVERIFY(!sheet.isVisible());
    }
};

QV_TEST_MAIN_WIDGETS(TestFailureSheet)
#include "test_failure_sheet.moc"
