#include "spacemap/ui/SpaceMapView.h"

#include "core/DeletionGuard.h"
#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "core/TrashService.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScanButton.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/AtomicSave.h"
#include "platform/Profile.h"
#include "platform/Reveal.h"
#include "spacemap/SpaceCsv.h"
#include "spacemap/ui/SpaceMapParts.h"
#include "spacemap/ui/TreemapView.h"

#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

using namespace spacemap;

namespace {

constexpr int maxListedItems = 30;

TextLine* text(const QString& s, qreal size, DynamicColor color, QWidget* parent, QFont::Weight weight = QFont::Normal,
    kit::FontDesign design = kit::FontDesign::standard, Qt::TextElideMode elide = Qt::ElideNone)
{
    return new TextLine(s, kit::systemFont(size, weight, design), std::move(color), elide, parent);
}

// A path for showing, the home folder written "~" (names that are not UTF-8 show U+FFFD).
QString tildeText(const Path& path)
{
    const Path home = platform::Profile::current().home();
    const std::string& p = path.native();
    const std::string& h = home.native();
    if (!h.empty() && h != "/" && SpaceModel::isWithin(path, home))
        return QStringLiteral("~") + QString::fromUtf8(p.substr(h.size()));
    return QString::fromUtf8(p);
}

// A scroll area without a frame or a background of its own.
QScrollArea* clearScrollArea(QWidget* parent, Qt::Orientation orientation)
{
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    if (orientation == Qt::Horizontal) {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    } else {
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    return area;
}

// Scroll areas give their content a filled background; ours stands on the screen's.
void setScrollContent(QScrollArea* area, QWidget* content)
{
    area->setWidget(content);
    content->setAutoFillBackground(false);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* l = item->layout())
            clearLayout(l);
        delete item;
    }
}

// The legend's colour swatch.
class Swatch : public QWidget {
public:
    Swatch(QColor color, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(kit::roundedRect(QRectF(rect()), 2), m_color);
    }

private:
    QColor m_color;
};

class Dot : public QWidget {
public:
    Dot(QColor color, int side, QWidget* parent)
        : QWidget(parent)
        , m_color(std::move(color))
    {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_color;
};

} // namespace

// ---- pure parts

QList<SpaceMapView::QuickTarget> SpaceMapView::quickTargets()
{
    const platform::Profile& profile = platform::Profile::current();
    const Path home = profile.home();
    const Path downloads = profile.expand(QStringLiteral("$XDG_DOWNLOAD_DIR"));
    const Path apps = profile.expand(profile.spaceMapApplicationsFolder);
    const Path trash = profile.expand(profile.trashFolder);
    return {
        { QStringLiteral("home"), localized("个人文件夹"), tildeText(home), QStringLiteral("house.fill"), home },
        { QStringLiteral("downloads"), localized("下载"), tildeText(downloads),
            QStringLiteral("arrow.down.circle.fill"), downloads },
        { QStringLiteral("apps"), localized("应用程序"), tildeText(apps), QStringLiteral("square.grid.2x2.fill"),
            apps },
        { QStringLiteral("trash"), localized("废纸篓"), tildeText(trash), QStringLiteral("trash.fill"), trash },
    };
}

SpaceMapView::VolumeFigures SpaceMapView::volumeFigures(const DiskInfo& disk)
{
    VolumeFigures f;
    f.used = std::max<qint64>(disk.used, 0);
    f.ratio = disk.total < 1 ? 0.0 : disk.usedShare();
    f.warning = f.ratio > 0.85;
    f.percent = disk.total < 1 ? 0 : disk.usedPercent();
    return f;
}

QString SpaceMapView::removalTitle(const QList<DirNode>& items)
{
    if (items.size() == 1)
        return fill(localized("确认移除「{0}」？"), { SpaceModel::displayName(items.first().url) });
    return fill(localized("确认移除选中的 {0} 项？"), { QString::number(items.size()) });
}

QString SpaceMapView::removalMessage(const QList<DirNode>& items)
{
    const std::string home = platform::Profile::current().home().native() + "/";
    qint64 total = 0;
    bool outside = false;
    bool inTrash = false;
    for (const DirNode& n : items) {
        total += n.size;
        if (n.url.native().compare(0, home.size(), home) != 0)
            outside = true;
        if (TrashService::contains(n.url.lexically_normal()))
            inTrash = true;
    }
    // The deletion engine deletes what lies in a Trash for good: no promise of a put-back for those.
    const QString consequence = outside ? localized("系统级项目需要管理员授权并会永久删除，无法从废纸篓恢复。")
        : inTrash                       ? localized("废纸篓中的项目将被永久删除，无法恢复。")
                                        : localized("将移到废纸篓，可从活动记录放回原处。");
    return fill(localized("约 {0}。{1}"), { formatBytes(total), consequence });
}

QPair<QString, ToastAction> SpaceMapView::toastFor(const CleanReport& report)
{
    if (!report.failures.isEmpty())
        return { report.failures.first().reason, {} };
    if (report.skipped > 0)
        return { fill(localized("{0} 项位于排除项中，已跳过"), { QString::number(report.skipped) }), {} };
    return { RemovalFlow::freedText(report), report.trashedBytes > 0 ? ToastAction::emptyTrash() : ToastAction {} };
}

