#include "largefiles/ui/LargeFilesView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/MediaGuard.h"
#include "core/Preferences.h"
#include "kit/AccessibleFacts.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/RemovalFooter.h"
#include "kit/ScanButton.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/SearchField.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"
#include "kit/ThemedCheckBox.h"
#include "kit/ThemedLabel.h"
#include "largefiles/ui/LargeFileList.h"
#include "largefiles/ui/ScreenParts.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

// ---- FilterChip

FilterChip::FilterChip(const QString& text, qreal fontSize, QMarginsF padding, bool clearWhenOff, QWidget* parent)
    : QAbstractButton(parent)
    , m_fontSize(fontSize)
    , m_padding(padding)
    , m_clearWhenOff(clearWhenOff)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    kit::setAccessibleRole(this, clearWhenOff ? QAccessible::CheckBox : QAccessible::RadioButton);
    kit::setAccessibleChecked(this, false);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void FilterChip::setSelected(bool on)
{
    if (on == m_selected)
        return;
    m_selected = on;
    kit::setAccessibleChecked(this, on);
    update();
}

QSize FilterChip::sizeHint() const
{
    const QFontMetricsF fm(kit::systemFont(m_fontSize, QFont::Medium, kit::FontDesign::rounded));
    return QSize(qCeil(fm.horizontalAdvance(text()) + m_padding.left() + m_padding.right()),
        qCeil(fm.height() + m_padding.top() + m_padding.bottom()));
}

void FilterChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    const QPainterPath shape = kit::capsule(r);
    QColor textColor = Theme::textSecondary().resolve(this);
    if (m_selected) {
        p.fillPath(shape, Theme::brandGradient().diagonal(r, Theme::appearanceOf(this)));
        textColor = Qt::white;
    } else if (!m_clearWhenOff) {
        p.fillPath(shape, Theme::neutral(0.05).resolve(this));
    }
    p.setFont(kit::systemFont(m_fontSize, QFont::Medium, kit::FontDesign::rounded));
    p.setPen(textColor);
    p.drawText(r, Qt::AlignCenter, text());
}

namespace {

// The capsule track behind the threshold chips.
class Track : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(kit::capsule(QRectF(rect())), Theme::neutral(0.055).resolve(this));
    }
};

} // namespace

// ---- LargeFilesView

LargeFilesView::LargeFilesView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : LargeFilesView(host, new LargeFilesModel, prefs, parent)
{ }

LargeFilesView::LargeFilesView(ScreenHost& host, LargeFilesModel* model, Preferences& prefs, QWidget* parent)
    : kit::FinderFrame(host, prefs, model,
        { localized("大文件"), localized("扫描桌面、下载、文稿与媒体目录，按体积排序找出空间黑洞"),
            localized("移到废纸篓"), QString(), 240 },
        parent)
    , m_model(model)
    , m_chooser(kit::chooseFolders)
{
    buildScope();
    addBar(buildFilterBar());
    buildContent();
    progressPanel()->setPhase(localized("正在扫描大文件…"));
    finishFrame();
    connect(deselectButton(), &QAbstractButton::clicked, this, [this] { m_model->setSelected({}); });
    connect(removeButton(), &QAbstractButton::clicked, this, &LargeFilesView::requestRemoval);

    connect(m_model, &LargeFilesModel::scanningChanged, this, [this] {
        updateHeader();
        updateFilters();
        updateContent();
    });
    connect(m_model, &LargeFilesModel::hasScannedChanged, this, [this] {
        updateFilters();
        updateContent();
    });
    connect(m_model, &LargeFilesModel::incompleteChanged, this, &LargeFilesView::updateContent);
    connect(m_model, &LargeFilesModel::filesChanged, this, [this] {
        rebuildCategoryChips();
        updateFilters();
        updateSummary();
        updateContent();
    });
    connect(m_model, &LargeFilesModel::visibleChanged, this, [this] {
        updateSummary();
        updateContent();
    });
    connect(m_model, &LargeFilesModel::filtersChanged, this, &LargeFilesView::updateFilters);
    connect(m_model, &LargeFilesModel::sortChanged, this, &LargeFilesView::updateFilters);
    connect(m_model, &LargeFilesModel::thresholdChanged, this, &LargeFilesView::updateHeader);
    connect(m_model, &LargeFilesModel::customRootsChanged, this, &LargeFilesView::updateHeader);
    connect(m_model, &LargeFilesModel::selectionChanged, this, &LargeFilesView::updateSummary);
    connect(m_list, &LargeFileListView::revealRequested, this, &LargeFilesView::reveal);

    rebuildCategoryChips();
    updateHeader();
    updateFilters();
    updateSummary();
    updateContent();
    updateFooter();
}

