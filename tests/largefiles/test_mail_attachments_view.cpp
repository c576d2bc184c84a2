/*
 * Drives the mail attachments screen through its widgets: banners, category chips, the list
 * grouped by year, empty hints, the confirm dialog, toasts and the footer. A test first puts files
 * on disk and sets the answers about access and Mail, then calls showAndScan(), which shows the
 * view and waits for the scan that showing it starts. After that it clicks rows or calls the view
 * and compares model, widgets, disk and history. The answers are read when the view asks, so a
 * test can change them between two steps.
 */
#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScanButton.h"
#include "kit/ThemedLabel.h"
#include "largefiles/ui/LargeFilesView.h"
#include "largefiles/ui/MailAttachmentList.h"
#include "largefiles/ui/MailAttachmentsView.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QMenu>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <fcntl.h>
#include <qcoro/qcorotask.h>
#include <unistd.h>

using namespace qv;
using namespace qv::test;
using Category = MailAttachment::Category;
using Status = FullDiskAccess::Status;
using Hit = MailAttachmentListView::Hit;

namespace {

QDateTime local(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0), Qt::LocalTime).toUTC();
}

// The screen over the real scanner and deletion engine on a fixture HOME in the Mail layout, with its own
// preferences and history, and the access probe and mail check answered by the test.
struct Screen {
    TestTree tree;
    // Order matters here: prefs is built from store and history from a path in tree, so both must
    // come after what they use.
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    HistoryStore history { tree.path("history.json") };
    FakeScreenHost host;
    // Goes to the probe on every call but to the host just once, in build(). A change after that
    // reaches the view only through a new probe.
    Status access = Status::granted;
    // The folder that denied reading, handed out with the probe's answer; empty when none did.
    std::optional<Path> refused;
    bool mailRunning = false;
    // Counts calls, so tests can tell how often the view asks as well as what it shows.
    int probes = 0;
    int mailChecks = 0;
    // Null until build(), which leaves a test time to set the answers and the files first.
    MailAttachmentsView* view = nullptr;

    // Members are ready before this body runs, so the tree already exists. The exclusion store is
    // shared by the whole process and is reloaded here so that it does not keep what it read for
    // an earlier test.
    Screen()
    {
        platform::Profile::setCurrent(platform::Profile::macos());
        ExclusionStore::shared().reload();
    }
    ~Screen()
    {
        // Deleted here, ahead of the members, because the view's callbacks point into this object
        // and it uses prefs, host and history.
        delete view;
        platform::Profile::resetCurrent();
    }

