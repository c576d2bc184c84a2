/*
 * Edits two lists kept in an ExclusionStore: folders to leave alone and scan rules switched off.
 * The page works from its own copies, m_paths and m_excludedRules. A folder change goes to the
 * store first, then the copy is read back and the folder rows are rebuilt. A rule change updates
 * the store and the copy side by side, and the existing row is adjusted in place through
 * showRuleState. The rule rows are built once, so the excluded set must be loaded before them.
 */
#include "shell/ui/SettingsExclusionsTab.h"

#include "core/ExclusionStore.h"
#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/FolderChooser.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"
#include "shell/ui/SettingsForm.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <filesystem>

namespace qv {

namespace {

// Converts through the file system's own encoding, so names with non-ASCII characters reach the
// file calls as the right bytes.
Path pathOf(const QString& stored)
{
    return Path(QFile::encodeName(stored).toStdString());
}

// A symbol centred on a 30 pt rounded square filled with its colour at 0.14.
class FolderEmblem : public QWidget {
public:
    FolderEmblem(QString symbol, DynamicColor color, qreal symbolSize)
        : m_symbol(std::move(symbol))
        , m_color(std::move(color))
        , m_size(symbolSize)
    {
        setFixedSize(30, 30);
    }
    const DynamicColor& color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_color.resolve(this);
        // The symbol's colour is copied before the alpha is lowered, so the symbol keeps full
        // strength over the pale square. The factor multiplies the alpha already there: a colour
        // at 0.5 gives a fill at 0.07.
        const QColor ink = fill;
        fill.setAlphaF(fill.alphaF() * 0.14);
        p.fillPath(kit::roundedRect(QRectF(rect()), 8), fill);
        Symbol(m_symbol).paint(p, QRectF(rect()), ink, m_size);
    }

private:
    QString m_symbol;
    DynamicColor m_color;
    qreal m_size;
};

// Puts an optional tag right after the name; the trailing stretch takes the spare width so the two
// stay together at the left. A null tag leaves the name alone.
QWidget* nameWithTag(ThemedLabel* name, QWidget* tag)
{
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    l->addWidget(name, 0, Qt::AlignVCenter);
    if (tag)
        l->addWidget(tag, 0, Qt::AlignVCenter);
    l->addStretch(1);
    return w;
}

// A one-line label that elides in the middle at its current width.
class MiddleElidedLabel : public ThemedLabel {
public:
    MiddleElidedLabel(const QString& text, const QFont& font, DynamicColor color)
        : ThemedLabel(text, font, std::move(color))
        , m_full(text)
    {
        // With the Ignored policy the text's natural width doesn't count, so a long path can't
        // widen the row and the label takes what is left. The elided text set on resize therefore
        // doesn't feed back into the width either.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setMinimumWidth(40);
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        ThemedLabel::resizeEvent(e);
        // Elides from the kept full text, not from the text now shown, so widening the label
        // brings the hidden middle back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, width()));
    }

private:
    QString m_full;
};

// A rule's row, drawn at reduced opacity while the rule is off. The badge has its own graphics effect and
// effects do not nest, so the row is veiled by the background colour laid over it instead.
class RuleRow : public QWidget {
public:
    RuleRow()
        : m_veil(new Veil(this))
    {
        // Clicks and hovering pass through to the widgets beneath, such as the switch.
        m_veil->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_veil->hide();
    }
    // The veil's alpha is the complement of the wanted opacity: 0.6 gives a veil at 0.4, which
    // leaves 60% of the row's own colour showing. At 1.0 the veil is hidden. It is raised because
    // the row's contents are added after it and would otherwise be stacked above it.
    void setRowOpacity(qreal opacity)
    {
        m_opacity = opacity;
        m_veil->alpha = 1.0 - opacity;
        m_veil->setVisible(opacity < 1.0);
        m_veil->raise();
        m_veil->update();
    }
    qreal rowOpacity() const { return m_opacity; }

protected:
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        // The veil is not part of the row's layout, so its size has to follow the row here.
        m_veil->setGeometry(rect());
    }

private:
    struct Veil : QWidget {
        using QWidget::QWidget;
        qreal alpha = 0;
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            // The section's surface: its faint neutral fill over the window background.
            const QColor bg = Theme::windowBackground().resolve(this);
            // Flattens the tint onto the background to get one opaque colour, channel by channel.
            // With a background channel of 1.0 and a black tint at 0.05, the result is 1.0 × 0.95
            // + 0 × 0.05 = 0.95. The veil's alpha is applied to that result afterwards.
            const QColor tint = Theme::neutral(0.05).resolve(this);
            const qreal t = tint.alphaF();
            QColor c = QColor::fromRgbF(bg.redF() * (1 - t) + tint.redF() * t,
                bg.greenF() * (1 - t) + tint.greenF() * t, bg.blueF() * (1 - t) + tint.blueF() * t);
            c.setAlphaF(alpha);
            // The switch stays clear of the veil: it shows the rule's state itself, and its focus ring keeps
            // its full contrast.
            QRegion veiled(rect());
            // The search also finds buttons nested deeper in the row. Their rectangles are mapped
            // to the row's coordinates, which match the veil's because it covers the row from its
            // origin. The 3-pixel margin turns a 40 × 20 button into a 46 × 26 hole.
            for (const QAbstractButton* control : parentWidget()->findChildren<QAbstractButton*>())
                veiled -= QRect(control->mapTo(parentWidget(), QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
            p.setClipRegion(veiled);
            p.fillRect(rect(), c);
        }
    };
    Veil* m_veil;
    qreal m_opacity = 1.0;
};

} // namespace

