/*
 * Shows groups of similar images as rows of equal height, using cards that are bound to a row and
 * can be bound to another later. The row model keeps no data: it asks the images model for the
 * count and the text each time. A click travels from a picture through routePicture to activate,
 * which changes the images model; that model's signals then reset or refresh the rows. Because
 * cards are reused, handlers ask a card for its current row when they run.
 */
#include "duplicates/ui/SimilarGroupList.h"

#include "core/Format.h"
#include "duplicates/ui/SimilarCardParts.h"
#include "kit/Gauges.h"
#include "kit/QuickLookCoordinator.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ThemedLabel.h"

#include <QMenu>
#include <QPointer>

namespace qv {

namespace {

constexpr qreal nameSize = 9.5;

} // namespace

// ---- SimilarGroupRows

SimilarGroupRows::SimilarGroupRows(std::function<int()> count, std::function<QString(int)> text, QObject* parent)
    : QAbstractListModel(parent)
    , m_count(std::move(count))
    , m_text(std::move(text))
{ }

int SimilarGroupRows::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    return parent.isValid() ? 0 : m_count();
}

QVariant SimilarGroupRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole))
        return {};
    return m_text(index.row());
}

void SimilarGroupRows::reset()
{
    // The data behind the callbacks has changed already, so nothing stands between the two calls;
    // they only tell the views to start over.
    beginResetModel();
    endResetModel();
}

void SimilarGroupRows::refresh()
{
    // Without rows, index(n - 1) would be index(-1), which is invalid.
    if (const int n = rowCount(); n > 0)
        emit dataChanged(index(0), index(n - 1));
}

// ---- SimilarGroupList

int SimilarGroupList::rowHeightFor()
{
    // Called while the base class is still being constructed, so it must not touch members. It
    // uses the same font size as makeCard, or cards and rows would differ in height.
    return SimilarGroupCard::cardHeight(nameSize);
}

SimilarGroupList::SimilarGroupList(SimilarImagesModel* model, QWidget* parent, LocalThumb::Source* thumbs)
    : kit::LazyCardList(
        new SimilarGroupRows([model] { return int(model->groups().size()); },
            [model](int row) {
                return fill(localized("{0} 张相似图片"), { QString::number(model->groups()[row].files.size()) });
            },
            nullptr),
        rowHeightFor(), [this](QWidget* viewport) { return makeCard(viewport); },
        [this](QWidget* card, int row) { bindCard(card, row); }, parent)
    , m_model(model)
    , m_thumbs(thumbs)
{
    m_rows = static_cast<SimilarGroupRows*>(this->model());
    // The rows were created without a parent, as this object was not yet constructed then.
    // Ownership is settled here.
    m_rows->setParent(this);
    // New groups can change the number of rows and need a reset. Marks and keepers leave the rows
    // in place, so reporting changed data is enough.
    connect(model, &SimilarImagesModel::groupsChanged, m_rows, &SimilarGroupRows::reset);
    connect(model, &SimilarImagesModel::selectionChanged, m_rows, &SimilarGroupRows::refresh);
    connect(model, &SimilarImagesModel::keepersChanged, m_rows, &SimilarGroupRows::refresh);
}

SimilarGroupCard* SimilarGroupList::card(int row) const
{
    return static_cast<SimilarGroupCard*>(cardForRow(row));
}

QString SimilarGroupList::sizeLine(const SimilarFile& file)
{
    return fill(localized("{0}×{1} · {2}"),
        { QString::number(file.width), QString::number(file.height), formatBytes(file.size) });
}

