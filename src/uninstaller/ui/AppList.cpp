/*
 * Shows the model's applications as a painted list that can be searched, sorted and ticked. The
 * AppRow helpers produce the texts, used both for painting and for accessibility. AppListModel
 * holds no applications, only row numbers mapped to indexes in UninstallerModel's list and back,
 * and it refreshes that mapping when the model signals a change. AppListView reads through it to
 * draw, and sends a press either back to the model as a tick or out as rowActivated. The mapping
 * is valid only for the list it was built from, so changes of members must reach rebuild before
 * rows are read.
 */
#include "uninstaller/ui/AppList.h"

#include "core/Format.h"
#include "kit/AppIcon.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "platform/Profile.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>

namespace qv {

namespace AppRow {

// The path is tested first because it is cheap; only then is the bundle identifier matched against
// the profile's patterns. Matches are not anchored and ignore case, so a pattern "abc" also
// accepts "x.ABC.y".
bool isWebApp(const InstalledApp& app)
{
    if (app.url.native().find("/Apps.localized/") != std::string::npos)
        return true;
    // Compiled once per pattern list: every painted row asks. Painting happens on the GUI thread only.
    static QStringList compiledFrom;
    static QList<QRegularExpression> compiled;
    const QStringList& patterns = platform::Profile::current().webAppIdPatterns;
    // Compares the contents of the lists, so a profile with other patterns is noticed at the next
    // call and the old expressions are dropped.
    if (patterns != compiledFrom) {
        compiled.clear();
        for (const QString& pattern : patterns)
            compiled.append(QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption));
        compiledFrom = patterns;
    }
    return std::any_of(compiled.cbegin(), compiled.cend(),
        [&](const QRegularExpression& re) { return re.match(app.bundleID).hasMatch(); });
}

// Trimming comes first, so a version of blanks counts as unknown and " 1.2 " becomes "v1.2".
QString versionText(const QString& version)
{
    const QString v = version.trimmed();
    if (v.isEmpty() || v == QStringLiteral("\u2014"))
        return localized("版本未知");
    return QStringLiteral("v") + v;
}

// The plan's kind is tested before the web application check, so a web application that came as a
// package is labelled as a package.
QString versionLine(const InstalledApp& app, const RemovalPlan& plan)
{
    const QString version = versionText(app.version);
    if (plan.kind == RemovalPlan::Kind::package)
        return fill(localized("{0} · 软件包"), { version });
    if (plan.kind == RemovalPlan::Kind::snap)
        return fill(localized("{0} · Snap"), { version });
    if (isWebApp(app))
        return fill(localized("{0} · 网页应用"), { version });
    return version;
}

// Zero counts as not measured, just like a negative size.
QString sizeText(qint64 size)
{
    return size > 0 ? formatBytes(size) : QStringLiteral("…");
}

// With the home "/home/u/", the path "/home/u/x" becomes "~/x": the trailing slash is cut from the
// home first so that the separator survives.
QString homeTilde(const QString& path)
{
    QString home = displayPath(platform::Profile::current().home());
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
    // With the root as home, each slash in the path would turn into a tilde, so the path is
    // returned as it is.
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    QString out = path;
    return out.replace(home, QStringLiteral("~"));
}

} // namespace AppRow

// ---- AppListModel

AppListModel::AppListModel(UninstallerModel* model, QObject* parent)
    : QAbstractListModel(parent)
    , m_model(model)
{
    // Fills the rows at once; the connections below only report later changes.
    membersChanged();
    connect(model, &UninstallerModel::appsChanged, this, &AppListModel::membersChanged);
    for (auto signal :
        { &UninstallerModel::queryChanged, &UninstallerModel::sortChanged, &UninstallerModel::unusedOnlyChanged })
        connect(model, signal, this, &AppListModel::rebuild);
    // Kept apart from rebuild because sizes arrive one at a time, and a reset for each would lose
    // the scroll position.
    connect(model, &UninstallerModel::appSizeChanged, this, &AppListModel::sizeArrived);
    // Ticks, the selection and the plans change no row's place: repaint.
    for (auto signal : { &UninstallerModel::selectedIDChanged, &UninstallerModel::batchSelectionChanged,
             &UninstallerModel::batchModeChanged, &UninstallerModel::planningChanged })
        connect(model, signal, this, &AppListModel::repaintAll);
}

int AppListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

// Serves keyboard and assistive use; the delegate paints from the application itself and does not
// ask for these roles.
QVariant AppListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const InstalledApp& a = app(index.row());
    if (role == Qt::DisplayRole)
        return a.name;
    if (role == Qt::AccessibleTextRole)
        return kit::rowText({ a.name, AppRow::versionLine(a, m_model->planFor(a)), AppRow::sizeText(a.size),
            showsPath(index.row()) ? AppRow::homeTilde(displayPath(a.url)) : QString() });
    // In batch mode a row ticks (a read-only one cannot); otherwise Return opens the application's details.
    if (role == Qt::CheckStateRole && m_model->batchMode() && !m_model->isReadOnly(a))
        return m_model->batchSelection().contains(a.url) ? Qt::Checked : Qt::Unchecked;
    if (role == kit::RowActionRole && !m_model->batchMode())
        return localized("查看详情");
    return {};
}

