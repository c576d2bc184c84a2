/*
 * Shows the XProtect and Full Disk Access rows and decides when the grant button appears.
 * setProtection fills the rows and, on a denial, may start a background search for a folder that
 * refuses a listing. When the search ends, its result goes into m_refused and applyButton looks at
 * the button again. With a settings URL the target is known at once; without one it may come only
 * with that result.
 */
#include "companion/panel/HelperProtectionDetail.h"

#include "companion/panel/HelperDetailRow.h"
#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "core/Format.h"
#include "core/FullDiskAccess.h"
#include "platform/Reveal.h"

#include <QFile>
#include <QtConcurrent>

namespace qv {

HelperProtectionDetail::HelperProtectionDetail(
    HelperProtectionSnapshot protection, RefusedFolderFinder finder, QWidget* parent)
    : QWidget(parent)
    , m_finder(finder ? std::move(finder) : RefusedFolderFinder(&FullDiskAccess::firstRefusedProbe))
    , m_xprotect(new HelperDetailRow(localized("系统防护（XProtect）"), {}, HelperTheme::textSecondary()))
    , m_access(new HelperDetailRow(localized("完全磁盘访问"), {}, HelperTheme::textTertiary()))
    , m_grant(new HelperPillButton(
          localized("去授权"), QStringLiteral("lock.shield"), HelperTheme::magenta(), false, [this] { openGrant(); }))
{
    auto* column = PanelParts::column(8, this);
    column->addWidget(m_xprotect);
    column->addWidget(m_access);
    column->addWidget(PanelParts::label(localized("展示 macOS 自带的 XProtect 防护状态，不提供实时杀毒引擎。"), 9,
        QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::wrap));
    column->addWidget(m_grant, 0, Qt::AlignLeft);
    // Connected before setProtection below, because that call may already start the search.
    connect(&m_probe, &QFutureWatcher<std::optional<Path>>::finished, this, [this] {
        m_refused = m_probe.result();
        applyButton();
    });
    m_grant->hide();
    setProtection(protection);
}

void HelperProtectionDetail::setProtection(const HelperProtectionSnapshot& protection)
{
    // Read before m_protection is overwritten, since the test below needs the change from one
    // state to the other.
    const bool wasDenied = m_protection.fullDiskAccessGranted == std::optional<bool>(false);
    m_protection = protection;
    m_xprotect->setValue(PanelRules::xprotectText(protection), HelperTheme::textSecondary());
    m_access->setValue(PanelRules::fullDiskAccessText(protection.fullDiskAccessGranted),
        PanelRules::fullDiskAccessTone(protection.fullDiskAccessGranted));
    const bool denied = protection.fullDiskAccessGranted == std::optional<bool>(false);
    // A change into denial searches again even when a folder is already known. While the denial
    // lasts, further updates search only as long as m_refused is empty.
    if (denied && (!wasDenied || !m_refused))
        probe();
    applyButton();
}

std::optional<QString> HelperProtectionDetail::grantTarget() const
{
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        return url.toString();
    if (m_refused)
        return QFile::decodeName(m_refused->c_str());
    return std::nullopt;
}

void HelperProtectionDetail::probe()
{
    // One search runs at a time, and none is needed with a settings URL, which grantTarget prefers
    // to the folder.
    if (m_probe.isRunning() || !FullDiskAccess::settingsURL().isEmpty())
        return;
    // The finder runs on a thread pool thread, so it must not touch widgets.
    m_probe.setFuture(QtConcurrent::run(m_finder));
}

void HelperProtectionDetail::applyButton()
{
    // Only a denial offers the way; an undetermined state does not.
    const bool denied = m_protection.fullDiskAccessGranted == std::optional<bool>(false);
    m_grant->setVisible(denied && grantTarget().has_value());
    emit grantTargetChanged();
}

void HelperProtectionDetail::openGrant()
{
    // Keeps the order of grantTarget, so that the button opens the target reported there.
    const QUrl url = FullDiskAccess::settingsURL();
    if (!url.isEmpty())
        platform::Reveal::open(url);
    else if (m_refused)
        platform::Reveal::openPath(*m_refused);
}

} // namespace qv
