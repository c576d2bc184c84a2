/*
 * Shows a titled list of applications with one figure and a quit button per row. setApps() stores
 * the new list and fillRows() brings the rows into line with it, so row i always shows application
 * i once it returns. The press and click handlers use that shared index to compare what the user
 * pressed with what is shown now, and only a match reaches the quit callback.
 */
#include "companion/panel/HelperAppUsageList.h"

#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelLabel.h"
#include "companion/panel/PanelParts.h"
#include "core/Format.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace qv {

HelperQuitButton::HelperQuitButton(QWidget* parent)
    : QAbstractButton(parent)
{
    setText(localized("退出"));
    setFont(kit::systemFont(9.5, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize HelperQuitButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Leaves 6 pixels at each side and 2 above and below the centred text. Rounding up keeps a
    // fractional width from clipping it: 19.3 + 12 gives 32.
    return QSize(int(std::ceil(fm.horizontalAdvance(text()) + 12)), int(std::ceil(fm.height() + 4)));
}

void HelperQuitButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A held button is told apart by its denser fill alone; the text keeps its colour.
    p.fillPath(kit::capsule(QRectF(rect())), HelperTheme::withOpacity(HelperTheme::magenta(), isDown() ? 0.24 : 0.14));
    p.setPen(HelperTheme::magenta());
    p.drawText(rect(), Qt::AlignCenter, text());
}

HelperAppUsageList::HelperAppUsageList(
    QString title, QList<HelperAppUsage> apps, Metric metric, qint64 totalMemory, QuitAction onQuit, QWidget* parent)
    : QWidget(parent)
    , m_metric(metric)
    , m_totalMemory(totalMemory)
    , m_onQuit(std::move(onQuit))
    , m_rowsLayout(new QVBoxLayout)
    , m_empty(new PanelLabel(localized("暂无数据"), kit::systemFont(10), HelperTheme::textTertiary()))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(
        new PanelLabel(std::move(title), kit::systemFont(9.5, QFont::Medium), HelperTheme::textTertiary()));
    column->addWidget(m_empty);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(1);
    column->addLayout(m_rowsLayout);
    // Comes last because it shows or hides the empty label, which must already have this widget as
    // its parent: showing a parentless widget would open it as a window.
    setApps(apps, totalMemory);
}

void HelperAppUsageList::setApps(const QList<HelperAppUsage>& apps, qint64 totalMemory)
{
    m_apps = apps;
    m_totalMemory = totalMemory;
    fillRows();
}

void HelperAppUsageList::fillRows()
{
    // Rows leave from the end, so the remaining ones keep their index. Deleting the row's widget
    // also deletes its labels, its button and the button's connections.
    while (m_rows.size() > m_apps.size())
        delete m_rows.takeLast().widget;
    while (m_rows.size() < m_apps.size()) {
        Row row;
        row.widget = new QWidget;
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(0, 2, 0, 2);
        line->setSpacing(8);
        row.name = new PanelLabel({}, kit::systemFont(10.5, QFont::Medium), HelperTheme::textPrimary());
        row.value = PanelParts::label({}, 10, QFont::DemiBold, HelperTheme::magenta(), PanelLabel::Mode::line, true);
        row.quit = new HelperQuitButton;
        line->addWidget(row.name, 1);
        line->addWidget(row.value);
        line->addWidget(row.quit);
        // Captured by value in both handlers; it stays right for the row's whole life because rows
        // are added and removed only at the end.
        const int index = int(m_rows.size());
        connect(row.quit, &QAbstractButton::pressed, this, [this, index] {
            m_rows[index].pressed = index < m_apps.size() ? std::optional(m_apps[index]) : std::nullopt;
        });
        connect(row.quit, &QAbstractButton::clicked, this, [this, index] {
            // Taking the snapshot out means one press can cause at most one quit. If the row
            // showed pid 120 at the press and pid 340 at the click, nothing happens; the start
            // time also tells apart two processes that had the same pid in turn.
            const std::optional<HelperAppUsage> pressed = std::exchange(m_rows[index].pressed, std::nullopt);
            if (!pressed || index >= m_apps.size() || !m_onQuit)
                return;
            const HelperAppUsage& shown = m_apps[index];
            if (shown.pid == pressed->pid && shown.startTime == pressed->startTime)
                m_onQuit(*pressed);
        });
        m_rowsLayout->addWidget(row.widget);
        m_rows << row;
    }
    // Every row is rewritten, not only new ones, since an application may have changed place,
    // figure or colour.
    for (qsizetype i = 0; i < m_apps.size(); ++i) {
        const HelperAppUsage& app = m_apps[i];
        m_rows[i].name->setText(app.name);
        m_rows[i].value->setText(PanelRules::valueText(app, m_metric));
        m_rows[i].value->setColor(
            PanelRules::isHigh(app, m_metric, m_totalMemory) ? HelperTheme::amber() : HelperTheme::magenta());
    }
    m_empty->setVisible(m_apps.isEmpty());
}

} // namespace qv
