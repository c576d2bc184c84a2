#include "cleanup/ui/ActivityView.h"

#include "cleanup/ActivityExport.h"
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ThemedLabel.h"

#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QShowEvent>
#include <QStackedWidget>

namespace qv {

namespace {

using kit::FontDesign;
using kit::systemFont;

// One filter chip: a capsule, brand-filled when selected.
class FilterChip : public QAbstractButton {
public:
    FilterChip(const QString& title, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFont(systemFont(11, QFont::Medium));
    }
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(fm.horizontalAdvance(text()) + 22, fm.height() + 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath capsule;
        capsule.addRoundedRect(r, r.height() / 2, r.height() / 2);
        const std::optional<Appearance> look = Theme::appearanceOf(this);
        if (isChecked())
            p.fillPath(capsule, Theme::brandGradient().diagonal(r, look));
        else
            p.fillPath(capsule, Theme::neutral(0.06).resolve(this));
        p.setPen(isChecked() ? QColor(Qt::white) : Theme::textSecondary().resolve(this));
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Theme::neutral(0.1).resolve(this));
    }
};

} // namespace

ActivityCard::ActivityCard(const ActivityRecord& record, int putBackNumber, QWidget* parent)
    : QWidget(parent)
    , m_id(record.id)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const Gradient badge
        = ActivityModel::usesCautionBadge(record.kind) ? Theme::cautionGradient() : Theme::brandGradient();
    row->addWidget(new IconBadge(ActivityModel::kindIcon(record.kind), badge, 32, content), 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_title = new ThemedLabel(record.title, systemFont(12.5, QFont::Medium), Theme::textPrimary(), content);
    texts->addWidget(m_title);
    auto* detail = new ThemedLabel(record.detail, systemFont(10.5), Theme::textTertiary(), content);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    if (record.restoredCount && *record.restoredCount >= 1) {
        m_restored = new ThemedLabel(fill(localized("已还原 {0} 项"), { QString::number(*record.restoredCount) }),
            systemFont(9.5), Theme::success().opacity(0.85), content);
        texts->addWidget(m_restored);
    }
    row->addLayout(texts, 1);

    if (record.restoreMap && !record.restoreMap->isEmpty()) {
        if (putBackNumber >= 1) {
            m_putBack = new StyledButton(fill(localized("放回原处（{0}）"), { QString::number(putBackNumber) }), {},
                GhostButtonStyle { true }, content);
            m_putBack->setToolTip(localized("把移入废纸篓的条目放回原位置"));
            connect(m_putBack, &QAbstractButton::clicked, this, &ActivityCard::putBackRequested);
            row->addWidget(m_putBack, 0, Qt::AlignVCenter);
        } else {
            m_unrestorable = new ThemedLabel(localized("已不可还原"), systemFont(10), Theme::textTertiary(), content);
            m_unrestorable->setToolTip(localized("相关文件已不在废纸篓中"));
            row->addWidget(m_unrestorable, 0, Qt::AlignVCenter);
        }
    }
    if (record.freed >= 1) {
        m_freed = new ThemedLabel("+" + formatBytes(record.freed),
            systemFont(11.5, QFont::DemiBold, FontDesign::monospaced), Theme::success(), content);
        row->addWidget(m_freed, 0, Qt::AlignVCenter);
    }
    auto* date = new ThemedLabel(formatDateTime(record.date), systemFont(10), Theme::textTertiary(), content);
    date->setFixedWidth(110);
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(date, 0, Qt::AlignVCenter);
    outer->addWidget(CardBackground::wrap(content, 12, 12, false, this));
}

ActivityView::ActivityView(HistoryStore& history, ShowToast showToast, QWidget* parent)
    : QWidget(parent)
    , m_showToast(std::move(showToast))
    , m_model(new ActivityModel(history, this))
    , m_confirm(new PendingConfirm(this))
{
    m_chooseSave = [](QWidget* parent) -> std::optional<Path> {
        const QString chosen = QFileDialog::getSaveFileName(parent, localized("导出活动记录"),
            QStringLiteral("Quillotaver-Activity.csv"), QStringLiteral("CSV (*.csv)"));
        if (chosen.isEmpty())
            return std::nullopt;
        return Path(chosen.toStdString());
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header());
    layout->addWidget(filterStrip());
    layout->addSpacing(12);
    layout->addWidget(new Rule(this));

    m_content = new QStackedWidget(this);
    m_empty = new EmptyHint("clock", localized("还没有记录"), localized("完成清理或维护后会在这里留下痕迹"), m_content);
    m_content->addWidget(m_empty);
    auto* scroll = new QScrollArea(m_content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_listPage = new QWidget(scroll);
    m_listPage->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listPage);
    m_listLayout->setContentsMargins(20, 20, 20, 20);
    m_listLayout->setSpacing(8);
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listPage);
    m_content->addWidget(scroll);
    layout->addWidget(m_content, 1);

    connect(&history, &HistoryStore::recordsChanged, this, [this] {
        refreshHeader();
        rebuildList();
    });
    connect(m_model, &ActivityModel::filterChanged, this, &ActivityView::rebuildList);
    connect(m_model, &ActivityModel::restoreCountsChanged, this, &ActivityView::rebuildList);
    connect(m_model, &ActivityModel::toast, this, [this](const QString& text) {
        if (m_showToast)
            m_showToast(text);
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            m_model->refreshRestoreCounts();
    });
    refreshHeader();
    rebuildList();
}

