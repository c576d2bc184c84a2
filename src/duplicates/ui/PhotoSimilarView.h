#pragma once

#include "duplicates/PhotoSimilarModel.h"
#include "kit/Theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace qv {

class EmptyHint;
class PendingConfirm;
class PhotoGroupList;
class PhotoPreviewSheet;
class PhotoThumbCache;
class Preferences;
class ScreenHost;
class StyledButton;

namespace kit {
class ProgressPanel;
class Spinner;
class StatusText;
} // namespace kit

// The photo-library side of the similar-images screen: the header with its scan or stop button; the
// progress panel, the access notice, the group list or a hint; the footer with the deletion into Recently
// Deleted; the large-preview sheet. It starts no scan by itself. Deleting writes no activity record and
// leaves the disk figures alone; its outcome is a toast without an action.
class PhotoSimilarView : public QWidget {
    Q_OBJECT
public:
    using Toast = std::function<void(const QString& text)>;

    // Owns the model.
    PhotoSimilarView(PhotoSimilarModel* model, Preferences& prefs, Toast toast, QWidget* parent = nullptr,
        PhotoThumbCache* thumbs = nullptr);
    ~PhotoSimilarView() override;

    // What the similar-images screen builds this side with: a new model each time, toasts through the host.
    static std::function<QWidget*(QWidget* parent)> factory(ScreenHost& host, Preferences& prefs);

    PhotoSimilarModel* model() const { return m_model; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }
    const std::optional<PhotoAssetItem>& previewAsset() const { return m_previewAsset; }
    // Opens the large preview of a photo, or closes it with none.
    void setPreviewAsset(std::optional<PhotoAssetItem> asset);

    void scan();
    void stopScan();
    void requestDelete();
    void openSettings();

    // The footer's status line and its colour; the progress panel's phase.
    QString statusText() const;
    DynamicColor statusColor() const;
    QString panelPhase() const;
    // The whole percent of a progress: clamped to 0...1 (below 0 and NaN are 0), truncated.
    static int wholePercent(double progress);

    // Typed children, for tests.
    StyledButton* scanButton() const { return m_scanButton; }
    StyledButton* stopButton() const { return m_stopButton; }
    QStackedWidget* content() const { return m_content; }
    kit::ProgressPanel* progressPanel() const { return m_progress; }
    QWidget* accessPanel() const { return m_access; }
    StyledButton* settingsButton() const { return m_settings; }
    PhotoGroupList* list() const { return m_list; }
    EmptyHint* noResultHint() const { return m_noResult; }
    EmptyHint* introHint() const { return m_intro; }
    kit::StatusText* status() const { return m_status; }
    QWidget* statusSpinner() const;
    StyledButton* deselectButton() const { return m_deselect; }
    StyledButton* deleteButton() const { return m_delete; }
    PhotoPreviewSheet* previewSheet() const;

signals:
    // A deletion started here has ended and its toast was shown.
    void deletionFinished();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent(PhotoThumbCache* thumbs);
    QWidget* buildFooter();
    void updateHeader();
    void updateContent();
    void updateFooter();
    QCoro::Task<> performDelete();

    PhotoSimilarModel* m_model;
    Preferences& m_prefs;
    Toast m_toast;
    PendingConfirm* m_confirm;
    std::optional<PhotoAssetItem> m_previewAsset;
    QPointer<PhotoPreviewSheet> m_sheet;

    StyledButton* m_scanButton = nullptr;
    StyledButton* m_stopButton = nullptr;
    QStackedWidget* m_content = nullptr;
    kit::ProgressPanel* m_progress = nullptr;
    QWidget* m_access = nullptr;
    StyledButton* m_settings = nullptr;
    PhotoGroupList* m_list = nullptr;
    EmptyHint* m_noResult = nullptr;
    EmptyHint* m_intro = nullptr;
    kit::StatusText* m_status = nullptr;
    kit::Spinner* m_statusSpinner = nullptr;
    StyledButton* m_deselect = nullptr;
    StyledButton* m_delete = nullptr;
};

} // namespace qv
