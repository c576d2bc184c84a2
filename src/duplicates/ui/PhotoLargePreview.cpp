/*
 * Loads one large picture in a coroutine and paints it centred in a rounded box. setAssetID
 * records the wanted id and starts fetch; when the load ends, that recorded id decides whether the
 * result may replace the picture.
 */
#include "duplicates/ui/PhotoLargePreview.h"

#include "duplicates/PhotoLibraryScanner.h"
#include "kit/Paint.h"
#include "kit/Spinner.h"
#include "kit/Theme.h"

#include <QPainter>
#include <QPointer>

namespace qv {

PhotoLargePreview::PhotoLargePreview(PhotoThumb::Loader loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(std::move(loader))
    , m_spinner(new kit::Spinner(this))
{
    if (!m_loader)
        m_loader = [](QString id, QSizeF size) { return PhotoLibraryScanner::loadThumbnail(std::move(id), size); };
    setFixedSize(560, 380);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void PhotoLargePreview::setAssetID(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    fetch(id);
}

// The id is taken by value so that the coroutine keeps its own copy across the wait.
QCoro::Task<> PhotoLargePreview::fetch(QString id)
{
    QPointer<PhotoLargePreview> self(this);
    QCoro::Task<QImage> loading = m_loader(id, QSizeF(requestSide, requestSide));
    QImage image = co_await loading;
    // The guard is tested first because m_id belongs to the view, which may have been destroyed
    // during the wait.
    if (!self || id != m_id)
        co_return;
    m_image = std::move(image);
    m_spinner->setVisible(m_image.isNull());
    update();
    emit imageChanged();
}

void PhotoLargePreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = QRectF(rect());
    p.setClipPath(kit::roundedRect(r, 10));
    p.fillRect(r, Theme::neutral(0.05).resolve(this));
    if (m_image.isNull())
        return;
    // A 1200 × 800 picture is limited by width: it becomes 560 × 373.3, leaving about 3.3 above
    // and below.
    const QSizeF scaled = QSizeF(m_image.size()).scaled(r.size(), Qt::KeepAspectRatio);
    p.drawImage(QRectF(r.center().x() - scaled.width() / 2, r.center().y() - scaled.height() / 2, scaled.width(),
                    scaled.height()),
        m_image);
}

} // namespace qv
