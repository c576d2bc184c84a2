#pragma once

#include "duplicates/SimilarImagesModel.h"
#include "duplicates/SimilarSourceMode.h"
#include "duplicates/ui/LocalThumb.h"
#include "kit/Theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;

namespace qv {

class EmptyHint;
class PendingConfirm;
class Preferences;
class RemovalFlow;
class ScanButton;
class ScreenHost;
class SimilarGroupList;
class StyledButton;

namespace kit {
class ProgressPanel;
class SegmentedControl;
class StatusText;
} // namespace kit

// The similar-images screen: the header with the source picker and, for the folders, the scan button; below
// it either the folder mode (progress panel, empty hint or group list, and the footer with the removal) or
// the photo-library screen. The folder model and its scan live as long as the screen, across mode switches;
// the photos side is built by its factory each time that mode is chosen and destroyed when it is left. Until
// a factory is given the photos segment is disabled.
class SimilarImagesView : public QWidget {
    Q_OBJECT
public:
    // Builds the photos side inside `parent`.
    using PhotosFactory = std::function<QWidget*(QWidget* parent)>;

    SimilarImagesView(ScreenHost& host, Preferences& prefs, PhotosFactory photos = {}, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    SimilarImagesView(ScreenHost& host, SimilarImagesModel* model, Preferences& prefs, PhotosFactory photos = {},
        QWidget* parent = nullptr, LocalThumb::Source* thumbs = nullptr);
    ~SimilarImagesView() override;

    SimilarImagesModel* model() const { return m_model; }
    SimilarSourceMode mode() const { return m_mode; }
    void setMode(SimilarSourceMode mode);
    bool isCleaning() const;
    PendingConfirm* pendingConfirm() const;

    void rescan();
    void stopScan();
    void reveal(const Path& file);
    void requestClean();

    // The footer's status line and its colour.
    QString statusText() const;
    DynamicColor statusColor() const;

    // Typed children, for tests.
    kit::SegmentedControl* modePicker() const { return m_picker; }
    ScanButton* scanButton() const { return m_scanButton; }
    QStackedWidget* modes() const { return m_modes; }
    QWidget* filesPage() const { return m_filesPage; }
    QWidget* photosView() const { return m_photos; }
    QStackedWidget* content() const { return m_content; }
    kit::ProgressPanel* progressPanel() const { return m_progress; }
    EmptyHint* emptyHint() const { return m_empty; }
    SimilarGroupList* list() const { return m_list; }
    QWidget* footer() const { return m_footer; }
    kit::StatusText* status() const { return m_status; }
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
    QWidget* buildFilesPage(LocalThumb::Source* thumbs);
    void updateHeader();
    void updateContent();
    void updateFooter();

    SimilarImagesModel* m_model;
    PhotosFactory m_photosFactory;
    RemovalFlow* m_removal = nullptr;
    SimilarSourceMode m_mode = SimilarSourceMode::files;

    kit::SegmentedControl* m_picker = nullptr;
    ScanButton* m_scanButton = nullptr;
    QStackedWidget* m_modes = nullptr;
    QWidget* m_filesPage = nullptr;
    QWidget* m_photosPage = nullptr;
    QPointer<QWidget> m_photos;
    QStackedWidget* m_content = nullptr;
    kit::ProgressPanel* m_progress = nullptr;
    EmptyHint* m_empty = nullptr;
    SimilarGroupList* m_list = nullptr;
    QWidget* m_footer = nullptr;
    kit::StatusText* m_status = nullptr;
    StyledButton* m_deselect = nullptr;
    StyledButton* m_remove = nullptr;
};

} // namespace qv
