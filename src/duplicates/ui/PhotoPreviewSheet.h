#pragma once

#include "duplicates/PhotoLibraryScanner.h"
#include "duplicates/ui/PhotoThumb.h"

#include <QDialog>

class QLabel;

namespace qv {

class PhotoLargePreview;
class StyledButton;

// The large preview of one photo, window-modal over the main window: its date, its file name and folder, its
// pixel size, "关闭", and the picture. Every way of closing it (the button, Escape, the window's own close) ends in
// `finished`.
class PhotoPreviewSheet : public QDialog {
    Q_OBJECT
public:
    PhotoPreviewSheet(const PhotoAssetItem& asset, PhotoThumb::Loader loader, QWidget* parent);

    const PhotoAssetItem& asset() const { return m_asset; }
    QLabel* dateLabel() const { return m_date; }
    QLabel* sizeLabel() const { return m_size; }
    QLabel* placeLabel() const { return m_place; }
    // "<file name> · <folder>", the folder from the home as "~"; the id alone when the library cannot place it.
    static QString placeLine(const PhotoAssetItem& asset);
    StyledButton* closeButton() const { return m_close; }
    PhotoLargePreview* preview() const { return m_preview; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PhotoAssetItem m_asset;
    QLabel* m_date;
    QLabel* m_size;
    QLabel* m_place;
    StyledButton* m_close;
    PhotoLargePreview* m_preview;
};

} // namespace qv
