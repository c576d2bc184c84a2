/*
 * Drives the photo-library screen: header, a stack of five content pages and a footer, all derived
 * from one PhotoSimilarModel. Buttons call the model, and its signals come back to updateHeader,
 * updateContent and updateFooter, which recompute their part from the model's current state and
 * keep none of their own. Deletion passes through an optional confirmation into a coroutine that
 * reports its outcome as a toast. The preview sheet is held by a guarded pointer, and
 * setPreviewAsset is the one place that opens or replaces it.
 */
#include "duplicates/ui/PhotoSimilarView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "duplicates/ui/PhotoGroupList.h"
#include "duplicates/ui/PhotoPreviewSheet.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/ScanOrb.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/StatusText.h"
#include "kit/ThemedLabel.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace qv {

// The view takes over the model by becoming its parent, so the model must not be shared with
// another owner. The preferences are kept by reference and have to outlive the view.
PhotoSimilarView::PhotoSimilarView(
    PhotoSimilarModel* model, Preferences& prefs, Toast toast, QWidget* parent, PhotoThumbCache* thumbs)
    : QWidget(parent)
    , m_model(model)
    , m_prefs(prefs)
    , m_toast(std::move(toast))
    , m_confirm(new PendingConfirm(this))
{
    m_model->setParent(this);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new kit::Divider(this));
    root->addWidget(buildContent(thumbs), 1);
    root->addWidget(buildFooter());

    // For changes that can alter which page or button is shown. Progress and phase changes come
    // far more lightly: they touch just the panel and the footer.
    const auto all = [this] {
        updateHeader();
        updateContent();
        updateFooter();
    };
    connect(m_model, &PhotoSimilarModel::scanningChanged, this, all);
    connect(m_model, &PhotoSimilarModel::hasScannedChanged, this, all);
    connect(m_model, &PhotoSimilarModel::accessDeniedChanged, this, all);
    connect(m_model, &PhotoSimilarModel::groupsChanged, this, all);
    connect(m_model, &PhotoSimilarModel::phaseChanged, this, [this] {
        m_progress->setPhase(panelPhase());
        updateFooter();
    });
    connect(m_model, &PhotoSimilarModel::progressChanged, this, [this] {
        m_progress->setValue(m_model->progress());
        updateFooter();
    });
    // The footer is enough here, because the list listens to the model's selection itself.
    connect(m_model, &PhotoSimilarModel::selectionChanged, this, &PhotoSimilarView::updateFooter);
    connect(m_model, &PhotoSimilarModel::deletingChanged, this, &PhotoSimilarView::updateFooter);
    connect(m_list, &PhotoGroupList::previewRequested, this,
        [this](const PhotoAssetItem& asset) { setPreviewAsset(asset); });

    // The signals report changes only, so the state the model already has is applied once by hand.
    m_progress->setPhase(panelPhase());
    m_progress->setValue(m_model->progress());
    all();
}

PhotoSimilarView::~PhotoSimilarView()
{
    // Deleted here, while the members that its finished handler uses still exist; left to the base
    // destructor, it would go after them.
    delete m_sheet.data();
}

// The returned function refers to the host and the preferences, so both must still exist when it
// is called. The toast callback holds the host weakly instead, since a deletion can finish after
// the host has gone.
std::function<QWidget*(QWidget*)> PhotoSimilarView::factory(ScreenHost& host, Preferences& prefs)
{
    return [&host, &prefs](QWidget* parent) -> QWidget* {
        QPointer<ScreenHost> h(&host);
        return new PhotoSimilarView(
            new PhotoSimilarModel, prefs,
            [h](const QString& text) {
                if (h)
                    h->showToast(text);
            },
            parent);
    };
}