QWidget* ActivityView::header()
{
    auto* box = new QWidget(this);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(26, 22, 26, 14);
    row->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(localized("活动记录"), systemFont(26, QFont::Bold), Theme::textPrimary(), box));
    m_summary = new ThemedLabel({}, systemFont(11.5), Theme::textTertiary(), box);
    texts->addWidget(m_summary);
    row->addLayout(texts);
    row->addStretch(1);
    m_export = new StyledButton(localized("导出记录"), {}, GhostButtonStyle { true }, box);
    m_clear = new StyledButton(localized("清除记录"), {}, GhostButtonStyle { true }, box);
    connect(m_export, &QAbstractButton::clicked, this, &ActivityView::exportCSV);
    connect(m_clear, &QAbstractButton::clicked, this, &ActivityView::requestClear);
    row->addWidget(m_export, 0, Qt::AlignVCenter);
    row->addWidget(m_clear, 0, Qt::AlignVCenter);
    return box;
}

QWidget* ActivityView::filterStrip()
{
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(26, 0, 26, 0);
    row->setSpacing(8);
    for (const ActivityModel::Chip& chip : ActivityModel::chips()) {
        auto* button = new FilterChip(chip.title, strip);
        button->setChecked(chip.filter == m_model->filter());
        const std::optional<ActivityRecord::Kind> value = chip.filter;
        connect(button, &QAbstractButton::clicked, this, [this, value] { m_model->setFilter(value); });
        row->addWidget(button);
        m_chips.append(button);
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFixedHeight(strip->sizeHint().height());
    connect(m_model, &ActivityModel::filterChanged, this, [this] {
        const QList<ActivityModel::Chip>& chips = ActivityModel::chips();
        for (int i = 0; i < m_chips.size(); ++i)
            m_chips[i]->setChecked(chips[i].filter == m_model->filter());
    });
    return scroll;
}

void ActivityView::refreshHeader()
{
    m_summary->setText(m_model->summary());
    const bool any = !m_model->history().records().isEmpty();
    m_export->setEnabled(any);
    m_clear->setEnabled(any);
}

void ActivityView::rebuildList()
{
    // A card may be the one whose button started this change: let it finish its click first.
    for (ActivityCard* card : m_cards) {
        card->hide();
        m_listLayout->removeWidget(card);
        card->deleteLater();
    }
    m_cards.clear();
    const QList<ActivityRecord> records = m_model->filteredRecords();
    m_content->setCurrentIndex(records.isEmpty() ? 0 : 1);
    int at = 0;
    for (const ActivityRecord& record : records) {
        auto* card = new ActivityCard(record, m_model->putBackNumber(record), m_listPage);
        const QUuid id = record.id;
        connect(card, &ActivityCard::putBackRequested, this, [this, id] {
            for (const ActivityRecord& r : m_model->history().records()) {
                if (r.id == id) {
                    putBack(r);
                    return;
                }
            }
        });
        m_listLayout->insertWidget(at++, card);
        m_cards.append(card);
    }
}

bool ActivityView::showsEmptyHint() const
{
    return m_content->currentWidget() == m_empty;
}

void ActivityView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_model->refreshRestoreCounts();
}

void ActivityView::putBack(const ActivityRecord& record)
{
    // The card that asked may be rebuilt while the store changes: work on a copy.
    const ActivityRecord copy = record;
    m_model->putBack(copy);
}

void ActivityView::requestClear()
{
    m_confirm->assign(CleanConfirmRequest(localized("清除全部活动记录？"),
        localized("清除后将无法再从活动记录把文件放回原处，此操作不可撤销。"), localized("清除"),
        [this] { clearAll(); }));
}

void ActivityView::clearAll()
{
    m_model->clearAll();
}

void ActivityView::exportCSV()
{
    const std::optional<Path> target = m_chooseSave(this);
    if (!target)
        return;
    const QList<ActivityRecord>& records = m_model->history().records();
    const ActivityExport::Result result = ActivityExport::write(records, *target);
    if (m_showToast)
        m_showToast(ActivityExport::toastText(result, records.size()));
}

} // namespace qv
