/*
 * Drives PhotoSimilarView through scans, refused access, marking, previews and deletions, with a
 * library made of callbacks instead of a real one. Each test builds a Screen, sets its fields
 * (status, groups, failure and the like), acts through the view or the model, and waits for the
 * coroutines to finish before it compares texts and widgets. Groups have to be seeded with burst()
 * before the scan that should find them, because the scan answers with whatever the list holds
 * when it ends. Texts are compared word for word, so a change of wording in the view has to be
 * made here too.
 */
#include "SimilarFixtures.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "duplicates/ui/PhotoGroupList.h"
#include "duplicates/ui/PhotoLargePreview.h"
#include "duplicates/ui/PhotoPreviewSheet.h"
#include "duplicates/ui/PhotoSimilarView.h"
#include "duplicates/ui/PhotoThumbCache.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ScreenFrame.h"
#include "kit/StatusText.h"
#include "kit/ThemedLabel.h"
#include "platform/DefaultsStore.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QStackedWidget>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <cmath>

using namespace qv;

namespace {

// The signal keeps no state: an emit wakes only the coroutines already waiting on it, and one that
// comes too early is lost. Tests therefore wait for an effect of the held step, such as its
// progress or phase, before they emit.
class Gate : public QObject {
    Q_OBJECT
signals:
    void opened();
};

// A photo library of seeded pictures: the status, the groups and the deletion outcome are the test's; a scan
// can be held at the gate after its first progress report.
struct Screen {
    // The order of the fields counts: prefs is built over store, so store has to come first.
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    Gate gate;
    // The answer to the authorisation request. With 3 the scan goes on to its results, 1 and 2 end
    // on the access panel, and 0 ends as a scan without result.
    int status = 3;
    bool holdScan = false;
    bool holdAsk = false;
    // Handed to the progress callback as it is, so a test can also put in values outside 0 to 1 or
    // a NaN.
    double reported = 0.3;
    // What the next scan finds. Deletions in the model do not touch this list and burst() appends
    // to it, so a test that wants a fresh library clears it first.
    QList<PhotoSimilarGroup> groups;
    QHash<QString, QImage> pictures;
    // While set, every deletion answers with exactly this; while empty, a deletion reports all the
    // ids it was given as moved.
    std::optional<PhotoLibrary::Removal> failure;
    QSet<QString> changed; // photos whose file is another one since the scan
    QStringList toasts;
    PhotoThumbCache thumbs;
    PhotoSimilarView* view = nullptr;

    Screen()
    {
        // The callbacks capture this, so they may run only while the Screen lives.
        PhotoSimilarModel::Library l;
        l.requestAuthorization = [this] { return ask(); };
        l.scan = [this](PhotoLibraryScanner::Options o, ScanTokenPtr t, std::function<void(double)> p) {
            return scan(o, std::move(t), std::move(p));
        };
        l.deleteAssets = [this](QStringList ids) { return remove(std::move(ids)); };
        l.stamps = [this](QStringList ids) { return stamps(std::move(ids)); };
        l.loadThumbnail = [this](QString id, QSizeF size) { return load(std::move(id), size); };
        view = new PhotoSimilarView(
            new PhotoSimilarModel(l), prefs, [this](const QString& t) { toasts << t; }, nullptr, &thumbs);
        view->resize(1020, 620);
    }
    // The view has no parent, so it is deleted by hand. The destructor body runs before the fields
    // are destroyed, so prefs, thumbs and the gate still exist while the view goes.
    ~Screen() { delete view; }