QList<SpaceCategory> SpaceMapView::legendCategories(const QList<DirNode>& nodes)
{
    QList<SpaceCategory> out;
    for (SpaceCategory c : allSpaceCategories) {
        const bool carried = std::any_of(nodes.begin(), nodes.end(),
            [c](const DirNode& n) { return n.composition.isEmpty() ? n.category == c : n.composition[c] > 0; });
        if (carried)
            out.append(c);
    }
    return out;
}

QString SpaceMapView::percentText(qint64 size, qint64 total)
{
    return QString::asprintf("%.1f%%", double(size) / double(std::max<qint64>(total, 1)) * 100.0);
}

// ---- construction

SpaceMapView::SpaceMapView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : SpaceMapView(host, new SpaceModel, prefs, parent)
{ }

SpaceMapView::SpaceMapView(ScreenHost& host, SpaceModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_model(model)
    , m_prefs(prefs)
    , m_chooser(kit::chooseFolders)
{
    m_model->setParent(this);
    m_removal = new RemovalFlow(host, prefs, this);
    m_saveChooser = [](QWidget* parent, const QString& title, const QString& suggested) -> std::optional<QString> {
        const QString file = QFileDialog::getSaveFileName(parent, title, suggested, QStringLiteral("CSV (*.csv)"));
        if (file.isEmpty())
            return std::nullopt;
        return file;
    };

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Hairline(Qt::Horizontal, this));
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(buildProgress());
    m_stack->addWidget(buildLanding());
    m_stack->addWidget(buildResults());
    m_stack->addWidget(buildEmpty());
    root->addWidget(m_stack, 1);

    const auto areaChanged = [this] {
        updateHeader();
        updateArea();
    };
    connect(m_model, &SpaceModel::scanningChanged, this, areaChanged);
    connect(m_model, &SpaceModel::showLandingChanged, this, areaChanged);
    connect(m_model, &SpaceModel::snapshotChanged, this, areaChanged);
    connect(m_model, &SpaceModel::pathStackChanged, this, [this] {
        updateHeader();
        rebuildTrail();
    });
    connect(m_model, &SpaceModel::currentURLChanged, this, [this] {
        updateHeader();
        updateProgress();
        rebuildTrail();
        rebuildSidePanel();
    });
    connect(m_model, &SpaceModel::nodesChanged, this, [this] {
        updateArea();
        m_treemap->setNodes(m_model->nodes());
        rebuildLegend();
        rebuildSidePanel();
    });
    connect(m_model, &SpaceModel::snapshotChanged, this, &SpaceMapView::rebuildSidePanel);
    connect(m_model, &SpaceModel::snapshotChanged, this, &SpaceMapView::updateStatusLine);
    connect(m_model, &SpaceModel::selectionChanged, this, &SpaceMapView::updateSelection);
    connect(m_model, &SpaceModel::statusChanged, this, [this] {
        updateStatusLine();
        updateEmpty();
    });
    connect(m_model, &SpaceModel::scanProgressChanged, this, &SpaceMapView::updateProgress);
    connect(m_model, &SpaceModel::recentScansChanged, this, &SpaceMapView::rebuildRecent);
    connect(m_model, &SpaceModel::cleaningChanged, this, &SpaceMapView::updateCleaning);
    connect(m_model, &SpaceModel::skipNoiseChanged, this, [this] {
        m_skipAction->setChecked(m_model->skipNoise());
        updateNotice();
        // A shown result is scanned again with the new setting, from the folder on display.
        if (m_model->hasSnapshot() && !m_model->scanning()) {
            const Path folder = m_model->currentURL();
            QPointer<SpaceModel> model(m_model);
            QMetaObject::invokeMethod(
                this,
                [model, folder] {
                    if (model)
                        model->startScan(folder);
                },
                Qt::QueuedConnection);
        }
    });
    connect(&m_host, &ScreenHost::diskChanged, this, &SpaceMapView::updateVolume);
    connect(m_treemap, &TreemapView::tileClicked, this, [this](int i) {
        if (i >= 0 && i < m_model->nodes().size())
            selectNode(m_model->nodes().at(i));
    });
    connect(m_treemap, &TreemapView::tileDoubleClicked, this, [this](int i) {
        if (i >= 0 && i < m_model->nodes().size())
            m_model->openFolder(m_model->nodes().at(i));
    });
    connect(m_treemap, &TreemapView::backgroundClicked, m_model, &SpaceModel::clearSelection);
    connect(m_removal, &RemovalFlow::finished, this, &SpaceMapView::removalFinished);

    updateHeader();
    updateArea();
    updateProgress();
    updateVolume();
    updateNotice();
    rebuildRecent();
    updateEmpty();
    rebuildTrail();
    updateStatusLine();
    rebuildLegend();
    rebuildSidePanel();
}

SpaceMapView::~SpaceMapView() = default;

PendingConfirm* SpaceMapView::pendingConfirm() const
{
    return m_removal->pendingConfirm();
}

SpaceMapView::Area SpaceMapView::area() const
{
    if (m_model->scanning())
        return Area::scanning;
    if (m_model->showLanding() && !m_model->hasSnapshot())
        return Area::landing;
    if (m_model->hasSnapshot() && !m_model->nodes().isEmpty())
        return Area::results;
    return Area::empty;
}

// ---- header

