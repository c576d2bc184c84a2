/*
 * Builds the card's fixed frame once in the constructor, then rebuilds only the parts that depend
 * on readings. Before the first show there is no model, so the rebuild methods read an empty
 * snapshot and the card shows its unavailable texts. showEvent creates the model, connects its
 * signals and starts a load; from then on the signals drive the rebuilds. The static functions
 * turn a snapshot into texts, colours and a form, and the rebuild methods turn those into labels.
 * Rebuilding deletes the old widgets, so each member pointer to a replaceable part must be reset
 * or reassigned in the same pass.
 */
#include "performance/ui/HardwareDiagnosticsView.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/StatusParts.h"
#include "platform/Profile.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

using kit::systemFont;
using status::column;
using status::label;
using status::mono;
using status::row;

// A one-point rule in the hairline colour.
class Divider : public QWidget {
public:
    // Fixed in height but expanding in width, so the line spans the card whatever else the layout
    // holds.
    explicit Divider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        // The colour is resolved at each paint against this widget, not stored, so a repaint after
        // a theme change picks up the new one.
        p.fillRect(rect(), Theme::hairline().resolve(this));
    }
};

// The drive's level as a small capsule: its title in the level colour on that colour at 0.16.
class StatusPill : public QWidget {
public:
    StatusPill(QString text, DynamicColor color, QWidget* parent)
        : QWidget(parent)
        , m_text(std::move(text))
        , m_color(std::move(color))
        , m_font(systemFont(9, QFont::DemiBold))
    {
        // The text is painted, not held by a label, so assistive tools can only learn it from the
        // accessible name.
        setAccessibleName(m_text);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // Leaves 6 points at each side and 2 above and below. toSize rounds to the nearest integer
        // and may lose part of the text width, which the extra point gives back: an advance of
        // 20.4 makes 32.4, rounds to 32 and ends as 33.
        const QFontMetricsF m(m_font);
        return QSizeF(m.horizontalAdvance(m_text) + 12, m.height() + 4).toSize() + QSize(1, 0);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor c = m_color.resolve(this);
        QColor fill = c;
        // Multiplies by the colour's own alpha, so a translucent level colour keeps its
        // proportion: alpha 0.5 gives a fill of 0.08.
        fill.setAlphaF(0.16 * c.alphaF());
        p.fillPath(kit::capsule(QRectF(rect())), fill);
        p.setPen(c);
        p.setFont(m_font);
        p.drawText(QRectF(rect()), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
    DynamicColor m_color;
    QFont m_font;
};

// Empties a layout for reuse but keeps the layout itself. Widgets belong to their parent widget,
// not to the layout, so they are deleted explicitly; otherwise the old labels would stay on screen
// under the new ones. Nested rows and columns are emptied first by recursion.
void clear(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget())
            delete w;
        else if (QLayout* inner = item->layout())
            clear(inner);
        // Frees the item taken out, which the layout no longer owns. For a nested layout the item
        // is the layout object itself, so this must come after the recursion; for a stretch it is
        // all there is to delete.
        delete item;
    }
}

// One decimal, rounded, with a point in every locale: 41.26 becomes "41.3°C".
QString celsius(double value)
{
    return QString::asprintf("%.1f°C", value);
}

} // namespace

