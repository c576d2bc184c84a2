// SpaceMapView: the landing page (volume, quick targets, notice, recent scans) and the empty page.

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
#include "spacemap/ui/SpaceMapViewSupport.h"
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

// ---- landing

QWidget* SpaceMapView::buildLanding()
{
    // Builds the page once with empty labels. The changing parts are filled later by updateVolume,
    // updateNotice and rebuildRecent, which use the members set here, so this must run before any
    // of them.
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
    // Stays empty here. updateVolume creates the meter inside it and may replace that meter later,
    // so the box keeps the meter's place between the figures above and the percentage below.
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
    // The cards fill a two-column grid row by row: index 0 goes to row 0, column 0, index 3 to row
    // 1, column 1. With an odd number of targets the last row has one card and an empty right
    // cell.
    for (int i = 0; i < targets.size(); ++i) {
        const QuickTarget& t = targets[i];
        auto* c = new LandingCard(LandingCard::Kind::quickTarget, t.symbol, t.title, t.detail, {}, {}, content);
        c->setObjectName(t.id);
        // Copied because t refers into the local targets list, which is gone once this method
        // returns, while the click handler lives as long as the card.
        const Path url = t.url;
        connect(c, &QAbstractButton::clicked, this, [this, url] { openTarget(url); });
        grid->addWidget(c, i / 2, i % 2);
        m_quickCards.append(c);
    }
    // Equal stretch on both columns lets them share the spare width evenly, whatever the length of
    // the card texts.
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

// Reads the disk figures afresh from the host on each call and derives the used size, ratio,
// warning flag and percentage from that one reading, so the text, meter and colours agree with
// each other.
void SpaceMapView::updateVolume()
{
    const DiskInfo disk = m_host.disk();
    const VolumeFigures f = volumeFigures(disk);
    m_volumeText->setText(fill(localized("已用 {0} · 可用 {1} / 共 {2}"),
        { formatBytes(f.used), formatBytes(disk.free), formatBytes(disk.total) }));
    // The gradient is handed over when the meter is constructed, so a change of the warning state
    // replaces the widget, while a mere change of the ratio updates the existing one. The first
    // call also lands here, because m_meter is still null.
    if (!m_meter || m_meterWarning != f.warning) {
        delete m_meter;
        m_meter = new MeterBar(f.ratio, f.warning ? Theme::warningGradient() : Theme::brandGradient(), 7,
            localized("磁盘容量"), m_meterBox->parentWidget());
        m_meterBox->addWidget(m_meter);
        // Must follow each rebuild: it records which gradient the current meter carries, and the
        // next call compares against it.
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
    // The two texts differ in length and the label wraps, so its height can change with the
    // setting. This tells the layout to ask for the size again.
    m_notice->updateGeometry();
}

// Replaces all the rows instead of matching old ones to new ones. The section, heading included,
// is hidden when there are no recent scans.
void SpaceMapView::rebuildRecent()
{
    clearLayout(m_recentList);
    // Cleared together with the layout so that recentRows() does not hand out rows of the previous
    // list.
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
        // root is captured by value, since the loop's variables end with each pass. A recent scan
        // opens through the same openTarget as a quick target.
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
        // The scan is started from a queued call, so it begins after the button's click handling
        // has returned to the event loop. The model could be destroyed in between, hence the
        // QPointer, which then reads as null and the call does nothing.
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

// Uses the same text as the status line of the results page. With no status and no unreadable
// folders that text is empty and the title falls back to the prompt to choose a folder.
void SpaceMapView::updateEmpty()
{
    const QString line
        = statusLineText(m_model->status(), m_model->hasSnapshot() ? m_model->snapshot()->unreadableFolders : 0);
    m_emptyHint->titleLabel()->setText(line.isEmpty() ? localized("选择要分析的目录") : line);
    // Analysing again needs a folder that was already scanned, so the button is offered only while
    // the model has a snapshot.
    m_reanalyze->setVisible(m_model->hasSnapshot());
}

} // namespace qv
