#pragma once

#include "core/ScanModel.h"
#include "platform/PathText.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;

namespace qv {

class ExclusionStore;
class SettingsSection;

// The "排除项" page: folders kept out of every scan and removal, and the rules switched off, both held by the
// exclusion store. The page keeps copies for display: the folders are copied from the store after every
// change, the switched-off ids are edited in step with it.
class SettingsExclusionsTab : public QWidget {
    Q_OBJECT
public:
    // The chosen folders in the chooser's order; none when it was cancelled.
    using FolderChooser = std::function<std::optional<QStringList>(QWidget* parent)>;

    explicit SettingsExclusionsTab(ExclusionStore& store, QList<ScanRule> rules, QWidget* parent = nullptr);
    // Over the shared store and the built-in rule table.
    explicit SettingsExclusionsTab(QWidget* parent = nullptr);

    // Default: a folder dialog (several folders at once) confirming with "排除".
    void setFolderChooser(FolderChooser chooser) { m_chooser = std::move(chooser); }
    static std::optional<QStringList> chooseWithDialog(QWidget* parent);

    const QStringList& paths() const { return m_paths; }
    const QSet<QString>& excludedRules() const { return m_excludedRules; }
    const QList<ScanRule>& rules() const { return m_rules; }

    void chooseFolders();
    void removeFolder(const QString& path);
    void revealInFileManager(const QString& path);
    bool isRuleEnabled(const ScanRule& rule) const;
    void setRuleEnabled(const ScanRule& rule, bool on);
    void enableAllRules();

    // The stored path as the row shows it: "~" for the home folder at a "/" boundary.
    static QString displayPath(const QString& stored);

    QAbstractButton* addButton() const { return m_add; }
    QAbstractButton* restoreButton() const { return m_restore; }
    SettingsSection* folderSection() const { return m_folderSection; }
    // The row of a stored path, and of a rule by id; null when there is none.
    QWidget* folderRow(const QString& path) const;
    QWidget* ruleRow(const QString& id) const { return m_ruleRows.value(id); }
    qreal ruleRowOpacity(const QString& id) const;
    QAbstractButton* ruleSwitch(const QString& id) const { return m_ruleSwitches.value(id); }

protected:
    // Folder rows are rebuilt each time the page appears, so a folder deleted meanwhile shows as missing.
    void showEvent(QShowEvent* event) override;

private:
    void buildFolderRows();
    QWidget* buildFolderRow(const QString& path);
    QWidget* buildRuleRow(const ScanRule& rule);
    void showRuleState(const QString& id);

    ExclusionStore& m_store;
    QList<ScanRule> m_rules;
    QStringList m_paths;
    QSet<QString> m_excludedRules;
    FolderChooser m_chooser;

    SettingsSection* m_folderSection = nullptr;
    QAbstractButton* m_add = nullptr;
    QAbstractButton* m_restore = nullptr;
    QHash<QString, QWidget*> m_ruleRows;
    QHash<QString, QAbstractButton*> m_ruleSwitches;
};

} // namespace qv