HardwareDiagnosticsView::HardwareDiagnosticsView(QWidget* parent, HardwareDiagnosticsModel::Services services)
    : QWidget(parent)
    , m_services(std::move(services))
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new CardBackground(14, 16, false, this);
    outer->addWidget(card);
    auto* layout = new QVBoxLayout(card); // the card pads its content itself
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    layout->addWidget(header());

    // The drive block is a widget of its own, unlike the other sections, so its labels share a
    // parent that driveTexts can search without meeting the labels of the rest of the card.
    m_driveBlock = new QWidget(card);
    m_driveLayout = column(6);
    m_driveBlock->setLayout(m_driveLayout);
    layout->addWidget(m_driveBlock);

    layout->addWidget(new Divider(card));

    auto* temperatures = row(16);
    temperatures->setAlignment(Qt::AlignTop);
    m_cpuLayout = column(4);
    m_batteryLayout = column(4);
    // Equal stretch factors split the spare width evenly between the two temperature columns.
    temperatures->addLayout(m_cpuLayout, 1);
    temperatures->addLayout(m_batteryLayout, 1);
    layout->addLayout(temperatures);

    layout->addWidget(new Divider(card));

    m_purgeLayout = column(6);
    // The button row is added once and stays; rebuildPurgeMessage only adds or removes a label
    // below it.
    m_purgeLayout->addWidget(purgeRow());
    layout->addLayout(m_purgeLayout);

    // Must come last: it uses the layouts and the refresh button created above. With no model yet
    // it fills the card with its unavailable texts.
    refreshState();
}

// ---- Rules

int HardwareDiagnosticsView::remainingLife(const DiskHealthInfo& drive)
{
    // The lower limit matters because an NVMe drive may report more than 100 percent used: 3 gives
    // 97, while 120 would give -20 and is shown as 0.
    return std::clamp(100 - drive.percentageUsed, 0, 100);
}

DynamicColor HardwareDiagnosticsView::levelColor(quint8 level)
{
    switch (level) {
    case 0:
        return Theme::success();
    case 1:
        return Theme::warning();
    // Level 2 and anything above it count as danger, so an unknown level is never shown as
    // healthy.
    default:
        return Theme::danger();
    }
}

// The order of appending is the order on screen, left to right. Values a drive does not report are
// left out instead of being shown as 0%, which would read as a measurement.
QList<QPair<QString, QString>> HardwareDiagnosticsView::driveStatistics(const DiskHealthInfo& drive)
{
    QList<QPair<QString, QString>> stats;
    stats.append({ localized("型号"), drive.model });
    if (drive.temperatureC)
        stats.append({ localized("磁盘温度"), celsius(*drive.temperatureC) });
    if (drive.reportsLife)
        stats.append({ localized("已用寿命"), QString::number(drive.percentageUsed) + QLatin1Char('%') });
    if (drive.reportsSpare)
        stats.append({ localized("备用块"), QString::number(drive.availableSpare) + QLatin1Char('%') });
    return stats;
}

QString HardwareDiagnosticsView::driveSummary(const DiskHealthInfo& drive)
{
    // For an ATA drive the mediaErrors field is shown as the bad sector count, and bytesWritten is
    // not shown at all.
    if (drive.source == DiskHealthInfo::Source::ataSmart)
        return fill(localized("通电 {0} 小时 · 坏扇区 {1}"),
            { QString::number(drive.powerOnHours), QString::number(drive.mediaErrors) });
    return fill(localized("已写入 {0} · 通电 {1} 小时 · 介质错误 {2}"),
        { formatBytes(drive.bytesWritten), QString::number(drive.powerOnHours), QString::number(drive.mediaErrors) });
}

// The order of the tests is the rule. Existing drive data wins over loading, so a refresh does not
// blank the block; a snapshot without drive data does give way to the loading text. Authorisation
// is offered only once no reading runs, and no snapshot at all ends as unavailable.
HardwareDiagnosticsView::DriveForm HardwareDiagnosticsView::driveForm(
    const std::optional<HardwareSnapshot>& snapshot, bool loading)
{
    if (snapshot && snapshot->diskHealth)
        return DriveForm::health;
    if (loading)
        return DriveForm::loading;
    return snapshot && snapshot->diskHealthNeedsAdministrator ? DriveForm::needsAdministrator : DriveForm::unavailable;
}

