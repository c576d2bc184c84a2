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

bool isWebApp(const InstalledApp& app)
{
    if (displayPath(app.url).contains(QStringLiteral("/Apps.localized/")))
        return true;
    for (const QString& pattern : platform::Profile::current().webAppIdPatterns) {
        const QRegularExpression re(pattern, QRegularExpression::CaseInsensitiveOption);
        if (re.match(app.bundleID).hasMatch())
            return true;
    }
    return false;
}

QString versionLine(const InstalledApp& app, const RemovalPlan& plan)
{
    if (plan.kind == RemovalPlan::Kind::package)
        return fill(localized("v{0} · 软件包"), { app.version });
    if (plan.kind == RemovalPlan::Kind::snap)
        return fill(localized("v{0} · Snap"), { app.version });
    if (isWebApp(app))
        return fill(localized("v{0} · 网页应用"), { app.version });
    return QStringLiteral("v") + app.version;
}

QString sizeText(qint64 size)
{
    return size > 0 ? formatBytes(size) : QStringLiteral("…");
}

QString homeTilde(const QString& path)
{
    QString home = displayPath(platform::Profile::current().home());
    while (home.size() > 1 && home.endsWith(u'/'))
        home.chop(1);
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
    rebuild();
    connect(model, &UninstallerModel::appsChanged, this, &AppListModel::appsChanged);
    for (auto signal :
        { &UninstallerModel::queryChanged, &UninstallerModel::sortChanged, &UninstallerModel::unusedOnlyChanged })
        connect(model, signal, this, &AppListModel::rebuild);
    // Ticks and the selection change no row's content: repaint.
    for (auto signal : { &UninstallerModel::selectedIDChanged, &UninstallerModel::batchSelectionChanged,
             &UninstallerModel::batchModeChanged })
        connect(model, signal, this, [this] {
            if (!m_apps.isEmpty())
                emit dataChanged(index(0), index(int(m_apps.size()) - 1));
        });
}

int AppListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_apps.size());
}

QVariant AppListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_apps.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return m_apps[index.row()].name;
    return {};
}

bool AppListModel::showsPath(int row) const
{
    return m_duplicates.contains(m_apps[row].name.toLower());
}

int AppListModel::rowOf(const Path& path) const
{
    for (int i = 0; i < m_apps.size(); ++i)
        if (m_apps[i].url == path)
            return i;
    return -1;
}

void AppListModel::rebuild()
{
    beginResetModel();
    m_apps = m_model->visibleApps();
    m_duplicates = m_model->duplicateNames();
    m_loaded = m_model->apps().size();
    m_rowOf.clear();
    m_rowOf.reserve(m_apps.size());
    for (int i = 0; i < m_apps.size(); ++i)
        m_rowOf.insert(QByteArray::fromStdString(m_apps[i].url.native()), i);
    endResetModel();
}

void AppListModel::appsChanged()
{
    // A size arrival changes neither the members nor, unless the list is sorted by size, their order: then the
    // changed rows take the new figures in place, without filtering and sorting the whole list again.
    const AppList& all = m_model->apps();
    if (m_model->sort() == UninstallerModel::SortMode::size || all.size() != m_loaded) {
        rebuild();
        return;
    }
    for (const InstalledApp& app : all) {
        const auto it = m_rowOf.constFind(QByteArray::fromStdString(app.url.native()));
        if (it == m_rowOf.constEnd())
            continue;
        InstalledApp& shown = m_apps[*it];
        if (shown.size != app.size || shown.version != app.version) {
            shown.size = app.size;
            shown.version = app.version;
            emit dataChanged(index(*it), index(*it));
        }
    }
}

// ---- AppListView

namespace {

constexpr qreal sidePad = 8; // the list's own inset
constexpr qreal rowPadH = 9;

class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(AppListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    { }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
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
        qreal y = cy - (nameH + 1 + versionH + pathH) / 2;
        kit::drawElidedText(*p, QRectF(x, y, textW, nameH), app.name, nameFont, Theme::textPrimary().resolve(w));
        y += nameH + 1;
        kit::drawElidedText(*p, QRectF(x, y, textW, versionH), AppRow::versionLine(app, model->planFor(app)),
            versionFont, Theme::textTertiary().resolve(w));
        y += versionH + 1;
        if (withPath) {
            QColor c = Theme::textTertiary().resolve(w);
            c.setAlphaF(c.alphaF() * 0.85);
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
    setUniformItemSizes(false);
    connect(rows, &QAbstractItemModel::modelReset, this, [this] { m_hover = -1; });
}

QPoint AppListView::centreOf(int row) const
{
    return visualRect(m_rows->index(row)).center();
}

void AppListView::activate(int row)
{
    if (row < 0 || row >= m_rows->rowCount())
        return;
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