    // No category is given: unlike the model test, the scan has to find it from the file itself.
    Path add(const QString& rel, qint64 size, std::optional<QDateTime> when = std::nullopt)
    {
        return tree.file(rel, size, when);
    }
    // Two accounts in V10, an older V8 and the container's copies.
    void mailLayout()
    {
        add("Library/Mail/V10/MailData/Attachments/11/2/季度报告.pdf", 120000, local(2024, 3, 2));
        add("Library/Mail/V10/MailData/Attachments/12/1/IMG_2041.JPG", 90000, local(2024, 5, 20));
        add("Library/Mail/V10/MailData/8C1F-Work/Attachments/3/1/设计稿.zip", 60000, local(2023, 11, 8));
        add("Library/Mail/V8/MailData/Attachments/7/1/budget.xlsx", 30000, local(2023, 2, 1));
        add("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/F3A1/voice memo.m4a", 9000,
            local(2022, 4, 4));
        add("Library/Containers/com.apple.mail/Data/Library/Mail Downloads/F3A2/screenshot.png", 45000,
            local(2024, 8, 9));
    }
    // Separate from showing, so a test can look at the screen before its first scan.
    void build()
    {
        // Only the history is filled in; with scan left unset the model uses its own scanner.
        MailAttachmentsModel::Services ms;
        ms.history = &history;
        MailAttachmentsView::Services vs;
        vs.probeAccess = [this]() -> QCoro::Task<MailAttachmentsView::AccessProbe> {
            ++probes;
            co_return MailAttachmentsView::AccessProbe { access, refused };
        };
        vs.mailRunning = [this] {
            ++mailChecks;
            return mailRunning;
        };
        // Gives the view an answer before the first probe has run, so a denied state is known as
        // soon as it is built.
        host.access = access;
        view = new MailAttachmentsView(host, new MailAttachmentsModel(ms), prefs, vs);
        view->resize(1020, 720);
    }
    MailAttachmentsModel* model() const { return view->model(); }
    // Builds the view if the test has not done so. QTRY_VERIFY returns from the enclosing function
    // when it fails, so this has to stay a void function.
    void showAndScan()
    {
        if (!view)
            build();
        view->show();
        QTRY_VERIFY(model()->hasScanned());
    }
    void save(const char* name)
    {
        // Handling events can post new ones, such as layout and repaint requests; the second pass
        // takes care of those before the picture is taken.
        QApplication::processEvents();
        QApplication::processEvents();
        view->grab().save(artifactsDir() + "/" + name);
    }
    // Header rows have no attachment and are passed over. Returns -1 when no row has that name.
    // Row numbers change with the filter and with removals, so look them up again after either.
    int row(const char* name) const
    {
        const MailAttachmentListModel* rows = view->listModel();
        for (int r = 0; r < rows->rowCount(); ++r)
            if (const MailAttachment* a = rows->attachment(r);
                a && QString::fromStdString(a->url.filename().native()) == QString::fromUtf8(name))
                return r;
        return -1;
    }
    // Sent to the viewport, since that is the widget in which an item view receives mouse events
    // for its rows.
    void click(int row, Hit part)
    {
        QTest::mouseClick(view->list()->viewport(), Qt::LeftButton, {}, view->list()->centreOf(row, part));
    }
};

// One line per chip, title and size parted by a slash, with a star after the active one.
QStringList chipLines(const QList<MailCategoryChip*>& chips)
{
    QStringList out;
    for (const MailCategoryChip* c : chips)
        out << c->titleLine() + " / " + c->sizeLine() + (c->isActive() ? "*" : "");
    return out;
}

// Empty for a flat list, as only header rows are collected. A line reads like "2024 年 3 项 · "
// followed by the size.
QStringList headers(const MailAttachmentListModel* rows)
{
    QStringList out;
    for (int r = 0; r < rows->rowCount(); ++r)
        if (rows->item(r).header)
            out << rows->data(rows->index(r)).toString() + " " + MailAttachmentListModel::groupDetail(*rows->group(r));
    return out;
}

// Gives -1 for a widget the layout does not hold directly, which is why callers pass a banner's
// parent and not the banner.
int layoutIndex(QWidget* page, QWidget* child)
{
    return page->layout()->indexOf(child);
}

} // namespace