HardwareDiagnosticsView::Column HardwareDiagnosticsView::cpuColumn(const std::optional<HardwareSnapshot>& snapshot)
{
    if (snapshot && snapshot->cpuTemperature) {
        const CPUTemperatureReading& t = *snapshot->cpuTemperature;
        // The translated text is itself the format string, so a translation must keep two
        // floating-point conversions, average first and hottest second: 51.26 and 63 give "51.3°C
        // / 最高 63.0°C". The UTF-8 buffer is a temporary that lives just long enough for this call.
        return { QString::asprintf(localized("%.1f°C / 最高 %.1f°C").toUtf8().constData(), t.average, t.hottest),
            fill(localized("{0} 个传感器 · 热压力 {1}"),
                { QString::number(t.sensorCount), title(snapshot->thermalPressure) }),
            true };
    }
    // Thermal pressure appears only together with a temperature; without one the whole caption is
    // replaced, even if the snapshot holds a pressure.
    return { localized("不可用"), localized("未找到 HID 温度传感器"), false };
}

HardwareDiagnosticsView::Column HardwareDiagnosticsView::batteryColumn(const std::optional<HardwareSnapshot>& snapshot)
{
    if (snapshot && snapshot->batteryTemperature)
        return { celsius(*snapshot->batteryTemperature), localized("来自电池管理数据"), true };
    return { localized("不可用"), localized("台式机或未检测到电池"), false };
}

// ---- Pieces

QWidget* HardwareDiagnosticsView::header()
{
    auto* box = new QWidget(this);
    auto* layout = row(0);
    box->setLayout(layout);
    layout->setAlignment(Qt::AlignVCenter);
    auto* titles = column(2);
    titles->addWidget(label(localized("硬件诊断"), systemFont(11.5, QFont::DemiBold), Theme::textSecondary(), box));
    titles->addWidget(label(localized("原生读取磁盘健康、温度传感器与可回收内存，不依赖外部工具"), systemFont(9.5),
        Theme::textTertiary(), box));
    layout->addLayout(titles);
    layout->addStretch(1);
    m_refresh = new StyledButton(localized("刷新"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, box);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] {
        // The model appears at the first show, so a click triggered in code before that does
        // nothing.
        if (m_model)
            m_model->startLoad();
    });
    layout->addWidget(m_refresh, 0, Qt::AlignVCenter);
    return box;
}

QWidget* HardwareDiagnosticsView::purgeRow()
{
    auto* box = new QWidget(this);
    auto* layout = row(10);
    box->setLayout(layout);
    auto* texts = column(2);
    texts->addWidget(label(localized("可回收内存"), systemFont(10.5, QFont::Medium), Theme::textTertiary(), box));
    texts->addWidget(
        label(localized(platform::Profile::current().purgeNote), systemFont(9.5), Theme::textTertiary(), box));
    layout->addLayout(texts);
    layout->addSpacing(8);
    layout->addStretch(1);
    m_purgeButton
        = new StyledButton(localized("释放可回收内存"), QStringLiteral("memorychip"), GhostButtonStyle { true }, box);
    connect(m_purgeButton, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->startPurge();
    });
    layout->addWidget(m_purgeButton, 0, Qt::AlignVCenter);
    return box;
}

