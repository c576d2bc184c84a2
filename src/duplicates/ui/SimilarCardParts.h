#pragma once

#include "kit/CardBackground.h"

#include <QAbstractButton>
#include <QImage>
#include <QList>
#include <QMenu>
#include <QWidget>

#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QScrollArea;

namespace qv {

class Tag;
class ThemedLabel;

// A picture in a frame: the neutral fill, then the image scaled to fill the frame (aspect kept, cropped), or
// while there is none the "photo" symbol. The base of the file and photo thumbnails.
class SimilarThumbView : public QWidget {
    Q_OBJECT
public:
    explicit SimilarThumbView(QWidget* parent = nullptr);
    const QImage& image() const { return m_image; }
    bool hasImage() const { return !m_image.isNull(); }

signals:
    void imageChanged();

protected:
    void setImage(const QImage& image);
    void paintEvent(QPaintEvent*) override;

private:
    QImage m_image;
};

// The mark of a picture card: the star of the kept picture, else a check when marked, else a ring, on a dark
// disc. Painted over the thumbnail's top-leading corner.
struct SelectionMark {
    enum class Kind { keeper, marked, unmarked };
    static Kind of(bool keeper, bool marked) { return keeper ? Kind::keeper : marked ? Kind::marked : Kind::unmarked; }
    static QString symbol(Kind kind);
};

// One picture of a group: the thumbnail (138 × 100) with the mark, the keeper's "保留" badge and the border,
// then two single-line texts of at most 138 points. The whole card takes clicks; its context menu is the
// owner's. By keyboard it is a Tab stop: Space or Return marks it, the menu key opens its menu.
class SimilarPictureCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int thumbWidth = 138;
    static constexpr int thumbHeight = 100;

    // Takes the thumbnail into the card.
    SimilarPictureCard(SimilarThumbView* thumb, qreal firstLineSize, QWidget* parent = nullptr);

    SimilarThumbView* thumb() const { return m_thumb; }
    void setState(bool keeper, bool marked);
    bool isKeeper() const { return m_keeper; }
    bool isMarked() const { return m_marked; }
    SelectionMark::Kind mark() const { return SelectionMark::of(m_keeper, m_marked); }
    // The first line elided in the middle to the card's width (the full text as its tooltip); the second as it is.
    void setLines(const QString& first, const QString& second);
    QLabel* firstLine() const;
    QLabel* secondLine() const;
    // The card's size for its texts' fonts.
    static QSize cardSize(qreal firstLineSize);

signals:
    void clicked();
    void doubleClicked();
    void menuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateAccessibleName();

    SimilarThumbView* m_thumb;
    QWidget* m_overlay;
    ThemedLabel* m_first;
    ThemedLabel* m_second;
    qreal m_firstSize;
    bool m_keeper = false;
    bool m_marked = false;
};

// The check of a group header: a filled green check when every non-kept picture is marked, else a ring.
class GroupCheckButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit GroupCheckButton(QWidget* parent = nullptr);
    void setFull(bool full);
    bool isFull() const { return m_full; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool m_full = false;
};

// A group's card: a header row (check, title, a tag, space, `trailing`) over a horizontal strip of picture
// cards without scroll indicators. The strip's cards are made by `makeCard` and kept for reuse as the card is
// bound to other groups.
class SimilarGroupCard : public CardBackground {
    Q_OBJECT
public:
    using MakePicture = std::function<SimilarPictureCard*(SimilarGroupCard* owner, QWidget* parent)>;

    SimilarGroupCard(QWidget* trailing, MakePicture makePicture, qreal firstLineSize, QWidget* parent = nullptr);

    GroupCheckButton* checkButton() const { return m_check; }
    QLabel* title() const;
    Tag* tag() const { return m_tag; }
    QWidget* trailing() const { return m_trailing; }
    QScrollArea* strip() const { return m_strip; }
    // Shows exactly `count` picture cards, reusing those made before.
    void setPictureCount(int count);
    const QList<SimilarPictureCard*>& pictures() const { return m_pictures; }
    int pictureCount() const { return m_shown; }

    // The list row the card is bound to now.
    int boundRow() const { return m_boundRow; }
    void setBoundRow(int row) { m_boundRow = row; }

    // The card's fixed height.
    static int cardHeight(qreal firstLineSize);

private:
    GroupCheckButton* m_check;
    ThemedLabel* m_title;
    Tag* m_tag;
    QWidget* m_trailing;
    QScrollArea* m_strip;
    QHBoxLayout* m_row;
    MakePicture m_makePicture;
    QList<SimilarPictureCard*> m_pictures;
    int m_shown = 0;
    int m_boundRow = 0;
};

// Sends a picture's click to `list->activate(row, index)`, its double-click to `list->open(row, index)` and its
// menu request to the menu of `list->menuFor(row, index, list)`, for the group its card is bound to at that moment.
template <class List> void routePicture(List* list, SimilarGroupCard* owner, SimilarPictureCard* picture)
{
    QObject::connect(picture, &SimilarPictureCard::clicked, list,
        [list, owner, picture] { list->activate(owner->boundRow(), int(owner->pictures().indexOf(picture))); });
    QObject::connect(picture, &SimilarPictureCard::doubleClicked, list,
        [list, owner, picture] { list->open(owner->boundRow(), int(owner->pictures().indexOf(picture))); });
    QObject::connect(picture, &SimilarPictureCard::menuRequested, list, [list, owner, picture](const QPoint& at) {
        std::unique_ptr<QMenu> menu(list->menuFor(owner->boundRow(), int(owner->pictures().indexOf(picture)), list));
        if (menu)
            menu->exec(at);
    });
}

} // namespace qv
