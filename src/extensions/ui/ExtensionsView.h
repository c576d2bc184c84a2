#pragma once

#include "extensions/ExtensionsModel.h"
#include "kit/PaintedList.h"
#include "kit/RowParts.h"
#include "platform/PathText.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QLabel;
class QStackedWidget;

namespace qv {

class BannerRow;
class CountChip;
class EmptyHint;
class ScreenHost;
class StyledButton;

// The extension list as flat rows: per family a header row, then one row per record on the family's card.
class ExtensionRows : public QAbstractListModel {
    Q_OBJECT
public:
    struct Row {
        bool header = false;
        HostExtension::Kind kind = HostExtension::Kind::other;
        int count = 0; // records of the family (header rows)
        HostExtension extension; // item rows
        bool firstInCard = false;
        bool lastInCard = false;
        bool lastSection = false;
    };

    explicit ExtensionRows(ExtensionsModel* model, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Row& row(int index) const { return m_rows[index]; }
    void rebuild();

private:
    ExtensionsModel* m_model;
    QList<Row> m_rows;
};

// Where the parts of an item row lie, in the row's own rectangle; painting and clicks share it.
struct ExtensionRowGeometry {
    enum class Part { none, toggle, reveal };
    static constexpr qreal headerHeight = 28; // the header line and the 8 above the card
    static constexpr qreal sectionGap = 14;
    static qreal lineHeight(bool hasPointLine) { return hasPointLine ? 56 : 44; }
    // The row's line, without the card's padding and the gaps under it.
    static QRectF line(const QRectF& row, const ExtensionRows::Row& r);
    static QRectF badge(const QRectF& line);
    static QRectF reveal(const QRectF& line);
    static QRectF toggle(const QRectF& line);
    static QRectF spinner(const QRectF& line);
};

class ExtensionListView;

class ExtensionListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ExtensionListDelegate(ExtensionListView* view);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The texts of a record's row: the tag (empty for no version), the flag of a file that cannot be read
    // (empty otherwise), the path line, the extension point line (empty when the record has none), and the
    // third line as shown: why the record cannot be switched, else the extension point line.
    static QString versionTag(const HostExtension& e);
    static QString flagTag(const HostExtension& e);
    static QString pathLine(const HostExtension& e);
    static QString pointLine(const HostExtension& e);
    static QString thirdLine(const HostExtension& e);

private:
    void paintHeader(QPainter& p, const QRectF& r, const ExtensionRows::Row& row) const;
    void paintItem(QPainter& p, const QRectF& r, const ExtensionRows::Row& row) const;
    ExtensionListView* m_view;
};

// The painted list of families and records; the switch and the reveal button take clicks.
class ExtensionListView : public kit::PaintedListView {
    Q_OBJECT
public:
    ExtensionListView(ExtensionsModel* model, QWidget* parent = nullptr);

    ExtensionsModel* extensionsModel() const { return m_model; }
    ExtensionRows* rows() const { return m_rows; }
    // The centre of a row's part in viewport coordinates (tests click there).
    QPoint partCenter(int row, ExtensionRowGeometry::Part part) const;
    ExtensionRowGeometry::Part partAt(int row, const QPoint& pos) const;
    // The busy spinner's angle now, in degrees.
    int spinnerAngle() const;

    // The switch's accessible label and tooltip of a record as shown; a record without a switch here gives its
    // reason as the tooltip.
    static QString toggleLabel(const HostExtension& e);
    static QString toggleTip(const HostExtension& e);

signals:
    void toggleRequested(const qv::HostExtension& shown, bool enable);
    void revealRequested(const qv::HostExtension& extension);

protected:
    void clickAt(int row, const QPoint& pos) override;
    bool clickableAt(int row, const QPoint& pos) const override;
    QMenu* contextMenuAt(int) override { return nullptr; }
    QString toolTipAt(int row, const QPoint& pos) const override;
    bool performRow(int row, RowAction action) override
    {
        clickAt(row,
            partCenter(row,
                action == RowAction::toggle ? ExtensionRowGeometry::Part::toggle : ExtensionRowGeometry::Part::reveal));
        return true;
    }

private:
    QRectF rowRect(int row) const;

    ExtensionsModel* m_model;
    ExtensionRows* m_rows;
    RowSpinClock m_spin { viewport() };
};

// The extensions screen: the plug-ins other software adds to the desktop, by family, with their switches.
// Owns its model; reads nothing of the host.
class ExtensionsView : public QWidget {
    Q_OBJECT
public:
    using Revealer = std::function<void(const QList<Path>&)>;
    explicit ExtensionsView(ScreenHost& host, ExtensionsModel* model = nullptr, QWidget* parent = nullptr);

    ExtensionsModel* model() const { return m_model; }
    // How "在访达中显示" shows a folder; tests replace it.
    void setRevealer(Revealer revealer) { m_revealer = std::move(revealer); }

    // Typed children for tests.
    StyledButton* rescanButton() const { return m_rescan; }
    QLabel* countLine() const { return m_countLine; }
    QWidget* headerSpinner() const { return m_headerLoading; }
    bool showsReadingState() const;
    BannerRow* errorBanner() const { return m_error; }
    BannerRow* noticeBanner() const { return m_notice; }
    const QList<CountChip*>& chips() const { return m_chips; }
    ExtensionListView* list() const { return m_list; }
    EmptyHint* emptyHint() const { return m_empty; }
    QLabel* footnote() const { return m_footnote; }

    void flip(const HostExtension& shown, bool enable);
    void reveal(const HostExtension& extension);

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    void startLoad();
    void sync();

    ExtensionsModel* m_model;
    Revealer m_revealer;
    bool m_loadRunning = false;
    StyledButton* m_rescan = nullptr;
    QLabel* m_countLine = nullptr;
    QWidget* m_headerLoading = nullptr;
    QStackedWidget* m_stack = nullptr;
    BannerRow* m_error = nullptr;
    BannerRow* m_notice = nullptr;
    QList<CountChip*> m_chips;
    ExtensionListView* m_list = nullptr;
    EmptyHint* m_empty = nullptr;
    QLabel* m_footnote = nullptr;
};

} // namespace qv