SettingsExclusionsTab::SettingsExclusionsTab(QWidget* parent)
    : SettingsExclusionsTab(ExclusionStore::shared(), ScanRule::builtInRules(), parent)
{ }

// The store is held by reference and must outlive the page. Passing the store and the rules in
// lets the page run on something other than the shared ones.
SettingsExclusionsTab::SettingsExclusionsTab(ExclusionStore& store, QList<ScanRule> rules, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_rules(std::move(rules))
    , m_paths(store.paths())
    , m_chooser(&SettingsExclusionsTab::chooseWithDialog)
{
    setObjectName(QStringLiteral("settingsExclusionsTab"));
    const QStringList ids = store.ruleIDs();
    // Filled before the rule rows are built, since they read it for their switch and their
    // opacity.
    m_excludedRules = QSet<QString>(ids.begin(), ids.end());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* page = new SettingsPage;
    layout->addWidget(page);

    m_folderSection = new SettingsSection(localized("排除的文件夹"));
    m_add = new StyledButton(localized("添加文件夹"), QStringLiteral("plus"), GhostButtonStyle { true });
    connect(m_add, &QAbstractButton::clicked, this, &SettingsExclusionsTab::chooseFolders);
    m_folderSection->addHeaderTrailing(m_add);
    m_folderSection->setFooter(localized("这些位置不会被任何模块扫描或删除"));
    page->addSection(m_folderSection);
    buildFolderRows();

    auto* rulesSection = new SettingsSection(localized("扫描规则"));
    m_restore = new StyledButton(localized("恢复默认"), QString(), GhostButtonStyle { true });
    m_restore->setToolTip(localized("重新启用所有扫描规则"));
    connect(m_restore, &QAbstractButton::clicked, this, &SettingsExclusionsTab::enableAllRules);
    rulesSection->addHeaderTrailing(m_restore);
    for (const ScanRule& rule : m_rules)
        rulesSection->addRow(buildRuleRow(rule));
    rulesSection->setFooter(localized("关闭开关后，对应规则将不再参与扫描与清理。例如你希望保留系统级缓存，"
                                      "可以在这里关掉对应规则。"));
    page->addSection(rulesSection);
    // Shown while at least one rule is excluded, including an id that has no row here.
    m_restore->setVisible(!m_excludedRules.isEmpty());
}

std::optional<QStringList> SettingsExclusionsTab::chooseWithDialog(QWidget* parent)
{
    return kit::chooseFolders(parent, { localized("选择不希望被扫描或清理的文件夹"), localized("排除"), {} });
}

// An empty result leaves the store and the rows untouched. Otherwise the list is read back from
// the store after the additions, not extended here, so the rows show what the store really holds.
void SettingsExclusionsTab::chooseFolders()
{
    const std::optional<QStringList> chosen = m_chooser ? m_chooser(this) : std::nullopt;
    if (!chosen)
        return;
    // A refused or repeated folder gives no message.
    for (const QString& folder : *chosen)
        m_store.addPath(folder);
    m_paths = m_store.paths();
    buildFolderRows();
}

void SettingsExclusionsTab::removeFolder(const QString& path)
{
    m_store.removePath(path);
    m_paths = m_store.paths();
    buildFolderRows();
}

void SettingsExclusionsTab::revealInFileManager(const QString& path)
{
    platform::Reveal::showItems({ pathOf(path) });
}

bool SettingsExclusionsTab::isRuleEnabled(const ScanRule& rule) const
{
    return !m_excludedRules.contains(rule.id);
}

// Runs when the user flips a switch and can also be called directly. In the first case the switch
// already agrees and only the row's opacity changes; in the second, showRuleState moves the switch
// as well.
void SettingsExclusionsTab::setRuleEnabled(const ScanRule& rule, bool on)
{
    if (on) {
        m_store.removeRule(rule.id);
        m_excludedRules.remove(rule.id);
    } else {
        m_store.addRule(rule.id);
        m_excludedRules.insert(rule.id);
    }
    showRuleState(rule.id);
    m_restore->setVisible(!m_excludedRules.isEmpty());
}

void SettingsExclusionsTab::enableAllRules()
{
    // Also ids of rules the table no longer has.
    const QSet<QString> ids = m_excludedRules;
    for (const QString& id : ids)
        m_store.removeRule(id);
    // Must come before the loop below, because showRuleState reads this set to decide how a row
    // looks. The copy in ids still holds the old entries, so the affected rows can be found.
    m_excludedRules.clear();
    for (const QString& id : ids)
        showRuleState(id);
    m_restore->setVisible(false);
}

QString SettingsExclusionsTab::displayPath(const QString& stored)
{
    return tildePath(pathOf(stored));
}

// Compares the text as stored, not the shortened form on display, so a path starting with a tilde
// won't match a row stored in full. Null when no row has the path.
QWidget* SettingsExclusionsTab::folderRow(const QString& path) const
{
    for (QWidget* row : m_folderSection->findChildren<QWidget*>(QStringLiteral("folderRow"))) {
        if (row->property("storedPath").toString() == path)
            return row;
    }
    return nullptr;
}

// The cast holds because buildRuleRow, which fills the map, puts RuleRow objects in it. An id
// without a row counts as fully opaque.
qreal SettingsExclusionsTab::ruleRowOpacity(const QString& id) const
{
    auto* row = static_cast<RuleRow*>(m_ruleRows.value(id));
    return row ? row->rowOpacity() : 1.0;
}

// Rebuilding on show checks the disk again, so a folder created or deleted while the page was
// hidden gets the right colour, tag and buttons.
void SettingsExclusionsTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    buildFolderRows();
}