QWidget* SimilarGroupList::makeCard(QWidget* viewport)
{
    auto* trailing = kit::themedLabel(localized("每组保留 1 张"), 10, Theme::textTertiary(), nullptr);
    auto* card = new SimilarGroupCard(
        trailing,
        [this](SimilarGroupCard* owner, QWidget* parent) {
            // Runs later, whenever setPictureCount needs one more card. The thumbnail starts
            // without a parent and is taken over by the picture card.
            auto* picture = new SimilarPictureCard(new LocalThumb(nullptr, m_thumbs), nameSize, parent);
            routePicture(this, owner, picture);
            return picture;
        },
        nameSize, viewport);
    // The row is read at the click. A row captured here would go stale once the card is bound to
    // another group.
    connect(card->checkButton(), &QAbstractButton::clicked, this, [this, card] { toggleGroup(card->boundRow()); });
    return card;
}

void SimilarGroupList::bindCard(QWidget* widget, int row)
{
    auto* card = static_cast<SimilarGroupCard*>(widget);
    card->setBoundRow(row);
    const SimilarGroup& group = m_model->groups()[row];
    card->checkButton()->setFull(m_model->groupFullySelected(group));
    card->title()->setText(fill(localized("{0} 张相似图片"), { QString::number(group.files.size()) }));
    card->tag()->setText(fill(localized("可回收 {0}"), { formatBytes(m_model->reclaimable(group)) }));
    // Must come before the loop, which indexes pictures() up to the number of files.
    card->setPictureCount(int(group.files.size()));
    // Looked up once per group; the file with this identifier gets the star.
    const QString kept = m_model->keeper(group).id();
    for (int i = 0; i < group.files.size(); ++i) {
        const SimilarFile& file = group.files[i];
        SimilarPictureCard* picture = card->pictures()[i];
        static_cast<LocalThumb*>(picture->thumb())->setUrl(file.url);
        picture->setState(file.id() == kept, m_model->isSelected(file));
        picture->setLines(displayPath(file.url.filename()), sizeLine(file));
    }
}

void SimilarGroupList::activate(int row, int index)
{
    // The row is the one last bound and the index comes from indexOf, which gives -1 for an
    // unknown card, so both are checked against the current groups.
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].files.size())
        return;
    // A copy, so the arguments stay valid even if the groups are replaced during the call.
    const SimilarGroup group = m_model->groups()[row];
    m_model->toggle(group.files[index], group);
}

void SimilarGroupList::open(int row, int index)
{
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].files.size())
        return;
    QuickLookCoordinator::shared().preview(m_model->groups()[row].files[index].url);
}

void SimilarGroupList::toggleGroup(int row)
{
    if (row < 0 || row >= m_model->groups().size())
        return;
    const SimilarGroup group = m_model->groups()[row];
    m_model->toggleGroup(group);
}

// The caller gets a new menu, or null for a position out of range; routePicture deletes it after
// use. The keeper's menu ends after the first two actions, since it can be neither marked nor made
// keeper again.
QMenu* SimilarGroupList::menuFor(int row, int index, QWidget* parent)
{
    if (row < 0 || row >= m_model->groups().size() || index < 0 || index >= m_model->groups()[row].files.size())
        return nullptr;
    const SimilarGroup group = m_model->groups()[row];
    const SimilarFile file = group.files[index];
    auto* menu = new QMenu(parent);
    menu->addAction(localized("快速查看"), menu, [path = file.url] { QuickLookCoordinator::shared().preview(path); });
    menu->addAction(localized("在访达中显示"), this, [this, path = file.url] { emit revealRequested(path); });
    if (!m_model->isKeeper(group, file)) {
        // The event loop runs while the menu is open, so the model may change or go away. The
        // actions hold copies of the file and the group, and a guarded pointer to the model.
        QPointer<SimilarImagesModel> model(m_model);
        menu->addAction(localized("设为保留"), menu, [model, file, group] {
            if (model)
                model->setKeeper(file, group);
        });
        // The wording is chosen when the menu is built, but the action toggles whatever the state
        // is when it is picked.
        menu->addAction(localized(m_model->isSelected(file) ? "取消选择" : "选择删除"), menu, [model, file, group] {
            if (model)
                model->toggle(file, group);
        });
    }
    return menu;
}

} // namespace qv