QWidget* SpaceMapView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(26, 22, 26, 16);
    row->setSpacing(14);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(text(localized("磁盘分析"), 26, Theme::textPrimary(), header, QFont::Bold));
    m_subtitle
        = text(QString(), 11, Theme::textTertiary(), header, QFont::Normal, kit::FontDesign::standard, Qt::ElideMiddle);
    titles->addWidget(m_subtitle);
    row->addLayout(titles, 1);

    m_up = new StyledButton(localized("返回上级"), QStringLiteral("chevron.left"), GhostButtonStyle { false }, header);
    connect(m_up, &QAbstractButton::clicked, m_model, &SpaceModel::goUp);
    m_landing = new StyledButton(localized("快速开始"), QStringLiteral("house"), GhostButtonStyle { false }, header);
    connect(m_landing, &QAbstractButton::clicked, m_model, &SpaceModel::resetToLanding);
    m_export = new StyledButton(
        localized("导出"), QStringLiteral("square.and.arrow.up"), GhostButtonStyle { false }, header);
    m_export->setToolTip(localized("导出当前目录分析结果为 CSV"));
    connect(m_export, &QAbstractButton::clicked, this, &SpaceMapView::exportCSV);
    m_options = new OptionsButton(header);
    m_optionsMenu = new QMenu(this);
    m_skipAction = m_optionsMenu->addAction(localized("智能跳过系统库和开发缓存"));
    m_skipAction->setCheckable(true);
    m_skipAction->setChecked(m_model->skipNoise());
    m_skipAction->setIcon(Symbol(QStringLiteral("line.3.horizontal.decrease.circle"))
                              .icon(14, Theme::textPrimary().resolve(Theme::applicationAppearance())));
    connect(m_skipAction, &QAction::toggled, m_model, &SpaceModel::setSkipNoise);
    connect(m_options, &QAbstractButton::clicked, this,
        [this] { m_optionsMenu->popup(m_options->mapToGlobal(QPoint(0, m_options->height() + 4))); });
    m_choose = new StyledButton(localized("选择目录"), QStringLiteral("folder"), GhostButtonStyle { false }, header);
    connect(m_choose, &QAbstractButton::clicked, this, &SpaceMapView::chooseFolder);
    m_scanButton = new ScanButton(
        m_model->scanning(), localized("重新扫描"), true, [this] { rescan(); }, [this] { stopScan(); }, header);
    for (QWidget* w : std::initializer_list<QWidget*> { m_up, m_landing, m_export, m_options, m_choose, m_scanButton })
        row->addWidget(w, 0, Qt::AlignVCenter);
    return header;
}

void SpaceMapView::updateHeader()
{
    const bool landing = m_model->showLanding() && !m_model->hasSnapshot();
    const bool result = m_model->hasSnapshot();
    const bool scanning = m_model->scanning();
    m_subtitle->setText(
        landing ? localized("按目录分析磁盘占用，快速找到最占空间的内容") : tildeText(m_model->currentURL()));
    m_up->setVisible(!m_model->pathStack().isEmpty());
    m_landing->setVisible(result && !scanning);
    m_export->setVisible(result && !scanning);
    m_scanButton->setVisible(!landing);
    m_scanButton->setScanning(scanning);
    if (!scanning)
        m_stopping = false;
    m_scanButton->setEnabled(!m_stopping);
    m_progressStop->setText(m_stopping ? localized("正在停止…") : localized("停止分析"));
    m_progressStop->setEnabled(!m_stopping);
}

void SpaceMapView::updateArea()
{
    QWidget* page = m_emptyPage;
    switch (area()) {
    case Area::scanning:
        page = m_progressPage;
        break;
    case Area::landing:
        page = m_landingPage;
        break;
    case Area::results:
        page = m_resultsPage;
        break;
    case Area::empty:
        updateEmpty();
        break;
    }
    m_stack->setCurrentWidget(page);
}

// ---- progress

