#pragma once

#include "core/FullDiskAccess.h"
#include "kit/FinderFrame.h"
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
class Preferences;
class ScreenHost;
class StyledButton;

// The mail attachments screen in the finder frame: the progress block, the results (the access and mail-running
// banners, the category chips and the attachment list) or an empty hint; the footer with the selection or the
// last removal and the removal button. Owns its model. Full Disk Access is probed again on every appearance,
// off the GUI thread, and the first appearance scans after the probe.
class MailAttachmentsView : public kit::FinderFrame {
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

    void rescan() override;
    void stop() { stopScan(); }
    void requestClean();
    void openAccessSettings();
    void reveal(const Path& file);

    // The footer's status text (its colour follows the report).
    QString statusText() const override;
    // The confirmation's message for the current selection; the sentence naming the running mail applications
    // added when there are any.
    QString confirmMessage(const QStringList& runningMail) const;
    // One of this screen's texts, looked up, as the profile words it for this host, "{0}" filled with the names of
    // the running mail applications.
    static QString mailText(const char* text, const QStringList& runningMail = {});

    // Typed children, for tests.
    QWidget* progressPage() const;
    MeterBar* progressMeter() const;
    QWidget* resultsPage() { return kit::FinderFrame::resultsPage(); }
    EmptyHint* deniedHint() const { return m_deniedHint; }
    EmptyHint* emptyHint() const { return m_emptyHint; }
    Banner* accessBanner() const { return m_accessBanner; }
    Banner* mailBanner() const { return m_mailBanner; }
    // "全部" first, then one per category in category order.
    const QList<MailCategoryChip*>& chips() const { return m_chips; }
    StyledButton* selectAllButton() const { return m_selectAll; }
    MailAttachmentListView* list() const { return m_list; }
    MailAttachmentListModel* listModel() const { return m_rows; }

    // The default probe: the profile's folders on the I/O pool.
    static QCoro::Task<AccessProbe> probeProfileAccess();

signals:
    // An appearance's access probe has been applied.
    void accessProbed();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildContent();
    QWidget* buildChipBar(QWidget* parent);
    QCoro::Task<> appear();
    void updateContent();
    void updateChips();

    MailAttachmentsModel* m_model;
    Preferences& m_prefs;
    Services m_services;
    bool m_fdaDenied = false;
    std::optional<Path> m_refusedFolder;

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
};

} // namespace qv
