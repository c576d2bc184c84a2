#include "uninstaller/ui/UninstallerView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/AccessibleFacts.h"
#include "kit/AppIcon.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"
#include "kit/ThemedCheckBox.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"
#include "uninstaller/ui/AppList.h"
#include "uninstaller/ui/ResidueList.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

// A 1-point line in the separator colour, across (horizontal) or down (vertical).
class Rule : public QWidget {
public:
    Rule(Qt::Orientation o, QWidget* parent)
        : QWidget(parent)
    {
        if (o == Qt::Horizontal)
            setFixedHeight(1);
        else
            setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::separator().resolve(this)); }
};

// A bar with a 1-point separator over its top edge (footers, the batch bar).
class TopRuled : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::separator().resolve(this));
    }
};

// The search field's rounded fill.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(kit::roundedRect(QRectF(rect()), 9), Theme::neutral(0.06).resolve(this));
    }
};

using Glyph = kit::SymbolGlyph;

// A warning notice on a faint warning fill, optionally outlined: the symbol and a wrapped text.
class Notice : public QWidget {
public:
    Notice(const QString& text, bool outlined, QWidget* parent)
        : QWidget(parent)
        , m_outlined(outlined)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, outlined ? 9 : 8, 14, outlined ? 9 : 8);
        row->setSpacing(8);
        row->addWidget(new Glyph(QStringLiteral("exclamationmark.triangle.fill"), 11, Theme::warning(), this), 0,
            outlined ? Qt::AlignTop : Qt::AlignVCenter);
        auto* label = kit::themedLabel(text, 11, Theme::textSecondary(), this);
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = kit::roundedRect(QRectF(rect()), 10);
        p.fillPath(shape, Theme::warning().opacity(0.1).resolve(this));
        if (m_outlined)
            kit::strokeInside(p, shape, 1, Theme::warning().opacity(0.25).resolve(this));
    }

private:
    bool m_outlined;
};

QWidget* padded(QWidget* inner, QMargins margins, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    inner->setParent(box);
    l->addWidget(inner);
    return box;
}

QString bytesText(qint64 bytes)
{
    return formatBytes(qMax<qint64>(0, bytes));
}

} // namespace

// ---- SortChip

SortChip::SortChip(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::setAccessibleRole(this, QAccessible::RadioButton);
    kit::setAccessibleChecked(this, false);
}

void SortChip::setChosen(bool on)
{
    if (on != m_chosen) {
        m_chosen = on;
        kit::setAccessibleChecked(this, on);
        update();
    }
}

QSize SortChip::sizeHint() const
{
    const QFontMetricsF fm(kit::systemFont(10, QFont::Medium));
    return QSize(qCeil(fm.horizontalAdvance(text()) + 16), qCeil(fm.height() + 8));
}

void SortChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (m_chosen)
        p.fillPath(kit::capsule(r), Theme::brandGradient().diagonal(r, Theme::appearanceOf(this)));
    else
        p.fillPath(kit::capsule(r), Theme::neutral(0.05).resolve(this));
    p.setFont(kit::systemFont(10, QFont::Medium));
    p.setPen(m_chosen ? QColor(Qt::white) : Theme::textSecondary().resolve(this));
    p.drawText(r, Qt::AlignCenter, text());
}

// ---- OrphanEntry