LargeFilesView::~LargeFilesView() = default;

QWidget* LargeFilesView::progressPage() const
{
    return progressPanel();
}

MeterBar* LargeFilesView::progressMeter() const
{
    return progressPanel()->meter();
}

QString LargeFilesView::thresholdLabel(LargeFileScanner::Threshold threshold)
{
    switch (threshold) {
    case LargeFileScanner::Threshold::medium:
        return QStringLiteral("100 MB");
    case LargeFileScanner::Threshold::large:
        return QStringLiteral("500 MB");
    case LargeFileScanner::Threshold::huge:
        break;
    }
    return QStringLiteral("1 GB");
}

QString LargeFilesView::noFilesDetail(LargeFileScanner::Threshold threshold)
{
    // There is no lower threshold to try below the first one offered.
    if (threshold == LargeFileScanner::allThresholds().first())
        return localized("所选目录里没有这么大的文件，你的磁盘保持得很干净");
    return localized("试试降低体积阈值，或者你的磁盘保持得很干净");
}

QString LargeFilesView::chooserLabel(const std::optional<QList<Path>>& roots)
{
    if (!roots || roots->isEmpty())
        return localized("默认目录");
    if (roots->size() == 1) {
        const Path folder = standardizedPath(roots->first());
        const QString name = displayPath(folder.filename());
        return name.isEmpty() ? displayPath(folder) : name;
    }
    return fill(localized("已选 {0} 个目录"), { QString::number(roots->size()) });
}

void LargeFilesView::buildScope()
{
    QWidget* owner = header();
    auto* scope = new QHBoxLayout;
    scope->setSpacing(10);
    m_chooserButton = new StyledButton(
        chooserLabel(m_model->customRoots()), QStringLiteral("folder"), GhostButtonStyle { true }, owner);
    m_chooserButton->setToolTip(localized("选择要扫描的目录，支持外接磁盘"));
    connect(m_chooserButton, &QAbstractButton::clicked, this, &LargeFilesView::chooseFolders);
    scope->addWidget(m_chooserButton);
    m_restoreButton = new StyledButton(localized("恢复默认"), QString(), GhostButtonStyle { true }, owner);
    connect(m_restoreButton, &QAbstractButton::clicked, this, &LargeFilesView::restoreDefaultFolders);
    scope->addWidget(m_restoreButton);

    auto* track = new Track(owner);
    auto* chips = new QHBoxLayout(track);
    chips->setContentsMargins(3, 3, 3, 3);
    chips->setSpacing(8);
    for (LargeFileScanner::Threshold t : LargeFileScanner::allThresholds()) {
        auto* chip
            = new FilterChip(QStringLiteral("≥ ") + thresholdLabel(t), 10.5, QMarginsF(10, 4, 10, 4), true, track);
        connect(chip, &QAbstractButton::clicked, this, [this, t] { changeThreshold(t); });
        chips->addWidget(chip);
        m_thresholdChips.append(chip);
    }
    scope->addWidget(track);
    scope->addStretch(1);
    addHeaderRow(scope);
}

QWidget* LargeFilesView::buildFilterBar()
{
    m_filterBar = new ScreenSurface(Theme::neutral(0.02), this);
    auto* col = new QVBoxLayout(m_filterBar);
    col->setContentsMargins(26, 10, 26, 10);
    col->setSpacing(8);

    auto* row1 = new QHBoxLayout;
    row1->setSpacing(10);
    auto* box = new kit::SearchField(localized("搜索文件名或路径"), m_filterBar);
    box->setMaximumWidth(240);
    box->setMinimumWidth(200);
    m_search = box->field();
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model->setQuery(text); });
    row1->addWidget(box);

    auto* sorts = new QHBoxLayout;
    sorts->setSpacing(4);
    for (LargeFilesModel::SortMode mode : LargeFilesModel::allSortModes()) {
        auto* chip = new FilterChip(LargeFilesModel::title(mode), 10, QMarginsF(8, 4, 8, 4), false, m_filterBar);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { m_model->setSort(mode); });
        sorts->addWidget(chip);
        m_sortChips.append(chip);
    }
    row1->addLayout(sorts);

    m_oldOnly = new ThemedCheckBox(localized("仅看旧文件"), kit::systemFont(10.5), Theme::textSecondary(), m_filterBar);
    m_oldOnly->setToolTip(fill(localized("筛选超过 {0} 天未修改或访问的文件"), { QStringLiteral("180") }));
    connect(m_oldOnly, &QCheckBox::toggled, this, [this](bool on) { m_model->setOldOnly(on); });
    row1->addWidget(m_oldOnly);
    row1->addStretch(1);
    col->addLayout(row1);

    m_categoryRow = new QWidget(m_filterBar);
    auto* row2 = new QHBoxLayout(m_categoryRow);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->setSpacing(6);
    row2->addStretch(1);
    col->addWidget(m_categoryRow);
    return m_filterBar;
}