    QCoro::Task<int> ask()
    {
        if (holdAsk)
            co_await qCoro(&gate, &Gate::opened);
        // Read after the wait, so the status that counts for a held request is the one set when
        // the gate opens.
        co_return int(status);
    }
    EmptyHint* accessHint() const { return view->accessPanel()->findChild<EmptyHint*>(); }
    QCoro::Task<QList<PhotoSimilarGroup>> scan(
        PhotoLibraryScanner::Options, ScanTokenPtr, std::function<void(double)> progress)
    {
        // Reported before the wait, so a held scan already has a progress to show.
        progress(reported);
        if (holdScan)
            co_await qCoro(&gate, &Gate::opened);
        // Copied after the wait and not moved out, so a later scan can find the same groups again.
        QList<PhotoSimilarGroup> found = groups;
        co_return found;
    }
    QCoro::Task<PhotoLibrary::Removal> remove(QStringList ids)
    {
        if (failure)
            co_return PhotoLibrary::Removal(*failure);
        // Two ids give { true, nullopt, 2 }: success, no message, two moved.
        co_return PhotoLibrary::Removal { true, std::nullopt, int(ids.size()) };
    }
    // Depends on the id alone, so the stamp recorded in burst() equals the one given before a
    // deletion unless the test lists the photo in changed.
    static FileStamp stampOf(const QString& id) { return FileStamp { 1, ino_t(qHash(id)), 1000, 1 }; }
    QCoro::Task<QHash<QString, FileStamp>> stamps(QStringList ids)
    {
        QHash<QString, FileStamp> now;
        // A changed photo is left out of the answer and gets no other stamp; the deletion tests
        // rely on the missing entry counting as a change.
        for (const QString& id : ids)
            if (!changed.contains(id))
                now.insert(id, stampOf(id));
        co_return now;
    }
    QCoro::Task<QImage> load(QString id, QSizeF size)
    {
        QImage image = pictures.value(id);
        // An id without a picture gives a null image, which is passed on unscaled. Otherwise the
        // picture covers the asked size and may exceed it on one side: 800×600 asked for at
        // 560×380 becomes 560×420.
        if (!image.isNull())
            image = image.scaled(size.toSize(), Qt::KeepAspectRatioByExpanding);
        co_return image;
    }

    PhotoSimilarModel* model() const { return view->model(); }
    PhotoGroupList* list() const { return view->list(); }
    // Bursts of a seeded picture in copies a little apart, dated a minute from each other.
    void burst(const QString& stem, quint32 seed, int count, bool dated = true)
    {
        QList<PhotoAssetItem> assets;
        const QImage base = test::seededPicture(seed, 800, 600);
        // Built in local time and handed over in UTC below, so the 18:30 expected on a card holds
        // in any time zone as long as the view converts back.
        const QDateTime start(QDate(2024, 7, 14), QTime(18, 30), Qt::LocalTime);
        for (int i = 0; i < count; ++i) {
            const QString id = QStringLiteral("%1/%2").arg(stem).arg(i);
            // Photo 0 is the base picture itself, odd ones are the crop90 variant and later even
            // ones jpeg40, so a burst of 4 is base, crop90, jpeg40, crop90.
            pictures.insert(
                id, i == 0 ? base : test::variant(base, i % 2 ? test::Variant::crop90 : test::Variant::jpeg40));
            // The figure after the pixel size falls with i (1.0, 0.9, 0.8), so no two photos of a
            // burst tie on it. Without dates the photo carries nullopt, which the card shows as an
            // unknown time.
            assets << PhotoAssetItem { id, dated ? std::optional(start.addSecs(60 * i).toUTC()) : std::nullopt, 4032,
                3024, 1.0 - 0.1 * i, stampOf(id) };
        }
        groups << PhotoSimilarGroup::make(assets);
    }
    void scanNow()
    {
        view->scan();
        // Both conditions are needed: having scanned can be true from an earlier scan, while the
        // current one is still running.
        QTRY_VERIFY(model()->hasScanned() && !model()->scanning());
    }
    SimilarPictureCard* picture(int row, int index) const { return list()->card(row)->pictures()[index]; }
    QStringList menuTexts(int row, int index)
    {
        // Built anew on each call and freed on return, so the texts follow the marks and the
        // keeper of that moment.
        std::unique_ptr<QMenu> menu(list()->menuFor(row, index, view));
        QStringList out;
        for (QAction* a : menu->actions())
            out << a->text();
        return out;
    }
    void trigger(int row, int index, const QString& text)
    {
        std::unique_ptr<QMenu> menu(list()->menuFor(row, index, view));
        // Entries are found by their text. If none matches, nothing is triggered, and only the
        // checks after the call will show it.
        for (QAction* a : menu->actions())
            if (a->text() == text)
                a->trigger();
    }
    void save(QWidget* w, const char* name)
    {
        // About 100 ms of event handling, to let layout and asynchronous thumbnails arrive before
        // the grab. The saved picture is for looking at; nothing compares it.
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QTest::qWait(10);
        }
        w->grab().save(test::artifactsDir() + "/" + name);
    }
};

} // namespace