OrphanEntry::OrphanEntry(UninstallerModel* model, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(localized("扫描已卸载残留")); // the painted title, for readers
    auto* spin = new QTimer(this);
    spin->setInterval(80);
    connect(spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
    const auto follow = [this, spin] {
        if (m_model->orphanScanning())
            spin->start();
        else
            spin->stop();
        update();
    };
    connect(model, &UninstallerModel::orphanScanningChanged, this, follow);
    connect(model, &UninstallerModel::orphanModeChanged, this, qOverload<>(&QWidget::update));
    follow();
}

QString OrphanEntry::subtitle() const
{
    return localized(m_model->orphanScanning() ? "点击停止扫描" : "应用已删除但数据还在");
}

QSize OrphanEntry::sizeHint() const
{
    return QSize(300, 42);
}

void OrphanEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(kit::roundedRect(r, 8),
        (m_model->orphanMode() ? Theme::success().opacity(0.14) : Theme::neutral(0.04)).resolve(this));
    const QRectF badge(r.left() + 9, r.center().y() - 15, 30, 30);
    p.fillPath(kit::roundedRect(badge, 8), Theme::success().opacity(0.14).resolve(this));
    Symbol(QStringLiteral("sparkles")).paint(p, badge, Theme::success().resolve(this), 12);
    const qreal x = badge.right() + 9;
    const QFont title = kit::systemFont(12, QFont::Medium);
    const QFont sub = kit::systemFont(9.5);
    const qreal th = QFontMetricsF(title).height();
    const qreal sh = QFontMetricsF(sub).height();
    const qreal top = r.center().y() - (th + 1 + sh) / 2;
    const qreal right = r.right() - 9 - 16;
    kit::drawElidedText(
        p, QRectF(x, top, right - x, th), localized("扫描已卸载残留"), title, Theme::textPrimary().resolve(this));
    kit::drawElidedText(
        p, QRectF(x, top + th + 1, right - x, sh), subtitle(), sub, Theme::textTertiary().resolve(this));
    const QRectF tail(r.right() - 9 - 12, r.center().y() - 6, 12, 12);
    if (m_model->orphanScanning()) {
        p.setPen(QPen(Theme::textSecondary().resolve(this), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(tail, -m_angle * 16, 90 * 16);
    } else {
        Symbol(QStringLiteral("chevron.right")).paint(p, tail, Theme::textTertiary().resolve(this), 9);
    }
}

// ---- UninstallerView

UninstallerView::UninstallerView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : UninstallerView(host, new UninstallerModel, prefs, parent)
{ }

UninstallerView::UninstallerView(ScreenHost& host, UninstallerModel* model, Preferences& prefs, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_prefs(prefs)
    , m_model(model)
    , m_refusedProbe([] { return FullDiskAccess::firstRefusedProbe(); })
{
    m_model->setParent(this);
    m_confirm = new PendingConfirm(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Rule(Qt::Horizontal, this));
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    body->addWidget(buildListColumn());
    body->addWidget(new Rule(Qt::Vertical, this));
    body->addWidget(buildDetailArea(), 1);
    root->addLayout(body, 1);

    UninstallerModel* m = m_model;
    for (auto s : { &UninstallerModel::loadingChanged, &UninstallerModel::planningChanged,
             &UninstallerModel::sizingProgressChanged, &UninstallerModel::appsChanged })
        connect(m, s, this, &UninstallerView::updateHeader);
    connect(&host, &ScreenHost::trashChanged, this, &UninstallerView::updateHeader);
    for (auto s : { &UninstallerModel::sortChanged, &UninstallerModel::queryChanged,
             &UninstallerModel::unusedOnlyChanged, &UninstallerModel::batchModeChanged })
        connect(m, s, this, &UninstallerView::updateList);
    for (auto s : { &UninstallerModel::batchModeChanged, &UninstallerModel::batchSelectionChanged,
             &UninstallerModel::batchWorkingChanged, &UninstallerModel::batchProgressChanged })
        connect(m, s, this, &UninstallerView::updateBatch);
    for (auto s : { &UninstallerModel::orphanModeChanged, &UninstallerModel::selectedIDChanged,
             &UninstallerModel::trashedChanged, &UninstallerModel::appsChanged })
        connect(m, s, this, &UninstallerView::updateDetail);
    for (auto s : { &UninstallerModel::leftoversChanged, &UninstallerModel::loginItemsChanged,
             &UninstallerModel::loadingLeftoversChanged, &UninstallerModel::selectedLeftoversChanged,
             &UninstallerModel::workingChanged, &UninstallerModel::batchWorkingChanged, &UninstallerModel::appsChanged,
             &UninstallerModel::selectedIDChanged, &UninstallerModel::planningChanged })
        connect(m, s, this, &UninstallerView::updateAppPane);
    connect(m, &UninstallerModel::appSizeChanged, this, [this](int index) {
        if (m_model->selectedID() && m_model->indexOf(*m_model->selectedID()) == index)
            updateAppPane();
    });
    for (auto s : { &UninstallerModel::orphansChanged, &UninstallerModel::selectedOrphansChanged,
             &UninstallerModel::orphanScanningChanged, &UninstallerModel::orphanIncompleteChanged,
             &UninstallerModel::workingChanged, &UninstallerModel::batchWorkingChanged })
        connect(m, s, this, &UninstallerView::updateOrphanPanel);
    connect(m, &UninstallerModel::orphanScanningChanged, m_orphanEntry, [this] { m_orphanEntry->update(); });
    for (auto s :
        { &UninstallerModel::trashedChanged, &UninstallerModel::leftoversChanged, &UninstallerModel::loginItemsChanged,
            &UninstallerModel::selectedLeftoversChanged, &UninstallerModel::workingChanged,
            &UninstallerModel::batchWorkingChanged, &UninstallerModel::intakePendingChanged })
        connect(m, s, this, &UninstallerView::updateTrashedPanel);
    connect(&host, &ScreenHost::uninstallRequestChanged, this, [this] {
        if (m_appeared)
            takePendingRequest();
    });
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            applicationActivated();
    });
    connect(m_list, &AppListView::rowActivated, this,
        [this](const InstalledApp& app) { launch([app](UninstallerModel& model) { return model.select(app); }); });
    for (ResidueListView* list : { m_leftoverList, m_orphanList, m_trashList })
        connect(list, &ResidueListView::revealRequested, this,
            [](const Path& path) { platform::Reveal::showItems({ path }); });

    updateHeader();
    updateList();
    updateBatch();
    updateDetail();
    updateAppPane();
    updateOrphanPanel();
    updateTrashedPanel();
}

UninstallerView::~UninstallerView() = default;

// ---- Rules the screen decides

UninstallerView::Detail UninstallerView::detailFor(bool orphanMode, bool hasSelectedApp, bool hasTrashed)
{
    if (orphanMode)
        return Detail::orphans;
    if (hasSelectedApp)
        return Detail::app;
    if (hasTrashed)
        return Detail::trashed;
    return Detail::placeholder;
}

UninstallerView::Detail UninstallerView::detail() const
{
    return detailFor(m_model->orphanMode(), m_model->selectedApp().has_value(), m_model->trashed().has_value());
}

bool UninstallerView::showsEmptyTrash(const std::optional<TrashService::Snapshot>& snapshot)
{
    return snapshot && (snapshot->count != 0 || !snapshot->accessible);
}

QString UninstallerView::emptyTrashHelp(const TrashService::Snapshot& snapshot)
{
    if (!snapshot.accessible)
        return localized("清空废纸篓需要完全磁盘访问权限");
    return fill(localized("永久删除废纸篓中的 {0} 项（约 {1}）"),
        { QString::number(snapshot.count), bytesText(snapshot.size) });
}

std::optional<UninstallerView::Toast> UninstallerView::uninstallToast(
    const InstalledApp& app, const CleanReport& report)
{
    const bool bundleGone = report.removed.contains(app.url);
    if (bundleGone && report.trashedBytes > 0)
        return Toast { fill(localized("已卸载 {0}，约 {1} 已移到废纸篓"), { app.name, bytesText(report.trashedBytes) }),
            true };
    if (bundleGone)
        return Toast { fill(localized("已卸载 {0}，释放 {1}"), { app.name, bytesText(report.freed) }), false };
    if (!report.removed.isEmpty())
        return Toast { localized("已清理部分残留，应用本体未移除"), report.trashedBytes > 0 };
    if (!report.failures.isEmpty())
        return Toast { fill(localized("未能卸载 {0}"), { app.name }), false };
    return std::nullopt;
}

// ---- Building

QWidget* UninstallerView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row
        = kit::screenHeaderRow(header, localized("应用卸载"), localized("移除应用本体，同时清理缓存、偏好与容器残留"));
    m_progressLine = new QWidget(header);
    auto* line = new QHBoxLayout(m_progressLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    kit::Spinner::Style small;
    small.side = 14;
    small.line = 2;
    small.inset = 1;
    line->addWidget(new kit::Spinner(small, m_progressLine));
    m_progressText = kit::themedLabel(QString(), 11, Theme::textTertiary(), m_progressLine);
    line->addWidget(m_progressText);
    m_emptyTrash
        = new StyledButton(localized("清空废纸篓"), QStringLiteral("trash"), GhostButtonStyle { true }, header);
    connect(m_emptyTrash, &QAbstractButton::clicked, this, [this] { m_host.requestEmptyTrash(); });
    row->addWidget(m_emptyTrash, 0, Qt::AlignVCenter);
    row->addWidget(m_progressLine, 0, Qt::AlignVCenter);
    return header;
}

QWidget* UninstallerView::buildListColumn()
{
    auto* column = new QWidget(this);
    column->setFixedWidth(330);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* box = new SearchBox(column);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(11, 8, 11, 8);
    boxRow->setSpacing(7);
    boxRow->addWidget(new Glyph(QStringLiteral("magnifyingglass"), 11, Theme::textTertiary(), box));
    m_search = new QLineEdit(box);
    m_search->setPlaceholderText(localized("搜索应用"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    m_search->setFont(kit::systemFont(12));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) { m_model->setQuery(text); });
    boxRow->addWidget(m_search, 1);
    col->addWidget(padded(box, QMargins(12, 12, 12, 12), column));

    auto* chips = new QHBoxLayout;
    chips->setContentsMargins(12, 0, 12, 8);
    chips->setSpacing(4);
    for (UninstallerModel::SortMode mode : UninstallerModel::allSortModes()) {
        auto* chip = new SortChip(UninstallerModel::title(mode), column);
        connect(chip, &QAbstractButton::clicked, this, [this, mode] { m_model->setSort(mode); });
        chips->addWidget(chip);
        m_sortChips.append(chip);
    }
    chips->addStretch(1);
    col->addLayout(chips);

    auto* filters = new QHBoxLayout;
    filters->setContentsMargins(12, 0, 12, 8);
    filters->setSpacing(8);
    m_unused = new ThemedCheckBox(fill(localized("仅看 {0} 天未使用"), { QStringLiteral("90") }), kit::systemFont(10),
        Theme::textSecondary(), column);
    connect(m_unused, &QCheckBox::toggled, this, [this](bool on) { m_model->setUnusedOnly(on); });
    filters->addWidget(m_unused);
    filters->addStretch(1);
    m_batchSwitch = new StyledButton(localized("批量选择"), QString(), GhostButtonStyle { true }, column);
    connect(m_batchSwitch, &QAbstractButton::clicked, this, &UninstallerView::toggleBatchMode);
    filters->addWidget(m_batchSwitch);
    col->addLayout(filters);

    m_orphanEntry = new OrphanEntry(m_model, column);
    connect(m_orphanEntry, &QAbstractButton::clicked, this, &UninstallerView::pressOrphanEntry);
    col->addWidget(padded(m_orphanEntry, QMargins(8, 0, 8, 6), column));

    m_rows = new AppListModel(m_model, this);
    m_list = new AppListView(m_rows, column);
    col->addWidget(m_list, 1);

    m_batchBar = new TopRuled(column);
    auto* bar = new QHBoxLayout(m_batchBar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    m_batchCount = kit::themedLabel(QString(), 10.5, Theme::textTertiary(), m_batchBar);
    bar->addWidget(m_batchCount);
    bar->addStretch(1);
    m_batchAll = new StyledButton(localized("全选"), QString(), GhostButtonStyle { true }, m_batchBar);
    connect(m_batchAll, &QAbstractButton::clicked, this, [this] { m_model->selectAllVisible(); });
    bar->addWidget(m_batchAll);
    m_batchRemove = new StyledButton(
        localized("卸载所选"), QString(), PrimaryButtonStyle { Theme::brandGradient(), true }, m_batchBar);
    connect(m_batchRemove, &QAbstractButton::clicked, this, &UninstallerView::pressBatchUninstall);
    bar->addWidget(m_batchRemove);
    col->addWidget(m_batchBar);
    return column;
}

QWidget* UninstallerView::buildDetailArea()
{
    m_detail = new QStackedWidget(this);
    m_orphanPage = buildOrphanPanel();
    m_detail->addWidget(m_orphanPage);
    m_appPage = buildDetailPane();
    m_detail->addWidget(m_appPage);
    m_trashedPage = buildTrashedPanel();
    m_detail->addWidget(m_trashedPage);
    m_placeholder = new EmptyHint(
        QStringLiteral("hand.point.up.left"), localized("选择一个应用"), localized("查看可清理的残留文件"), m_detail);
    m_detail->addWidget(m_placeholder);
    return m_detail;
}

QWidget* UninstallerView::buildDetailPane()
{
    auto* pane = new QWidget(m_detail);
    auto* col = new QVBoxLayout(pane);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(pane);
    auto* hcol = new QVBoxLayout(header);
    hcol->setContentsMargins(22, 20, 22, 16);
    hcol->setSpacing(10);
    auto* first = new QHBoxLayout;
    first->setSpacing(14);
    m_appIcon = new AppIcon({}, 54, header);
    first->addWidget(m_appIcon);
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    m_appName = kit::themedLabel(QString(), 17, Theme::textPrimary(), header, QFont::Bold);
    m_appID = kit::themedLabel(QString(), 10.5, Theme::textTertiary(), header);
    names->addWidget(m_appName);
    names->addWidget(m_appID);
    first->addLayout(names, 1);
    hcol->addLayout(first);
    m_tagBox = new QWidget(header);
    new FlowLayout(6, m_tagBox);
    hcol->addWidget(m_tagBox);
    col->addWidget(header);

    m_fdaBanner = accessBanner(pane);
    col->addWidget(padded(m_fdaBanner, QMargins(22, 0, 22, 10), pane));

    m_appBody = leftoverBody(pane, m_leftoverRows, m_leftoverList, m_cleanHint);
    col->addWidget(m_appBody, 1);

    auto* footer = new TopRuled(pane);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_footerText = new kit::StatusText(kit::systemFont(11.5, QFont::Medium), Theme::textSecondary(), footer);
    m_footerText->setWordWrap(true);
    // Beside its button at the right: a toast rises over the middle of the window's bottom edge.
    m_footerText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    frow->addWidget(m_footerText, 1);
    m_uninstall = new StyledButton(localized("卸载应用"), QStringLiteral("trash.slash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_uninstall, &QAbstractButton::clicked, this, &UninstallerView::pressUninstall);
    frow->addWidget(m_uninstall);
    col->addWidget(footer);
    return pane;
}

QWidget* UninstallerView::buildOrphanPanel()
{
    auto* panel = new QWidget(m_detail);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 20, 22, 16);
    row->setSpacing(14);
    row->addWidget(new IconBadge(QStringLiteral("sparkles"), Theme::warningGradient(), 54, header));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    lines->addWidget(kit::themedLabel(localized("已卸载应用残留"), 17, Theme::textPrimary(), header, QFont::Bold));
    lines->addWidget(
        kit::themedLabel(localized("这些数据找不到对应的已安装应用，确认后再清理"), 11, Theme::textTertiary(), header));
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    m_orphanTag = new Tag(QString(), Theme::success(), header);
    tags->addWidget(m_orphanTag);
    tags->addStretch(1);
    lines->addLayout(tags);
    row->addLayout(lines);
    row->addStretch(1);
    m_orphanAll = new StyledButton(localized("全选当前列表"), QString(), GhostButtonStyle { true }, header);
    connect(m_orphanAll, &QAbstractButton::clicked, this, &UninstallerView::pressSelectAllOrphans);
    row->addWidget(m_orphanAll);
    m_orphanRescan = new StyledButton(localized("重新扫描"), QString(), GhostButtonStyle { true }, header);
    connect(m_orphanRescan, &QAbstractButton::clicked, this,
        [this] { launch([](UninstallerModel& model) { return model.scanOrphans(); }); });
    row->addWidget(m_orphanRescan);
    col->addWidget(header);
    col->addWidget(new Rule(Qt::Horizontal, panel));

    m_incompleteNotice = padded(
        new Notice(localized("扫描已停止或超时，结果可能不完整"), false, panel), QMargins(22, 10, 22, 0), panel);
    col->addWidget(m_incompleteNotice);
    m_nameNotice = padded(
        new Notice(
            localized("标记为「按名称推测」的残留可能属于其他应用或命令行工具，清理前请仔细核对其路径。"), true, panel),
        QMargins(22, 10, 22, 0), panel);
    col->addWidget(m_nameNotice);

    m_orphanContent = new QStackedWidget(panel);
    m_orphanProgress = new QWidget(m_orphanContent);
    auto* prog = new QVBoxLayout(m_orphanProgress);
    prog->setSpacing(12);
    prog->addStretch(1);
    prog->addWidget(new kit::Spinner(m_orphanProgress), 0, Qt::AlignHCenter);
    prog->addWidget(kit::themedLabel(localized("正在扫描残留…"), 11.5, Theme::textTertiary(), m_orphanProgress), 0,
        Qt::AlignHCenter);
    m_orphanStop = new StyledButton(localized("停止扫描"), QString(), GhostButtonStyle { true }, m_orphanProgress);
    connect(m_orphanStop, &QAbstractButton::clicked, this, [this] {
        if (const ScanTokenPtr& token = m_model->orphanToken())
            token->cancel();
    });
    prog->addWidget(m_orphanStop, 0, Qt::AlignHCenter);
    prog->addStretch(1);
    m_orphanContent->addWidget(m_orphanProgress);
    m_orphanRows = new ResidueListModel(m_model, ResidueListModel::Mode::orphans, this);
    m_orphanList = new ResidueListView(m_orphanRows, m_orphanContent);
    m_orphanContent->addWidget(m_orphanList);
    m_orphanEmpty = new EmptyHint(QStringLiteral("sparkle"), localized("没有发现已卸载残留"),
        localized("所有数据目录都能对应到已安装的应用"), m_orphanContent);
    m_orphanContent->addWidget(m_orphanEmpty);
    col->addWidget(m_orphanContent, 1);

    auto* footer = new TopRuled(panel);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_orphanFooter = kit::themedLabel(QString(), 11.5, Theme::textSecondary(), footer, QFont::Medium);
    frow->addStretch(1); // the figure sits beside its button, clear of a toast over the middle
    frow->addWidget(m_orphanFooter);
    m_orphanClean = new StyledButton(localized("清理选中的残留"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_orphanClean, &QAbstractButton::clicked, this, &UninstallerView::pressOrphanClean);
    frow->addWidget(m_orphanClean);
    col->addWidget(footer);
    return panel;
}

Banner* UninstallerView::accessBanner(QWidget* parent)
{
    return new Banner(
        QStringLiteral("lock.shield.fill"),
        localized("未获得完全磁盘访问权限，应用的沙盒容器与共享容器残留可能无法被扫描出来"), std::nullopt,
        Banner::Tone::warning, localized("去授权"), [this] { openAccessSettings(); }, {}, parent);
}

QStackedWidget* UninstallerView::leftoverBody(
    QWidget* parent, ResidueListModel*& rows, ResidueListView*& list, EmptyHint*& cleanHint)
{
    auto* body = new QStackedWidget(parent);
    rows = new ResidueListModel(m_model, ResidueListModel::Mode::leftovers, this);
    list = new ResidueListView(rows, body);
    body->addWidget(list);
    cleanHint
        = new EmptyHint(QStringLiteral("sparkle"), localized("没有发现残留文件"), localized("这个应用很干净"), body);
    body->addWidget(cleanHint);
    return body;
}

QWidget* UninstallerView::buildTrashedPanel()
{
    auto* panel = new QWidget(m_detail);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 20, 22, 16);
    row->setSpacing(14);
    m_trashIcon = new AppIcon({}, 54, header);
    row->addWidget(m_trashIcon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    m_trashName = kit::themedLabel(QString(), 17, Theme::textPrimary(), header, QFont::Bold);
    lines->addWidget(m_trashName);
    lines->addWidget(
        kit::themedLabel(localized("应用本体已在废纸篓，下面的残留可以一并清掉"), 11, Theme::textTertiary(), header));
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    m_trashIDTag = new Tag(QString(), Theme::textTertiary(), header);
    m_trashCountTag = new Tag(QString(), Theme::success(), header);
    tags->addWidget(m_trashIDTag);
    tags->addWidget(m_trashCountTag);
    tags->addStretch(1);
    lines->addLayout(tags);
    row->addLayout(lines, 1);
    m_trashIgnore = new StyledButton(localized("忽略"), QString(), GhostButtonStyle { true }, header);
    connect(m_trashIgnore, &QAbstractButton::clicked, this, [this] { m_model->ignoreTrashed(); });
    row->addWidget(m_trashIgnore);
    col->addWidget(header);
    col->addWidget(new Rule(Qt::Horizontal, panel));

    m_trashBanner = accessBanner(panel);
    col->addWidget(padded(m_trashBanner, QMargins(22, 12, 22, 0), panel));

    m_trashBody = leftoverBody(panel, m_trashRows, m_trashList, m_trashHint);
    col->addWidget(m_trashBody, 1);

    auto* footer = new TopRuled(panel);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_trashFooter = kit::themedLabel(QString(), 11.5, Theme::textSecondary(), footer, QFont::Medium);
    frow->addStretch(1); // the figure sits beside its button, clear of a toast over the middle
    frow->addWidget(m_trashFooter);
    m_trashClean = new StyledButton(localized("清理选中的残留"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_trashClean, &QAbstractButton::clicked, this, [this] { runTrashedClean(); });
    frow->addWidget(m_trashClean);
    col->addWidget(footer);
    return panel;
}

void UninstallerView::updateTrashedPanel()
{
    const OptionalRequest& request = m_model->trashed();
    if (!request)
        return;
    m_trashIcon->setUrl(request->appURL);
    m_trashName->setText(request->appName);
    m_trashIDTag->setText(request->bundleID);
    const EntryList files = m_model->fileLeftovers();
    qint64 bytes = 0;
    for (const ScanEntry& e : files)
        bytes += qMax<qint64>(0, e.size);
    m_trashCountTag->setText(fill(localized("{0} 项 · {1}"), { QString::number(files.size()), bytesText(bytes) }));
    m_trashBanner->parentWidget()->setVisible(!m_fdaGranted);
    const bool any = !m_model->leftovers().isEmpty() || !m_model->loginItems().isEmpty();
    m_trashBody->setCurrentWidget(any ? static_cast<QWidget*>(m_trashList) : m_trashHint);
    m_trashFooter->setText(fill(localized("将释放 {0}"), { bytesText(m_model->selectedLeftoverSize()) }));
    const bool working = m_model->working();
    m_trashClean->setText(localized(working ? "正在清理…" : "清理选中的残留"));
    m_trashClean->updateGeometry();
    m_trashClean->setEnabled(
        !working && !m_model->batchWorking() && !m_model->intakePending() && !m_model->leftovers().isEmpty());
}

// ---- Updating

void UninstallerView::updateHeader()
{
    const TrashService::Snapshot snapshot = m_host.trash();
    const bool show = showsEmptyTrash(snapshot);
    m_emptyTrash->setVisible(show);
    if (show)
        m_emptyTrash->setToolTip(emptyTrashHelp(snapshot));
    // An empty list has nothing to measure and its progress stays at 0: nothing is being counted then.
    const bool busy = m_model->loading() || (m_model->sizingProgress() < 1.0 && !m_model->apps().isEmpty());
    m_progressLine->setVisible(busy);
    m_progressText->setText(localized(m_model->loading() || m_model->planning() ? "正在读取应用…" : "正在统计体积…"));
}

void UninstallerView::updateList()
{
    const QList<UninstallerModel::SortMode>& modes = UninstallerModel::allSortModes();
    for (int i = 0; i < m_sortChips.size(); ++i)
        m_sortChips[i]->setChosen(modes[i] == m_model->sort());
    if (m_search->text() != m_model->query())
        m_search->setText(m_model->query());
    if (m_unused->isChecked() != m_model->unusedOnly())
        m_unused->setChecked(m_model->unusedOnly());
    m_batchSwitch->setText(localized(m_model->batchMode() ? "退出批量" : "批量选择"));
    m_batchSwitch->updateGeometry();
}

void UninstallerView::updateBatch()
{
    m_batchBar->setVisible(m_model->batchMode());
    if (m_model->batchWorking())
        m_batchCount->setText(fill(localized("正在卸载 {0}/{1}…"),
            { QString::number(m_model->batchDone()), QString::number(m_model->batchTotal()) }));
    else
        m_batchCount->setText(
            fill(localized("已选 {0} 个"), { QString::number(qint64(m_model->batchSelection().size())) }));
    m_batchRemove->setEnabled(!m_model->batchSelection().empty() && !m_model->batchWorking());
    m_batchAll->setEnabled(!m_model->batchWorking());
}

void UninstallerView::updateDetail()
{
    switch (detail()) {
    case Detail::orphans:
        m_detail->setCurrentWidget(m_orphanPage);
        break;
    case Detail::app:
        m_detail->setCurrentWidget(m_appPage);
        break;
    case Detail::trashed:
        m_detail->setCurrentWidget(m_trashedPage);
        break;
    case Detail::placeholder:
        m_detail->setCurrentWidget(m_placeholder);
        break;
    }
}

QList<Tag*> UninstallerView::appTags() const
{
    return m_tagBox->findChildren<Tag*>(QString(), Qt::FindDirectChildrenOnly);
}

void UninstallerView::updateAppPane()
{
    const OptionalApp app = m_model->selectedApp();
    if (!app)
        return;
    m_appIcon->setUrl(app->url);
    m_appName->setText(app->name);
    m_appID->setText(app->bundleID);

    for (Tag* tag : appTags())
        delete tag;
    QList<Tag*> tags;
    tags << new Tag(AppRow::versionText(app->version), Theme::info(), m_tagBox);
    tags << new Tag(bytesText(app->size), Theme::success(), m_tagBox);
    tags << new Tag(fill(localized("安装于 {0}"), { formatDateTime(app->installed ? app->installed : app->modified) }),
        Theme::textTertiary(), m_tagBox);
    if (app->lastUsed)
        tags << new Tag(
            fill(localized("最近使用 {0}"), { formatDateTime(app->lastUsed) }), Theme::textTertiary(), m_tagBox);
    const std::optional<QDateTime> basis = app->lastUsed ? app->lastUsed
        : app->installed                                 ? app->installed
                                                         : app->modified;
    if (basis && *basis < QDateTime::currentDateTimeUtc().addSecs(-UninstallerModel::unusedAfterSeconds))
        tags << new Tag(fill(localized("{0} 天未使用"), { QStringLiteral("90") }), Theme::warning(), m_tagBox);
    for (Tag* tag : tags) {
        m_tagBox->layout()->addWidget(tag);
        tag->show();
    }

    m_fdaBanner->parentWidget()->setVisible(!m_fdaGranted);
    const bool any = !m_model->leftovers().isEmpty() || !m_model->loginItems().isEmpty() || m_model->loadingLeftovers();
    m_appBody->setCurrentWidget(any ? static_cast<QWidget*>(m_leftoverList) : m_cleanHint);

    const RemovalPlan plan = m_model->planFor(*app);
    m_leftoverRows->setCheckable(!plan.readOnly());
    if (m_model->planning()) {
        m_footerText->setText(localized("正在读取应用…"));
        m_footerText->setColor(Theme::textTertiary());
    } else if (plan.readOnly()) {
        m_footerText->setText(plan.readOnlyReason());
        m_footerText->setColor(Theme::textTertiary());
    } else {
        m_footerText->setText(
            fill(localized("将释放 {0}"), { bytesText(app->size + m_model->selectedLeftoverSize()) }));
        m_footerText->setColor(Theme::textSecondary());
    }
    m_uninstall->setText(localized(m_model->working() ? "正在卸载…" : "卸载应用"));
    m_uninstall->updateGeometry();
    m_uninstall->setEnabled(!plan.readOnly() && !m_model->working() && !m_model->batchWorking());
}

void UninstallerView::updateOrphanPanel()
{
    const OrphanList& orphans = m_model->orphans();
    const bool scanning = m_model->orphanScanning();
    m_orphanTag->setText(
        fill(localized("{0} 项 · {1}"), { QString::number(orphans.size()), bytesText(m_model->orphanTotalBytes()) }));
    const bool allTicked = qsizetype(m_model->selectedOrphans().size()) == orphans.size();
    m_orphanAll->setVisible(!orphans.isEmpty() && !scanning);
    m_orphanAll->setText(localized(allTicked ? "取消全选" : "全选当前列表"));
    m_orphanAll->updateGeometry();
    m_orphanRescan->setEnabled(!scanning);
    m_incompleteNotice->setVisible(m_model->orphanIncomplete());
    m_nameNotice->setVisible(m_model->hasNameOnlyOrphans());
    if (scanning)
        m_orphanContent->setCurrentWidget(m_orphanProgress);
    else if (!orphans.isEmpty())
        m_orphanContent->setCurrentWidget(m_orphanList);
    else
        m_orphanContent->setCurrentWidget(m_orphanEmpty);
    m_orphanFooter->setText(fill(localized("将释放 {0}"), { bytesText(m_model->selectedOrphanBytes()) }));
    const bool working = m_model->working();
    m_orphanClean->setText(localized(working ? "正在清理…" : "清理选中的残留"));
    m_orphanClean->updateGeometry();
    m_orphanClean->setEnabled(!working && !m_model->batchWorking() && !m_model->selectedOrphans().empty());
}

// ---- Commands

void UninstallerView::toggleBatchMode()
{
    m_model->setBatchMode(!m_model->batchMode());
    m_model->setBatchSelection({});
}

void UninstallerView::pressOrphanEntry()
{
    if (m_model->orphanScanning()) {
        if (const ScanTokenPtr& token = m_model->orphanToken())
            token->cancel();
        return;
    }
    launch([](UninstallerModel& model) { return model.scanOrphans(); });
}

void UninstallerView::pressSelectAllOrphans()
{
    if (qsizetype(m_model->selectedOrphans().size()) == m_model->orphans().size())
        m_model->setSelectedOrphans({});
    else
        m_model->selectAllOrphans();
}

QCoro::Task<> UninstallerView::askUninstall(InstalledApp app)
{
    QPointer<UninstallerView> self(this);
    const quint64 asked = ++m_confirmAsked;
    QCoro::Task<bool> checking = m_model->isRunning(app);
    const bool running = co_await checking;
    if (!self || asked != m_confirmAsked || m_model->confirmTarget() != OptionalApp(app))
        co_return;
    showUninstallConfirm(app, running);
}

void UninstallerView::showUninstallConfirm(const InstalledApp& app, bool running)
{
    const RemovalPlan plan = m_model->planFor(app);
    const QString amount = bytesText(app.size + m_model->selectedLeftoverSize());
    // A Flatpak is removed by its own tool, never through the Trash: the message must not claim otherwise.
    QString message = plan.kind == RemovalPlan::Kind::flatpak
        ? fill(localized("应用会通过 Flatpak 卸载，不经过废纸篓；勾选的残留项会移到废纸篓（{0}）"), { amount })
        : fill(localized("应用本体与勾选的残留项会移到废纸篓；需要管理员权限的系统级残留会被永久删除（{0}）。"),
            { amount });
    // The removal ends its processes first: unsaved work in the application is at stake.
    if (running)
        message += u' ' + fill(localized("{0} 正在运行，卸载前会先退出。"), { app.name });
    QPointer<UninstallerView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(fill(localized("卸载 {0}？"), { app.name }), message, localized("卸载"), [self, app] {
            if (self)
                self->runUninstall(app);
        }));
    connect(
        m_confirm, &PendingConfirm::changed, this,
        [this] {
            if (!m_confirm->pending())
                m_model->setConfirmTarget(std::nullopt);
        },
        Qt::SingleShotConnection);
}

void UninstallerView::pressUninstall()
{
    const OptionalApp app = m_model->selectedApp();
    if (!app || m_model->working() || m_model->batchWorking() || m_model->isReadOnly(*app))
        return;
    if (m_prefs.confirmBeforeClean()) {
        m_model->setConfirmTarget(*app);
        askUninstall(*app);
        return;
    }
    runUninstall(*app);
}

void UninstallerView::pressBatchUninstall()
{
    if (m_model->batchSelection().empty() || m_model->batchWorking())
        return;
    QPointer<UninstallerView> self(this);
    m_confirm->assign(CleanConfirmRequest(localized("批量卸载选中的应用？"),
        fill(localized("将卸载选中的 {0} 个应用本体，不会自动删除残留文件；残留可在之后用「扫描已卸载残留」清理。"),
            { QString::number(qint64(m_model->batchSelection().size())) }),
        localized("卸载"), [self] {
            if (self)
                self->runBatchUninstall();
        }));
}

QString UninstallerView::orphanConfirmMessage(const OrphanList& orphans, const PathSet& selected)
{
    int count = 0;
    int guessed = 0;
    int admin = 0;
    qint64 bytes = 0;
    for (const OrphanResidue& r : orphans) {
        if (!selected.contains(r.url))
            continue;
        ++count;
        bytes += r.size;
        guessed += r.reason == OrphanResidue::Reason::nameOnly;
        admin += r.requiresAdmin;
    }
    QStringList lines;
    if (guessed > 0)
        lines << fill(
            localized("将清理 {0} 项残留，其中 {1} 项为「按名称推测」，可能误删其他应用的数据。请确认后再继续。"),
            { QString::number(count), QString::number(guessed) });
    else
        lines << fill(localized("将清理 {0} 项残留，约 {1}。"), { QString::number(count), formatBytes(bytes) });
    if (admin > 0) {
        lines << fill(
            localized("其中 {0} 项需要管理员权限：清理时会要求输入管理员密码，并永久删除，无法从废纸篓恢复。"),
            { QString::number(admin) });
        if (admin < count)
            lines << fill(localized("其余 {0} 项移到废纸篓，可以放回。"), { QString::number(count - admin) });
    }
    return lines.join(QLatin1Char('\n'));
}

void UninstallerView::pressOrphanClean()
{
    if (m_model->selectedOrphans().empty() || m_model->working() || m_model->batchWorking())
        return;
    // Name-guessed leftovers may belong to another application: they are confirmed even when the user asked
    // not to be asked.
    if (!m_prefs.confirmBeforeClean() && m_model->selectedNameOnlyCount() == 0) {
        runOrphanClean();
        return;
    }
    QPointer<UninstallerView> self(this);
    m_confirm->assign(CleanConfirmRequest(localized("清理选中的残留？"),
        orphanConfirmMessage(m_model->orphans(), m_model->selectedOrphans()), localized("清理"), [self] {
            if (self)
                self->runOrphanClean();
        }));
}

void UninstallerView::afterRemoval()
{
    m_host.refreshDisk();
    m_host.refreshTrash();
}

QCoro::Task<> UninstallerView::runUninstall(InstalledApp app)
{
    QPointer<UninstallerView> self(this);
    QCoro::Task<> removing = m_model->uninstall(app);
    co_await removing;
    if (!self)
        co_return;
    afterRemoval();
    if (const OptionalReport report = m_model->report()) {
        if (const auto toast = uninstallToast(app, *report))
            m_host.showToast(toast->text, toast->emptyTrash ? ToastAction::emptyTrash() : ToastAction {});
    }
    emit removalFinished();
}

QCoro::Task<> UninstallerView::runBatchUninstall()
{
    QPointer<UninstallerView> self(this);
    QCoro::Task<> removing = m_model->uninstallBatch();
    co_await removing;
    if (!self)
        co_return;
    afterRemoval();
    if (const OptionalText summary = m_model->batchSummary())
        m_host.showToast(*summary, m_model->batchTrashedBytes() > 0 ? ToastAction::emptyTrash() : ToastAction {});
    emit removalFinished();
}

QCoro::Task<> UninstallerView::runOrphanClean()
{
    QPointer<UninstallerView> self(this);
    QCoro::Task<> cleaning = m_model->cleanOrphans();
    co_await cleaning;
    if (!self)
        co_return;
    afterRemoval();
    if (const OptionalReport report = m_model->report())
        m_host.showToast(removedBytesText(report->freed - report->trashedBytes, report->trashedBytes),
            report->trashedBytes > 0 ? ToastAction::emptyTrash() : ToastAction {});
    emit removalFinished();
}

QCoro::Task<> UninstallerView::runTrashedClean()
{
    QPointer<UninstallerView> self(this);
    // Only a report this press wrote is told: a press that cleaned nothing must not repeat the last one's bytes.
    auto fresh = std::make_shared<bool>(false);
    const QMetaObject::Connection watch
        = connect(m_model, &UninstallerModel::reportChanged, this, [fresh] { *fresh = true; });
    QCoro::Task<> cleaning = m_model->cleanTrashed();
    co_await cleaning;
    if (!self)
        co_return;
    disconnect(watch);
    afterRemoval();
    if (const OptionalReport report = m_model->report(); report && *fresh)
        m_host.showToast(removedBytesText(report->freed - report->trashedBytes, report->trashedBytes),
            report->trashedBytes > 0 ? ToastAction::emptyTrash() : ToastAction {});
    emit removalFinished();
}

// ---- Lifecycle

void UninstallerView::takePendingRequest()
{
    const std::optional<UninstallRequest> request = m_host.uninstallRequest();
    if (!request)
        return;
    const UninstallRequest copy = *request;
    m_host.clearUninstallRequest();
    m_model->intake(copy);
}

void UninstallerView::applicationActivated()
{
    const bool granted = m_host.fullDiskAccess() == FullDiskAccess::Status::granted;
    if (granted == m_fdaGranted)
        return;
    m_fdaGranted = granted;
    updateAppPane();
    updateTrashedPanel();
    if (!granted)
        return;
    if (const OptionalApp app = m_model->selectedApp()) {
        launch([app = *app](UninstallerModel& model) { return model.select(app); });
    }
}

void UninstallerView::openAccessSettings()
{
    // No settings page grants this right here: show the folder that refused.
    if (const std::optional<Path> folder = m_refusedProbe ? m_refusedProbe() : std::nullopt)
        platform::Reveal::openPath(*folder);
}

void UninstallerView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    if (m_appeared)
        return;
    m_appeared = true;
    m_fdaGranted = m_host.fullDiskAccess() == FullDiskAccess::Status::granted;
    if (m_fdaBanner && !m_fdaGranted && m_refusedProbe && m_fdaBanner->actionButton())
        m_fdaBanner->actionButton()->setVisible(m_refusedProbe().has_value());
    if (m_trashBanner->actionButton() && m_refusedProbe)
        m_trashBanner->actionButton()->setVisible(m_fdaGranted || m_refusedProbe().has_value());
    updateAppPane();
    updateTrashedPanel();
    takePendingRequest();
}

void UninstallerView::launch(std::function<QCoro::Task<>(UninstallerModel&)> operation)
{
    [](QPointer<UninstallerModel> model, std::function<QCoro::Task<>(UninstallerModel&)> operation) -> QCoro::Task<> {
        if (model) {
            QCoro::Task<> running = operation(*model);
            co_await running;
        }
    }(QPointer<UninstallerModel>(m_model), std::move(operation));
}

void UninstallerView::setVisible(bool visible)
{
    if (visible && !m_loadStarted) {
        m_loadStarted = true;
        launch([](UninstallerModel& model) { return model.load(); });
    }
    QWidget::setVisible(visible);
}

void UninstallerView::paintEvent(QPaintEvent*)
{
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
