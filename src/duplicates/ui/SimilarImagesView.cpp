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

SimilarImagesView::SimilarImagesView(ScreenHost& host, Preferences& prefs, PhotosFactory photos, QWidget* parent)
    : SimilarImagesView(host, new SimilarImagesModel, prefs, std::move(photos), parent)
{ }

SimilarImagesView::SimilarImagesView(ScreenHost& host, SimilarImagesModel* model, Preferences& prefs,
    PhotosFactory photos, QWidget* parent, LocalThumb::Source* thumbs)
    : QWidget(parent)
    , m_model(model)
    , m_photosFactory(std::move(photos))
{
    m_model->setParent(this);
    m_removal = new RemovalFlow(host, prefs, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new kit::Divider(this));
    m_modes = new QStackedWidget(this);
    m_modes->addWidget(buildFilesPage(thumbs));
    m_photosPage = new QWidget(m_modes);
    auto* photosBox = new QVBoxLayout(m_photosPage);
    photosBox->setContentsMargins(0, 0, 0, 0);
    photosBox->setSpacing(0);
    m_modes->addWidget(m_photosPage);
    root->addWidget(m_modes, 1);

    connect(m_model, &SimilarImagesModel::scanningChanged, this, [this] {
        updateHeader();
        updateContent();
    });
    connect(m_model, &SimilarImagesModel::hasScannedChanged, this, &SimilarImagesView::updateContent);
    connect(m_model, &SimilarImagesModel::phaseChanged, this, [this] { m_progress->setPhase(m_model->phase()); });
    connect(m_model, &SimilarImagesModel::progressChanged, this, [this] { m_progress->setValue(m_model->progress()); });
    connect(m_model, &SimilarImagesModel::groupsChanged, this, [this] {
        updateContent();
        updateFooter();
    });
    connect(m_model, &SimilarImagesModel::selectionChanged, this, &SimilarImagesView::updateFooter);
    connect(m_model, &SimilarImagesModel::keepersChanged, this, &SimilarImagesView::updateFooter);
    connect(m_model, &SimilarImagesModel::reportChanged, this, &SimilarImagesView::updateFooter);
    connect(m_removal, &RemovalFlow::cleaningChanged, this, &SimilarImagesView::updateFooter);
    connect(m_removal, &RemovalFlow::finished, this, &SimilarImagesView::removalFinished);
    connect(m_list, &SimilarGroupList::revealRequested, this, &SimilarImagesView::reveal);

    m_progress->setPhase(m_model->phase());
    m_progress->setValue(m_model->progress());
    updateHeader();
    updateContent();
    updateFooter();
}

SimilarImagesView::~SimilarImagesView() = default;

bool SimilarImagesView::isCleaning() const
{
    return m_removal->cleaning();
}

PendingConfirm* SimilarImagesView::pendingConfirm() const
{
    return m_removal->pendingConfirm();
}

QWidget* SimilarImagesView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = kit::screenHeaderRow(header, localized("相似图片"),
        localized("用图像特征找出连拍与重复照片，每组自动保留分辨率最高、压缩最少的一张"));
    m_picker
        = new kit::SegmentedControl({ localized("本地文件夹"), localized("照片图库") }, localized("图片来源"), header);
    m_picker->setFixedWidth(180);
    m_picker->setSegmentEnabled(1, bool(m_photosFactory));
    connect(m_picker, &kit::SegmentedControl::currentIndexChanged, this,
        [this](int index) { setMode(allSimilarSourceModes().value(index)); });
    row->addWidget(m_picker, 0, Qt::AlignVCenter);
    m_scanButton = new ScanButton(
        m_model->scanning(), localized("重新扫描"), false, [this] { rescan(); }, [this] { stopScan(); }, header);
    row->addWidget(m_scanButton, 0, Qt::AlignVCenter);
    return header;
}

