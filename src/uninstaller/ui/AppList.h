#pragma once

#include "kit/PaintedList.h"
#include "uninstaller/UninstallerModel.h"

#include <QAbstractListModel>

namespace qv {

// What one application row shows; pure, so tests read it without painting.
namespace AppRow {
// An identifier of a browser's installed web app, or a bundle under a web-apps folder.
bool isWebApp(const InstalledApp& app);
// "v1.2", "v{0} · 网页应用", "v{0} · 软件包" (read-only package), "v{0} · Snap".
QString versionLine(const InstalledApp& app, const RemovalPlan& plan);
// The formatted size, "…" until it is measured.
QString sizeText(qint64 size);
// Every occurrence of the home folder path written "~".
QString homeTilde(const QString& path);
} // namespace AppRow

// The visible applications of the model, one item per application. A size arrival changes only its row
// unless the list is sorted by size; selection and batch ticks only repaint.
class AppListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AppListModel(UninstallerModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    UninstallerModel* model() const { return m_model; }
    const InstalledApp& app(int row) const { return m_apps[row]; }
    // Whether the row shows its location line (another loaded application has the same name).
    bool showsPath(int row) const;
    int rowOf(const Path& path) const;
    const AppList& apps() const { return m_apps; }

private:
    void rebuild();
    void appsChanged();

    UninstallerModel* m_model;
    AppList m_apps;
    QSet<QString> m_duplicates;
    qsizetype m_loaded = 0; // the model's application count at the last rebuild
    QHash<QByteArray, int> m_rowOf; // a bundle path's row
};

// The painted application list: a press anywhere on a row runs its action (select, or tick in batch mode).
class AppListView : public kit::PaintedListView {
    Q_OBJECT
public:
    explicit AppListView(AppListModel* rows, QWidget* parent = nullptr);
    AppListModel* rows() const { return m_rows; }
    // The centre of a row, in viewport coordinates.
    QPoint centreOf(int row) const;
    // What a press on the row does.
    void activate(int row);
    int hoveredRow() const { return m_hover; }

    static constexpr int rowHeight(bool withPath) { return withPath ? 58 : 46; }

signals:
    void rowActivated(const qv::InstalledApp& app);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int) override { return nullptr; }
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppListModel* m_rows;
    int m_hover = -1;
};

} // namespace qv