// Replaces the whole drive block by the form that fits the current snapshot and model state. It
// runs for every snapshot, loading and authorisation change, so nothing in the block may keep
// state of its own.
void HardwareDiagnosticsView::rebuildDrive()
{
    const std::optional<HardwareSnapshot> none;
    const std::optional<HardwareSnapshot>& snapshot = m_model ? m_model->snapshot() : none;
    const bool loading = m_model && m_model->loading();
    clear(m_driveLayout);
    // clear has just deleted the widgets these point to. Most forms do not create them again, so
    // the accessors must return null instead of a dangling pointer.
    m_remainingLife = nullptr;
    m_pill = nullptr;
    m_authorize = nullptr;
    m_shownForm = driveForm(snapshot, loading);
    QWidget* parent = m_driveBlock;

    switch (m_shownForm) {
    case DriveForm::health: {
        // Both the snapshot and its drive data exist here, since driveForm chooses health only
        // when they do.
        const DiskHealthInfo& drive = *snapshot->diskHealth;
        const DynamicColor color = levelColor(drive.level());
        // The layout outlives its contents and keeps the spacing of the previous form, so each
        // form with several rows sets its own.
        m_driveLayout->setSpacing(6);
        auto* top = row(8);
        top->addWidget(label(localized("磁盘健康"), systemFont(10.5, QFont::Medium), Theme::textTertiary(), parent));
        auto* pill = new StatusPill(DiskHealthInfo::levelTitle(drive.level()), color, parent);
        m_pill = pill;
        top->addWidget(pill, 0, Qt::AlignVCenter);
        top->addStretch(1);
        // A drive that does not report life gets no label, and remainingLifeLabel stays null.
        if (drive.reportsLife) {
            m_remainingLife = label(fill(localized("剩余寿命 {0}%"), { QString::number(remainingLife(drive)) }),
                mono(11, QFont::DemiBold), color, parent);
            top->addWidget(m_remainingLife);
        }
        m_driveLayout->addLayout(top);

        auto* stats = row(16);
        for (const auto& [name, value] : driveStatistics(drive)) {
            auto* stat = column(2);
            stat->addWidget(label(name, systemFont(9), Theme::textTertiary(), parent));
            stat->addWidget(label(value, mono(10.5, QFont::Medium), Theme::textSecondary(), parent));
            stats->addLayout(stat);
        }
        stats->addStretch(1);
        m_driveLayout->addLayout(stats);

        m_driveLayout->addWidget(label(driveSummary(drive), systemFont(9.5), Theme::textTertiary(), parent));
        break;
    }
    case DriveForm::loading:
        m_driveLayout->addWidget(
            label(localized("正在读取硬件信息…"), systemFont(10.5), Theme::textTertiary(), parent));
        break;
    case DriveForm::needsAdministrator: {
        m_driveLayout->setSpacing(4);
        m_driveLayout->addWidget(
            label(localized("磁盘健康"), systemFont(10.5, QFont::Medium), Theme::textTertiary(), parent));
        auto* line = row(10);
        line->addWidget(
            label(localized("读取硬盘健康信息需要管理员权限"), systemFont(10.5), Theme::textTertiary(), parent));
        line->addStretch(1);
        // While an authorisation runs the button changes its text and is disabled, which keeps a
        // second request from being started by clicking.
        const bool asking = m_model && m_model->authorizing();
        m_authorize = new StyledButton(localized(asking ? "正在读取…" : "授权读取"), QStringLiteral("lock.shield"),
            GhostButtonStyle { true }, parent);
        m_authorize->setEnabled(!asking);
        connect(m_authorize, &QAbstractButton::clicked, this, [this] {
            if (m_model)
                m_model->startAuthorizeDiskHealth();
        });
        line->addWidget(m_authorize, 0, Qt::AlignVCenter);
        m_driveLayout->addLayout(line);
        // The message of the last authorisation attempt, such as there is one, gets its own line
        // under the button.
        if (m_model && !m_model->authorizationMessage().isEmpty())
            m_driveLayout->addWidget(label(m_model->authorizationMessage(), systemFont(9.5), Theme::warning(), parent));
        break;
    }
    case DriveForm::unavailable:
        m_driveLayout->setSpacing(4);
        m_driveLayout->addWidget(
            label(localized("磁盘健康"), systemFont(10.5, QFont::Medium), Theme::textTertiary(), parent));
        m_driveLayout->addWidget(label(localized("当前启动磁盘不提供 NVMe SMART 数据（仅 Apple 内置 NVMe SSD 支持）"),
            systemFont(10.5), Theme::textTertiary(), parent));
        break;
    }
}