QWidget* SimilarImagesView::buildFilesPage(LocalThumb::Source* thumbs)
{
    m_filesPage = new QWidget(this);
    auto* col = new QVBoxLayout(m_filesPage);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    m_content = new QStackedWidget(m_filesPage);
    m_progress = new kit::ProgressPanel(
        ScanScope::similarImagesLine(platform::Profile::current().similarImageRoots,
            SimilarImagesModel::scanOptions().minSize, SimilarImagesModel::scanOptions().maxImages),
        m_content);
    m_content->addWidget(m_progress);
    m_empty = new EmptyHint(QStringLiteral("photo.on.rectangle.angled"), localized("没有发现相似图片"),
        localized("照片都已经各具特色，或者图片数量少于两张"), m_content);
    m_content->addWidget(m_empty);
    m_list = new SimilarGroupList(m_model, m_content, thumbs);
    m_content->addWidget(m_list);
    col->addWidget(m_content, 1);

    const kit::RemovalFooter footer = kit::removalFooter(localized("移除所选图片"), Theme::textTertiary(), m_filesPage);
    m_footer = footer.bar;
    m_status = footer.status;
    m_status->setTextTone(true); // green and orange deep enough to read as text
    m_deselect = footer.deselect;
    connect(m_deselect, &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    m_remove = footer.remove;
    connect(m_remove, &QAbstractButton::clicked, this, &SimilarImagesView::requestClean);
    col->addWidget(footer.bar);
    return m_filesPage;
}

void SimilarImagesView::setMode(SimilarSourceMode mode)
{
    if (mode == SimilarSourceMode::photos && !m_photosFactory)
        return;
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_picker->setCurrentIndex(int(allSimilarSourceModes().indexOf(mode)));
    if (mode == SimilarSourceMode::photos) {
        m_photos = m_photosFactory(m_photosPage);
        m_photosPage->layout()->addWidget(m_photos);
        m_modes->setCurrentWidget(m_photosPage);
    } else {
        m_modes->setCurrentWidget(m_filesPage);
        delete m_photos.data();
    }
    updateHeader();
}

void SimilarImagesView::updateHeader()
{
    m_scanButton->setScanning(m_model->scanning());
    m_scanButton->setVisible(m_mode == SimilarSourceMode::files);
}

void SimilarImagesView::updateContent()
{
    QWidget* page = m_list;
    if (m_model->scanning() && m_model->groups().isEmpty())
        page = m_progress;
    else if (m_model->hasScanned() && m_model->groups().isEmpty())
        page = m_empty;
    m_content->setCurrentWidget(page);
}

QString SimilarImagesView::statusText() const
{
    if (const auto& report = m_model->report())
        return fill(localized("{0}，失败 {1} 项"),
            { RemovalFlow::freedText(*report), QString::number(report->failures.size()) });
    QString text = fill(localized("共 {0} 组 · 可回收 {1}"),
        { formatCount(qint64(m_model->groups().size())), formatBytes(m_model->reclaimableSize()) });
    if (!m_model->selected().isEmpty())
        text += fill(localized(" · 已选 {0}"), { formatBytes(m_model->selectedSize()) });
    if (!m_model->limitNote().isEmpty())
        text += QStringLiteral(" · ") + m_model->limitNote();
    return text;
}

DynamicColor SimilarImagesView::statusColor() const
{
    const auto& report = m_model->report();
    if (!report)
        return Theme::textTertiary();
    return report->failures.isEmpty() ? Theme::green() : Theme::orange();
}

void SimilarImagesView::updateFooter()
{
    m_status->setText(statusText());
    m_status->setFont(kit::systemFont(m_model->report() ? 11 : 11.5));
    m_status->setColor(statusColor());
    const bool any = !m_model->selected().isEmpty();
    m_deselect->setVisible(any);
    const bool cleaning = m_removal->cleaning();
    m_remove->setText(localized(cleaning ? "正在移除…" : "移除所选图片"));
    m_remove->setEnabled(any && !cleaning);
    m_remove->updateGeometry();
}

void SimilarImagesView::rescan()
{
    m_model->scan();
}

void SimilarImagesView::stopScan()
{
    if (const ScanTokenPtr& token = m_model->scanToken())
        token->cancel();
}

void SimilarImagesView::reveal(const Path& file)
{
    platform::Reveal::showItems({ file });
}

void SimilarImagesView::requestClean()
{
    RemovalFlow::Request r;
    r.count = int(m_model->selected().size());
    r.title = localized("确认移除选中的相似图片？");
    r.message = fill(localized("将移除 {0} 张图片，约 {1}，每组会保留一张。"),
        { QString::number(r.count), formatBytes(m_model->selectedSize()) });
    r.confirmTitle = localized("移除");
    QPointer<SimilarImagesModel> model(m_model);
    r.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->clean();
    };
    r.report = [model]() -> std::optional<CleanReport> { return model ? model->report() : std::nullopt; };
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
    m_removal->request(std::move(r));
}

void SimilarImagesView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // The first appearance scans, in either mode; later ones keep the results.
    if (!m_model->hasScanned())
        m_model->scan();
}

void SimilarImagesView::paintEvent(QPaintEvent*)
{
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
