#pragma once

#include "core/FullDiskAccess.h"
#include "largefiles/MailAttachmentsModel.h"

#include <QStringList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;

namespace qv {

class Banner;
class EmptyHint;
class MailAttachmentListModel;
class MailAttachmentListView;
class MailCategoryChip;
class MeterBar;
class PendingConfirm;
class Preferences;
class RemovalFlow;
class ScanButton;
class ScreenHost;
namespace kit {
class StatusText;
}
class StyledButton;

// The mail attachments screen: header with the scan button; the progress block, the results (the access and
// mail-running banners, the category chips and the attachment list) or an empty hint; the footer with the
// selection or the last removal and the removal button. Owns its model. Full Disk Access is probed again on
// every appearance, off the GUI thread.
class MailAttachmentsView : public QWidget {
    Q_OBJECT
public:
    // One probe of the access: the answer, and the first probe folder that refused a listing.
    struct AccessProbe {
        FullDiskAccess::Status status = FullDiskAccess::Status::unknown;
        std::optional<Path> refusedFolder;
    };
    // What the screen asks; an empty member means the program's own.
    struct Services {
        std::function<QCoro::Task<AccessProbe>()> probeAccess; // the profile's probe folders, on the I/O pool
        std::function<QStringList()> runningMail; // runningMailApplications: empty while none runs
    };

    MailAttachmentsView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    MailAttachmentsView(ScreenHost& host, MailAttachmentsModel* model, Preferences& prefs, Services services,
        QWidget* parent = nullptr);
    ~MailAttachmentsView() override;

    MailAttachmentsModel* model() const { return m_model; }
    bool fdaDenied() const { return m_fdaDenied; }
    bool isCleaning() const;

    void rescan();
    void stop();
    void requestClean();
    void openAccessSettings();
    void reveal(const Path& file);

    // The footer's status text (its colour follows the report).
    QString statusText() const;
    // The confirmation's message for the current selection; the sentence naming the running mail applications
    // added when there are any.
    QString confirmMessage(const QStringList& runningMail) const;
    // One of this screen's texts, looked up, as the profile words it for this host, "{0}" filled with the names of
    // the running mail applications.
    static QString mailText(const char* text, const QStringList& runningMail = {});

    // Typed children, for tests.
    ScanButton* scanButton() const { return m_scanButton; }
    QStackedWidget* content() const { return m_content; }
    QWidget* progressPage() const { return m_progressPage; }
    MeterBar* progressMeter() const { return m_meter; }
    QWidget* resultsPage() const { return m_resultsPage; }
    EmptyHint* deniedHint() const { return m_deniedHint; }
    EmptyHint* emptyHint() const { return m_emptyHint; }
    Banner* accessBanner() const { return m_accessBanner; }
    Banner* mailBanner() const { return m_mailBanner; }
    // "全部" first, then one per category in category order.
    const QList<MailCategoryChip*>& chips() const { return m_chips; }
    StyledButton* selectAllButton() const { return m_selectAll; }
    MailAttachmentListView* list() const { return m_list; }
    MailAttachmentListModel* listModel() const { return m_rows; }
    kit::StatusText* status() const { return m_status; }
    StyledButton* deselectButton() const { return m_deselect; }
    StyledButton* removeButton() const { return m_remove; }
    PendingConfirm* pendingConfirm() const;

    // The default probe: the profile's folders on the I/O pool.
    static QCoro::Task<AccessProbe> probeProfileAccess();

signals:
    // An appearance's access probe has been applied.
    void accessProbed();
    // A removal started here has been applied and its toast shown.
    void removalFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildContent();
    QWidget* buildChipBar(QWidget* parent);
    QWidget* buildFooter();
    QCoro::Task<> appear();
    void updateContent();
    void updateChips();
    void updateFooter();

    MailAttachmentsModel* m_model;
    Preferences& m_prefs;
    Services m_services;
    RemovalFlow* m_removal = nullptr;
    bool m_fdaDenied = false;
    std::optional<Path> m_refusedFolder;

    ScanButton* m_scanButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_progressPage = nullptr;
    MeterBar* m_meter = nullptr;
    QWidget* m_resultsPage = nullptr;
    EmptyHint* m_deniedHint = nullptr;
    EmptyHint* m_emptyHint = nullptr;
    QWidget* m_accessBox = nullptr;
    QWidget* m_mailBox = nullptr;
    Banner* m_accessBanner = nullptr;
    Banner* m_mailBanner = nullptr;
    QList<MailCategoryChip*> m_chips;
    StyledButton* m_selectAll = nullptr;
    MailAttachmentListModel* m_rows = nullptr;
    MailAttachmentListView* m_list = nullptr;
    kit::StatusText* m_status = nullptr;
    StyledButton* m_deselect = nullptr;
    StyledButton* m_remove = nullptr;
};

} // namespace qv
