#pragma once

#include "kit/PaintedList.h"
#include "uninstaller/UninstallerModel.h"

#include <QAbstractListModel>
#include <QTimer>

namespace qv {

// The lists inside the uninstaller's panes as one flat list each: the selected (or trashed) application's
// leftover files and startup items with their two section headers, or the orphan groups with a header row per
// group and the administrator section. Rebuilt when the lists change; ticks only repaint.
class ResidueListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Mode { leftovers, orphans };
    enum class Kind { fileHeader, leftover, noLeftovers, startupHeader, loginItem, groupHeader, orphan, adminHeader };
    struct Item {
        Kind kind = Kind::leftover;
        int index = -1; // into leftovers() / loginItems(), or the group's index
        int member = -1; // the residue inside its group
        bool admin = false; // a group of the administrator section
    };

    ResidueListModel(UninstallerModel* model, Mode mode, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    UninstallerModel* model() const { return m_model; }
    Mode mode() const { return m_mode; }
    const Item& item(int row) const { return m_items[row]; }
    // Without check marks (a read-only application's leftovers are listed, not offered).
    bool checkable() const { return m_checkable; }
    void setCheckable(bool on);
    // The "{0} 项 · {1}" of the file header and the startup header's count.
    QString fileHeaderCount() const;
    QString startupHeaderCount() const;
    bool fileHeaderLoading() const;

    const ScanEntry& entry(int row) const { return m_leftovers[m_items[row].index]; }
    const AppLoginItem& loginItem(int row) const { return m_loginItems[m_items[row].index]; }
    const OrphanGroup& group(int row) const;
    const OrphanResidue& orphan(int row) const { return group(row).residues[m_items[row].member]; }
    // The text of a row as a test reads it.
    QString text(int row) const;

private:
    void rebuild();
    void repaint();

    UninstallerModel* m_model;
    Mode m_mode;
    bool m_checkable = true;
    QList<Item> m_items;
    EntryList m_leftovers; // file leftovers, then startup leftovers
    int m_fileCount = 0;
    LoginItemList m_loginItems;
    QList<OrphanGroup> m_userGroups;
    QList<OrphanGroup> m_adminGroups;
};

// The painted residue list: a click on a mark toggles, on the arrow reveals in the file manager.
class ResidueListView : public kit::PaintedListView {
    Q_OBJECT
public:
    enum class Hit { none, mark, reveal };

    explicit ResidueListView(ResidueListModel* rows, QWidget* parent = nullptr);
    ResidueListModel* rows() const { return m_rows; }
    Hit hitAt(int row, const QPoint& pos) const;
    QPoint centreOf(int row, Hit part) const;
    void activate(int row, Hit part);

    static QRectF partRect(const ResidueListModel::Item& item, const QRectF& rect, Hit part);
    // What the reveal arrow is called: its tool tip, the row's accessible description and its menu's action.
    static QString revealLabel();
    // A leftover's or orphan's menu: the reveal action, for keyboards and assistive technology.
    QMenu* contextMenuAt(int row) override;
    // The reveal arrow's name over the arrow, nothing elsewhere.
    QString toolTipAt(int row, const QPoint& pos) const override;
    static int itemHeight(const ResidueListModel::Item& item, bool twoLines);
    int spinnerAngle() const { return m_angle; }

signals:
    void revealRequested(const qv::Path& path);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    bool performRow(int row, RowAction action) override;

private:
    ResidueListModel* m_rows;
    QTimer m_spin;
    int m_angle = 0;
};

} // namespace qv