QWidget* SpaceMapView::buildProgress()
{
    m_progressPage = new QWidget(this);
    auto* col = new QVBoxLayout(m_progressPage);
    col->setSpacing(14);
    col->addStretch(1);
    col->addWidget(new Spinner(32, m_progressPage), 0, Qt::AlignHCenter);
    m_progressTitle = text(QString(), 13, Theme::textSecondary(), m_progressPage, QFont::DemiBold);
    col->addWidget(m_progressTitle, 0, Qt::AlignHCenter);
    m_progressCounter
        = text(QString(), 11, Theme::textTertiary(), m_progressPage, QFont::DemiBold, kit::FontDesign::monospaced);
    col->addWidget(m_progressCounter, 0, Qt::AlignHCenter);
    col->addWidget(
        text(localized("大目录首次分析需要一点时间，可以随时停止"), 11, Theme::textTertiary(), m_progressPage), 0,
        Qt::AlignHCenter);
    m_progressStop = new StyledButton(localized("停止分析"), QString(), GhostButtonStyle { true }, m_progressPage);
    connect(m_progressStop, &QAbstractButton::clicked, this, &SpaceMapView::stopScan);
    col->addWidget(m_progressStop, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return m_progressPage;
}

void SpaceMapView::updateProgress()
{
    m_progressTitle->setText(fill(localized("正在分析 {0}…"), { SpaceModel::displayName(m_model->currentURL()) }));
    const SpaceScanProgress& p = m_model->scanProgress();
    m_progressCounter->setVisible(p.files > 0 || p.directories > 0);
    m_progressCounter->setText(fill(localized("已扫描 {0} 个文件、{1} 个目录 · {2}"),
        { QString::number(p.files), QString::number(p.directories), formatBytes(p.bytes) }));
}

// ---- landing

QWidget* SpaceMapView::buildLanding()
{
    m_landingPage = clearScrollArea(this, Qt::Vertical);
    auto* content = new QWidget(m_landingPage);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(26, 26, 26, 26);
    col->setSpacing(22);

    auto* card = new CardBackground(14, 14, false, content);
    auto* cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(14, 14, 14, 14);
    cardCol->setSpacing(8);
    auto* cardRow = new QHBoxLayout;
    cardRow->addWidget(text(localized("磁盘容量"), 11, Theme::textSecondary(), card, QFont::Medium));
    cardRow->addStretch(1);
    m_volumeText = text(QString(), 10.5, Theme::textTertiary(), card, QFont::DemiBold, kit::FontDesign::monospaced);
    cardRow->addWidget(m_volumeText);
    cardCol->addLayout(cardRow);
    m_meterBox = new QVBoxLayout;
    m_meterBox->setContentsMargins(0, 0, 0, 0);
    cardCol->addLayout(m_meterBox);
    m_volumePercent = text(QString(), 10, Theme::textTertiary(), card);
    cardCol->addWidget(m_volumePercent);
    col->addWidget(card);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(6);
    heading->addWidget(text(localized("从哪里开始分析？"), 18, Theme::textPrimary(), content, QFont::Bold));
    heading->addWidget(
        text(localized("选择一个常用位置，或者自己挑选要分析的目录"), 11.5, Theme::textSecondary(), content));
    col->addLayout(heading);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    const QList<QuickTarget> targets = quickTargets();
    for (int i = 0; i < targets.size(); ++i) {
        const QuickTarget& t = targets[i];
        auto* c = new LandingCard(LandingCard::Kind::quickTarget, t.symbol, t.title, t.detail, {}, {}, content);
        c->setObjectName(t.id);
        const Path url = t.url;
        connect(c, &QAbstractButton::clicked, this, [this, url] { openTarget(url); });
        grid->addWidget(c, i / 2, i % 2);
        m_quickCards.append(c);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    col->addLayout(grid);

    m_notice = text(QString(), 10.5, Theme::textTertiary(), content);
    m_notice->setWrap(true);
    col->addWidget(m_notice);

    m_recentSection = new QWidget(content);
    auto* recent = new QVBoxLayout(m_recentSection);
    recent->setContentsMargins(0, 0, 0, 0);
    recent->setSpacing(10);
    recent->addWidget(
        text(localized("最近扫描"), 10, Theme::textTertiary(), m_recentSection, QFont::Bold, kit::FontDesign::rounded));
    m_recentList = new QVBoxLayout;
    m_recentList->setSpacing(6);
    recent->addLayout(m_recentList);
    col->addWidget(m_recentSection);
    col->addStretch(1);
    setScrollContent(m_landingPage, content);
    return m_landingPage;
}

void SpaceMapView::updateVolume()
{
    const DiskInfo disk = m_host.disk();
    const VolumeFigures f = volumeFigures(disk);
    m_volumeText->setText(fill(localized("已用 {0} · 可用 {1} / 共 {2}"),
        { formatBytes(f.used), formatBytes(disk.free), formatBytes(disk.total) }));
    if (!m_meter || m_meterWarning != f.warning) {
        delete m_meter;
        m_meter = new MeterBar(f.ratio, f.warning ? Theme::warningGradient() : Theme::brandGradient(), 7,
            localized("磁盘容量"), m_meterBox->parentWidget());
        m_meterBox->addWidget(m_meter);
        m_meterWarning = f.warning;
    } else {
        m_meter->setValue(f.ratio);
    }
    m_volumePercent->setText(fill(localized("已用 {0}%"), { QString::number(f.percent) }));
    m_volumePercent->setColor(f.warning ? Theme::warning() : Theme::textTertiary());
}

void SpaceMapView::updateNotice()
{
    m_notice->setText(m_model->skipNoise()
            ? localized("当前已开启智能跳过：会跳过 ~/Library、隐藏目录、node_modules、DerivedData "
                        "等，可在右上角「选项」里关闭。")
            : localized("当前会扫描隐藏目录、系统库和开发缓存，可在右上角「选项」里重新开启智能跳过。"));
    m_notice->updateGeometry();
}

void SpaceMapView::rebuildRecent()
{
    clearLayout(m_recentList);
    m_recentRows.clear();
    const QList<SpaceCacheMeta>& scans = m_model->recentScans();
    m_recentSection->setVisible(!scans.isEmpty());
    for (const SpaceCacheMeta& meta : scans) {
        const Path root = pathFromText(meta.rootPath);
        const QString name = SpaceModel::displayName(root);
        // The one date style of every screen, not the locale's own.
        const QString when = formatDateTime(meta.scannedAt);
        auto* row = new LandingCard(LandingCard::Kind::recentScan, QStringLiteral("clock.arrow.circlepath"), name,
            tildeText(root), formatBytes(meta.total), when, m_recentSection);
        connect(row, &QAbstractButton::clicked, this, [this, root] { openTarget(root); });
        m_recentList->addWidget(row);
        m_recentRows.append(row);
    }
}

// ---- empty state

QWidget* SpaceMapView::buildEmpty()
{
    m_emptyPage = new QWidget(this);
    auto* col = new QVBoxLayout(m_emptyPage);
    col->setSpacing(10);
    col->addStretch(1);
    m_emptyHint = new EmptyHint(QStringLiteral("square.grid.3x3"), localized("选择要分析的目录"),
        localized("点击右上角“选择目录”，或返回快速开始选择常用位置"), m_emptyPage);
    col->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    m_reanalyze = new StyledButton(localized("重新分析"), QString(), GhostButtonStyle { true }, m_emptyPage);
    connect(m_reanalyze, &QAbstractButton::clicked, this, [this] {
        QPointer<SpaceModel> model(m_model);
        QMetaObject::invokeMethod(
            this,
            [model] {
                if (model)
                    model->startScan(model->currentURL());
            },
            Qt::QueuedConnection);
    });
    col->addWidget(m_reanalyze, 0, Qt::AlignHCenter);
    m_backToLanding = new StyledButton(localized("返回快速开始"), QString(), GhostButtonStyle { true }, m_emptyPage);
    connect(m_backToLanding, &QAbstractButton::clicked, m_model, &SpaceModel::resetToLanding);
    col->addWidget(m_backToLanding, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return m_emptyPage;
}

void SpaceMapView::updateEmpty()
{
    const QString line
        = statusLineText(m_model->status(), m_model->hasSnapshot() ? m_model->snapshot()->unreadableFolders : 0);
    m_emptyHint->titleLabel()->setText(line.isEmpty() ? localized("选择要分析的目录") : line);
    m_reanalyze->setVisible(m_model->hasSnapshot());
}

// ---- results: map column

QWidget* SpaceMapView::buildResults()
{
    m_resultsPage = new QWidget(this);
    auto* row = new QHBoxLayout(m_resultsPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildMapColumn(m_resultsPage), 1);
    row->addWidget(new Hairline(Qt::Vertical, m_resultsPage));
    row->addWidget(buildSidePanel(m_resultsPage));
    return m_resultsPage;
}

QWidget* SpaceMapView::buildMapColumn(QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* trailStrip = clearScrollArea(column, Qt::Horizontal);
    m_trailRow = new QWidget(trailStrip);
    auto* trail = new QHBoxLayout(m_trailRow);
    trail->setContentsMargins(16, 10, 16, 0);
    trail->setSpacing(4);
    setScrollContent(trailStrip, m_trailRow);
    trailStrip->setFixedHeight(10 + QFontMetrics(kit::systemFont(10.5)).height() + 4);
    col->addWidget(trailStrip);

    m_statusLine = new QWidget(column);
    auto* status = new QHBoxLayout(m_statusLine);
    status->setContentsMargins(16, 6, 16, 0);
    status->setSpacing(6);
    status->addWidget(new Glyph(QStringLiteral("info.circle"), 10.5, Theme::warning(), m_statusLine));
    m_statusText = text(QString(), 10.5, Theme::warning(), m_statusLine);
    status->addWidget(m_statusText);
    status->addStretch(1);
    col->addWidget(m_statusLine);

    auto* legendStrip = clearScrollArea(column, Qt::Horizontal);
    m_legendRow = new QWidget(legendStrip);
    auto* legend = new QHBoxLayout(m_legendRow);
    legend->setContentsMargins(16, 10, 16, 0);
    legend->setSpacing(12);
    setScrollContent(legendStrip, m_legendRow);
    legendStrip->setFixedHeight(10 + QFontMetrics(kit::systemFont(10)).height() + 2);
    col->addWidget(legendStrip);

    m_treemap = new TreemapView(column);
    col->addWidget(m_treemap, 1);
    return column;
}

void SpaceMapView::rebuildTrail()
{
    auto* row = static_cast<QHBoxLayout*>(m_trailRow->layout());
    clearLayout(row);
    m_crumbs.clear();
    QList<Path> trail = m_model->pathStack();
    trail.append(m_model->currentURL());
    for (int i = 0; i < trail.size(); ++i) {
        const Path u = trail[i];
        const bool last = i == trail.size() - 1;
        if (i >= 1)
            row->addWidget(new Glyph(QStringLiteral("chevron.right"), 8, Theme::textTertiary(), m_trailRow));
        const QString label = u.native() == "/" ? QStringLiteral("/") : SpaceModel::displayName(u);
        auto* crumb = new PlainTextButton(label, kit::systemFont(10.5, last ? QFont::DemiBold : QFont::Normal),
            last ? Theme::textPrimary() : Theme::textSecondary(), m_trailRow);
        crumb->setEnabled(!last);
        connect(crumb, &QAbstractButton::clicked, this, [this, u] { m_model->jumpTo(u); });
        row->addWidget(crumb);
        m_crumbs.append(crumb);
    }
    row->addStretch(1);
}

QString SpaceMapView::statusLineText(const QString& status, int unreadableFolders)
{
    QStringList parts;
    if (!status.isEmpty())
        parts << status;
    // Left out of the figures, so said: the large-file finder warns in the same case.
    if (unreadableFolders > 0)
        parts << fill(localized("{0} 个目录无法读取"), { QString::number(unreadableFolders) });
    return parts.join(localized("；"));
}

void SpaceMapView::updateStatusLine()
{
    const QString line
        = statusLineText(m_model->status(), m_model->hasSnapshot() ? m_model->snapshot()->unreadableFolders : 0);
    m_statusLine->setVisible(!line.isEmpty());
    m_statusText->setText(line);
}

void SpaceMapView::rebuildLegend()
{
    auto* row = static_cast<QHBoxLayout*>(m_legendRow->layout());
    clearLayout(row);
    m_legend = legendCategories(m_model->nodes());
    for (SpaceCategory c : m_legend) {
        auto* item = new QHBoxLayout;
        item->setSpacing(5);
        item->addWidget(new Swatch(SpaceCategories::color(c), m_legendRow));
        item->addWidget(text(SpaceCategories::title(c), 10, Theme::textSecondary(), m_legendRow));
        row->addLayout(item);
    }
    row->addStretch(1);
}

QStringList SpaceMapView::legendTitles() const
{
    QStringList out;
    for (SpaceCategory c : m_legend)
        out.append(SpaceCategories::title(c));
    return out;
}

// ---- results: side panel

QWidget* SpaceMapView::buildSidePanel(QWidget* parent)
{
    auto* panel = new Surface(Theme::panelFill().opacity(0.5), false, parent);
    panel->setFixedWidth(280);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    header->addWidget(
        text(localized("当前目录"), 10, Theme::textTertiary(), panel, QFont::Bold, kit::FontDesign::rounded));
    m_folderName
        = text(QString(), 16, Theme::textPrimary(), panel, QFont::Bold, kit::FontDesign::standard, Qt::ElideMiddle);
    header->addWidget(m_folderName);
    auto* figures = new QHBoxLayout;
    figures->setSpacing(6);
    m_folderTotal = text(QString(), 13, Theme::success(), panel, QFont::DemiBold, kit::FontDesign::monospaced);
    m_folderCount = text(QString(), 10.5, Theme::textTertiary(), panel);
    figures->addWidget(m_folderTotal, 0, Qt::AlignVCenter);
    figures->addWidget(m_folderCount, 0, Qt::AlignVCenter);
    figures->addStretch(1);
    header->addLayout(figures);
    col->addLayout(header);
    col->addWidget(new Hairline(Qt::Horizontal, panel));

    auto* scroll = clearScrollArea(panel, Qt::Vertical);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);

    m_compositionBox = new QWidget(content);
    auto* comp = new QVBoxLayout(m_compositionBox);
    comp->setContentsMargins(0, 0, 0, 0);
    comp->setSpacing(7);
    comp->addWidget(text(
        localized("内容构成"), 10, Theme::textTertiary(), m_compositionBox, QFont::Bold, kit::FontDesign::rounded));
    m_compositionEmpty = text(localized("没有可统计的内容"), 10.5, Theme::textTertiary(), m_compositionBox);
    comp->addWidget(m_compositionEmpty);
    m_compositionBar = new CompositionBar(m_compositionBox);
    comp->addWidget(m_compositionBar);
    m_compositionRows = new QWidget(m_compositionBox);
    auto* compRows = new QVBoxLayout(m_compositionRows);
    compRows->setContentsMargins(0, 0, 0, 0);
    compRows->setSpacing(4);
    comp->addWidget(m_compositionRows);
    list->addWidget(m_compositionBox);
    list->addWidget(new Hairline(Qt::Horizontal, content));
    list->addWidget(
        text(localized("占用最大的项目"), 10, Theme::textTertiary(), content, QFont::Bold, kit::FontDesign::rounded));
    m_rowList = new QVBoxLayout;
    m_rowList->setSpacing(3);
    list->addLayout(m_rowList);
    list->addStretch(1);
    setScrollContent(scroll, content);
    col->addWidget(scroll, 1);

    // The detail card of one selected entry.
    m_detailCard = new Surface(DynamicColor::fixed(Qt::transparent), true, panel);
    auto* detail = new QVBoxLayout(m_detailCard);
    detail->setContentsMargins(0, 8, 0, 0);
    detail->setSpacing(8);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    m_detailName = text(
        QString(), 12, Theme::textPrimary(), m_detailCard, QFont::DemiBold, kit::FontDesign::standard, Qt::ElideRight);
    m_detailPath = text(
        QString(), 9.5, Theme::textTertiary(), m_detailCard, QFont::Normal, kit::FontDesign::standard, Qt::ElideMiddle);
    lines->addWidget(m_detailName);
    lines->addWidget(m_detailPath);
    detail->addLayout(lines);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(6);
    m_detailSize = text(QString(), 12, Theme::success(), m_detailCard, QFont::DemiBold, kit::FontDesign::monospaced);
    m_detailPercent
        = text(QString(), 9.5, Theme::textTertiary(), m_detailCard, QFont::DemiBold, kit::FontDesign::monospaced);
    sizeRow->addWidget(m_detailSize);
    sizeRow->addWidget(m_detailPercent);
    sizeRow->addStretch(1);
    detail->addLayout(sizeRow);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_detailOpen = new StyledButton(localized("进入"), QString(), GhostButtonStyle { true }, m_detailCard);
    connect(m_detailOpen, &QAbstractButton::clicked, this, [this] {
        if (const auto n = m_model->selectedNode())
            m_model->openFolder(*n);
    });
    m_detailReveal = new StyledButton(localized("Finder"), QString(), GhostButtonStyle { true }, m_detailCard);
    connect(m_detailReveal, &QAbstractButton::clicked, this, [this] {
        if (const auto n = m_model->selectedNode())
            revealNode(*n);
    });
    m_detailTrash = new StyledButton(QString(), QStringLiteral("trash"), GhostButtonStyle { true }, m_detailCard);
    m_detailTrash->setToolTip(localized("移到废纸篓；系统级项目需管理员授权并永久删除"));
    m_detailTrash->setAccessibleName(localized("移到废纸篓"));
    connect(m_detailTrash, &QAbstractButton::clicked, this, [this] {
        if (const auto n = m_model->selectedNode())
            requestRemove({ *n });
    });
    buttons->addWidget(m_detailOpen);
    buttons->addWidget(m_detailReveal);
    buttons->addWidget(m_detailTrash);
    buttons->addStretch(1);
    detail->addLayout(buttons);
    col->addWidget(m_detailCard);

    // The bar of two or more selected entries.
    m_barCard = new Surface(DynamicColor::fixed(Qt::transparent), true, panel);
    auto* bar = new QVBoxLayout(m_barCard);
    bar->setContentsMargins(0, 8, 0, 0);
    bar->setSpacing(8);
    m_barCount = text(QString(), 12, Theme::textPrimary(), m_barCard, QFont::DemiBold);
    m_barDetail = text(QString(), 10, Theme::textTertiary(), m_barCard);
    bar->addWidget(m_barCount);
    bar->addWidget(m_barDetail);
    auto* barButtons = new QHBoxLayout;
    barButtons->setSpacing(8);
    m_barClear = new StyledButton(localized("清除选择"), QString(), GhostButtonStyle { true }, m_barCard);
    connect(m_barClear, &QAbstractButton::clicked, m_model, &SpaceModel::clearSelection);
    m_barTrash = new StyledButton(QString(), QStringLiteral("trash"), GhostButtonStyle { true }, m_barCard);
    m_barTrash->setToolTip(localized("移除所选项目；系统级项目需管理员授权并永久删除"));
    m_barTrash->setAccessibleName(localized("移除所选项目"));
    connect(m_barTrash, &QAbstractButton::clicked, this, [this] { requestRemove(m_model->selectedNodes()); });
    barButtons->addWidget(m_barClear);
    barButtons->addWidget(m_barTrash);
    barButtons->addStretch(1);
    bar->addLayout(barButtons);
    col->addWidget(m_barCard);
    return panel;
}

void SpaceMapView::rebuildSidePanel()
{
    const qint64 total = m_model->currentTotal();
    const double base = double(std::max<qint64>(total, 1));
    const QString folder = SpaceModel::displayName(m_model->currentURL());
    m_folderName->setText(folder.isEmpty() ? QStringLiteral("/") : folder);
    m_folderTotal->setText(formatBytes(total));
    m_folderCount->setText(fill(localized("{0} 项"), { QString::number(m_model->nodes().size()) }));

    const QList<QPair<SpaceCategory, qint64>> entries = m_model->currentComposition().orderedEntries();
    m_compositionEmpty->setVisible(entries.isEmpty());
    m_compositionBar->setVisible(!entries.isEmpty());
    m_compositionRows->setVisible(!entries.isEmpty());
    QList<QPair<QColor, qint64>> segments;
    clearLayout(m_compositionRows->layout());
    m_compositionRowTexts.clear();
    for (const auto& [category, bytes] : entries) {
        segments.append({ SpaceCategories::color(category), bytes });
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new Dot(SpaceCategories::color(category), 6, m_compositionRows), 0, Qt::AlignVCenter);
        row->addWidget(text(SpaceCategories::title(category), 10.5, Theme::textSecondary(), m_compositionRows));
        row->addStretch(1);
        const QString percent = QString::asprintf("%.1f%%", double(bytes) / base * 100.0);
        row->addWidget(
            text(percent, 9.5, Theme::textTertiary(), m_compositionRows, QFont::DemiBold, kit::FontDesign::monospaced));
        static_cast<QVBoxLayout*>(m_compositionRows->layout())->addLayout(row);
        m_compositionRowTexts.append(SpaceCategories::title(category) + QLatin1Char(' ') + percent);
    }
    m_compositionBar->setEntries(segments, base);

    clearLayout(m_rowList);
    m_rows.clear();
    const QList<DirNode>& nodes = m_model->nodes();
    const int listed = std::min<int>(int(nodes.size()), maxListedItems);
    for (int i = 0; i < listed; ++i) {
        const DirNode& n = nodes[i];
        auto* row = new ItemRow(SpaceCategories::color(n.category), SpaceModel::displayName(n.url), formatBytes(n.size),
            percentText(n.size, total), m_rowList->parentWidget());
        row->setObjectName(QString::fromUtf8(n.id()));
        const DirNode node = n;
        connect(row, &ItemRow::clicked, this, [this, node] { selectNode(node); });
        connect(row, &ItemRow::doubleClicked, this, [this, node] { m_model->openFolder(node); });
        m_rowList->addWidget(row);
        m_rows.append(row);
    }
    updateSelection();
}

void SpaceMapView::updateSelection()
{
    const auto& ids = m_model->selectedIDs();
    const QList<DirNode>& nodes = m_model->nodes();
    for (int i = 0; i < m_rows.size() && i < nodes.size(); ++i)
        m_rows[i]->setSelected(ids.contains(nodes[i].id()));
    m_treemap->setSelection(ids);

    const QList<DirNode> selected = m_model->selectedNodes();
    const qint64 total = m_model->currentTotal();
    m_barCard->setVisible(selected.size() >= 2);
    m_detailCard->setVisible(selected.size() == 1);
    if (selected.size() == 1) {
        const DirNode& n = selected.first();
        m_detailName->setText(SpaceModel::displayName(n.url));
        m_detailPath->setText(tildeText(n.url));
        m_detailSize->setText(formatBytes(n.size));
        m_detailPercent->setText(percentText(n.size, total));
        m_detailOpen->setVisible(n.isDirectory);
    } else if (selected.size() >= 2) {
        qint64 sum = 0;
        for (const DirNode& n : selected)
            sum += n.size;
        m_barCount->setText(fill(localized("已选 {0} 项"), { QString::number(selected.size()) }));
        m_barDetail->setText(fill(localized("共 {0} · 按住 Ctrl 点击可继续多选"), { formatBytes(sum) }));
    }
    updateCleaning();
}

void SpaceMapView::updateCleaning()
{
    m_detailTrash->setEnabled(!m_model->cleaning());
    m_barTrash->setEnabled(!m_model->cleaning());
}

// ---- actions

void SpaceMapView::openTarget(const Path& url)
{
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, url] {
            if (model)
                model->loadCachedSnapshot(url);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::chooseFolder()
{
    if (!m_chooser)
        return;
    const std::optional<QStringList> chosen
        = m_chooser(this, { localized("选择要分析的目录"), localized("分析"), m_model->currentPath() });
    if (!chosen || chosen->isEmpty())
        return;
    const Path folder(QFile::encodeName(chosen->first()).toStdString());
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, folder] {
            if (model)
                model->startScan(folder);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::rescan()
{
    const Path folder = m_model->currentURL();
    QPointer<SpaceModel> model(m_model);
    QMetaObject::invokeMethod(
        this,
        [model, folder] {
            if (model)
                model->startScan(folder);
        },
        Qt::QueuedConnection);
}

void SpaceMapView::selectNode(const DirNode& node)
{
    // Selecting is the first step of removing: a place the deletion guard refuses (the system tree, ~/.ssh …)
    // is never offered for the Trash only to be refused after the confirmation.
    if (!DeletionGuard::validate(node.url).allowed()) {
        m_host.showToast(fill(localized("「{0}」是受保护的位置，不能移除"), { SpaceModel::displayName(node.url) }));
        return;
    }
    m_model->select(node);
}

void SpaceMapView::stopScan()
{
    if (!m_model->scanning())
        return;
    m_model->stopScan();
    // Either stop button says at once that the stop was taken; the walk may need a moment to wind down.
    m_stopping = true;
    updateHeader();
}

void SpaceMapView::exportCSV()
{
    if (!m_saveChooser)
        return;
    const QString suggested
        = QString::fromUtf8((m_model->currentURL() / "").native()) + SpaceCsv::suggestedName(m_model->currentURL());
    const std::optional<QString> target = m_saveChooser(this, localized("导出磁盘分析结果"), suggested);
    if (!target || target->isEmpty())
        return;
    const QByteArray bytes = SpaceCsv::text(m_model->nodes(), m_model->currentTotal()).toUtf8();
    if (const std::optional<platform::SaveFailure> failure
        = platform::saveAtomically(Path(QFile::encodeName(*target).toStdString()), bytes, { .createFolders = false })) {
        m_host.showToast(fill(localized("导出失败：{0}"), { failure->reason }));
        return;
    }
    m_host.showToast(fill(localized("已导出 {0} 项"), { QString::number(m_model->nodes().size()) }));
}

void SpaceMapView::requestRemove(const QList<DirNode>& items)
{
    if (items.isEmpty())
        return;
    RemovalFlow::Request r;
    r.count = int(items.size());
    r.title = removalTitle(items);
    r.message = removalMessage(items);
    r.confirmTitle = localized("移除");
    QPointer<SpaceModel> model(m_model);
    auto ran = std::make_shared<bool>(false);
    r.remove = [model, ran]() -> QCoro::Task<> {
        if (!model)
            co_return;
        const int before = model->removalCount();
        QCoro::Task<> removing = model->removeSelected();
        co_await std::move(removing);
        *ran = model && model->removalCount() != before;
    };
    r.report = [model, ran]() -> std::optional<CleanReport> { return model && *ran ? model->report() : std::nullopt; };
    r.toastText = [model](const CleanReport& report) {
        return HistoryStore::withNotice(toastFor(report).first, model ? model->historyNotice() : QString());
    };
    r.toastAction = [](const CleanReport& report) { return toastFor(report).second; };
    m_removal->request(std::move(r));
}

void SpaceMapView::revealNode(const DirNode& node)
{
    platform::Reveal::showItems({ node.url });
}

void SpaceMapView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    m_host.refreshDisk();
    m_model->refreshRecentScans();
}

void SpaceMapView::paintEvent(QPaintEvent*)
{
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
