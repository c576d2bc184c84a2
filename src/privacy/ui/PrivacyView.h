#pragma once

#include "core/FullDiskAccess.h"
#include "kit/StatusText.h"
#include "kit/Theme.h"
#include "platform/PathText.h"

#include <QLabel>
#include <QList>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;

namespace qv {

struct CleanReport;
class EmptyHint;
class PendingConfirm;
class Preferences;
class PrivacyModel;
class RemovalFlow;
class ScanButton;
class ScreenHost;
class StyledButton;
class ThemedLabel;
class TraceSection;
class WiFiCard;

// One of the screen's two orange notices: symbol, wrapped text and an optional button.
class PrivacyNotice : public QWidget {
    Q_OBJECT
public:
    PrivacyNotice(const QString& symbol, QWidget* parent = nullptr);
    ThemedLabel* text() const { return m_text; }
    void setText(const QString& text);
    void setButton(QWidget* button);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    ThemedLabel* m_text;
    QHBoxLayout* m_row;
};

// The privacy screen: header with the scan button; the progress of the first scan, or the notices, the
// clipboard card, the Wi-Fi card, one section per category of traces and the empty state; the footer with the
// summary and the clean button. The screen owns its model; its first load (scan unless scanned, then the
// Wi-Fi list) runs once in the screen's life, when it is first shown.
class PrivacyView : public QWidget {
    Q_OBJECT
public:
    PrivacyView(ScreenHost& host, Preferences& prefs, QWidget* parent = nullptr);
    // Over a given model, which the screen then owns (tests hand in one over fixture services).
    PrivacyView(ScreenHost& host, PrivacyModel* model, Preferences& prefs, QWidget* parent = nullptr);
    ~PrivacyView() override;

    PrivacyModel* model() const { return m_model; }
    bool isCleaning() const;
    bool fdaDenied() const { return m_fdaDenied; }

    void requestClean();
    void clearClipboard();
    void openAccessSettings();

    // Where "去授权" sends the user when the host has no settings page: the first probe folder that refused a
    // listing (tests replace the probe).
    void setRefusedFolderProbe(std::function<std::optional<Path>()> probe);

    // The footer's line for a report, and for a selection.
    static QString reportSummary(const CleanReport& report);
    static QString selectionSummary(int count, qint64 bytes);
    // The running-browser warning for the names.
    static QString runningWarning(const QStringList& browsers);

    // Typed children, for tests.
    ScanButton* scanButton() const { return m_scanButton; }
    QStackedWidget* content() const { return m_content; }
    QWidget* progressPage() const { return m_progress; }
    QScrollArea* scrollPage() const { return m_scroll; }
    PrivacyNotice* browserNotice() const { return m_browserNotice; }
    PrivacyNotice* accessNotice() const { return m_accessNotice; }
    StyledButton* accessButton() const { return m_accessButton; }
    ThemedLabel* clipboardLine() const { return m_clipboardLine; }
    StyledButton* clearClipboardButton() const { return m_clearClipboard; }
    WiFiCard* wifiCard() const { return m_wifi; }
    QList<TraceSection*> sections() const { return m_sections; }
    EmptyHint* emptyHint() const;
    kit::StatusText* footerSummary() const { return m_summary; }
    StyledButton* cleanButton() const { return m_cleanButton; }
    PendingConfirm* pendingConfirm() const { return m_confirm; }

signals:
    void firstLoadFinished();
    void cleanFinished();

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QWidget* buildHeader();
    QWidget* buildClipboardCard();
    QWidget* buildFooter();
    void updateContent();
    void rebuildSections();
    void updateSelection();
    void updateFooter();
    void updateAccess();
    void updateClipboardButton();
    QCoro::Task<> firstLoad();

    ScreenHost& m_host;
    PrivacyModel* m_model;
    Preferences& m_prefs;
    RemovalFlow* m_removal = nullptr;
    bool m_fdaDenied = false;
    bool m_loaded = false;
    std::function<std::optional<Path>()> m_refusedProbe;
    std::optional<Path> m_refusedFolder;

    ScanButton* m_scanButton = nullptr;
    QStackedWidget* m_content = nullptr;
    QWidget* m_progress = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_sectionsBox = nullptr;
    PrivacyNotice* m_browserNotice = nullptr;
    PrivacyNotice* m_accessNotice = nullptr;
    StyledButton* m_accessButton = nullptr;
    QWidget* m_clipboardCard = nullptr;
    ThemedLabel* m_clipboardLine = nullptr;
    StyledButton* m_clearClipboard = nullptr;
    WiFiCard* m_wifi = nullptr;
    QList<TraceSection*> m_sections;
    QWidget* m_emptyBox = nullptr;
    EmptyHint* m_emptyDenied = nullptr;
    EmptyHint* m_emptyClean = nullptr;
    kit::StatusText* m_summary = nullptr;
    StyledButton* m_cleanButton = nullptr;
    PendingConfirm* m_confirm = nullptr;
};

} // namespace qv
