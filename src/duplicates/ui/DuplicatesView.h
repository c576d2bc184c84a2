#pragma once

#include "duplicates/DuplicatesModel.h"
#include "kit/FinderFrame.h"
#include "kit/Theme.h"

#include <QLabel>
#include <QWidget>

class QStackedWidget;

namespace qv {

class DuplicateGroupListModel;
class DuplicateGroupListView;
class EmptyHint;
class MeterBar;
class Preferences;
class ScreenHost;
class StyledButton;

// The duplicates screen in the finder frame: expand-all in the header; the progress panel, the empty state or
// the summary over the group cards; the footer with the removal. Owns its model; removal goes through the
// shared removal flow, with this screen's toasts for copies skipped because they changed since the scan.
class DuplicatesView : public kit::FinderFrame {
    Q_OBJECT
public:
    DuplicatesView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    DuplicatesView(ScreenHost& host, DuplicatesModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~DuplicatesView() override;

    DuplicatesModel* model() const { return m_model; }

    void rescan() override;
    void toggleAllExpanded();
    void toggleExpanded(const QString& hash);
    void setKeeper(const DuplicateFile& file, const DuplicateGroup& group);
    void reveal(const Path& file);
    void requestRemoval();

    // The footer's status text, and the toasts of a removal (none: empty).
    QString statusText() const override;
    static QString toastText(const CleanReport& report, int changedCount);
    static QString toastWithoutReport(int changedCount);

    // Typed children, for tests.
    StyledButton* expandAllButton() const { return m_expandAll; }
    QLabel* stageLabel() const;
    MeterBar* progressMeter() const;
    EmptyHint* emptyHint() const { return m_empty; }
    QLabel* stoppedNote() const { return m_stoppedNote; }
    // The note over a stopped scan's groups.
    static QString stoppedText();
    QWidget* resultsList() { return resultsPage(); }
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QLabel* summarySelection() const { return m_summarySelection; }
    StyledButton* restoreButton() const { return m_restore; }
    DuplicateGroupListView* list() const { return m_list; }
    DuplicateGroupListModel* listModel() const { return m_rows; }

private:
    void buildContent();
    QWidget* buildSummaryBar(QWidget* parent);
    void updateHeader();
    void updateContent();
    void updateSummary();

    DuplicatesModel* m_model;

    StyledButton* m_expandAll = nullptr;
    EmptyHint* m_empty = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryDetail = nullptr;
    QLabel* m_stoppedNote = nullptr;
    QLabel* m_summarySelection = nullptr;
    StyledButton* m_restore = nullptr;
    DuplicateGroupListModel* m_rows = nullptr;
    DuplicateGroupListView* m_list = nullptr;
};

} // namespace qv