void LargeFilesView::rebuildCategoryChips()
{
    auto* row = static_cast<QHBoxLayout*>(m_categoryRow->layout());
    for (FilterChip* chip : std::as_const(m_categoryChips))
        delete chip;
    m_categoryChips.clear();
    QList<std::optional<LargeFile::Category>> chips { std::nullopt };
    for (LargeFile::Category c : LargeFile::allCategories())
        if (m_model->count(c) > 0)
            chips.append(c);
    int at = 0;
    for (const std::optional<LargeFile::Category>& c : chips) {
        const QString title = c ? LargeFile::title(*c) : localized("全部");
        auto* chip = new FilterChip(title + QStringLiteral(" · ") + QString::number(m_model->count(c)), 10,
            QMarginsF(9, 4, 9, 4), false, m_categoryRow);
        connect(chip, &QAbstractButton::clicked, this, [this, c] { m_model->setCategoryFilter(c); });
        row->insertWidget(at++, chip);
        m_categoryChips.append(chip);
    }
    updateFilters();
}

void LargeFilesView::buildContent()
{
    QStackedWidget* pages = content();
    m_idlePage = new QWidget(pages);
    pages->insertWidget(0, m_idlePage);

    m_incompleteHint = new EmptyHint(QStringLiteral("exclamationmark.triangle"), localized("未能完整扫描所选目录"),
        localized("请检查完全磁盘访问权限后重新扫描"), pages);
    pages->addWidget(m_incompleteHint);
    m_noFilesHint = new EmptyHint(
        QStringLiteral("externaldrive"), QString(), localized("试试降低体积阈值，或者你的磁盘保持得很干净"), pages);
    pages->addWidget(m_noFilesHint);
    m_noMatchHint = new EmptyHint(QStringLiteral("line.3.horizontal.decrease.circle"),
        localized("没有符合筛选条件的文件"), localized("调整搜索关键词、类型或关闭「仅看旧文件」后再试"), pages);
    pages->addWidget(m_noMatchHint);

    m_banner = addBanner(
        new Banner(QStringLiteral("exclamationmark.triangle.fill"),
            localized("部分目录因权限不足或条目过多未能完整扫描，结果可能不完整"), std::nullopt, Banner::Tone::warning),
        QMargins(22, 8, 22, 0));
    resultsLayout()->addWidget(buildSummaryBar());
    m_rows = new LargeFileListModel(m_model, this);
    m_list = new LargeFileListView(m_rows, resultsPage());
    setList(m_list);
}

QWidget* LargeFilesView::buildSummaryBar()
{
    auto* bar = new QWidget(resultsPage());
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(26, 12, 26, 12);
    row->setSpacing(18);
    row->addWidget(new IconBadge(QStringLiteral("externaldrive.fill"), Theme::brandGradient(), 38, bar));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    m_summaryTitle = kit::themedLabel(QString(), 15, Theme::textPrimary(), bar, QFont::DemiBold);
    m_summaryDetail = kit::themedLabel(QString(), 11, Theme::textTertiary(), bar);
    lines->addWidget(m_summaryTitle);
    lines->addWidget(m_summaryDetail);
    row->addLayout(lines);
    row->addStretch(1);
    m_summarySelection
        = kit::themedLabel(QString(), 11.5, Theme::success(), bar, QFont::DemiBold, kit::FontDesign::monospaced);
    row->addWidget(m_summarySelection);
    return bar;
}

void LargeFilesView::updateHeader()
{
    scanButton()->setScanning(m_model->scanning());
    m_chooserButton->setText(chooserLabel(m_model->customRoots()));
    m_chooserButton->updateGeometry();
    m_restoreButton->setVisible(m_model->customRoots().has_value());
    const QList<LargeFileScanner::Threshold>& all = LargeFileScanner::allThresholds();
    for (int i = 0; i < m_thresholdChips.size(); ++i)
        m_thresholdChips[i]->setSelected(all[i] == m_model->threshold());
}