// Refills both columns from the snapshot; each is judged separately, so one can show a reading
// while the other is unavailable.
void HardwareDiagnosticsView::rebuildTemperatures()
{
    const std::optional<HardwareSnapshot> none;
    const std::optional<HardwareSnapshot>& snapshot = m_model ? m_model->snapshot() : none;
    // The labels come back through references to the member pointers, so these are reassigned
    // right after clear has deleted the labels they pointed to.
    auto fillColumn = [this](QVBoxLayout* layout, const QString& name, const Column& c, ThemedLabel*& value,
                          ThemedLabel*& caption) {
        clear(layout);
        layout->addWidget(label(name, systemFont(10.5, QFont::Medium), Theme::textTertiary(), this));
        value = label(
            c.value, mono(12, QFont::DemiBold), c.available ? Theme::textPrimary() : Theme::textTertiary(), this);
        layout->addWidget(value);
        caption = label(c.caption, systemFont(9.5), Theme::textTertiary(), this);
        layout->addWidget(caption);
        // Keeps the labels at the top of the column when the neighbouring one is taller.
        layout->addStretch(1);
    };
    fillColumn(m_cpuLayout, localized("CPU 温度"), cpuColumn(snapshot), m_cpuValue, m_cpuCaption);
    fillColumn(m_batteryLayout, localized("电池温度"), batteryColumn(snapshot), m_batteryValue, m_batteryCaption);
}

// Removes the old message before looking at the model, so a message vanishes when the outcome is
// reset. The button row is left alone, which matters since this may run during the click on that
// button.
void HardwareDiagnosticsView::rebuildPurgeMessage()
{
    if (m_purgeMessage) {
        m_purgeLayout->removeWidget(m_purgeMessage);
        delete m_purgeMessage;
        m_purgeMessage = nullptr;
    }
    if (!m_model || !m_model->purgeOutcome())
        return;
    const MemoryPurgeOutcome& outcome = *m_model->purgeOutcome();
    m_purgeMessage
        = label(outcome.message, systemFont(9.5), outcome.success ? Theme::success() : Theme::warning(), this);
    m_purgeLayout->addWidget(m_purgeMessage);
}

void HardwareDiagnosticsView::refreshState()
{
    rebuildDrive();
    rebuildTemperatures();
    rebuildPurgeMessage();
    // Enabled without a model too; only a running load disables it.
    m_refresh->setEnabled(!(m_model && m_model->loading()));
}

QStringList HardwareDiagnosticsView::driveTexts() const
{
    QStringList texts;
    // Children are listed in the order they were created, which in rebuildDrive is the order on
    // screen. Labels nested inside other widgets of the block are not included.
    for (ThemedLabel* l : m_driveBlock->findChildren<ThemedLabel*>(Qt::FindDirectChildrenOnly))
        texts << l->text();
    return texts;
}

void HardwareDiagnosticsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget is shown again after each hide; only the first show creates the model and loads,
    // later ones keep the snapshot on screen.
    if (m_model)
        return;
    m_model = new HardwareDiagnosticsModel(m_services, this);
    // The connections are made before startLoad, so a signal sent while the load is being started
    // already reaches the card.
    connect(m_model, &HardwareDiagnosticsModel::snapshotChanged, this, &HardwareDiagnosticsView::refreshState);
    connect(m_model, &HardwareDiagnosticsModel::loadingChanged, this, &HardwareDiagnosticsView::refreshState);
    connect(
        m_model, &HardwareDiagnosticsModel::purgeOutcomeChanged, this, &HardwareDiagnosticsView::rebuildPurgeMessage);
    // Queued: the change that starts an authorisation is signalled inside the click of the button it replaces.
    connect(m_model, &HardwareDiagnosticsModel::authorizationChanged, this, &HardwareDiagnosticsView::rebuildDrive,
        Qt::QueuedConnection);
    m_model->startLoad();
}

} // namespace qv