class TestMailAttachmentsView : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { kit::installFonts(); }

    void resultsUnderBothBanners()
    {
        Screen s;
        s.mailLayout();
        s.access = Status::denied;
        s.mailRunning = true;
        // Built without being shown, so the checks up to showAndScan() see the state before a
        // scan.
        s.build();
        QVERIFY(s.view->fdaDenied()); // the host's answer when the screen is built
        // Before the first scan: empty chips at zero, nothing to select.
        QCOMPARE(chipLines(s.view->chips()).first(), QString("全部 · 0 / 0 字节*"));
        QVERIFY(!s.view->selectAllButton()->isEnabled());
        s.showAndScan();
        // Showing the screen and scanning probe access once between them.
        QCOMPARE(s.probes, 1);
        QCOMPARE(s.view->content()->currentWidget(), s.view->resultsPage());
        QWidget* results = s.view->resultsPage();
        QVERIFY(s.view->accessBanner()->isVisible() && s.view->mailBanner()->isVisible());
        // A lower index means higher on the page, so the access banner stands above the one about
        // Mail.
        QVERIFY(layoutIndex(results, s.view->accessBanner()->parentWidget())
            < layoutIndex(results, s.view->mailBanner()->parentWidget()));
        QCOMPARE(s.view->accessBanner()->titleLabel()->text(),
            QString("未获得完全磁盘访问权限，邮件附件可能无法被完整扫描"));
        QCOMPARE(s.view->accessBanner()->actionButton()->text(), QString("去授权"));
        QVERIFY(s.view->accessBanner()->actionButton()->isVisible());
        QCOMPARE(s.view->mailBanner()->titleLabel()->text(),
            QString("「邮件」正在运行，附件可能仍在使用；建议退出邮件后再清理。"));

        const MailAttachmentsModel* m = s.model();
        QCOMPARE(chipLines(s.view->chips()),
            QStringList({ "全部 · 6 / " + formatBytes(m->totalSize()) + "*",
                "图片 · 2 / " + formatBytes(m->size(Category::image)),
                "文档 · 2 / " + formatBytes(m->size(Category::document)),
                "压缩包 · 1 / " + formatBytes(m->size(Category::archive)),
                "其他 · 1 / " + formatBytes(m->size(Category::other)) }));
        const MailAttachmentListModel* rows = s.view->listModel();
        // Six files and three year headers.
        QCOMPARE(rows->rowCount(), 9);
        QStringList h = headers(rows);
        QCOMPARE(h.size(), 3);
        QVERIFY(h[0].startsWith("2024 年 3 项 · "));
        QVERIFY(h[1].startsWith("2023 年 2 项 · "));
        QVERIFY(h[2].startsWith("2022 年 1 项 · "));
        // Files always carry a date here; an attachment without one would head the last group.
        QCOMPARE(MailAttachmentListModel::yearTitle(0), QString("未知日期"));
        // The first file is the 120000-byte report, as files are sorted by size. The line names
        // the folder without the file, and the home folder is shortened to a tilde.
        QCOMPARE(MailAttachmentListView::folderLine(s.model()->files()[0].url),
            QString("~/Library/Mail/V10/MailData/Attachments/11/2"));
        // A path outside the home folder is written in full.
        QCOMPARE(MailAttachmentListView::folderLine("/srv/mail/x.pdf"), QString("/srv/mail"));

        // The name block toggles like the checkbox; the date and size do not.
        const int report = s.row("季度报告.pdf");
        s.click(report, Hit::nameBlock);
        QCOMPARE(s.model()->selected().size(), 1);
        s.click(report, Hit::size);
        s.click(report, Hit::date);
        QCOMPARE(s.model()->selected().size(), 1);
        QCOMPARE(s.view->statusText(), "已选 1 项 · " + formatBytes(s.model()->selectedSize()));
        QVERIFY(s.view->deselectButton()->isVisible());
        QVERIFY(s.view->removeButton()->isEnabled());
        // Created without a parent, so the pointer here has to delete it.
        std::unique_ptr<QMenu> menu(s.view->list()->rowMenu(report, nullptr));
        QCOMPARE(menu->actions().size(), 2);
        QCOMPARE(menu->actions()[0]->text(), QString("快速查看"));
        QCOMPARE(menu->actions()[1]->text(), QString("在访达中显示"));
        // The mail check runs once per content build, never per row or selection.
        const int checks = s.mailChecks;
        // Two clicks select the row and clear it again, so the selection changes twice and ends as
        // it was.
        s.click(s.row("voice memo.m4a"), Hit::checkbox);
        s.click(s.row("voice memo.m4a"), Hit::checkbox);
        QCOMPARE(s.mailChecks, checks);
        s.save("mail_results_banners.png");

        // "去授权" opens the host's settings page.
        QList<QUrl> opened;
        // Takes the place of the real opener, so the link is recorded and no settings window
        // opens. The function refers to the local list and must be taken out again before that
        // list goes away.
        platform::Reveal::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        s.view->accessBanner()->actionButton()->click();
        platform::Reveal::setOpener({});
        QCOMPARE(opened, QList<QUrl>({ FullDiskAccess::settingsURL() }));
    }

    void categoryChipShowsAFlatList()
    {
        Screen s;
        s.mailLayout();
        s.showAndScan();
        QVERIFY(!s.view->accessBanner()->isVisible() && !s.view->mailBanner()->isVisible());
        // Selected while all categories are shown, so that the next step hides a selected row.
        s.click(s.row("IMG_2041.JPG"), Hit::checkbox);
        // Chips run all, images, documents, archives, other, so index 2 is documents.
        s.view->chips()[2]->click(); // 文档
        QCOMPARE(s.model()->filter(), std::optional(Category::document));
        QVERIFY(s.view->chips()[2]->isActive() && !s.view->chips()[0]->isActive());
        const MailAttachmentListModel* rows = s.view->listModel();
        // The report and the budget sheet, without year headers. The report leads because it is
        // larger, 120000 against 30000 bytes.
        QCOMPARE(rows->rowCount(), 2);
        QVERIFY(headers(rows).isEmpty());
        QCOMPARE(rows->data(rows->index(0)).toString(), QString("季度报告.pdf"));
        // The hidden image stays selected and counted.
        QCOMPARE(s.model()->selected().size(), 1);
        QVERIFY(s.view->statusText().startsWith("已选 1 项"));
        s.view->chips()[2]->click(); // pressing it again keeps it
        QCOMPARE(s.model()->filter(), std::optional(Category::document));
        s.view->selectAllButton()->click();
        // Both documents. The image was selected before, so adding to the selection would have
        // given three.
        QCOMPARE(s.model()->selected().size(), 2);
        QVERIFY(!s.model()->isSelected(s.tree.path("Library/Mail/V10/MailData/Attachments/12/1/IMG_2041.JPG")));
        s.save("mail_documents.png");
        s.view->chips()[0]->click();
        // The same list model is refilled when the filter changes, so the pointer taken earlier
        // still serves.
        QCOMPARE(headers(rows).size(), 3);
        QCOMPARE(rows->rowCount(), 9);
    }

    void emptyHints_data()
    {
        // The status travels as an int, a type QTest can store in a column without registering it.
        QTest::addColumn<int>("access");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("png");
        QTest::newRow("denied") << int(Status::denied) << "lock.shield"
                                << "无法读取邮件附件"
                                << "mail_empty_denied.png";
        QTest::newRow("granted") << int(Status::granted) << "envelope.open"
                                 << "没有邮件附件缓存"
                                 << "mail_empty.png";
        // Unknown access gets the plain empty hint; the lock is kept for a clear denial. The empty
        // name means that no picture is saved.
        QTest::newRow("unknown") << int(Status::unknown) << "envelope.open"
                                 << "没有邮件附件缓存"
                                 << "";
    }
    void emptyHints()
    {
        QFETCH(int, access);
        QFETCH(QString, symbol);
        QFETCH(QString, title);
        QFETCH(QString, png);
        Screen s;
        s.access = Status(access);
        // The folder exists but holds no file, so the scan ends with an empty list.
        s.tree.folder("Library/Mail/V10/MailData/Attachments");
        s.showAndScan();
        // The cast gives null if the results page is showing, so the next check also proves which
        // page is up.
        auto* hint = qobject_cast<EmptyHint*>(s.view->content()->currentWidget());
        QVERIFY(hint);
        QCOMPARE(hint->symbol(), symbol);
        QCOMPARE(hint->titleLabel()->text(), title);
        if (!png.isEmpty())
            s.save(qPrintable(png));
    }

    void countsGroupedWhereTheyShouldBe()
    {
        Screen s;
        const QDateTime when = local(2024, 7, 1);
        // 1234 is large enough for a thousands separator to matter: chips and footer go through
        // formatCount(), while the year header and the confirm message print the bare digits.
        for (int i = 0; i < 1234; ++i)
            s.add("Library/Mail Downloads/batch/scan-" + QString::number(i) + ".png", 10, when);
        s.showAndScan();
        QCOMPARE(s.view->chips()[0]->titleLine(), "全部 · " + formatCount(1234));
        QCOMPARE(s.view->chips()[1]->titleLine(), "图片 · " + formatCount(1234));
        QVERIFY(headers(s.view->listModel())[0].startsWith("2024 年 1234 项 · "));
        s.view->selectAllButton()->click();
        // The argument says whether Mail is running; with false the extra sentence is left out.
        QCOMPARE(
            s.view->confirmMessage(false), "将清理 1234 个附件，约 " + formatBytes(s.model()->selectedSize()) + "。");
        QCOMPARE(s.view->statusText(), "已选 " + formatCount(1234) + " 项 · " + formatBytes(s.model()->selectedSize()));
    }

    void removalWithTheMailRunningSentence()
    {
        Screen s;
        s.mailLayout();
        s.mailRunning = true;
        s.showAndScan();
        const Path image = s.tree.path("Library/Mail/V10/MailData/Attachments/12/1/IMG_2041.JPG");
        const Path sheet = s.tree.path("Library/Mail/V8/MailData/Attachments/7/1/budget.xlsx");
        // Selected through the model, as this test is about removal and not about clicks.
        s.model()->toggle(image);
        s.model()->toggle(sheet);
        // With confirmation on this only raises the question. No file moves until confirm() is
        // called on the alert.
        s.view->requestClean();
        PendingConfirm* confirm = s.view->pendingConfirm();
        QVERIFY(confirm->pending());
        QCOMPARE(confirm->pending()->title, QString("确认清理选中的邮件附件？"));
        QCOMPARE(confirm->pending()->message,
            "将清理 2 个附件，约 " + formatBytes(s.model()->selectedSize())
                + "。 「邮件」正在运行，清理后已打开的附件可能需要重新下载。");
        QCOMPARE(confirm->pending()->confirmTitle, QString("清理"));
        confirm->alert()->cancelButton()->click();
        // The request is cleared a little after the click, hence the wait.
        QTRY_VERIFY(!confirm->pending());
        QVERIFY(std::filesystem::exists(image));

        s.mailRunning = false;
        // The selection outlived the cancel, so the same two files are offered. Mail is asked
        // about anew for each request, and with it closed the sentence is gone.
        s.view->requestClean();
        QCOMPARE(confirm->pending()->message, "将清理 2 个附件，约 " + formatBytes(s.model()->selectedSize()) + "。");
        confirm->alert()->confirm();
        // Removal runs on after confirm() returns, so wait for both the end of cleaning and its
        // report.
        QTRY_VERIFY(!s.view->isCleaning() && s.model()->report());
        QVERIFY(!std::filesystem::exists(image) && !std::filesystem::exists(sheet));
        QVERIFY(std::filesystem::exists(s.tree.path(".local/share/Trash/files/IMG_2041.JPG")));
        // Six files less the two removed.
        QCOMPARE(s.model()->files().size(), 4);
        QCOMPARE(s.host.toasts.size(), 1);
        QCOMPARE(s.host.toasts[0].first, "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放");
        QVERIFY(s.host.toasts[0].second == ToastAction::emptyTrash());
        // One refresh of the disk figures and one of the Trash for the whole batch, not one per
        // file.
        QCOMPARE(s.host.diskRefreshes, 1);
        QCOMPARE(s.host.trashRefreshes, 1);
        // The same text as the toast, with the number of failures added.
        QCOMPARE(s.view->statusText(),
            "已移到废纸篓 " + formatBytes(s.model()->report()->freed) + "，清空后释放，失败 0 项");
        QCOMPARE(s.view->status()->color(), Theme::success());
        QCOMPARE(s.history.records().size(), 1);
        QCOMPARE(s.history.records()[0].detail, QString("移除 2 个附件，失败 0 项"));
        QCOMPARE(s.history.records()[0].restoreMap->size(), 2);

        // Confirmation off: removed at once, no alert even while Mail runs. A vanished file is a failure that
        // stays listed, and the footer turns amber.
        s.prefs.setConfirmBeforeClean(false);
        s.mailRunning = true;
        const Path gone = s.tree.path("Library/Mail/V10/MailData/8C1F-Work/Attachments/3/1/设计稿.zip");
        s.model()->toggle(gone);
        // Deleted behind the model's back after being selected, so the only selected file is bound
        // to fail.
        std::filesystem::remove(gone);
        s.view->requestClean();
        QVERIFY(!confirm->pending());
        // These checks must come straight after the request: the next turn of the event loop may
        // finish the removal and change the button back.
        QVERIFY(s.view->isCleaning());
        QCOMPARE(s.view->removeButton()->text(), QString("正在移除…"));
        QVERIFY(!s.view->removeButton()->isEnabled());
        QTRY_VERIFY(!s.view->isCleaning());
        // Nothing reached the Trash, so the text speaks of zero bytes freed and the toast carries
        // an empty action instead of the one for emptying the Trash.
        QCOMPARE(s.view->statusText(), "已释放 " + formatBytes(0) + "，失败 1 项");
        QCOMPARE(s.view->status()->color(), Theme::warning());
        QVERIFY(s.host.toasts.last().second == ToastAction {});
        QVERIFY(s.view->listModel()->rowOf(gone) >= 0);
        QCOMPARE(s.view->removeButton()->text(), QString("移除所选附件"));
        // Nothing selected: nothing at all.
        s.view->requestClean();
        QCOMPARE(s.host.toasts.size(), 2);
        QCOMPARE(s.history.records().size(), 2);
    }

    void reappearingProbesAgainWithoutScanning()
    {
        Screen s;
        s.mailLayout();
        s.showAndScan();
        QCOMPARE(s.probes, 1);
        QVERIFY(!s.view->accessBanner()->isVisible());
        s.view->hide();
        s.access = Status::denied;
        s.refused = s.tree.path("Library/Mail");
        // The host's settings page is missing here: "去授权" opens the folder that refused.
        platform::Profile p = platform::Profile::macos();
        // With no settings address in the profile, the button has to fall back on the refused
        // folder.
        p.fullDiskAccessSettings.clear();
        platform::Profile::setCurrent(p);
        // Both spies start after the first scan, so they count only what showing the view again
        // sets off.
        QSignalSpy probed(s.view, &MailAttachmentsView::accessProbed);
        QSignalSpy scanning(s.model(), &MailAttachmentsModel::scanningChanged);
        s.view->show();
        QTRY_COMPARE(probed.count(), 1);
        QCOMPARE(s.probes, 2);
        // The earlier results are kept: coming back asks about access but does not start a scan.
        QCOMPARE(scanning.count(), 0);
        QVERIFY(s.view->accessBanner()->isVisible());
        QList<QUrl> opened;
        platform::Reveal::setOpener([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        s.view->openAccessSettings();
        QCOMPARE(opened.size(), 1);
        QCOMPARE(opened[0].toLocalFile(), QString::fromStdString(s.tree.path("Library/Mail").native()));
        // None refused: the button has nowhere to lead.
        s.view->hide();
        // Neither a settings page nor a refused folder is left, so the banner's button is hidden.
        s.refused.reset();
        s.view->show();
        // The spy was not cleared, so two means one more probe since the last check.
        QTRY_COMPARE(probed.count(), 2);
        QVERIFY(!s.view->accessBanner()->actionButton()->isVisible());
        platform::Reveal::setOpener({});
    }

    void fiveThousandRowsStayLazy()
    {
        Screen s;
        // The remainders spread the files over 40 folders of 125 and over the years 2020 to 2024,
        // with 1000 in each. Months run from 1 to 12.
        for (int i = 0; i < 5000; ++i)
            s.add("Library/Mail Downloads/d" + QString::number(i % 40) + "/f" + QString::number(i) + ".pdf", 10,
                local(2020 + i % 5, 1 + i % 12, 1));
        s.showAndScan();
        QCOMPARE(s.model()->files().size(), 5000);
        // 5000 files and one header for each of the five years.
        QCOMPARE(s.view->listModel()->rowCount(), 5005);
        s.save("mail_many.png");
    }
};

QV_TEST_MAIN_WIDGETS(TestMailAttachmentsView)
#include "test_mail_attachments_view.moc"
