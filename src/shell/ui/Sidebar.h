#pragma once

#include "core/DiskInfo.h"
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "shell/Module.h"
#include "shell/NavGroup.h"

#include <QAbstractButton>
#include <QHash>
#include <QMap>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace qv {

class AppState;
class MeterBar;

namespace platform {
class DefaultsStore;
}

// What the disk footer shows for one DiskInfo: computed from the figures alone, at every redraw.
struct DiskFigures {
    qint64 used = 0; // df's used bytes, never below 0
    double fraction = 0; // df's use share, used / (used + free); 0 for a total below 1
    int percent = 0; // fraction * 100 truncated toward zero
    bool full = false; // strictly more than 85 % used

    static DiskFigures from(const DiskInfo& disk);
};

// The header row of one sidebar group: badge, title, chevron. Clicking it toggles the group.
class SidebarGroupHeader : public QAbstractButton {
    Q_OBJECT
public:
    explicit SidebarGroupHeader(NavGroup group, QWidget* parent = nullptr);

    const NavGroup& group() const { return m_group; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    bool isHovering() const { return m_hovering; }
    // The chevron's rotation now, in degrees: 0 open, -90 closed (between the two while it turns).
    qreal chevronAngle() const { return m_angle; }

    // The accent of the group's badge: its first module's, or the success colour for an empty group.
    static DynamicColor accent(const NavGroup& group);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    NavGroup m_group;
    bool m_expanded = false;
    bool m_hovering = false;
    qreal m_angle = -90;
    QVariantAnimation m_turn;
    kit::ElidedText m_title;
};

// The row of one module: icon tile and title; selected rows carry the brand gradient.
class SidebarItem : public QAbstractButton {
    Q_OBJECT
public:
    SidebarItem(Module module, qreal indent, QWidget* parent = nullptr);

    Module module() const { return m_module; }
    qreal indent() const { return m_indent; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovering() const { return m_hovering; }
    // How far the row has faded in when its group opens (1: fully shown).
    void setAppearLevel(qreal level);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void setHovering(bool hovering);
    qreal m_appear = 1;

    Module m_module;
    qreal m_indent;
    bool m_selected = false;
    bool m_hovering = false;
    qreal m_hoverLevel = 0; // 0...1, fades over 0.14 s whatever the motion setting
    QVariantAnimation m_hoverFade;
    kit::ElidedText m_title;
};

// The footer card with the fill level of the home folder's volume.
class DiskFooter : public QWidget {
    Q_OBJECT
public:
    explicit DiskFooter(QWidget* parent = nullptr);

    void setDisk(const DiskInfo& disk);
    const DiskFigures& figures() const { return m_figures; }
    QLabel* percentLabel() const { return m_percent; }
    QLabel* capacityLabel() const { return m_capacity; }
    MeterBar* meter() const { return m_meter; }
    // The state colour: warning when full, success otherwise.
    const DynamicColor& stateColor() const;
    // The meter's gradient: caution when full, brand otherwise.
    const Gradient& meterGradient() const;

private:
    void rebuildMeter();

    DiskFigures m_figures;
    bool m_meterFull = false;
    QWidget* m_dot = nullptr;
    QLabel* m_percent = nullptr;
    QLabel* m_capacity = nullptr;
    QVBoxLayout* m_column = nullptr;
    MeterBar* m_meter = nullptr;
};

// The fixed left column of the main window: header, the navigation list of every module with one open group
// at most, and the disk footer. Writes only the selected module and the open group's stored id.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 212;
    static inline const QString expandedGroupKey = QStringLiteral("expandedNavGroup");

    // defaults holds the open group across launches (the standard domain in the program).
    Sidebar(AppState& state, platform::DefaultsStore& defaults, QWidget* parent = nullptr);

    // The open group's id; empty when none is open. A stored id that names no group opens nothing. The group
    // of the current module is shown open as well, whichever group this names.
    QString expandedGroup() const { return m_expanded; }
    // The id of the group that holds `module`; empty for a module outside every group.
    static QString groupOf(Module module);

    void select(Module module);
    void toggleGroup(const NavGroup& group, bool isExpanded);
    // Opens the group holding the module; a module outside every group leaves the open group as it is.
    void expandGroupContaining(Module module);

    SidebarGroupHeader* groupHeader(const QString& groupId) const { return m_headers.value(groupId); }
    SidebarItem* item(Module module) const { return m_items.value(module); }
    // The container of a group's rows; hidden while the group is closed.
    QWidget* groupRows(const QString& groupId) const { return m_rows.value(groupId); }
    DiskFooter* footer() const { return m_footer; }
    QLabel* versionLabel() const { return m_version; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* buildHeader();
    QWidget* buildList();
    void setExpandedGroup(const QString& id);
    void applyExpanded(bool animate);
    void applySelection();

    AppState& m_state;
    platform::DefaultsStore& m_defaults;
    QString m_expanded;
    QHash<QString, SidebarGroupHeader*> m_headers;
    QHash<QString, QWidget*> m_rows;
    QMap<Module, SidebarItem*> m_items;
    DiskFooter* m_footer = nullptr;
    QLabel* m_version = nullptr;
};

} // namespace qv