bool AppListModel::showsPath(int row) const
{
    return m_model->sharesName(m_rows[size_t(row)]);
}

// Gives -1 both for an application the model does not know and for one hidden by the current
// filter.
int AppListModel::rowOf(const Path& path) const
{
    const int index = m_model->indexOf(path);
    return index < 0 || index >= int(m_rowOfIndex.size()) ? -1 : m_rowOfIndex[size_t(index)];
}

// Copies the visible applications in the order they are shown.
AppList AppListModel::apps() const
{
    AppList out;
    out.reserve(qsizetype(m_rows.size()));
    for (int i : m_rows)
        out.append(m_model->apps()[i]);
    return out;
}

// Looks for a shared name among all loaded applications, hidden ones included, and stops at the
// first. This must come before rebuild, since the view reads anyShowsPath as soon as the reset
// ends.
void AppListModel::membersChanged()
{
    m_anyDuplicate = false;
    for (int i = 0; i < int(m_model->apps().size()) && !m_anyDuplicate; ++i)
        m_anyDuplicate = m_model->sharesName(i);
    rebuild();
}

void AppListModel::rebuild()
{
    beginResetModel();
    m_rows = m_model->visibleIndexes();
    // Hidden applications keep -1. With three applications and rows {2, 0}, the map becomes {1,
    // -1, 0}.
    m_rowOfIndex.assign(size_t(m_model->apps().size()), -1);
    for (int row = 0; row < int(m_rows.size()); ++row)
        m_rowOfIndex[size_t(m_rows[size_t(row)])] = row;
    endResetModel();
}

void AppListModel::sizeArrived(int index)
{
    if (index < 0 || index >= int(m_rowOfIndex.size()))
        return;
    if (m_model->sort() != UninstallerModel::SortMode::size) {
        // The order does not depend on sizes here, so one repainted row is enough, and none if the
        // application is hidden.
        if (const int row = m_rowOfIndex[size_t(index)]; row >= 0)
            emit dataChanged(this->index(row), this->index(row));
        return;
    }
    // The same members in a new order: the view keeps its scroll position and the persistent indexes follow.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    // Persistent indexes are remembered by application, as row numbers are about to change
    // meaning. If rows {0, 1, 2} become {2, 0, 1}, an index on row 2 ends up on row 0.
    QList<int> movedIndexes;
    for (const QModelIndex& i : before)
        movedIndexes.append(m_rows[size_t(i.row())]);
    m_rows = m_model->visibleIndexes();
    // Overwrites the entries without clearing them to -1 first, which relies on a size never
    // changing which applications are visible.
    for (int row = 0; row < int(m_rows.size()); ++row)
        m_rowOfIndex[size_t(m_rows[size_t(row)])] = row;
    QModelIndexList after;
    for (int i : movedIndexes)
        after.append(this->index(m_rowOfIndex[size_t(i)]));
    // Must happen between the two layout signals, after the new mapping is in place.
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void AppListModel::repaintAll()
{
    // An empty list has no last row, so no range could be given.
    if (!m_rows.empty())
        emit dataChanged(index(0), index(int(m_rows.size()) - 1));
}

// ---- AppListView

namespace {

constexpr qreal sidePad = 8; // the list's own inset
// Space between the edge of the row's rounded shape and its contents, left and right.
constexpr qreal rowPadH = 9;

// Draws straight from the application and the model's state. The view is its parent, so m_view
// stays valid for as long as the delegate is used.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(AppListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The 2 extra pixels are the gap between rows, giving 48 or 60 in all; paint takes one off
        // at the top and one at the bottom.
        return QSize(option.rect.width(), AppListView::rowHeight(m_view->rows()->showsPath(index.row())) + 2);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const AppListModel* rows = m_view->rows();
        const UninstallerModel* model = rows->model();
        const InstalledApp& app = rows->app(index.row());
        const QWidget* w = m_view;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF rect = QRectF(option.rect).adjusted(sidePad, 1, -sidePad, -1);
        const bool selected = model->selectedID() && *model->selectedID() == app.url;
        const bool hover = m_view->hoveredRow() == index.row();
        // The selected tint wins over the hover tint, so the two are never laid over each other.
        if (selected) {
            QColor tint = Theme::success().resolve(w);
            tint.setAlphaF(0.14);
            p->fillPath(kit::roundedRect(rect, 8), tint);
        } else if (hover) {
            p->fillPath(kit::roundedRect(rect, 8), Theme::neutral(0.05).resolve(w));
        }
        qreal x = rect.left() + rowPadH;
        const qreal cy = rect.center().y();
        const bool readOnly = model->isReadOnly(app);
        // The mark takes its own width plus 10, and all that follows moves right by that much.
        if (model->batchMode()) {
            const bool ticked = model->batchSelection().contains(app.url);
            const qreal side = Symbol::boxSide(13);
            QColor c = (ticked ? Theme::success() : Theme::textTertiary()).resolve(w);
            if (readOnly)
                c.setAlphaF(c.alphaF() * 0.35);
            Symbol(ticked ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("circle"))
                .paint(*p, QRectF(x, cy - side / 2, side, side), c, 13);
            x += side + 10;
        }
        AppIcon::paint(*p, QRectF(x, cy - 15, 30, 30), app.url, w);
        x += 30 + 10;

        const QString size = AppRow::sizeText(app.size);
        const QFont sizeFont = kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced);
        // The size is measured before the name is placed, because the texts get whatever width it
        // leaves.
        const qreal sizeW = QFontMetricsF(sizeFont).horizontalAdvance(size) + 2;
        const QRectF sizeRect(rect.right() - rowPadH - sizeW, rect.top(), sizeW, rect.height());
        kit::drawElidedText(
            *p, sizeRect, size, sizeFont, Theme::textTertiary().resolve(w), Qt::AlignRight | Qt::AlignVCenter);

        const qreal textW = sizeRect.left() - 4 - x;
        const QFont nameFont = kit::systemFont(12, QFont::Medium);
        const QFont versionFont = kit::systemFont(9.5);
        const QFont pathFont = kit::systemFont(8.5);
        const bool withPath = rows->showsPath(index.row());
        const qreal nameH = QFontMetricsF(nameFont).height();
        const qreal versionH = QFontMetricsF(versionFont).height();
        const qreal pathH = withPath ? QFontMetricsF(pathFont).height() + 1 : 0;
        // Centres the block of two or three lines. Heights of 15, 12 and 10 make 15 + 1 + 12 + 11
        // = 39, so it starts 19.5 above the middle; pathH already includes its 1 pixel gap, which
        // is taken off again when the line is drawn.
        qreal y = cy - (nameH + 1 + versionH + pathH) / 2;
        kit::drawElidedText(*p, QRectF(x, y, textW, nameH), app.name, nameFont, Theme::textPrimary().resolve(w));
        y += nameH + 1;
        kit::drawElidedText(*p, QRectF(x, y, textW, versionH), AppRow::versionLine(app, model->planFor(app)),
            versionFont, Theme::textTertiary().resolve(w));
        y += versionH + 1;
        if (withPath) {
            QColor c = Theme::textTertiary().resolve(w);
            c.setAlphaF(c.alphaF() * 0.85);
            // Elided in the middle, so that both the start of the path and the bundle's name stay
            // readable.
            kit::drawElidedText(*p, QRectF(x, y, textW, pathH - 1), AppRow::homeTilde(displayPath(app.url)), pathFont,
                c, Qt::AlignLeft | Qt::AlignVCenter, Qt::ElideMiddle);
        }
        p->restore();
    }

