/*
 * Presents the model's similar-photo groups as one card per row and turns clicks and menu choices
 * back into model calls. The model holds all state: cards are built by makeCard, filled from it by
 * bindCard, and brought up to date through its change signals. User actions arrive as a row and a
 * photo index, are checked against the current groups, and then toggle photos, set a keeper or ask
 * for the preview.
 */
#include "duplicates/ui/PhotoGroupList.h"

#include "core/Format.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "duplicates/ui/SimilarGroupList.h"
#include "kit/Gauges.h"

#include <QLabel>
#include <QMenu>
#include <QPointer>

namespace qv {

namespace {

constexpr qreal dateSize = 9.5;

} // namespace

int PhotoGroupList::rowHeightFor()
{
    return SimilarGroupCard::cardHeight(dateSize);
}

// The row callbacks capture the parameter because m_model is not yet set while the base is
// constructed. The card callbacks read m_model through this, so they depend on the constructor
// having finished its member list.
PhotoGroupList::PhotoGroupList(PhotoSimilarModel* model, QWidget* parent, PhotoThumbCache* thumbs)
    : kit::LazyCardList(
        new SimilarGroupRows([model] { return int(model->groups().size()); },
            [model](int row) {
                return fill(localized("{0} 张相似照片"), { QString::number(model->groups()[row].assets.size()) });
            },
            nullptr),
        rowHeightFor(), [this](QWidget* viewport) { return makeCard(viewport); },
        [this](QWidget* card, int row) { bindCard(card, row); }, parent)
    , m_model(model)
    , m_thumbs(thumbs)
{
    // The this-> is needed: the parameter named model hides the base's accessor.
    m_rows = static_cast<SimilarGroupRows*>(this->model());
    m_rows->setParent(this);
    // A new group list can change the number of rows, so it goes to reset; selection and keeper
    // changes leave the rows in place and go to refresh.
    connect(model, &PhotoSimilarModel::groupsChanged, m_rows, &SimilarGroupRows::reset);
    connect(model, &PhotoSimilarModel::selectionChanged, m_rows, &SimilarGroupRows::refresh);
    connect(model, &PhotoSimilarModel::keepersChanged, m_rows, &SimilarGroupRows::refresh);
}

SimilarGroupCard* PhotoGroupList::card(int row) const
{
    return static_cast<SimilarGroupCard*>(cardForRow(row));
}

QString PhotoGroupList::dateLine(const PhotoAssetItem& asset)
{
    return asset.created ? formatDateTime(asset.created) : localized("未知时间");
}

QString PhotoGroupList::sizeLine(const PhotoAssetItem& asset)
{
    return QString::number(asset.width) + QStringLiteral("×") + QString::number(asset.height);
}

QWidget* PhotoGroupList::makeCard(QWidget* viewport)
{
    auto* cleanable = new Tag(QString(), Theme::green());
    auto* card = new SimilarGroupCard(
        cleanable,
        [this](SimilarGroupCard* owner, QWidget* parent) {
            auto* picture = new SimilarPictureCard(
                new PhotoThumb(m_model->thumbnailLoader(), nullptr, m_thumbs), dateSize, parent);
            routePicture(this, owner, picture);
            return picture;
        },
        dateSize, viewport);
    card->tag()->setText(localized("每组保留 1 张"));
    card->tag()->setColor(Theme::textTertiary());
    // The row is read at the click, not captured here, because bindCard can give the same card
    // another row later.
    connect(card->checkButton(), &QAbstractButton::clicked, this, [this, card] { toggleGroup(card->boundRow()); });
    return card;
}

// Sets every part that depends on the group, since the card may have shown a different one before.
// The row must be valid: unlike the action methods, this one does not check it.
void PhotoGroupList::bindCard(QWidget* widget, int row)
{
    auto* card = static_cast<SimilarGroupCard*>(widget);
    card->setBoundRow(row);
    const PhotoSimilarGroup& group = m_model->groups()[row];
    const qsizetype n = group.assets.size();
    card->checkButton()->setFull(m_model->groupFullySelected(group));
    card->title()->setText(fill(localized("{0} 张相似照片"), { QString::number(n) }));
    auto* cleanable = static_cast<Tag*>(card->trailing());
    // One photo per group is kept, so a group of 4 offers 3 for removal, and a group of 1 hides
    // the tag.
    cleanable->setVisible(n >= 2);
    cleanable->setText(fill(localized("可整理 {0} 张"), { QString::number(n - 1) }));
    // Must come before the loop, which indexes pictures() up to n - 1.
    card->setPictureCount(int(n));
    const QString kept = m_model->keeper(group).id;
    for (int i = 0; i < n; ++i) {
        const PhotoAssetItem& asset = group.assets[i];
        SimilarPictureCard* picture = card->pictures()[i];
        // The cast holds because makeCard gives each picture card a PhotoThumb.
        static_cast<PhotoThumb*>(picture->thumb())->setAssetID(asset.id);
        picture->setState(asset.id == kept, m_model->selected().contains(asset.id));
        picture->setLines(dateLine(asset), sizeLine(asset));
    }
}

void PhotoGroupList::activate(int row, int index)
{
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].assets.size())
        return;
    // A copy, so the group passed in stays intact whatever the call does to the model's list.
    const PhotoSimilarGroup group = m_model->groups()[row];
    m_model->toggle(group.assets[index].id, group);
}

void PhotoGroupList::open(int row, int index)
{
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].assets.size())
        return;
    emit previewRequested(m_model->groups()[row].assets[index]);
}

void PhotoGroupList::toggleGroup(int row)
{
    if (row < 0 || row >= m_model->groups().size())
        return;
    const PhotoSimilarGroup group = m_model->groups()[row];
    m_model->toggleGroup(group);
}

QMenu* PhotoGroupList::menuFor(int row, int index, QWidget* parent)
{
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].assets.size())
        return nullptr;
    const PhotoSimilarGroup group = m_model->groups()[row];
    const PhotoAssetItem asset = group.assets[index];
    auto* menu = new QMenu(parent);
    menu->addAction(localized("查看大图"), this, [this, asset] { emit previewRequested(asset); });
    // The keeper's menu offers only the preview, so it cannot be marked for removal from here. The
    // other actions hold copies of the photo and group, and a guarded model pointer in case the
    // menu outlives the model.
    if (!m_model->isKeeper(group, asset.id)) {
        QPointer<PhotoSimilarModel> model(m_model);
        menu->addAction(localized("设为保留"), menu, [model, asset, group] {
            if (model)
                model->setKeeper(asset.id, group);
        });
        menu->addAction(
            localized(m_model->selected().contains(asset.id) ? "取消选择" : "选择删除"), menu, [model, asset, group] {
                if (model)
                    model->toggle(asset.id, group);
            });
    }
    return menu;
}

} // namespace qv
