#pragma once

#include "kit/CountChip.h"
#include "updates/UpdaterModel.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace qv {

class EmptyHint;
class MeterBar;
class ScreenHost;
class StyledButton;
class ThemedLabel;
class UpdateListModel;
class UpdateListView;

// One filter of the update list: the kit's count chip that knows its filter.
class UpdateFilterChip : public CountChip {
    Q_OBJECT
public:
    UpdateFilterChip(UpdaterModel::Filter filter, QWidget* parent = nullptr);
    UpdaterModel::Filter filter() const { return m_filter; }

private:
    UpdaterModel::Filter m_filter;
};

// The release notes of one update in a fixed 460 x 340 sheet: icon, name, offered version, close button, and
// the whole text, selectable. Shows the update it was opened with, whatever the list does meanwhile.
class ReleaseNotesSheet : public QDialog {
    Q_OBJECT
public:
    explicit ReleaseNotesSheet(const AppUpdate& update, QWidget* parent = nullptr);
    const AppUpdate& update() const { return m_update; }
    QLabel* nameLabel() const { return m_name; }
    QLabel* versionLabel() const { return m_version; } // null without an offered version
    QLabel* notesLabel() const { return m_notes; }
    StyledButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    AppUpdate m_update;
    QLabel* m_name = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_notes = nullptr;
    StyledButton* m_close = nullptr;
};

// The update screen: header with the check's progress, the batch line or the batch button and the check
// button; then the check state, or the filters, the package lists' age with their refresh, the list of
// verdicts (or the empty hint) and the note. Checks
// once when first shown. Every text an action reports is shown as a toast of the host. Owns its model.
class UpdaterView : public QWidget {
    Q_OBJECT
public:
    explicit UpdaterView(ScreenHost& host, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fakes).
    UpdaterView(ScreenHost& host, UpdaterModel* model, QWidget* parent = nullptr);
    ~UpdaterView() override;

    UpdaterModel* model() const { return m_model; }
    const std::optional<AppUpdate>& notesUpdate() const { return m_notesUpdate; }
    // Opens the release-notes sheet for the update, or closes it with none.
    void setNotesUpdate(std::optional<AppUpdate> update);
    UpdaterModel::OnMessage messageCallback();
    void startCheck();
    void startBatch();
    void startRefresh();

    // ---- View functions
    static QString storeStatusText(const StoreDownloadState& state);
    // Whole seconds (rounded up, at least one) as seconds, minutes and seconds, or hours and minutes. Any double
    // is accepted: non-finite and out-of-range values are clamped before the conversion.
    static QString remainingText(double seconds);
    // The spinner and "启动中…" for a store update being started, else "下载中…" for a package download.
    static QWidget* launchIndicator(bool storeUpdate, QWidget* parent = nullptr);
    static QWidget* launchIndicator(const AppUpdate& update, QWidget* parent = nullptr);
    // The header's progress text of a check.
    static QString checkProgressText(int done, int total);
    static QString batchLine(int done, int total, const QString& progress);
    // The empty hint of a filter: symbol, title, detail. The available filter's says what the other groups hold:
    // every application is up to date only when none is uncheckable or ignored.
    struct Hint {
        QString symbol, title, detail;
    };
    struct OtherCounts {
        int upToDate = 0;
        int unknown = 0;
        int ignored = 0;
    };
    static Hint emptyHint(UpdaterModel::Filter filter, const OtherCounts& counts);
    // "上次检查 HH:mm" in local time.
    static QString lastCheckText(const QDateTime& when);
    // "软件源更新于 <date HH:mm>" in local time, the date left out on the same day as `now`.
    static QString listsRefreshedText(const QDateTime& when, const QDateTime& now);
    // "另有 N 个 Flatpak 运行时可更新"; empty for none.
    static QString runtimesText(int count);

    // ---- Typed children, for tests
    QWidget* checkingStatus() const { return m_checkingStatus; }
    QLabel* checkingLabel() const { return m_checkingLabel; }
    QWidget* batchStatus() const { return m_batchStatus; }
    QLabel* batchLabel() const { return m_batchLabel; }
    StyledButton* batchButton() const { return m_batchButton; }
    StyledButton* stopBatchButton() const { return m_stopBatch; }
    StyledButton* checkButton() const { return m_checkButton; }
    QStackedWidget* mainArea() const { return m_main; }
    QWidget* checkPage() const { return m_checkPage; }
    QWidget* checkSpinner() const { return m_checkSpinner; }
    MeterBar* checkBar() const { return m_checkBar; }
    QScrollArea* contentPage() const { return m_contentPage; }
    const QList<UpdateFilterChip*>& chips() const { return m_chips; }
    QLabel* lastCheckLabel() const { return m_lastCheck; }
    QWidget* listCard() const { return m_listCard; }
    UpdateListView* list() const { return m_list; }
    UpdateListModel* listModel() const { return m_rows; }
    EmptyHint* hint() const { return m_hint; }
    QLabel* note() const { return m_note; }
    QWidget* sourcesBar() const { return m_sourcesBar; }
    QLabel* listsLabel() const { return m_listsLabel; }
    StyledButton* refreshButton() const { return m_refreshButton; }
    QLabel* runtimesLabel() const { return m_runtimesLabel; }
    ReleaseNotesSheet* notesSheet() const { return m_sheet; }

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildCheckState();
    QScrollArea* buildContent();
    void updateHeader();
    void updateMain();
    void updateChips();
    void updateHint();
    void updateSourcesBar();

    ScreenHost& m_host;
    UpdaterModel* m_model;
    std::optional<AppUpdate> m_notesUpdate;

    QWidget* m_checkingStatus = nullptr;
    QLabel* m_checkingLabel = nullptr;
    QWidget* m_batchStatus = nullptr;
    QLabel* m_batchLabel = nullptr;
    StyledButton* m_batchButton = nullptr;
    StyledButton* m_stopBatch = nullptr;
    StyledButton* m_checkButton = nullptr;
    QStackedWidget* m_main = nullptr;
    QWidget* m_checkPage = nullptr;
    QWidget* m_checkSpinner = nullptr;
    MeterBar* m_checkBar = nullptr;
    QScrollArea* m_contentPage = nullptr;
    QList<UpdateFilterChip*> m_chips;
    QLabel* m_lastCheck = nullptr;
    QWidget* m_listCard = nullptr;
    UpdateListModel* m_rows = nullptr;
    UpdateListView* m_list = nullptr;
    EmptyHint* m_hint = nullptr;
    QLabel* m_note = nullptr;
    QWidget* m_sourcesBar = nullptr;
    QLabel* m_listsLabel = nullptr;
    StyledButton* m_refreshButton = nullptr;
    QLabel* m_runtimesLabel = nullptr;
    QPointer<ReleaseNotesSheet> m_sheet;
};

} // namespace qv