QWidget* PhotoSimilarView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 12, 26, 12);
    row->setSpacing(12);
    row->addWidget(
        kit::themedLabel(localized("扫描「照片」App 图库，用本地特征比对找出相似照片；删除会先移入「最近删除」"), 11,
            Theme::textTertiary(), header));
    row->addStretch(1);
    m_stopButton = new StyledButton(localized("停止"), QStringLiteral("stop.fill"), GhostButtonStyle { true }, header);
    m_stopButton->setToolTip(localized("停止扫描，保留已经找到的结果"));
    connect(m_stopButton, &QAbstractButton::clicked, this, &PhotoSimilarView::stopScan);
    row->addWidget(m_stopButton);
    m_scanButton = new StyledButton(
        localized("扫描照片图库"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, header);
    connect(m_scanButton, &QAbstractButton::clicked, this, &PhotoSimilarView::scan);
    row->addWidget(m_scanButton);
    return header;
}

QWidget* PhotoSimilarView::buildContent(PhotoThumbCache* thumbs)
{
    m_content = new QStackedWidget(this);
    m_progress = new kit::ProgressPanel(localized("最多分析 800 张照片，特征比对全部在本地完成"), m_content);
    m_content->addWidget(m_progress);

    m_access = new QWidget(m_content);
    auto* access = new QVBoxLayout(m_access);
    access->setSpacing(12);
    access->addStretch(1);
    access->addWidget(new EmptyHint(QStringLiteral("lock.shield"), localized("无法访问照片图库"),
                          localized("请在系统设置 › 隐私与安全性 › 照片中允许 Quillotaver 访问"), m_access),
        0, Qt::AlignHCenter);
    m_settings = new StyledButton(localized("打开系统设置"), QString(), GhostButtonStyle { true }, m_access);
    connect(m_settings, &QAbstractButton::clicked, this, &PhotoSimilarView::openSettings);
    // There is nothing to open where the host names no such setting.
    m_settings->setVisible(!platform::Profile::current().photoLibrarySettings.isEmpty());
    access->addWidget(m_settings, 0, Qt::AlignHCenter);
    access->addStretch(1);
    m_content->addWidget(m_access);

    m_list = new PhotoGroupList(m_model, m_content, thumbs);
    m_content->addWidget(m_list);
    m_noResult = new EmptyHint(QStringLiteral("photo.on.rectangle.angled"), localized("没有发现相似照片"),
        localized("照片图库里的照片各具特色，或者数量少于两张"), m_content);
    m_content->addWidget(m_noResult);
    m_intro = new EmptyHint(QStringLiteral("photo.stack"), localized("扫描照片图库中的相似照片"),
        localized("点击右上角「扫描照片图库」开始，首次使用需要授权访问照片"), m_content);
    m_content->addWidget(m_intro);
    return m_content;
}

QWidget* PhotoSimilarView::buildFooter()
{
    auto* footer = new kit::FooterBar(this);
    auto* status = new QHBoxLayout;
    status->setSpacing(8);
    m_statusSpinner = new kit::Spinner(kit::Spinner::Style { 14, 2, 1.5, 30, 80, 90, 0 }, footer);
    status->addWidget(m_statusSpinner, 0, Qt::AlignVCenter);
    m_status = new kit::StatusText(kit::systemFont(11.5), Theme::textTertiary(), footer);
    m_status->setTextTone(true); // green and orange deep enough to read as text
    status->addWidget(m_status, 0, Qt::AlignVCenter);
    footer->row()->addLayout(status);
    footer->row()->addStretch(1);
    m_deselect = new StyledButton(localized("取消选择"), QString(), GhostButtonStyle { true }, footer);
    connect(m_deselect, &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    footer->row()->addWidget(m_deselect);
    m_delete = new StyledButton(localized("删除所选照片"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), true }, footer);
    connect(m_delete, &QAbstractButton::clicked, this, &PhotoSimilarView::requestDelete);
    footer->row()->addWidget(m_delete);
    return footer;
}

PhotoPreviewSheet* PhotoSimilarView::previewSheet() const
{
    return m_sheet;
}

QWidget* PhotoSimilarView::statusSpinner() const
{
    return m_statusSpinner;
}

int PhotoSimilarView::wholePercent(double progress)
{
    // Shares ScanOrb's conversion, so the footer's number follows the same rounding as the orb.
    return ScanOrb::percent(progress);
}

