/*
 * Ties the similar-picture model to the screen: model signals pick the page shown, set the scan
 * button and refresh the footer, while clicks go back to the model as scans, selections and
 * removals. The update methods read the model afresh on each call and keep no copy of its state.
 * Choosing the photo library builds a widget for it on a page of its own; the folder side stays in
 * place behind it, and its scan is not stopped. A removal is handed over as callbacks that first
 * check whether the model still exists.
 */
#include "duplicates/ui/SimilarImagesView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "duplicates/ScanScope.h"
#include "duplicates/ui/SimilarGroupList.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/RemovalFlow.h"
#include "kit/RemovalFooter.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/SegmentedControl.h"
#include "kit/StatusText.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

// Creates the model and hands it on; from there the screen owns it just as it owns one passed in.
SimilarImagesView::SimilarImagesView(ScreenHost& host, Preferences& prefs, PhotosFactory photos, QWidget* parent)
    : SimilarImagesView(host, new SimilarImagesModel, prefs, std::move(photos), parent)
{ }

// The base takes the `model` argument because m_model is not set until the base has been built.
// The scope line is made from the profile's roots and the limits in scanOptions(), so no limit is
// repeated here.
SimilarImagesView::SimilarImagesView(ScreenHost& host, SimilarImagesModel* model, Preferences& prefs,
    PhotosFactory photos, QWidget* parent, LocalThumb::Source* thumbs)
    : kit::FinderFrame(host, prefs, model,
        { localized("相似图片"), localized("用图像特征找出连拍与重复照片，每组自动保留分辨率最高、压缩最少的一张"),
            localized("移除所选图片"),
            ScanScope::similarImagesLine(platform::Profile::current().similarImageRoots,
                SimilarImagesModel::scanOptions().minSize, SimilarImagesModel::scanOptions().maxImages) },
        parent)
    , m_model(model)
    , m_photosFactory(std::move(photos))
{
    // The labels must stand in the order of allSimilarSourceModes(): that list turns a picker
    // index into a mode here, and a mode back into an index in setMode.
    m_picker = new kit::SegmentedControl(
        { localized("本地文件夹"), localized("照片图库") }, localized("图片来源"), header());
    m_picker->setFixedWidth(180);
    m_picker->setSegmentEnabled(1, bool(m_photosFactory));
    connect(m_picker, &kit::SegmentedControl::currentIndexChanged, this,
        [this](int index) { setMode(allSimilarSourceModes().value(index)); });
    addHeaderControl(m_picker);

    QStackedWidget* pages = content();
    m_empty = new EmptyHint(QStringLiteral("photo.on.rectangle.angled"), localized("没有发现相似图片"),
        localized("照片都已经各具特色，或者图片数量少于两张"), pages);
    pages->addWidget(m_empty);
    m_list = new SimilarGroupList(m_model, pages, thumbs);
    pages->addWidget(m_list);
    finishFrame();
    status()->setTextTone(true); // green and orange deep enough to read as text
    connect(deselectButton(), &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    connect(removeButton(), &QAbstractButton::clicked, this, &SimilarImagesView::requestClean);

    m_photosPage = new QWidget(modes());
    auto* photosBox = new QVBoxLayout(m_photosPage);
    photosBox->setContentsMargins(0, 0, 0, 0);
    photosBox->setSpacing(0);
    modes()->addWidget(m_photosPage);

    connect(m_model, &SimilarImagesModel::scanningChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    connect(m_model, &SimilarImagesModel::hasScannedChanged, this, &SimilarImagesView::updateContent);
    connect(m_model, &SimilarImagesModel::phaseChanged, this, [this] { progressPanel()->setPhase(m_model->phase()); });
    connect(m_model, &SimilarImagesModel::groupsChanged, this, [this] {
        updateContent();
        updateFooter();
    });
    // The choice of page rests on the scan flags and the groups, so a change of keeper needs just
    // the footer.
    connect(m_model, &SimilarImagesModel::keepersChanged, this, &SimilarImagesView::updateFooter);
    connect(m_list, &SimilarGroupList::revealRequested, this, &SimilarImagesView::reveal);

    // Signals report later changes only, so the state of a model that arrives already scanned or
    // scanning is drawn once by hand.
    progressPanel()->setPhase(m_model->phase());
    updateHeader();
    updateContent();
    updateFooter();
}

SimilarImagesView::~SimilarImagesView() = default;

void SimilarImagesView::setMode(SimilarSourceMode mode)
{
    if (mode == SimilarSourceMode::photos && !m_photosFactory)
        return;
    if (mode == m_mode)
        return;
    // Stored before the picker moves: if the picker signals its new index, the nested setMode call
    // ends at the equality check above instead of building the photos side twice.
    m_mode = mode;
    m_picker->setCurrentIndex(int(allSimilarSourceModes().indexOf(mode)));
    if (mode == SimilarSourceMode::photos) {
        m_photos = m_photosFactory(m_photosPage);
        m_photosPage->layout()->addWidget(m_photos);
        modes()->setCurrentWidget(m_photosPage);
    } else {
        // The folder body comes to the front first, so the photos widget is not destroyed while on
        // show. Deleting it also clears the QPointer, and photosView() then returns null.
        modes()->setCurrentWidget(body());
        delete m_photos.data();
    }
    updateHeader();
}

// The button follows the scan even while hidden in photos mode, so it is right when the folders
// come back.
void SimilarImagesView::updateHeader()
{
    scanButton()->setScanning(m_model->scanning());
    scanButton()->setVisible(m_mode == SimilarSourceMode::files);
}

// Scanning is tested first: a rescan after an empty result shows the progress panel, not the empty
// hint. Once a group exists the list stays up during the scan, and it is also the page before the
// first scan.
void SimilarImagesView::updateContent()
{
    QWidget* page = m_list;
    if (m_model->scanning() && m_model->groups().isEmpty())
        page = progressPanel();
    else if (m_model->hasScanned() && m_model->groups().isEmpty())
        page = m_empty;
    content()->setCurrentWidget(page);
}

// A finished removal's report replaces the whole line. Otherwise the group count and reclaimable
// size come first, then the selected size and the limit note, each left out when there is nothing
// to tell.
QString SimilarImagesView::statusText() const
{
    if (const auto& report = m_model->report())
        return reportStatus(*report);
    QString text = fill(localized("共 {0} 组 · 可回收 {1}"),
        { formatCount(qint64(m_model->groups().size())), formatBytes(m_model->reclaimableSize()) });
    if (!m_model->selected().isEmpty())
        text += fill(localized(" · 已选 {0}"), { formatBytes(m_model->selectedSize()) });
    if (!m_model->limitNote().isEmpty())
        text += QStringLiteral(" · ") + m_model->limitNote();
    return text;
}

void SimilarImagesView::rescan()
{
    m_model->scan();
}

void SimilarImagesView::reveal(const Path& file)
{
    platform::Reveal::showItems({ file });
}

void SimilarImagesView::requestClean()
{
    const int count = int(m_model->selected().size());
    RemovalFlow::Request r = removalRequest(count, localized("确认移除选中的相似图片？"),
        fill(localized("将移除 {0} 张图片，约 {1}，每组会保留一张。"),
            { QString::number(count), formatBytes(m_model->selectedSize()) }),
        localized("移除"));
    // The callbacks outlive this call, so they hold a guarded pointer to the model and not `this`.
    QPointer<SimilarImagesModel> model(m_model);
    r.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->clean();
    };
    // With freed text T and 2 changed groups this gives “T，2 组扫描后有变化已跳过”; with none changed, or
    // the model gone, it stays T. The history notice is then joined on.
    r.toastText = [model](const CleanReport& report) {
        QString text = RemovalFlow::freedText(report);
        if (const int changed = model ? model->changedGroups() : 0; changed > 0)
            text = fill(localized("{0}，{1} 组扫描后有变化已跳过"), { text, QString::number(changed) });
        return HistoryStore::withNotice(text, model ? model->historyNotice() : QString());
    };
    r.toastWithoutReport = [model] {
        const int changed = model ? model->changedGroups() : 0;
        return changed > 0 ? fill(localized("{0} 组图片在扫描后有变化，已跳过删除"), { QString::number(changed) })
                           : QString();
    };
    removal()->request(std::move(r));
}

} // namespace qv
