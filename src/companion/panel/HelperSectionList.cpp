/*
 * Builds a card of section headers, each followed by a hidden slot, and keeps at most one
 * section's detail open. A click on a header only emits toggleRequested; the open section changes
 * when the owner calls setState with it. setState refreshes the headers, then either updates the
 * open detail in place or retires it and builds the next one. Details fade in and out, so a
 * retired one may live on in m_leaving for a moment beside its successor. Headers and slots are
 * found by their section's index in allHelperSections.
 */
#include "companion/panel/HelperSectionList.h"

#include "companion/panel/HelperBatteryDetail.h"
#include "companion/panel/HelperCPUDetail.h"
#include "companion/panel/HelperDevicesDetail.h"
#include "companion/panel/HelperMemoryDetail.h"
#include "companion/panel/HelperNetworkDetail.h"
#include "companion/panel/HelperProtectionDetail.h"
#include "companion/panel/HelperSectionHeader.h"
#include "companion/panel/HelperStorageDetail.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "kit/Motion.h"
#include "kit/Paint.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace {

// Shared by the fade-in and the fade-out, so the two run side by side when one section replaces
// another.
constexpr int fadeMs = 160;

// A hairline between two sections, inset by 11 on both sides like the content of the slots.
class Separator : public QWidget {
public:
    Separator()
    {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(rect().adjusted(11, 0, -11, 0), HelperTheme::withOpacity(HelperTheme::hairline(), 0.6));
    }
};

} // namespace

HelperSectionList::HelperSectionList(PanelDetailActions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    auto* column = PanelParts::column(0, this);
    column->setContentsMargins(0, 4, 0, 4);
    const auto& sections = allHelperSections();
    for (qsizetype i = 0; i < sections.size(); ++i) {
        if (i > 0)
            column->addWidget(new Separator);
        const HelperSection section = sections[i];
        auto* header = new HelperSectionHeader;
        // Reports whether this section is open at the time of the click; m_expanded is read then,
        // not when the connection is made.
        connect(header, &QAbstractButton::clicked, this,
            [this, section] { emit toggleRequested(section, m_expanded == section); });
        column->addWidget(header);
        // The slot carries the detail's margins. Hidden, it takes no room in the column, so a
        // closed section is just its header.
        auto* slot = new QWidget;
        auto* slotLayout = PanelParts::column(0, slot);
        slotLayout->setContentsMargins(11, 2, 11, 11);
        slot->hide();
        column->addWidget(slot);
        // Appended once per section in the loop's order; setState and header() depend on these
        // positions.
        m_headers << header;
        m_slots << slot;
    }
}

HelperSectionHeader* HelperSectionList::header(HelperSection section) const
{
    // A section that is not in the list has index -1, for which value() returns null.
    return m_headers.value(allHelperSections().indexOf(section));
}

void HelperSectionList::setState(const PanelState& state, std::optional<HelperSection> expanded)
{
    const auto& sections = allHelperSections();
    for (qsizetype i = 0; i < sections.size(); ++i)
        m_headers[i]->setInputs(PanelRules::sectionHeader(sections[i], state.sections), expanded == sections[i]);
    if (expanded != m_expanded) {
        // m_detail is cleared before retire runs. Without a fade, retire checks it straight away
        // to decide whether the slot can be hidden.
        retire(std::exchange(m_detail, nullptr));
        m_expanded = expanded;
        if (expanded) {
            QWidget* slot = m_slots[sections.indexOf(*expanded)];
            // A card opened again while its last detail still fades: that one goes now.
            for (const QPointer<QWidget>& old : std::as_const(m_leaving)) {
                // Deleting the detail also deletes its fade-out before that finishes, so the
                // handler that would hide this slot does not run. The emptied entry stays in
                // m_leaving, which is therefore not changed during the loop, and a later cleanup
                // drops it.
                if (old && old->parentWidget() == slot)
                    delete old.data();
            }
            m_detail = makeDetail(*expanded, state);
            slot->layout()->addWidget(m_detail);
            slot->show();
            fadeIn(m_detail);
        }
        // A new detail was built from this same state, so it needs no update.
        return;
    }
    updateDetail(state);
}

// Builds the detail of a section from the current state. The section decides the class, and
// updateDetail casts back by the same pairing, so a new section needs its case in both.
QWidget* HelperSectionList::makeDetail(HelperSection section, const PanelState& s)
{
    const auto& a = m_actions;
    switch (section) {
    case HelperSection::protection:
        return new HelperProtectionDetail(s.sections.protection);
    case HelperSection::storage:
        return new HelperStorageDetail(s.sections.disk, a.emptyTrash, a.openMain);
    case HelperSection::memory: {
        auto* detail = new HelperMemoryDetail(s.sections.memory, s.appsByMemory, s.purging, a.freeMemory, a.quitApp);
        // The purge failure is not a constructor argument, so it is set separately here, as in
        // updateDetail.
        detail->setPurgeFailure(s.purgeFailure);
        return detail;
    }
    case HelperSection::battery:
        return new HelperBatteryDetail(s.sections.battery, s.appsByPower, a.quitApp);
    case HelperSection::cpu:
        return new HelperCPUDetail(s.sections.cpu, s.appsByCPU, a.quitApp);
    case HelperSection::network:
        return new HelperNetworkDetail(s.sections.network, s.speedTesting, s.speedTestError, a.speedTest);
    case HelperSection::devices:
        // Leaves the switch for the return below it, which gives the function a result on every
        // path.
        break;
    }
    return new HelperDevicesDetail(s.sections.devices);
}

