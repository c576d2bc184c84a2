// SpaceMapView: the results page, the map column (trail, treemap, status line, legend) and the side panel.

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

namespace {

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

// A filled circle whose diameter is given by the caller. The composition rows use it with a side
// of 6, where the legend has the rounded square.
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

// ---- results: map column

QWidget* SpaceMapView::buildResults()
{
    m_resultsPage = new QWidget(this);
    auto* row = new QHBoxLayout(m_resultsPage);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The map column has the only stretch factor in this row, so it takes up the extra width when
    // the window grows, while the side panel keeps its own fixed width.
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
    // The strip's height is the layout's top margin of 10, one line of text and 4 pixels of slack;
    // a line height of 13 gives 27. The 10 and the font size 10.5 repeat the margin above and the
    // crumbs' font in rebuildTrail, so they must be changed together.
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
    // Computed like the trail strip's height, from the top margin of 10 and the legend's font size
    // of 10, which rebuildLegend uses for its titles.
    legendStrip->setFixedHeight(10 + QFontMetrics(kit::systemFont(10)).height() + 2);
    col->addWidget(legendStrip);

    m_treemap = new TreemapView(column);
    // The treemap has the column's only stretch factor, so it gets the height that the strips
    // leave over, including the status line's share while that is hidden.
    col->addWidget(m_treemap, 1);
    return column;
}

// Shows the folders above the current one, then the current one itself. For a stack of "/" and
// "/Users" with "/Users/a" open there are three crumbs and two chevrons, and the last crumb is
// bold and disabled.
void SpaceMapView::rebuildTrail()
{
    // The cast relies on buildMapColumn having given this row a QHBoxLayout. A different layout
    // type there would make it invalid without any compile error.
    auto* row = static_cast<QHBoxLayout*>(m_trailRow->layout());
    clearLayout(row);
    m_crumbs.clear();
    // A copy of the model's stack, so appending the current folder leaves the model's navigation
    // state alone.
    QList<Path> trail = m_model->pathStack();
    trail.append(m_model->currentURL());
    for (int i = 0; i < trail.size(); ++i) {
        // Copied for the click handler, which outlives the local trail list.
        const Path u = trail[i];
        const bool last = i == trail.size() - 1;
        if (i >= 1)
            row->addWidget(new Glyph(QStringLiteral("chevron.right"), 8, Theme::textTertiary(), m_trailRow));
        // The root is compared on its native form and labelled directly, without going through
        // displayName.
        const QString label = u.native() == "/" ? QStringLiteral("/") : SpaceModel::displayName(u);
        auto* crumb = new PlainTextButton(label, kit::systemFont(10.5, last ? QFont::DemiBold : QFont::Normal),
            last ? Theme::textPrimary() : Theme::textSecondary(), m_trailRow);
        crumb->setEnabled(!last);
        connect(crumb, &QAbstractButton::clicked, this, [this, u] { m_model->jumpTo(u); });
        row->addWidget(crumb);
        m_crumbs.append(crumb);
    }
    // Has to be added again after each rebuild, behind the last crumb, to keep the crumbs packed
    // to the left.
    row->addStretch(1);
}

QString SpaceMapView::statusLineText(const QString& status, int unreadableFolders)
{
    // Joins whichever parts are present. An empty status with 3 unreadable folders gives just the
    // folder note, both together are separated by "；", and neither gives an empty string, which
    // the callers treat as nothing to report.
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
    // The unreadable count belongs to the snapshot, so it is read only when there is one and
    // counts as 0 otherwise. An empty line hides the whole row, icon included, not just its text.
    const QString line
        = statusLineText(m_model->status(), m_model->hasSnapshot() ? m_model->snapshot()->unreadableFolders : 0);
    m_statusLine->setVisible(!line.isEmpty());
    m_statusText->setText(line);
}

void SpaceMapView::rebuildLegend()
{
    auto* row = static_cast<QHBoxLayout*>(m_legendRow->layout());
    clearLayout(row);
    // Kept as a member so that legendTitles() reports exactly the categories last drawn, even if
    // the model's nodes have changed since.
    m_legend = legendCategories(m_model->nodes());
    for (SpaceCategory c : m_legend) {
        // Each entry is a nested layout, but its swatch and label are children of m_legendRow.
        // Deleting the nested layout alone would leave them on screen, so clearing the row has to
        // reach the widgets inside it.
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
    // The panel stacks a fixed header, a scrolling middle and, below it, the two selection cards.
    // The cards sit outside the scroll area, so the actions for a selection stay in view however
    // far the list is scrolled.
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
    // With the bar always present, the width left for the rows does not jump when the list grows
    // past the visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* content = new QWidget(scroll);
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(14);

    // Holds both forms of the composition: the "nothing to count" text, or the bar with its rows.
    // rebuildSidePanel shows one form and hides the other.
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
    // Nested in the content's layout, so its parentWidget() is the content widget.
    // rebuildSidePanel takes the parent for new rows from there.
    m_rowList = new QVBoxLayout;
    m_rowList->setSpacing(3);
    list->addLayout(m_rowList);
    list->addStretch(1);
    setScrollContent(scroll, content);
    col->addWidget(scroll, 1);

    // The detail card of one selected entry.
    m_detailCard = new Surface(DynamicColor::fixed(Qt::transparent), true, panel);
    // The texts stay empty until updateSelection fills them for a selection of exactly one entry;
    // until then there is nothing meaningful to show in this card.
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
    // The handlers of this card ask the model for the selected node at the moment of the click
    // instead of remembering one. The card can thus be reused for any selection, and a click with
    // no selected node does nothing.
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
    // The button has an icon and no text, so assistive technology needs this name to announce it.
    m_detailTrash->setAccessibleName(localized("移到废纸篓"));
    // Passes a list of one, so a single entry goes through the same requestRemove as the multiple
    // selection below.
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
    // Counterpart of the detail card for larger selections. It shows the count and the summed size
    // in place of a name and path, and has no button to open or reveal, since those act on one
    // entry.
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
    // Connected straight to the model, so m_model must already be set when the page is built.
    connect(m_barClear, &QAbstractButton::clicked, m_model, &SpaceModel::clearSelection);
    m_barTrash = new StyledButton(QString(), QStringLiteral("trash"), GhostButtonStyle { true }, m_barCard);
    m_barTrash->setToolTip(localized("移除所选项目；系统级项目需管理员授权并永久删除"));
    m_barTrash->setAccessibleName(localized("移除所选项目"));
    // The selection is fetched on each click, so the removal request covers what is selected then,
    // not what was selected when the bar appeared.
    connect(m_barTrash, &QAbstractButton::clicked, this, [this] { requestRemove(m_model->selectedNodes()); });
    barButtons->addWidget(m_barClear);
    barButtons->addWidget(m_barTrash);
    barButtons->addStretch(1);
    bar->addLayout(barButtons);
    col->addWidget(m_barCard);
    return panel;
}

// Refills the header, the composition and the item list from the model's current folder, then
// applies the selection. The old rows are dropped and built anew, so pointers to them taken from
// itemRows() must not be kept across a call.
void SpaceMapView::rebuildSidePanel()
{
    const qint64 total = m_model->currentTotal();
    // At least 1, so an empty folder with a total of 0 does not divide by zero below.
    const double base = double(std::max<qint64>(total, 1));
    const QString folder = SpaceModel::displayName(m_model->currentURL());
    // A folder without a display name is shown as "/".
    m_folderName->setText(folder.isEmpty() ? QStringLiteral("/") : folder);
    m_folderTotal->setText(formatBytes(total));
    // Counts all the nodes of the folder, not just those listed below, so the number can exceed
    // the count of rows.
    m_folderCount->setText(fill(localized("{0} 项"), { QString::number(m_model->nodes().size()) }));

    const QList<QPair<SpaceCategory, qint64>> entries = m_model->currentComposition().orderedEntries();
    m_compositionEmpty->setVisible(entries.isEmpty());
    m_compositionBar->setVisible(!entries.isEmpty());
    m_compositionRows->setVisible(!entries.isEmpty());
    QList<QPair<QColor, qint64>> segments;
    clearLayout(m_compositionRows->layout());
    // Cleared with the widgets and refilled in the same loop, which keeps compositionRows() in
    // step with what is displayed.
    m_compositionRowTexts.clear();
    for (const auto& [category, bytes] : entries) {
        segments.append({ SpaceCategories::color(category), bytes });
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        row->addWidget(new Dot(SpaceCategories::color(category), 6, m_compositionRows), 0, Qt::AlignVCenter);
        row->addWidget(text(SpaceCategories::title(category), 10.5, Theme::textSecondary(), m_compositionRows));
        row->addStretch(1);
        // One decimal place, as a share of the folder's total: 512 bytes of 4096 give "12.5%".
        // asprintf formats with a point whatever the locale.
        const QString percent = QString::asprintf("%.1f%%", double(bytes) / base * 100.0);
        row->addWidget(
            text(percent, 9.5, Theme::textTertiary(), m_compositionRows, QFont::DemiBold, kit::FontDesign::monospaced));
        static_cast<QVBoxLayout*>(m_compositionRows->layout())->addLayout(row);
        m_compositionRowTexts.append(SpaceCategories::title(category) + QLatin1Char(' ') + percent);
    }
    // The bar gets the same base as the percentages, so the segments and the figures beside them
    // measure against one total. It is also called with an empty list, which replaces the segments
    // of the previous folder.
    m_compositionBar->setEntries(segments, base);

    clearLayout(m_rowList);
    m_rows.clear();
    const QList<DirNode>& nodes = m_model->nodes();
    // The list is cut at maxListedItems to bound the number of widgets. Nothing is sorted here:
    // the rows are the first nodes in the model's order, so the heading about the largest items
    // depends on that order.
    const int listed = std::min<int>(int(nodes.size()), maxListedItems);
    for (int i = 0; i < listed; ++i) {
        const DirNode& n = nodes[i];
        // The plain total is passed here, not base, because percentText applies its own lower
        // bound of 1.
        auto* row = new ItemRow(SpaceCategories::color(n.category), SpaceModel::displayName(n.url), formatBytes(n.size),
            percentText(n.size, total), m_rowList->parentWidget());
        row->setObjectName(QString::fromUtf8(n.id()));
        // The handlers keep their own copy of the node. A reference into the model's list could
        // dangle as soon as the model replaces its nodes, for instance when another folder is
        // opened.
        const DirNode node = n;
        // A click goes through selectNode, which can refuse a protected place, while a double
        // click hands the node directly to the model to open.
        connect(row, &ItemRow::clicked, this, [this, node] { selectNode(node); });
        connect(row, &ItemRow::doubleClicked, this, [this, node] { m_model->openFolder(node); });
        m_rowList->addWidget(row);
        m_rows.append(row);
    }
    // The rows were just created and carry no selection mark yet, so the model's selection has to
    // be applied to them again. This also brings the two cards up to date with the new total.
    updateSelection();
}

// Applies the model's selection to the rows, the treemap and the two cards without rebuilding any
// of them, so it can run on its own when just the selection changes.
void SpaceMapView::updateSelection()
{
    const auto& ids = m_model->selectedIDs();
    const QList<DirNode>& nodes = m_model->nodes();
    // Row i stands for node i, because rebuildSidePanel creates the rows in node order. The rows
    // may be fewer than the nodes because of the cap, and the second bound stops the loop if the
    // model has fewer nodes than there are rows.
    for (int i = 0; i < m_rows.size() && i < nodes.size(); ++i)
        m_rows[i]->setSelected(ids.contains(nodes[i].id()));
    // The treemap receives the whole set of ids, so an entry beyond the listed rows can still be
    // marked there.
    m_treemap->setSelection(ids);

    const QList<DirNode> selected = m_model->selectedNodes();
    const qint64 total = m_model->currentTotal();
    // At most one card is visible: none selected hides both, exactly one shows the detail card,
    // two or more show the bar. The texts of a hidden card are left as they were and are set again
    // before it is next filled for display.
    m_barCard->setVisible(selected.size() >= 2);
    m_detailCard->setVisible(selected.size() == 1);
    if (selected.size() == 1) {
        const DirNode& n = selected.first();
        m_detailName->setText(SpaceModel::displayName(n.url));
        m_detailPath->setText(tildeText(n.url));
        m_detailSize->setText(formatBytes(n.size));
        m_detailPercent->setText(percentText(n.size, total));
        // A file cannot be entered, so the open button is hidden for it, while reveal and remove
        // stay available.
        m_detailOpen->setVisible(n.isDirectory);
    } else if (selected.size() >= 2) {
        // Added up in 64 bits, since sizes of folders easily pass the range of an int. Entries of
        // 1000, 2000 and 500 bytes give 3500, which is then formatted for the bar.
        qint64 sum = 0;
        for (const DirNode& n : selected)
            sum += n.size;
        m_barCount->setText(fill(localized("已选 {0} 项"), { QString::number(selected.size()) }));
        m_barDetail->setText(fill(localized("共 {0} · 按住 Ctrl 点击可继续多选"), { formatBytes(sum) }));
    }
    updateCleaning();
}

// Disables both remove buttons while the model is cleaning, so a second removal cannot be started
// from this panel. It sets nothing else, so it can be called alone when the cleaning state
// changes; opening, revealing and clearing the selection are not affected.
void SpaceMapView::updateCleaning()
{
    m_detailTrash->setEnabled(!m_model->cleaning());
    m_barTrash->setEnabled(!m_model->cleaning());
}

} // namespace qv
