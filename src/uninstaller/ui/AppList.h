#pragma once

#include "kit/PaintedList.h"
#include "uninstaller/UninstallerModel.h"

#include <QAbstractListModel>

namespace qv {

// What one application row shows; pure, so tests read it without painting.
namespace AppRow {
// An identifier of a browser's installed web app, or a bundle under a web-apps folder.
bool isWebApp(const InstalledApp& app);
// "v1.2"; "版本未知" when the application states none (empty or the scanner's "—").
QString versionText(const QString& version);
// versionText, then " · 网页应用", " · 软件包" (read-only package) or " · Snap".
QString versionLine(const InstalledApp& app, const RemovalPlan& plan);
// The formatted size, "…" until it is measured.
QString sizeText(qint64 size);
// Every occurrence of the home folder path written "~".
QString homeTilde(const QString& path);
} // namespace AppRow

// The visible applications of the model, one item per application, held as indexes into the model's list.
// A size arrival changes only its row unless the list is sorted by size, when the rows move without a reset;
// selection, batch ticks and the arrival of the plans only repaint.
class AppListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit AppListModel(UninstallerModel* model, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    UninstallerModel* model() const { return m_model; }
    const InstalledApp& app(int row) const { return m_model->apps()[m_rows[size_t(row)]]; }
    // Whether the row shows its location line (another loaded application has the same name).
    bool showsPath(int row) const;
    bool anyShowsPath() const { return m_anyDuplicate; }
    int rowOf(const Path& path) const;
    AppList apps() const;

private:
    void membersChanged();
    void rebuild();
    void sizeArrived(int index);
    void repaintAll();

    UninstallerModel* m_model;
    std::vector<int> m_rows; // a row's index in the model's list
    std::vector<int> m_rowOfIndex; // an index's row, or -1 when it is not shown
    bool m_anyDuplicate = false; // some row shows its location line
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
    bool performRow(int row, RowAction) override
    {
        activate(row);
        return true;
    }
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppListModel* m_rows;
    int m_hover = -1;
};

} // namespace qv
