#pragma once

#include "kit/FinderFrame.h"
#include "kit/FolderChooser.h"
#include "kit/StatusText.h"
#include "kit/Theme.h"
#include "largefiles/LargeFilesModel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QLineEdit;
class QStackedWidget;

namespace qv {

class EmptyHint;
class LargeFileListModel;
class LargeFileListView;
class MeterBar;
class Preferences;
class ScreenHost;
class StyledButton;

// A selectable capsule (thresholds, sort modes, categories): white on the brand gradient when selected,
// secondary text on a faint fill (or clear, inside a track) otherwise.
class FilterChip : public QAbstractButton {
    Q_OBJECT
public:
    FilterChip(const QString& text, qreal fontSize, QMarginsF padding, bool clearWhenOff, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool on);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal m_fontSize;
    QMarginsF m_padding;
    bool m_clearWhenOff;
    bool m_selected = false;
};

// The large-files screen in the finder frame: the header's row of folders and threshold; the filters; the
// progress, the empty hints or the grouped result list; the footer with the removal. Owns its model.
class LargeFilesView : public kit::FinderFrame {
    Q_OBJECT
public:
    LargeFilesView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    LargeFilesView(ScreenHost& host, LargeFilesModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~LargeFilesView() override;

    // Default: the kit's folder dialog, opening at home, accepting with "扫描".
    void setFolderChooser(kit::FolderChooser chooser) { m_chooser = std::move(chooser); }

    LargeFilesModel* model() const { return m_model; }

    void rescan() override;
    void stop() { stopScan(); }
    void chooseFolders();
    void restoreDefaultFolders();
    void changeThreshold(LargeFileScanner::Threshold threshold);
    void requestRemoval();
    void reveal(const Path& file);

    // The chooser's label for a list of chosen folders (none: the default folders).
    static QString chooserLabel(const std::optional<QList<Path>>& roots);
    static QString thresholdLabel(LargeFileScanner::Threshold threshold);
    // The no-files hint's detail: a lower threshold is suggested only where one is offered.
    static QString noFilesDetail(LargeFileScanner::Threshold threshold);
    // The footer's status.
    QString statusText() const override;

    // Typed children, for tests.
    StyledButton* chooserButton() const { return m_chooserButton; }
    StyledButton* restoreButton() const { return m_restoreButton; }
    const QList<FilterChip*>& thresholdChips() const { return m_thresholdChips; }
    QWidget* filterBar() const { return m_filterBar; }
    QLineEdit* searchField() const { return m_search; }
    const QList<FilterChip*>& sortChips() const { return m_sortChips; }
    QCheckBox* oldOnlyBox() const { return m_oldOnly; }
    // "全部" first, then one per category with findings.
    const QList<FilterChip*>& categoryChips() const { return m_categoryChips; }
    QWidget* progressPage() const;
    MeterBar* progressMeter() const;
    EmptyHint* incompleteHint() const { return m_incompleteHint; }
    EmptyHint* noFilesHint() const { return m_noFilesHint; }
    EmptyHint* noMatchHint() const { return m_noMatchHint; }
    QWidget* resultsPage() { return kit::FinderFrame::resultsPage(); }
    QWidget* incompleteBanner() const { return m_banner; }
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QLabel* summaryDetail() const { return m_summaryDetail; }
    QLabel* summarySelection() const { return m_summarySelection; }
    LargeFileListView* list() const { return m_list; }
    LargeFileListModel* listModel() const { return m_rows; }

private:
    void buildScope();
    QWidget* buildFilterBar();
    void buildContent();
    QWidget* buildSummaryBar();
    void rebuildCategoryChips();
    void updateHeader();
    void updateFilters();
    void updateContent();
    void updateSummary();

    LargeFilesModel* m_model;
    kit::FolderChooser m_chooser;

    StyledButton* m_chooserButton = nullptr;
    StyledButton* m_restoreButton = nullptr;
    QList<FilterChip*> m_thresholdChips;
    QWidget* m_filterBar = nullptr;
    QLineEdit* m_search = nullptr;
    QList<FilterChip*> m_sortChips;
    QCheckBox* m_oldOnly = nullptr;
    QWidget* m_categoryRow = nullptr;
    QList<FilterChip*> m_categoryChips;
    EmptyHint* m_incompleteHint = nullptr;
    EmptyHint* m_noFilesHint = nullptr;
    EmptyHint* m_noMatchHint = nullptr;
    QWidget* m_idlePage = nullptr;
    QWidget* m_banner = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_summaryDetail = nullptr;
    QLabel* m_summarySelection = nullptr;
    LargeFileListModel* m_rows = nullptr;
    LargeFileListView* m_list = nullptr;
};

} // namespace qv
