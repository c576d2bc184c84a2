/*
 * Builds the dialog that shows one photo with its date, location and pixel size. Everything is set
 * up in the constructor from a copy of the asset: the text lines come from PhotoGroupList and
 * placeLine, and the picture is requested from PhotoLargePreview before the dialog is opened. The
 * close button goes through reject, so it ends like any other dismissal.
 */
#include "duplicates/ui/PhotoPreviewSheet.h"

#include "core/Format.h"
#include "duplicates/ui/PhotoGroupList.h"
#include "duplicates/ui/PhotoLargePreview.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/ThemedLabel.h"
#include "kit/WindowChrome.h"
#include "platform/Profile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace qv {

PhotoPreviewSheet::PhotoPreviewSheet(const PhotoAssetItem& asset, PhotoThumb::Loader loader, QWidget* parent)
    : QDialog(parent)
    , m_asset(asset)
{
    setObjectName(QStringLiteral("photoPreviewSheet"));
    setWindowTitle(PhotoGroupList::dateLine(asset));
    kit::applyWindowChrome(this);
    setWindowModality(Qt::WindowModal);

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 18, 18, 18);
    col->setSpacing(12);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* date = new ThemedLabel(
        PhotoGroupList::dateLine(asset), kit::systemFont(14, QFont::Bold), Theme::textPrimary(), this);
    auto* place = new ThemedLabel(placeLine(asset), kit::systemFont(11), Theme::textSecondary(), this);
    auto* size = new ThemedLabel(PhotoGroupList::sizeLine(asset),
        kit::systemFont(10.5, QFont::DemiBold, kit::FontDesign::monospaced), Theme::textTertiary(), this);
    // Plain text is forced because the place line contains file and folder names; Qt's automatic
    // detection could otherwise read one such as "<b>x</b>" as markup.
    for (QLabel* l : { static_cast<QLabel*>(date), static_cast<QLabel*>(place), static_cast<QLabel*>(size) }) {
        l->setTextFormat(Qt::PlainText);
        titles->addWidget(l);
    }
    m_date = date;
    m_place = place;
    m_size = size;
    header->addLayout(titles);
    header->addStretch(1);
    m_close = new StyledButton(localized("关闭"), QString(), GhostButtonStyle { true }, this);
    connect(m_close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(m_close, 0, Qt::AlignVCenter);
    col->addLayout(header);
    // The loader is moved away here, so it must not be used further down.
    m_preview = new PhotoLargePreview(std::move(loader), this);
    col->addWidget(m_preview);
    m_preview->setAssetID(asset.id);
}

// Asks the library for the path each time. A file in a folder Pictures directly under the home
// reads as "a.jpg · ~/Pictures".
QString PhotoPreviewSheet::placeLine(const PhotoAssetItem& asset)
{
    const std::optional<Path> file = PhotoLibrary::current().pathOf(asset.id);
    if (!file)
        return asset.id;
    return fill(localized("{0} · {1}"),
        { displayPath(file->filename()), tildePath(file->parent_path(), platform::Profile::current().home()) });
}

void PhotoPreviewSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    kit::paintWindowSurface(p, this);
}

} // namespace qv