private:
    AppListView* m_view;
};

} // namespace

AppListView::AppListView(AppListModel* rows, QWidget* parent)
    : kit::PaintedListView(Qt::ScrollBarAsNeeded, parent)
    , m_rows(rows)
{
    setModel(rows);
    setItemDelegate(new RowDelegate(this));
    setMouseTracking(true);
    setUniformItemSizes(!rows->anyShowsPath());
    // Rows have one height unless a location line shows: then the list lays out row by row.
    connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { setUniformItemSizes(false); });
    connect(rows, &QAbstractItemModel::modelReset, this, [this] {
        // The old row number may now belong to another application, which would look hovered until
        // the mouse moved.
        m_hover = -1;
        setUniformItemSizes(!m_rows->anyShowsPath());
    });
}

QPoint AppListView::centreOf(int row) const
{
    return visualRect(m_rows->index(row)).center();
}

// Shared by mouse presses and performRow, so both follow the same rules in batch mode and outside
// it.
void AppListView::activate(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // A copy, because a reaction to the toggle or the signal may change the model's list and leave
    // a reference dangling.
    const InstalledApp app = m_rows->app(row);
    UninstallerModel* model = m_rows->model();
    if (model->batchMode()) {
        // A read-only application cannot be removed: its mark is dimmed and pressing it does nothing.
        if (!model->isReadOnly(app))
            model->toggleBatch(app.url);
        return;
    }
    emit rowActivated(app);
}

// The position is ignored: the whole row is one target.
void AppListView::clickAt(int row, const QPoint&)
{
    activate(row);
}

bool AppListView::clickableAt(int row, const QPoint&) const
{
    return row >= 0;
}

void AppListView::mouseMoveEvent(QMouseEvent* event)
{
    // Over empty space the index is invalid and its row is -1, which clears the hover.
    const int row = indexAt(event->position().toPoint()).row();
    if (row != m_hover) {
        m_hover = row;
        viewport()->update();
    }
    kit::PaintedListView::mouseMoveEvent(event);
}

void AppListView::leaveEvent(QEvent* event)
{
    m_hover = -1;
    viewport()->update();
    kit::PaintedListView::leaveEvent(event);
}

} // namespace qv
