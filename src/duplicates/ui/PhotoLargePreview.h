#pragma once

#include "duplicates/ui/PhotoThumb.h"

#include <QWidget>

namespace qv {

namespace kit {
class Spinner;
}

// The large picture of one photo (1200 × 1200 pixels requested, no cache), fitted inside 560 × 380 points on
// the neutral fill, with a spinner while there is no picture. Moving to another photo keeps the picture
// shown until the next one arrives; a photo that delivers nothing shows the spinner.
class PhotoLargePreview : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal requestSide = 1200;

    explicit PhotoLargePreview(PhotoThumb::Loader loader, QWidget* parent = nullptr);

    const QString& assetID() const { return m_id; }
    void setAssetID(const QString& id);
    const QImage& image() const { return m_image; }
    kit::Spinner* spinner() const { return m_spinner; }

signals:
    void imageChanged();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QCoro::Task<> fetch(QString id);

    PhotoThumb::Loader m_loader;
    QString m_id;
    QImage m_image;
    kit::Spinner* m_spinner;
};

} // namespace qv