QString PhotoSimilarView::panelPhase() const
{
    return m_model->phase().isEmpty() ? localized("正在分析照片图库…") : m_model->phase();
}

// A running scan wins over a denied access left from before. At rest, three groups with five
// marked photos read "共 3 组 · 已选 5 张".
QString PhotoSimilarView::statusText() const
{
    if (m_model->scanning())
        return QString::number(wholePercent(m_model->progress())) + QStringLiteral("% · ") + m_model->phase();
    if (m_model->accessDenied())
        return localized("未获得照片图库访问权限");
    return fill(localized("共 {0} 组 · 已选 {1} 张"),
        { QString::number(m_model->groups().size()), QString::number(m_model->selected().size()) });
}

// Tests in the same order as statusText, so that text and colour describe the same state.
DynamicColor PhotoSimilarView::statusColor() const
{
    if (m_model->scanning())
        return Theme::textSecondary();
    return m_model->accessDenied() ? Theme::orange() : Theme::textTertiary();
}

void PhotoSimilarView::updateHeader()
{
    const bool scanning = m_model->scanning();
    m_stopButton->setVisible(scanning);
    m_scanButton->setVisible(!scanning);
    m_scanButton->setText(localized(m_model->hasScanned() ? "重新扫描" : "扫描照片图库"));
    // The two labels differ in length, so the layout has to ask for the size again.
    m_scanButton->updateGeometry();
}

void PhotoSimilarView::updateContent()
{
    // The first rule that holds decides.
    QWidget* page = m_intro;
    // The progress panel needs an empty group list. With groups present and hasScanned set, a
    // running scan shows the list instead, unless access is denied.
    if (m_model->scanning() && m_model->groups().isEmpty())
        page = m_progress;
    else if (m_model->accessDenied())
        page = m_access;
    else if (m_model->hasScanned() && !m_model->groups().isEmpty())
        page = m_list;
    else if (m_model->hasScanned())
        page = m_noResult;
    m_content->setCurrentWidget(page);
}

void PhotoSimilarView::updateFooter()
{
    const bool scanning = m_model->scanning();
    m_statusSpinner->setVisible(scanning);
    m_status->setText(statusText());
    m_status->setFont(kit::systemFont(scanning ? 10.5 : 11.5));
    m_status->setColor(statusColor());
    const bool any = !m_model->selected().isEmpty();
    m_deselect->setVisible(any);
    m_delete->setText(localized(m_model->deleting() ? "正在删除…" : "删除所选照片"));
    // Deletion needs a selection and an idle model: it is held back during a scan, when the groups
    // may still change, and during a deletion already under way.
    m_delete->setEnabled(any && !m_model->deleting() && !scanning);
    m_delete->updateGeometry();
}

void PhotoSimilarView::scan()
{
    m_model->scan();
}

// This only asks the scan to stop. The buttons and pages change when the model reports it through
// its signals, not here.
void PhotoSimilarView::stopScan()
{
    if (const ScanTokenPtr& token = m_model->scanToken())
        token->cancel();
}

void PhotoSimilarView::openSettings()
{
    const QString text = platform::Profile::current().photoLibrarySettings;
    // Strict parsing refuses a malformed address instead of repairing it, and an empty or invalid
    // one opens nothing.
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid())
        return;
    platform::Reveal::open(url);
}

// Checks the selection again rather than relying on the button being disabled. The count in the
// question is the one at the time of asking; performDelete takes no list, so the model's state at
// confirmation is what counts.
void PhotoSimilarView::requestDelete()
{
    if (m_model->selected().isEmpty() || m_model->deleting())
        return;
    if (!m_prefs.confirmBeforeClean()) {
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // being held.
        performDelete();
        return;
    }
    // The question can be answered after the view has gone, so the callback must not hold a bare
    // pointer.
    QPointer<PhotoSimilarView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(fill(localized("删除选中的 {0} 张照片？"), { QString::number(m_model->selected().size()) }),
            localized("照片会移入照片 App 的「最近删除」，30 天内可从那里恢复。"), localized("删除"), [self] {
                if (self)
                    self->performDelete();
            }));
}

