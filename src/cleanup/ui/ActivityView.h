#pragma once

#include "cleanup/ActivityModel.h"
#include "platform/PathText.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class ActivityListModel;
class ActivityListView;
class Banner;
class EmptyHint;
class PendingConfirm;
class ScreenHost;
class StyledButton;
class ThemedLabel;

// The activity screen: every record of the history, filtered by kind, with put-back, clearing after a
// confirmation and CSV export. The store outlives it.
class ActivityView : public QWidget {
    Q_OBJECT
public:
    // Asks where to export; none when the user cancels.
    using SaveChooser = std::function<std::optional<Path>(QWidget* parent)>;

    // The outcome of a put-back, a clearing or an export shows in the host's toast.
    ActivityView(ScreenHost& host, HistoryStore& history, QWidget* parent = nullptr);

    ActivityModel& model() const { return *m_model; }
    void setSaveChooser(SaveChooser chooser) { m_chooseSave = std::move(chooser); }

    void putBack(const ActivityRecord& record);
    void requestClear();
    void clearAll();
    void exportCSV();

    ThemedLabel* summaryLabel() const { return m_summary; }
    StyledButton* exportButton() const { return m_export; }
    StyledButton* clearButton() const { return m_clear; }
    const QList<QAbstractButton*>& chipButtons() const { return m_chips; }
    EmptyHint* emptyHint() const { return m_empty; }
    bool showsEmptyHint() const;
    // The cards, one row per record under the filter.
    ActivityListView* list() const { return m_list; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }
    // "活动记录无法读取，已另存为 {0}" until the user closes it; null when there is nothing to tell.
    Banner* setAsideBanner() const { return m_notice; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* header();
    QWidget* filterStrip();
    void showListOrHint();
    void refreshHeader();
    void refreshNotice();

    ScreenHost& m_host;
    ActivityModel* m_model;
    SaveChooser m_chooseSave;
    ThemedLabel* m_summary = nullptr;
    StyledButton* m_export = nullptr;
    StyledButton* m_clear = nullptr;
    QList<QAbstractButton*> m_chips;
    QStackedWidget* m_content = nullptr;
    EmptyHint* m_empty = nullptr;
    ActivityListModel* m_listModel = nullptr;
    ActivityListView* m_list = nullptr;
    PendingConfirm* m_confirm = nullptr;
    QVBoxLayout* m_noticeSlot = nullptr;
    Banner* m_notice = nullptr;
};

} // namespace qv