// Starts from an empty section, so it can be called repeatedly without doubling rows. With no
// folders, a single placeholder row takes their place.
void SettingsExclusionsTab::buildFolderRows()
{
    m_folderSection->clearRows();
    if (m_paths.isEmpty()) {
        auto* empty = new QWidget;
        empty->setObjectName(QStringLiteral("emptyFolders"));
        auto* row = new QHBoxLayout(empty);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        row->addWidget(new FolderEmblem(QStringLiteral("folder.badge.plus"), Theme::success(), 14));
        row->addWidget(settingsColumn({ new ThemedLabel(localized("还没有排除项"),
                                            kit::systemFont(12.5, QFont::DemiBold), Theme::textPrimary()),
                                          new ThemedLabel(localized("把不想被清理的目录加进来，扫描时会自动跳过"),
                                              kit::systemFont(11), Theme::textTertiary()) },
                           2),
            1);
        m_folderSection->addRow(empty);
        return;
    }
    for (const QString& path : m_paths)
        m_folderSection->addRow(buildFolderRow(path));
}

QWidget* SettingsExclusionsTab::buildFolderRow(const QString& path)
{
    // The error_code form doesn't throw. A folder whose state can't be determined gives false and
    // is shown as missing.
    std::error_code ec;
    const bool exists = std::filesystem::exists(pathOf(path), ec);

    auto* w = new QWidget;
    w->setObjectName(QStringLiteral("folderRow"));
    w->setProperty("storedPath", path);
    w->setProperty("exists", exists);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(
        new FolderEmblem(QStringLiteral("folder.fill"), exists ? Theme::success() : Theme::textTertiary(), 13));

    const Path p = pathOf(path);
    // The last component serves as the title: "/Users/a/Caches" shows "Caches". A path without
    // one, such as "/" or one ending in a slash, shows its whole text instead.
    const QString name = p.has_filename() ? qv::displayPath(p.filename()) : path;
    auto* nameLabel = new ThemedLabel(name, kit::systemFont(12.5, QFont::DemiBold), Theme::textPrimary());
    Tag* missing = nullptr;
    if (!exists) {
        missing = new Tag(localized("文件夹不存在"), Theme::warning());
        missing->setObjectName(QStringLiteral("missingTag"));
    }
    auto* pathLabel = new MiddleElidedLabel(
        displayPath(path), kit::systemFont(10.5, QFont::Normal, kit::FontDesign::monospaced), Theme::textTertiary());
    pathLabel->setObjectName(QStringLiteral("displayPath"));
    // The label's own text may be elided, so the complete form is kept as a property.
    pathLabel->setProperty("fullText", displayPath(path));
    pathLabel->setToolTip(path);
    row->addWidget(settingsColumn({ nameWithTag(nameLabel, missing), pathLabel }, 2), 1);
    row->addSpacing(8);

    // A missing folder gets no reveal button, but it can still be removed.
    if (exists) {
        auto* reveal = new SettingsIconButton(
            QStringLiteral("arrow.right.circle"), Theme::textSecondary(), localized("在访达中显示"));
        reveal->setObjectName(QStringLiteral("revealButton"));
        reveal->setAccessibleName(localized("在访达中显示"));
        // The path is captured by value, because the parameter is a reference that may be gone by
        // the time of the click.
        connect(reveal, &QAbstractButton::clicked, this, [this, path] { revealInFileManager(path); });
        row->addWidget(reveal);
    }
    auto* remove
        = new SettingsIconButton(QStringLiteral("minus.circle"), Theme::textTertiary(), localized("移除排除项"));
    remove->setObjectName(QStringLiteral("removeButton"));
    remove->setAccessibleName(fill(localized("移除排除项 {0}"), { path }));
    // Queued: the row that holds the button is rebuilt by the removal.
    connect(
        remove, &QAbstractButton::clicked, this, [this, path] { removeFolder(path); }, Qt::QueuedConnection);
    row->addWidget(remove);
    return w;
}