// Runs the deletion in the model and turns its result into exactly one toast, followed by
// deletionFinished. If the view is destroyed during the wait, neither happens.
QCoro::Task<> PhotoSimilarView::performDelete()
{
    QPointer<PhotoSimilarView> self(this);
    QCoro::Task<PhotoSimilarModel::Deletion> running = m_model->deleteSelected();
    const PhotoSimilarModel::Deletion result = co_await running;
    // Nothing of the view may be touched before this test, including m_toast.
    if (!self)
        co_return;
    const QString changed = QString::number(result.changedGroups);
    // Used in the failure texts only; the general wording stands in when the model gives no
    // message.
    const QString reason = result.message.value_or(localized("删除失败"));
    // An addition to the partial and total failure texts. It stays empty when no group changed, so
    // it can be appended without a further test.
    QString skipped;
    if (result.changedGroups > 0)
        skipped = fill(localized("，{0} 组扫描后有变化已跳过"), { changed });
    // Failures come first, from partial to total to those with no failed photo counted, where the
    // reason stands alone. With 5 moved, 2 failed and 1 group changed, the first text names 5 and
    // 2 and the skipped note adds the 1. Successes follow: with 0 moved and 1 group changed, the
    // toast speaks of the skipped group only, not of 0 photos moved.
    if (!result.ok && result.failed > 0 && result.count > 0)
        m_toast(fill(localized("已将 {0} 张照片移入「最近删除」，{1} 张未能删除（「{2}」：{3}）"),
                    { QString::number(result.count), QString::number(result.failed), result.failedName, reason })
            + skipped);
    else if (!result.ok && result.failed > 0)
        m_toast(fill(localized("{0} 张照片未能删除（「{1}」：{2}）"),
                    { QString::number(result.failed), result.failedName, reason })
            + skipped);
    else if (!result.ok)
        m_toast(reason);
    else if (result.changedGroups > 0 && result.count == 0)
        m_toast(fill(localized("{0} 组照片在扫描后有变化，已跳过删除"), { changed }));
    else if (result.changedGroups > 0)
        m_toast(fill(localized("已将 {0} 张照片移入「最近删除」，{1} 组扫描后有变化已跳过"),
            { QString::number(result.count), changed }));
    else
        m_toast(fill(localized("已将 {0} 张照片移入「最近删除」"), { QString::number(result.count) }));
    emit deletionFinished();
}

// Keeps at most one sheet open: the old one is dismissed before the new one is built, and an empty
// asset just closes what is there.
void PhotoSimilarView::setPreviewAsset(std::optional<PhotoAssetItem> asset)
{
    if (m_sheet) {
        PhotoPreviewSheet* old = m_sheet;
        // Cleared and disconnected before reject, because reject emits finished and the handler
        // below would otherwise run for a sheet that is being replaced. With that handler cut off,
        // the old sheet has to be scheduled for deletion here.
        m_sheet = nullptr;
        old->disconnect(this);
        old->reject();
        old->deleteLater();
    }
    m_previewAsset = std::move(asset);
    if (!m_previewAsset)
        return;
    auto* sheet = new PhotoPreviewSheet(*m_previewAsset, m_model->thumbnailLoader(), this);
    m_sheet = sheet;
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        // Only the current sheet may reset the preview state; a late signal from an older one must
        // not clear its successor.
        if (m_sheet == sheet) {
            m_sheet = nullptr;
            m_previewAsset.reset();
        }
        // Deferred because the sheet is still in the middle of emitting this signal.
        sheet->deleteLater();
    });
    // Returns at once instead of running a nested event loop, so the closing is dealt with in the
    // finished handler above.
    sheet->open();
}

void PhotoSimilarView::paintEvent(QPaintEvent*)
{
    // As a window of its own the view must fill its background; embedded, it leaves that to its
    // parent.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
