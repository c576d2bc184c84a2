#pragma once

#include "duplicates/SimilarImagesModel.h"
#include "duplicates/SimilarSourceMode.h"
#include "duplicates/ui/LocalThumb.h"
#include "kit/FinderFrame.h"
#include "kit/Theme.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;

namespace qv {

class EmptyHint;
class Preferences;
class ScreenHost;
class SimilarGroupList;

namespace kit {
class SegmentedControl;
} // namespace kit

// The similar-images screen in the finder frame: the header with the source picker and, for the folders, the
// scan button; below it either the folder mode (the frame's body: progress panel, empty hint or group list, and
// the footer with the removal) or the photo-library screen. The folder model and its scan live as long as the screen,
// across mode switches; the photos side is built by its factory each time that mode is chosen and destroyed when it is
// left. Until a factory is given the photos segment is disabled.
class SimilarImagesView : public kit::FinderFrame {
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

    void rescan() override;
    void reveal(const Path& file);
    void requestClean();

    // The footer's status line.
    QString statusText() const override;

    // Typed children, for tests.
    kit::SegmentedControl* modePicker() const { return m_picker; }
    QWidget* filesPage() const { return body(); }
    QWidget* photosView() const { return m_photos; }
    EmptyHint* emptyHint() const { return m_empty; }
    SimilarGroupList* list() const { return m_list; }

private:
    void updateHeader();
    void updateContent();

    SimilarImagesModel* m_model;
    PhotosFactory m_photosFactory;
    SimilarSourceMode m_mode = SimilarSourceMode::files;

    kit::SegmentedControl* m_picker = nullptr;
    QWidget* m_photosPage = nullptr;
    QPointer<QWidget> m_photos;
    EmptyHint* m_empty = nullptr;
    SimilarGroupList* m_list = nullptr;
};

} // namespace qv