void LargeFilesView::updateFilters()
{
    m_filterBar->setVisible(m_model->hasScanned() && !m_model->scanning() && !m_model->files().isEmpty());
    const QList<LargeFilesModel::SortMode>& modes = LargeFilesModel::allSortModes();
    for (int i = 0; i < m_sortChips.size(); ++i)
        m_sortChips[i]->setSelected(modes[i] == m_model->sort());
    if (m_search->text() != m_model->query())
        m_search->setText(m_model->query());
    if (m_oldOnly->isChecked() != m_model->oldOnly())
        m_oldOnly->setChecked(m_model->oldOnly());
    QList<std::optional<LargeFile::Category>> order { std::nullopt };
    for (LargeFile::Category c : LargeFile::allCategories())
        if (m_model->count(c) > 0)
            order.append(c);
    for (int i = 0; i < m_categoryChips.size() && i < order.size(); ++i)
        m_categoryChips[i]->setSelected(order[i] == m_model->categoryFilter());
}

void LargeFilesView::updateContent()
{
    QWidget* page = m_idlePage;
    if (m_model->scanning() && m_model->files().isEmpty()) {
        page = progressPanel();
    } else if (m_model->hasScanned() && m_model->files().isEmpty()) {
        if (m_model->incomplete()) {
            page = m_incompleteHint;
        } else {
            m_noFilesHint->titleLabel()->setText(
                fill(localized("没有超过 {0} 的文件"), { thresholdLabel(m_model->threshold()) }));
            m_noFilesHint->detailLabel()->setText(noFilesDetail(m_model->threshold()));
            page = m_noFilesHint;
        }
    } else if (!m_model->visibleFiles().isEmpty()) {
        m_banner->setVisible(m_model->incomplete());
        page = resultsPage();
    } else if (m_model->hasScanned() || !m_model->files().isEmpty()) {
        page = m_noMatchHint;
    }
    content()->setCurrentWidget(page);
}

void LargeFilesView::updateSummary()
{
    const int found = int(m_model->files().size());
    const int visible = int(m_model->visibleFiles().size());
    m_summaryTitle->setText(
        fill(localized("{0} 个大文件 · 共 {1}"), { formatCount(found), formatBytes(m_model->totalSize()) }));
    m_summaryDetail->setText(visible == found ? localized("移除的文件会先放进废纸篓，可以随时恢复")
                                              : fill(localized("已筛选 {0} / {1} 个文件 · 移除的文件会先放进废纸篓"),
                                                  { QString::number(visible), QString::number(found) }));
    const bool any = !m_model->selected().empty();
    m_summarySelection->setVisible(any);
    if (any)
        m_summarySelection->setText(fill(localized("已选 {0} 项 · {1}"),
            { formatCount(qint64(m_model->selected().size())), formatBytes(m_model->selectedSize()) }));
}

QString LargeFilesView::statusText() const
{
    if (const auto& report = m_model->report())
        return reportStatus(*report);
    if (!m_model->selected().empty())
        return fill(localized("已选 {0} 项 · {1}"),
            { formatCount(qint64(m_model->selected().size())), formatBytes(m_model->selectedSize()) });
    return localized("勾选不再需要的文件后统一移除");
}

void LargeFilesView::rescan()
{
    m_model->scan();
}

void LargeFilesView::chooseFolders()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen = m_chooser(
        this, { localized("选择要扫描的目录"), localized("扫描"), displayPath(platform::Profile::current().home()) });
    if (!chosen || chosen->isEmpty())
        return;
    QList<Path> roots;
    for (const QString& folder : *chosen)
        roots.append(Path(QFile::encodeName(folder).toStdString()));
    m_model->setCustomRoots(roots);
    m_model->scan();
}

void LargeFilesView::restoreDefaultFolders()
{
    m_model->setCustomRoots(std::nullopt);
    m_model->scan();
}

void LargeFilesView::changeThreshold(LargeFileScanner::Threshold threshold)
{
    if (m_model->scanning() || m_model->threshold() == threshold)
        return;
    m_model->setThreshold(threshold);
    m_model->scan();
}

void LargeFilesView::requestRemoval()
{
    const QList<LargeFile> chosen = m_model->selectedFiles();
    qint64 bytes = 0;
    for (const LargeFile& f : chosen)
        bytes += f.size;
    RemovalFlow::Request r = removalRequest(int(chosen.size()), localized("确认移除选中的大文件？"),
        fill(localized("将移除 {0} 个文件，约 {1}，移到废纸篓后可从活动记录放回原处。"),
            { QString::number(chosen.size()), formatBytes(bytes) }),
        localized("移到废纸篓"));
    QPointer<LargeFilesModel> model(m_model);
    r.remove = [model]() -> QCoro::Task<> {
        if (model)
            co_await model->removeSelected();
    };
    removal()->request(std::move(r));
}

void LargeFilesView::reveal(const Path& file)
{
    platform::Reveal::showItems({ file });
}

} // namespace qv