void HelperSectionList::updateDetail(const PanelState& s)
{
    if (!m_detail || !m_expanded)
        return;
    // The casts are unchecked. They hold because setState sets m_expanded and m_detail together,
    // the latter from makeDetail for that section.
    switch (*m_expanded) {
    case HelperSection::protection:
        static_cast<HelperProtectionDetail*>(m_detail)->setProtection(s.sections.protection);
        break;
    case HelperSection::storage:
        static_cast<HelperStorageDetail*>(m_detail)->setDisk(s.sections.disk);
        break;
    case HelperSection::memory:
        static_cast<HelperMemoryDetail*>(m_detail)->setData(s.sections.memory, s.appsByMemory, s.purging);
        static_cast<HelperMemoryDetail*>(m_detail)->setPurgeFailure(s.purgeFailure);
        break;
    case HelperSection::battery:
        static_cast<HelperBatteryDetail*>(m_detail)->setData(s.sections.battery, s.appsByPower);
        break;
    case HelperSection::cpu:
        static_cast<HelperCPUDetail*>(m_detail)->setData(s.sections.cpu, s.appsByCPU);
        break;
    case HelperSection::network:
        static_cast<HelperNetworkDetail*>(m_detail)->setData(s.sections.network, s.speedTesting, s.speedTestError);
        break;
    case HelperSection::devices:
        static_cast<HelperDevicesDetail*>(m_detail)->setDevices(s.sections.devices);
        break;
    }
}

QList<QWidget*> HelperSectionList::leavingDetails() const
{
    QList<QWidget*> out;
    for (const QPointer<QWidget>& w : m_leaving) {
        // A detail deleted early leaves a null pointer behind until the next cleanup.
        if (w)
            out << w;
    }
    return out;
}

void HelperSectionList::fadeIn(QWidget* detail)
{
    // Without an effect the detail simply appears at full opacity.
    if (!isVisible() || kit::reduceMotion())
        return;
    auto* effect = new QGraphicsOpacityEffect(detail);
    // Transparent before the animation starts, so the detail does not flash up at full opacity
    // first.
    effect->setOpacity(0);
    detail->setGraphicsEffect(effect);
    // A direct child of the detail: it goes when the detail goes, and retire finds it there to
    // stop it.
    auto* motion = new QVariantAnimation(detail);
    motion->setDuration(fadeMs);
    motion->setEasingCurve(QEasingCurve::InOutQuad);
    motion->setStartValue(0.0);
    motion->setEndValue(1.0);
    connect(motion, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    // At rest the detail draws itself again, not through an offscreen copy.
    connect(motion, &QVariantAnimation::finished, detail, [detail] { detail->setGraphicsEffect(nullptr); });
    motion->start(QAbstractAnimation::DeleteWhenStopped);
}

// Takes a detail out of use: at once when the list is not visible or motion is reduced, else after
// a fade-out during which it stays in its slot. The caller must already have let go of it in
// m_detail.
void HelperSectionList::retire(QWidget* detail)
{
    if (!detail)
        return;
    // Taken now because the detail may be deleted before the cleanup runs. For the same reason the
    // cleanup only compares the detail pointer and does not follow it.
    QWidget* slot = detail->parentWidget();
    const auto gone = [this, slot, detail] {
        // The slot stays open only when it holds the open detail again.
        if (slot && (!m_detail || m_detail->parentWidget() != slot))
            slot->hide();
        m_leaving.removeIf([detail](const QPointer<QWidget>& w) { return !w || w == detail; });
    };
    if (!isVisible() || kit::reduceMotion()) {
        delete detail;
        gone();
        return;
    }
    // A fade-in still under way stops where it is; the fade-out starts from there.
    qDeleteAll(detail->findChildren<QVariantAnimation*>(QString(), Qt::FindDirectChildrenOnly));
    // Read before the new effect is set, as setGraphicsEffect deletes the old one. A detail whose
    // fade-in is complete has no effect and starts from 1.0; one caught at 0.4 starts from 0.4.
    const qreal from
        = detail->graphicsEffect() ? static_cast<QGraphicsOpacityEffect*>(detail->graphicsEffect())->opacity() : 1.0;
    auto* effect = new QGraphicsOpacityEffect(detail);
    effect->setOpacity(from);
    detail->setGraphicsEffect(effect);
    // Clicks during the fade-out no longer reach the detail or its child widgets.
    detail->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* motion = new QVariantAnimation(detail);
    motion->setDuration(fadeMs);
    motion->setEasingCurve(QEasingCurve::InOutQuad);
    motion->setStartValue(from);
    motion->setEndValue(0.0);
    connect(motion, &QVariantAnimation::valueChanged, effect,
        [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
    // The list is the receiver, so the handler is dropped if the list goes first.
    connect(motion, &QVariantAnimation::finished, this, [detail, gone] {
        detail->hide();
        detail->deleteLater(); // the animation sending this is the detail's own
        gone();
    });
    // Kept as a QPointer, so the entry turns null by itself if the detail is deleted before its
    // fade ends.
    m_leaving << detail;
    motion->start();
}

void HelperSectionList::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card's background lies behind the headers and slots, which are child widgets and paint
    // after it.
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 14);
    p.fillPath(shape, HelperTheme::withOpacity(HelperTheme::cardFill(), 0.8));
    kit::strokeInside(p, shape, 1, HelperTheme::hairline());
}

} // namespace qv
