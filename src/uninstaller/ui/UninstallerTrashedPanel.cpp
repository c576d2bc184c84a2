/*
 * Builds and runs the detail page for an application whose bundle is already in the Trash,
 * offering to clean what it left behind. The request and its leftovers live in the model;
 * updateTrashedPanel copies them into the widgets whenever one of the connected signals fires. A
 * press on the clean button goes straight to runTrashedClean, which awaits the model, refreshes
 * the host's figures and reports the result. That coroutine tests a QPointer after each await,
 * because the view may have been destroyed meanwhile.
 */
#include "uninstaller/ui/UninstallerView.h"

#include "core/Cleaner.h"
#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/AppIcon.h"
#include "kit/Banner.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/EmptyHint.h"
#include "kit/FlowLayout.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Paint.h"
#include "kit/RemovalFlow.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"
#include "kit/ThemedCheckBox.h"
#include "kit/ThemedLabel.h"
#include "platform/Reveal.h"
#include "uninstaller/ui/AppList.h"
#include "uninstaller/ui/ResidueList.h"
#include "uninstaller/ui/UninstallerViewParts.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

using namespace uninstallerui;
using Glyph = kit::SymbolGlyph;

// ---- The panel of an application taken in from the Trash

QWidget* UninstallerView::buildTrashedPanel()
{
    // Parented to m_detail, which must exist first. The icon, name and tags are created blank and
    // wait for a request to fill them.
    auto* panel = new QWidget(m_detail);
    auto* col = new QVBoxLayout(panel);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QWidget(panel);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(22, 20, 22, 16);
    row->setSpacing(14);
    m_trashIcon = new AppIcon({}, 54, header);
    row->addWidget(m_trashIcon);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    m_trashName = kit::themedLabel(QString(), 17, Theme::textPrimary(), header, QFont::Bold);
    lines->addWidget(m_trashName);
    lines->addWidget(
        kit::themedLabel(localized("应用本体已在废纸篓，下面的残留可以一并清掉"), 11, Theme::textTertiary(), header));
    auto* tags = new QHBoxLayout;
    tags->setSpacing(6);
    m_trashIDTag = new Tag(QString(), Theme::textTertiary(), header);
    m_trashCountTag = new Tag(QString(), Theme::success(), header);
    tags->addWidget(m_trashIDTag);
    tags->addWidget(m_trashCountTag);
    tags->addStretch(1);
    lines->addLayout(tags);
    // The stretch gives the texts the spare width and pushes the ignore button to the right edge.
    row->addLayout(lines, 1);
    m_trashIgnore = new StyledButton(localized("忽略"), QString(), GhostButtonStyle { true }, header);
    connect(m_trashIgnore, &QAbstractButton::clicked, this, [this] { m_model->ignoreTrashed(); });
    row->addWidget(m_trashIgnore);
    col->addWidget(header);
    col->addWidget(new Rule(Qt::Horizontal, panel));

    // Unlike the notices of the orphan panel, the member is the banner itself and not its padded
    // wrapper, so updateTrashedPanel reaches the wrapper through parentWidget().
    m_trashBanner = accessBanner(panel);
    col->addWidget(padded(m_trashBanner, QMargins(22, 12, 22, 0), panel));

    // The members passed here are used later: the constructor connects m_trashList, and
    // updateTrashedPanel switches the body between m_trashList and m_trashHint.
    m_trashBody = leftoverBody(panel, m_trashRows, m_trashList, m_trashHint);
    col->addWidget(m_trashBody, 1);

    auto* footer = new TopRuled(panel);
    auto* frow = new QHBoxLayout(footer);
    frow->setContentsMargins(22, 14, 22, 14);
    frow->setSpacing(12);
    m_trashFooter = kit::themedLabel(QString(), 11.5, Theme::textSecondary(), footer, QFont::Medium);
    frow->addStretch(1); // the figure sits beside its button, clear of a toast over the middle
    frow->addWidget(m_trashFooter);
    m_trashClean = new StyledButton(localized("清理选中的残留"), QStringLiteral("trash"),
        PrimaryButtonStyle { Theme::brandGradient(), false }, footer);
    connect(m_trashClean, &QAbstractButton::clicked, this, [this] { runTrashedClean(); });
    frow->addWidget(m_trashClean);
    col->addWidget(footer);
    return panel;
}

void UninstallerView::updateTrashedPanel()
{
    // Without a request the old texts simply stay, which does not show: detailFor picks this page
    // only while a trashed request exists.
    const OptionalRequest& request = m_model->trashed();
    if (!request)
        return;
    m_trashIcon->setUrl(request->appURL);
    m_trashName->setText(request->appName);
    m_trashIDTag->setText(request->bundleID);
    const EntryList files = m_model->fileLeftovers();
    // A negative size counts as 0, so it cannot pull the total down, yet its entry still counts as
    // an item: sizes 300, -1 and 200 give 3 items and 500 bytes.
    qint64 bytes = 0;
    for (const ScanEntry& e : files)
        bytes += qMax<qint64>(0, e.size);
    m_trashCountTag->setText(fill(localized("{0} 项 · {1}"), { QString::number(files.size()), bytesText(bytes) }));
    // Hides the wrapper rather than the banner, so that the margins around it go as well.
    m_trashBanner->parentWidget()->setVisible(!m_fdaGranted);
    // Login items alone are enough to show the list instead of the hint. The cast below gives both
    // branches of the conditional a common pointer type.
    const bool any = !m_model->leftovers().isEmpty() || !m_model->loginItems().isEmpty();
    m_trashBody->setCurrentWidget(any ? static_cast<QWidget*>(m_trashList) : m_trashHint);
    m_trashFooter->setText(fill(localized("将释放 {0}"), { bytesText(m_model->selectedLeftoverSize()) }));
    const bool working = m_model->working();
    m_trashClean->setText(localized(working ? "正在清理…" : "清理选中的残留"));
    m_trashClean->updateGeometry();
    // Besides running removals, a pending intake also blocks the button; intakePendingChanged is
    // connected to this method so that it is judged again afterwards.
    m_trashClean->setEnabled(
        !working && !m_model->batchWorking() && !m_model->intakePending() && !m_model->leftovers().isEmpty());
}

QCoro::Task<> UninstallerView::runTrashedClean()
{
    // The flag is shared between this coroutine and the connected lambda, so it stays valid
    // whichever of them is destroyed first.
    QPointer<UninstallerView> self(this);
    // Only a report this press wrote is told: a press that cleaned nothing must not repeat the last one's bytes.
    auto fresh = std::make_shared<bool>(false);
    // Connected before cleanTrashed is called, because a QCoro task starts running at the call and
    // could write its report before the first suspension.
    const QMetaObject::Connection watch
        = connect(m_model, &UninstallerModel::reportChanged, this, [fresh] { *fresh = true; });
    QCoro::Task<> cleaning = m_model->cleanTrashed();
    co_await cleaning;
    // No disconnect is needed on this path: the view is the connection's context object, so the
    // connection ended with it.
    if (!self)
        co_return;
    // Without this, each press would leave one more connection behind for as long as the view
    // lives.
    disconnect(watch);
    afterRemoval();
    // If reportChanged did not fire during this press, nullopt is passed on in place of the report
    // still held by the model.
    QCoro::Task<OptionalReport> settling = Cleaner::settled(*fresh ? m_model->report() : std::nullopt);
    const OptionalReport report = co_await std::move(settling);
    if (!self)
        co_return;
    if (report)
        m_host.showToast(Cleaner::freedText(*report), RemovalFlow::toastAction(*report));
    emit removalFinished();
}

} // namespace qv
