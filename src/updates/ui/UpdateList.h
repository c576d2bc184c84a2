#pragma once

#include "kit/PaintedList.h"
#include "updates/UpdaterModel.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QTimer>

class QMenu;

namespace qv {

class StyledButton;

// The visible updates of the model, one item per update; rebuilt when the list, the filter or the ignore list
// changes, repainted (never relaid) when a store download, a download or a toggle changes.
class UpdateListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit UpdateListModel(UpdaterModel* model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    UpdaterModel* model() const { return m_model; }
    const AppUpdate& update(int row) const { return m_rows[row]; }
    const QList<AppUpdate>& rows() const { return m_rows; }
    // The row of an application; -1 when it is not listed.
    int rowOf(const UpdaterModel::AppKey& key) const;

signals:
    void rebuilt();

private:
    void rebuild();

    UpdaterModel* m_model;
    QList<AppUpdate> m_rows;
};

// The painted list of updates: icon, name, versions, size, tags and notes line, and one trailing control hit
// by position. The ring's arc and the spinners move on one timer that repaints only the rows in view.
class UpdateListView : public kit::PaintedListView {
    Q_OBJECT
public:
    // What the row's trailing area holds, first case that applies.
    enum class Trailing { unknownTag, upToDateTag, unignore, storeControls, newVersionTag, launching, update };
    // What lies under a point of a row.
    enum class Hit { none, unignore, pause, resume, update };

    explicit UpdateListView(UpdateListModel* rows, UpdaterModel::OnMessage onMessage, QWidget* parent = nullptr);

    UpdateListModel* rows() const { return m_rows; }
    static Trailing trailingFor(const UpdaterModel& model, const AppUpdate& update);
    // Whether that row's control takes clicks now (the update button waits for a running download, the ring
    // and pill for a running toggle of their application).
    static bool controlEnabled(const UpdaterModel& model, const AppUpdate& update);

    Hit hitAt(int row, const QPoint& pos) const;
    // What Return on the row does: the trailing control's action, none without one.
    static Hit trailingHit(const UpdaterModel& model, const AppUpdate& update);
    // Centre of the row's trailing button in viewport coordinates (tests click there); none without a button.
    std::optional<QPoint> buttonCentre(int row) const;
    void activate(int row, Hit hit);
    // The row's context menu, possibly without actions.
    QMenu* rowMenu(int row, QWidget* parent);
    // Sum of every row's height: the list sits in a scrolling column and shows every row.
    int contentHeight() const { return m_contentHeight; }
    // Rows painted by the last animation tick (tests read which rows the timer repaints).
    const QList<int>& lastTickRows() const { return m_tickRows; }
    bool animating() const { return m_ticker.isActive(); }

    static int rowHeight(const AppUpdate& update);
    // The version line's first run: "当前 <version>", or "当前版本未知" without one.
    static QString currentVersionText(const AppUpdate& update);
    // Where the update comes from, for a system source: "软件包 vim", "Flatpak（系统）", "Snap", "AppImage".
    static QString sourceText(const AppUpdate& update);
    // The rectangle of the row's trailing control inside the row's rectangle.
    QRectF trailingRect(const AppUpdate& update, const QRectF& row) const;
    // The part of the trailing control that takes clicks; empty when there is none.
    QRectF buttonRect(const AppUpdate& update, const QRectF& row) const;
    // Shown arc of a download's ring (animated toward its percent).
    double ringShown(const UpdaterModel::AppKey& key) const;
    int spinnerAngle() const { return m_angle; }
    StyledButton* unignoreTemplate() const { return m_unignore; }
    // The row whose pill is held down by the mouse; -1 for none.
    int pressedRow() const { return m_pressedRow; }

signals:
    void notesRequested(const AppUpdate& update);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int row) override;
    bool performRow(int row, RowAction action) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setPressedRow(int row);
    struct RingMotion {
        double from = 0;
        double to = 0;
        qint64 startMs = 0;
    };
    void relayout();
    void storeChanged();
    void tick();
    void updateTicker();

    UpdateListModel* m_rows;
    UpdaterModel::OnMessage m_onMessage;
    StyledButton* m_unignore = nullptr;
    int m_contentHeight = 0;
    QTimer m_ticker;
    QElapsedTimer m_clock;
    int m_angle = 0;
    QMap<UpdaterModel::AppKey, RingMotion> m_rings;
    QList<int> m_tickRows;
    int m_pressedRow = -1;
};

} // namespace qv
