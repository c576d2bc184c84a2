#pragma once

#include "duplicates/DuplicatesModel.h"
#include "kit/Theme.h"

#include <QLabel>
#include <QWidget>

class QStackedWidget;

namespace qv {

class DuplicateGroupListModel;
class DuplicateGroupListView;
class EmptyHint;
class MeterBar;
class PendingConfirm;
class Preferences;
class RemovalFlow;
class ScanButton;
class ScreenHost;
class StyledButton;
class ThemedLabel;

namespace kit {
class ProgressPanel;
}

// The duplicates screen: the header with expand-all and the scan button; the progress panel, the empty state
// or the summary over the group cards; the footer with the removal. Owns its model; removal goes through the
// shared removal flow, with this screen's toasts for copies skipped because they changed since the scan.
class DuplicatesView : public QWidget {
    Q_OBJECT
public:
    DuplicatesView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    DuplicatesView(ScreenHost& host, DuplicatesModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~DuplicatesView() override;

    DuplicatesModel* model() const { return m_model; }
    bool isCleaning() const;
    PendingConfirm* pendingConfirm() const;

    void rescan();
    void stopScan();
    void toggleAllExpanded();
    void toggleExpanded(const QString& hash);
    void setKeeper(const DuplicateFile& file, const DuplicateGroup& group);
    void reveal(const Path& file);
    void requestRemoval();

    // The footer's status text, and the toasts of a removal (none: empty).
    QString statusText() const;
    static QString toastText(const CleanReport& report, int changedCount);
    static QString toastWithoutReport(int changedCount);

    // Typed children, for tests.
    ScanButton* scanButton() const { return m_scanButton; }
    StyledButton* expandAllButton() const { return m_expandAll; }
    QStackedWidget* content() const { return m_content; }
    QWidget* progressPanel() const;
    QLabel* stageLabel() const;
    MeterBar* progressMeter() const;
    EmptyHint* emptyHint() const { return m_empty; }
    QLabel* stoppedNote() const { return m_stoppedNote; }
    // The note over a stopped scan's groups.
    static QString stoppedText();
    QWidget* resultsList() const { return m_results; }
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QLabel* summarySelection() const { return m_summarySelection; }
    StyledButton* restoreButton() const { return m_restore; }
    DuplicateGroupListView* list() const { return m_list; }
    DuplicateGroupListModel* listModel() const { return m_rows; }
    QLabel* status() const { return m_status; }
    DynamicColor statusColor() const { return m_statusColor; }
    StyledButton* deselectButton() const { return m_deselect; }
    StyledButton* removeButton() const { return m_remove; }

signals:
    // A removal started here has been applied and its toast shown.
    void removalFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    QWidget* buildSummaryBar(QWidget* parent);
    QWidget* buildFooter();
    void updateHeader();
    void updateContent();
    void updateSummary();
    void updateFooter();

    DuplicatesModel* m_model;
    RemovalFlow* m_removal = nullptr;

    ScanButton* m_scanButton = nullptr;
    StyledButton* m_expandAll = nullptr;
    QStackedWidget* m_content = nullptr;
    kit::ProgressPanel* m_progressPanel = nullptr;
    EmptyHint* m_empty = nullptr;
    QWidget* m_results = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryDetail = nullptr;
    QLabel* m_stoppedNote = nullptr;
    QLabel* m_summarySelection = nullptr;
    StyledButton* m_restore = nullptr;
    DuplicateGroupListModel* m_rows = nullptr;
    DuplicateGroupListView* m_list = nullptr;
    QLabel* m_status = nullptr;
    DynamicColor m_statusColor;
    StyledButton* m_deselect = nullptr;
    StyledButton* m_remove = nullptr;
};

} // namespace qv