QWidget* SettingsExclusionsTab::buildRuleRow(const ScanRule& rule)
{
    auto* w = new RuleRow;
    w->setObjectName(QStringLiteral("ruleRow"));
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // Risk first: every caution rule shares one gradient, safe rules take their group's.
    row->addWidget(new IconBadge(
        rule.icon, rule.risk == Risk::caution ? Theme::cautionGradient() : Theme::categoryGradient(rule.group), 28));
    auto* name = new ThemedLabel(localized(rule.name), kit::systemFont(12.5, QFont::DemiBold), Theme::textPrimary());
    auto* tag = rule.risk == Risk::caution ? new Tag(localized("需确认"), Theme::warning())
                                           : new Tag(localized("安全"), Theme::success());
    auto* subtitle = new ThemedLabel(localized(rule.subtitle), kit::systemFont(11), Theme::textTertiary());
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(settingsColumn({ nameWithTag(name, tag), subtitle }, 2), 1);
    row->addSpacing(8);
    auto* toggle = new SettingsToggle(localized(rule.name));
    // Set before the signal is connected, so building the row doesn't write the rule back to the
    // store.
    toggle->setChecked(isRuleEnabled(rule));
    connect(toggle, &QAbstractButton::toggled, this, [this, rule](bool on) { setRuleEnabled(rule, on); });
    row->addWidget(toggle, 0, Qt::AlignVCenter);
    // Both maps must be filled before showRuleState runs, since it looks the row and the switch up
    // there; otherwise a rule that is off would start undimmed.
    m_ruleRows.insert(rule.id, w);
    m_ruleSwitches.insert(rule.id, toggle);
    showRuleState(rule.id);
    return w;
}

void SettingsExclusionsTab::showRuleState(const QString& id)
{
    const bool enabled = !m_excludedRules.contains(id);
    if (QAbstractButton* toggle = m_ruleSwitches.value(id); toggle && toggle->isChecked() != enabled) {
        // Without the blocker, moving the switch from code would emit toggled and call
        // setRuleEnabled again, writing to the store a second time.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(enabled);
    }
    if (auto* row = static_cast<RuleRow*>(m_ruleRows.value(id)))
        row->setRowOpacity(enabled ? 1.0 : 0.6);
}

} // namespace qv