class TestPhotoSimilarView : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the fonts are there before any widget is laid out.
    void initTestCase() { kit::installFonts(); }
    // Runs after each test and each data row, even one that stopped at a failed check, so the
    // profile set in accessRefused() cannot reach the next test.
    void cleanup() { platform::Profile::resetCurrent(); }

    void introProgressNoResultAndList()
    {
        Screen s;
        s.view->show();
        QCOMPARE(s.view->content()->currentWidget(), s.view->introHint());
        QCOMPARE(s.view->introHint()->titleLabel()->text(), QStringLiteral("扫描照片图库中的相似照片"));
        QCOMPARE(s.view->status()->text(), QStringLiteral("共 0 组 · 已选 0 张"));
        QVERIFY(!s.view->deleteButton()->isEnabled());
        QVERIFY(!s.view->deselectButton()->isVisibleTo(s.view));
        QCOMPARE(s.view->scanButton()->text(), QStringLiteral("扫描照片图库"));
        QVERIFY(!s.model()->scanning()); // nothing starts by itself
        s.save(s.view, "photos_intro.png");

        s.holdScan = true;
        s.view->scan();
        // The exact comparison works because the same double comes back unchanged. It also shows
        // that the fake scan is past its report and waiting, so the emit further down is not lost.
        QTRY_VERIFY(s.model()->progress() == 0.3);
        QCOMPARE(s.view->content()->currentWidget(), s.view->progressPanel());
        QCOMPARE(s.view->progressPanel()->phaseLabel()->text(), QStringLiteral("正在读取照片图库…"));
        QCOMPARE(s.view->status()->text(), QStringLiteral("30% · 正在读取照片图库…"));
        QVERIFY(s.view->statusSpinner()->isVisibleTo(s.view));
        QVERIFY(s.view->stopButton()->isVisibleTo(s.view));
        QVERIFY(!s.view->scanButton()->isVisibleTo(s.view));
        QCOMPARE(s.view->stopButton()->toolTip(), QStringLiteral("停止扫描，保留已经找到的结果"));
        emit s.gate.opened();
        // No group has been seeded yet, so the released scan ends on the hint for no result.
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.view->content()->currentWidget(), s.view->noResultHint());
        QCOMPARE(s.view->scanButton()->text(), QStringLiteral("重新扫描"));

        s.holdScan = false;
        s.burst(QStringLiteral("beach"), 91, 3);
        s.scanNow();
        QCOMPARE(s.view->content()->currentWidget(), s.list());
        QCOMPARE(s.view->status()->text(), QStringLiteral("共 1 组 · 已选 0 张"));
    }

    void footerPercentAndEmptyPhase_data()
    {
        QTest::addColumn<double>("progress");
        QTest::addColumn<int>("percent");
        // The percentage is cut, not rounded: 0.999 gives 99, so 100 does not appear before the
        // end. Values above 1 stop at 100; negative ones and NaN give 0.
        QTest::newRow("0.999") << 0.999 << 99;
        QTest::newRow("above 1") << 1.3 << 100;
        QTest::newRow("negative") << -0.2 << 0;
        QTest::newRow("not a number") << std::nan("") << 0;
        QTest::newRow("a half") << 0.5 << 50;
    }
    void footerPercentAndEmptyPhase()
    {
        QFETCH(double, progress);
        QFETCH(int, percent);
        // The calculation is checked by itself first, then the same value is followed through a
        // held scan to the footer.
        QCOMPARE(PhotoSimilarView::wholePercent(progress), percent);
        Screen s;
        s.holdScan = true;
        s.reported = progress;
        s.view->show();
        s.view->scan();
        QTRY_VERIFY(s.model()->phase() == QStringLiteral("正在读取照片图库…"));
        QTRY_VERIFY(s.view->status()->text().startsWith(QString::number(percent) + "% · "));
        // Lets the held scan finish, so no coroutine is still waiting at the gate when the Screen
        // is destroyed.
        emit s.gate.opened();
        QTRY_VERIFY(!s.model()->scanning());
    }

    void emptyPhaseReadsTheDefault()
    {
        Screen s;
        s.holdScan = true;
        s.status = 0; // answered "not determined": the phase is emptied at the end
        s.view->show();
        s.view->scan();
        // The gate is never opened here although holdScan is set, so reaching this state shows
        // that with status 0 the model does not wait for a library scan.
        QTRY_VERIFY(s.model()->hasScanned());
        QCOMPARE(s.model()->phase(), QString());
        // The model's phase stays empty; the default text comes from the view, and the label has
        // to show the same one.
        QCOMPARE(s.view->panelPhase(), QStringLiteral("正在分析照片图库…"));
        QCOMPARE(s.view->progressPanel()->phaseLabel()->text(), QStringLiteral("正在分析照片图库…"));
        QCOMPARE(s.view->content()->currentWidget(), s.view->noResultHint());
    }

    void accessRefused()
    {
        {
            Screen s;
            s.status = 2;
            s.view->show();
            s.scanNow();
            QCOMPARE(s.view->content()->currentWidget(), s.view->accessPanel());
            QCOMPARE(s.view->status()->text(), QStringLiteral("无法读取「图片」文件夹"));
            QCOMPARE(s.view->statusColor(), Theme::orange());
            // This host names no such setting: no button.
            QVERIFY(!s.view->settingsButton()->isVisibleTo(s.view));
            s.save(s.view, "photos_access_refused.png");
        }
        // Where the profile names one, the button opens it.
        platform::Profile::setCurrent(platform::Profile::macos());
        QList<QUrl> opened;
        // Takes the place of the real opener, so the click only records the address. The lambda
        // holds opened by reference, which is why the opener is reset before the test returns.
        platform::Reveal::setOpener([&](const QUrl& url) {
            opened << url;
            return true;
        });
        // Built after the profile is set, so the view sees the new profile from its construction
        // on.
        Screen s;
        s.status = 1;
        s.view->show();
        s.scanNow();
        QVERIFY(s.view->settingsButton()->isVisibleTo(s.view));
        s.view->settingsButton()->click();
        QCOMPARE(opened,
            QList<QUrl> {
                QUrl(QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_Photos")) });
        platform::Reveal::setOpener({});
    }

    // Here the library is the pictures folder: no text asks for an authorisation or points at a setting.
    void linuxTextsPromiseNoAuthorisation()
    {
        Screen s;
        s.view->show();
        QCOMPARE(s.view->introHint()->detailLabel()->text(),
            QStringLiteral("点击右上角「扫描照片图库」开始，照片取自「图片」文件夹"));
        s.save(s.view, "photos_intro_linux.png");
        s.status = 2;
        s.scanNow();
        // Gathered after the refused scan, so the list holds the intro's text as well as those of
        // the refusal: phase, footer and access hint.
        const QStringList shown { s.view->introHint()->detailLabel()->text(), s.model()->phase(),
            s.view->status()->text(), s.accessHint()->titleLabel()->text(), s.accessHint()->detailLabel()->text() };
        for (const QString& text : shown) {
            QVERIFY2(!text.contains(QStringLiteral("授权")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("系统设置")), qPrintable(text));
            QVERIFY2(!text.contains(QStringLiteral("隐私")), qPrintable(text));
        }
        QCOMPARE(s.accessHint()->titleLabel()->text(), QStringLiteral("无法读取「图片」文件夹"));
        QCOMPARE(
            s.accessHint()->detailLabel()->text(), QStringLiteral("照片图库就是「图片」文件夹，请检查它的读取权限"));
        QCOMPARE(s.view->status()->text(), QStringLiteral("无法读取「图片」文件夹"));
        s.save(s.view, "photos_access_refused_linux.png");

        // While the folder is looked at, the phase says so.
        s.status = 3;
        // Holding the request keeps the checking phase in place long enough to be seen; otherwise
        // the scan would run straight on.
        s.holdAsk = true;
        s.view->scan();
        QTRY_COMPARE(s.model()->phase(), QStringLiteral("正在检查「图片」文件夹…"));
        emit s.gate.opened();
        QTRY_VERIFY(!s.model()->scanning());
    }

    // A deletion that failed part-way: the moved photos leave the list, the toast counts both and names the
    // photo that stayed.
    void partialDeletionToast()
    {
        Screen s;
        s.burst(QStringLiteral("beach"), 91, 4);
        s.view->show();
        s.scanNow();
        // A copy, since the model's own groups shrink with the deletion and the ids are still
        // needed afterwards.
        const PhotoSimilarGroup g = s.model()->groups()[0];
        s.model()->toggleGroup(g);
        const QString stayed = g.assets[2].id;
        // toggleGroup() marked photos 1, 2 and 3 and spared the keeper, photo 0. Of these three,
        // two are reported as moved and photo 2 as the one that stayed.
        s.failure = PhotoLibrary::Removal { false, QStringLiteral("没有访问权限"), 2, { stayed } };
        s.prefs.setConfirmBeforeClean(false);
        s.view->requestDelete();
        QTRY_COMPARE(s.toasts.size(), 1);
        QCOMPARE(s.toasts.last(),
            QStringLiteral("已将 2 张照片移入废纸篓，1 张未能删除（「%1」：没有访问权限）").arg(stayed));
        QCOMPARE(s.model()->groups().size(), 1);
        // 4 photos less the 2 moved leaves the keeper and the one that stayed. Only the latter is
        // still marked, so a second try needs no new marking.
        QCOMPARE(s.model()->groups()[0].assets.size(), 2);
        QVERIFY(s.model()->selected() == QSet<QString> { stayed });
        QCOMPARE(s.view->status()->text(), QStringLiteral("共 1 组 · 已选 1 张"));
        s.save(s.view, "photos_partial_deletion.png");

        // With nothing moved, the toast drops its first half and speaks only of the failure.
        s.failure = PhotoLibrary::Removal { false, QStringLiteral("没有访问权限"), 0, { stayed } };
        s.view->requestDelete();
        QTRY_COMPARE(s.toasts.size(), 2);
        QCOMPARE(s.toasts.last(), QStringLiteral("1 张照片未能删除（「%1」：没有访问权限）").arg(stayed));
    }

    void cardsKeeperAndPreview()
    {
        Screen s;
        s.burst(QStringLiteral("beach"), 91, 3);
        s.burst(QStringLiteral("dinner"), 92, 2, false);
        s.view->show();
        s.scanNow();
        SimilarGroupCard* card = s.list()->card(0);
        QCOMPARE(card->title()->text(), QStringLiteral("3 张相似照片"));
        QCOMPARE(card->tag()->text(), QStringLiteral("每组保留 1 张"));
        // The cast is unchecked and relies on the trailing widget being a Tag. The group has 2
        // photos and keeps 1, which leaves 1 to tidy.
        QCOMPARE(static_cast<Tag*>(s.list()->card(1)->trailing())->text(), QStringLiteral("可整理 1 张"));
        QCOMPARE(s.picture(0, 0)->firstLine()->text(), QStringLiteral("2024-07-14 18:30"));
        QCOMPARE(s.picture(0, 0)->secondLine()->text(), QStringLiteral("4032×3024"));
        QCOMPARE(s.picture(1, 0)->firstLine()->text(), QStringLiteral("未知时间"));

        // The keeper: nothing on a click, the preview alone in its menu.
        QVERIFY(s.picture(0, 0)->isKeeper());
        QTest::mouseClick(s.picture(0, 0), Qt::LeftButton);
        QVERIFY(s.model()->selected().isEmpty());
        QCOMPARE(s.menuTexts(0, 0), QStringList { "查看大图" });
        QCOMPARE(s.menuTexts(0, 1), (QStringList { "查看大图", "设为保留", "选择删除" }));
        QTest::mouseClick(s.picture(0, 2), Qt::LeftButton);
        QVERIFY(s.picture(0, 2)->isMarked());
        QCOMPARE(s.menuTexts(0, 2).last(), QStringLiteral("取消选择"));
        // The group's button marks everything but the keeper, here one photo. With photo 2 of the
        // first group that makes the 2 in the footer.
        s.list()->card(1)->checkButton()->click();
        QVERIFY(s.list()->card(1)->checkButton()->isFull());
        QCOMPARE(s.view->status()->text(), QStringLiteral("共 2 组 · 已选 2 张"));
        // Thumbnails arrive asynchronously, so the picture is saved only after one has been seen.
        QTRY_VERIFY(s.picture(0, 1)->thumb()->hasImage());
        s.save(s.view, "photos_groups.png");

        // "设为保留" on the marked photo: it takes the star and badge and is unmarked.
        s.trigger(0, 2, QStringLiteral("设为保留"));
        QVERIFY(s.picture(0, 2)->isKeeper());
        QVERIFY(!s.picture(0, 2)->isMarked());
        QVERIFY(!s.picture(0, 0)->isKeeper());
        QCOMPARE(s.menuTexts(0, 0), (QStringList { "查看大图", "设为保留", "选择删除" }));

        // The sheet and each way of closing it.
        const auto open = [&](int index) {
            s.trigger(0, index, QStringLiteral("查看大图"));
            QVERIFY(s.view->previewAsset());
            QTRY_VERIFY(s.view->previewSheet() && s.view->previewSheet()->isVisible());
        };
        open(1);
        PhotoPreviewSheet* sheet = s.view->previewSheet();
        QCOMPARE(s.view->previewAsset()->id, s.model()->groups()[0].assets[1].id);
        // Photo 1 is dated one minute after the burst's start at 18:30.
        QCOMPARE(sheet->dateLabel()->text(), QStringLiteral("2024-07-14 18:31"));
        QCOMPARE(sheet->sizeLabel()->text(), QStringLiteral("4032×3024"));
        // The photo's file name and its folder in the library (ids are "<burst>/<n>" here).
        const QStringList idParts = s.model()->groups()[0].assets[1].id.split('/');
        // For the id "beach/1" this is "1 · ~/Pictures/beach".
        QCOMPARE(sheet->placeLabel()->text(), fill("{0} · ~/Pictures/{1}", { idParts[1], idParts[0] }));
        QCOMPARE(sheet->preview()->size(), QSize(560, 380));
        QTRY_VERIFY(!sheet->preview()->image().isNull());
        s.save(sheet, "photos_preview.png");
        sheet->closeButton()->click();
        QTRY_VERIFY(!s.view->previewAsset());
        open(0);
        // The sheet is asked for again instead of using the pointer from the first opening, since
        // that sheet has been closed meanwhile.
        QTest::keyClick(s.view->previewSheet(), Qt::Key_Escape);
        QTRY_VERIFY(!s.view->previewAsset());
        open(2);
        s.view->previewSheet()->close();
        QTRY_VERIFY(!s.view->previewAsset());
        // A double-click on a photo opens its sheet too.
        QTest::mouseDClick(s.picture(0, 1), Qt::LeftButton);
        QTRY_VERIFY(s.view->previewSheet() && s.view->previewSheet()->isVisible());
        QCOMPARE(s.view->previewAsset()->id, s.model()->groups()[0].assets[1].id);
        s.view->previewSheet()->close();
        QTRY_VERIFY(!s.view->previewAsset());
    }

    void deletionWithConfirmationAndFailure()
    {
        Screen s;
        s.burst(QStringLiteral("beach"), 91, 3);
        s.view->show();
        s.scanNow();
        const PhotoSimilarGroup g = s.model()->groups()[0];
        // Marks 2 of the 3 photos; the keeper is left out.
        s.model()->toggleGroup(g);
        QVERIFY(s.view->deleteButton()->isEnabled());

        s.prefs.setConfirmBeforeClean(true);
        s.view->requestDelete();
        // The same object serves the whole test: it holds a request now and must hold none once
        // confirmation is switched off.
        PendingConfirm* confirm = s.view->pendingConfirm();
        QVERIFY(confirm->pending());
        QCOMPARE(confirm->pending()->title, QStringLiteral("删除选中的 2 张照片？"));
        QCOMPARE(confirm->pending()->message, QStringLiteral("照片会移入废纸篓，可从那里放回原处。"));
        QCOMPARE(confirm->pending()->confirmTitle, QStringLiteral("删除"));
        // A failure first: marks and groups stay, the toast says why.
        s.failure = PhotoLibrary::Removal { false, std::nullopt, 0 };
        confirm->alert()->confirm();
        QTRY_COMPARE(s.toasts, QStringList { "删除失败" });
        QCOMPARE(s.model()->selected().size(), 2);
        QCOMPARE(s.model()->groups().size(), 1);

        // The marks survived the failure, so the same 2 photos can be deleted without marking them
        // again.
        s.failure.reset();
        s.prefs.setConfirmBeforeClean(false);
        s.view->requestDelete();
        QVERIFY(!confirm->pending());
        QTRY_COMPARE(s.toasts.size(), 2);
        QCOMPARE(s.toasts.last(), QStringLiteral("已将 2 张照片移入废纸篓"));
        // Only the keeper would be left, and a single photo is no group of similar ones, so the
        // group leaves the list.
        QVERIFY(s.model()->groups().isEmpty());
        QCOMPARE(s.view->content()->currentWidget(), s.view->noResultHint());

        // A group whose keeper went since the scan keeps its photos; the toast says how many groups were held back.
        s.groups.clear();
        s.burst(QStringLiteral("hills"), 92, 2);
        s.burst(QStringLiteral("lake"), 93, 3);
        s.scanNow();
        // Marks 1 photo in hills and 2 in lake.
        for (const PhotoSimilarGroup& g : s.model()->groups())
            s.model()->toggleGroup(g);
        // Photo 0 is the keeper of hills, so that group is held back as a whole and the 2 moved
        // photos are those of lake.
        s.changed = { QStringLiteral("hills/0") };
        s.view->requestDelete();
        QTRY_COMPARE(s.toasts.size(), 3);
        QCOMPARE(s.toasts.last(), QStringLiteral("已将 2 张照片移入废纸篓，1 组扫描后有变化已跳过"));
        // changed still names hills/0, so this time the only group is held back. Nothing moves,
        // the toast has no count of moved photos, and the group still leaves the list.
        s.groups.clear();
        s.burst(QStringLiteral("hills"), 92, 2);
        s.scanNow();
        s.model()->toggleGroup(s.model()->groups()[0]);
        s.view->requestDelete();
        QTRY_COMPARE(s.toasts.size(), 4);
        QCOMPARE(s.toasts.last(), QStringLiteral("1 组照片在扫描后有变化，已跳过删除"));
        QVERIFY(s.model()->groups().isEmpty());
    }
};

// The Q_OBJECT classes are defined in this source file, so the generated moc code has to be
// included after them.
QV_TEST_MAIN_WIDGETS(TestPhotoSimilarView)
#include "test_photo_similar_view.moc"
