#pragma once

#include "core/ScanModelBase.h"
#include "kit/RemovalFlow.h"
#include "kit/ScreenFrame.h"
#include "kit/StatusText.h"
#include "kit/Theme.h"

#include <QMargins>
#include <QWidget>

class QHBoxLayout;
class QLayout;
class QStackedWidget;
class QVBoxLayout;

namespace qv {

class Banner;
class PendingConfirm;
class Preferences;
class ScanButton;
class ScreenHost;
class StyledButton;

namespace kit {

// The screen every finder (large files, mail attachments, duplicates, similar images) is built in: the header
// (name, what it does, the screen's controls, the scan button), the rule under it, the body (the screen's bars,
// a stack of content pages led by the scan's progress panel, the removal footer) and the removal flow the footer
// starts. The screen's constructor adds its parts and then calls finishFrame(), which builds the footer, so the
// keyboard walks the screen in reading order: header, bars, content, footer. The frame keeps the progress meter
// and the footer in step with the model and the flow. The screen switches the scan button where its header
// follows the scan (that order decides where focus goes when the stop button leaves), adds its own pages (hints,
// a results page of banners and bars over its list), says what the status line reads and which page shows, and
// builds its removal requests. The first appearance scans. Owns its model; the body sits in a stack (`modes`)
// where a screen may add other modes beside it.
class FinderFrame : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString subtitle;
        QString removeTitle; // the footer's removal button
        QString progressNote; // under the meter; empty: none
        int meterWidth = 260;
    };

    ~FinderFrame() override;

    ScanModelBase* scanModel() const { return m_model; }
    bool isCleaning() const;
    PendingConfirm* pendingConfirm() const;
    void stopScan();
    // Starts a scan of the screen's model.
    virtual void rescan() = 0;
    // The footer's status line; its colour: the report's (success, or warning with failures), else tertiary.
    virtual QString statusText() const = 0;
    virtual DynamicColor statusColor() const;
    // The status of a removal's report: what it freed and how many failed.
    static QString reportStatus(const CleanReport& report);

    // Typed children, for tests.
    ScanButton* scanButton() const { return m_scanButton; }
    QStackedWidget* modes() const { return m_modes; }
    QWidget* body() const { return m_body; }
    QStackedWidget* content() const { return m_content; }
    ProgressPanel* progressPanel() const { return m_progress; }
    QWidget* footer() const { return m_footer; }
    StatusText* status() const { return m_status; }
    StyledButton* deselectButton() const { return m_deselect; }
    StyledButton* removeButton() const { return m_remove; }

signals:
    // A removal started here has been applied and its toast shown.
    void removalFinished();

protected:
    // Takes the model (which it then owns).
    FinderFrame(ScreenHost& host, Preferences& prefs, ScanModelBase* model, const Texts& texts, QWidget* parent);

    // Before the scan button, in the order added (also in the focus order).
    void addHeaderControl(QWidget* control);
    // A further header row under the title row.
    void addHeaderRow(QLayout* row);
    QWidget* header() const { return m_header; }
    // A bar across the body above the content pages.
    void addBar(QWidget* bar);
    // The page of results, made at the first call: no margins, no spacing; the screen adds its parts in order.
    QWidget* resultsPage();
    QVBoxLayout* resultsLayout();
    // A banner inset by `margins` in its own box (to be shown and hidden), added to the results page.
    QWidget* addBanner(Banner* banner, QMargins margins);
    // The list slot: the last part of the results page, taking the free height.
    void setList(QWidget* list);

    // Builds the footer after the screen's parts and brings it up to date; the footer's getters are null before.
    void finishFrame();

    RemovalFlow* removal() const { return m_removal; }
    // A request with the model's report and a toast of the freed bytes with the record's notice.
    RemovalFlow::Request removalRequest(int count, QString title, QString message, QString confirmTitle) const;
    void updateFooter();

    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    ScanModelBase* m_model;
    QString m_removeTitle;
    RemovalFlow* m_removal;

    QWidget* m_header = nullptr;
    QVBoxLayout* m_headerColumn = nullptr;
    QHBoxLayout* m_titleRow = nullptr;
    ScanButton* m_scanButton = nullptr;
    QStackedWidget* m_modes = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_bodyColumn = nullptr;
    QStackedWidget* m_content = nullptr;
    ProgressPanel* m_progress = nullptr;
    QWidget* m_results = nullptr;
    QWidget* m_footer = nullptr;
    StatusText* m_status = nullptr;
    StyledButton* m_deselect = nullptr;
    StyledButton* m_remove = nullptr;
};

} // namespace kit
} // namespace qv
