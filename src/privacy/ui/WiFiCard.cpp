/*
 * Shows the model's saved Wi-Fi networks and sends the user's choices back to it. Clicks call
 * PrivacyModel, whose change signals return to the card: a new network list goes to rebuildRows(),
 * the other changes to updateState(), which sets texts, marks and enabled states from the model in
 * one pass. Removal goes through requestRemoval(), which either starts it at once or hands it to
 * PendingConfirm as a request.
 */
#include "privacy/ui/WiFiCard.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/ThemedLabel.h"
#include "privacy/PrivacyModel.h"
#include "privacy/ui/TraceSection.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

WiFiCard::WiFiCard(PrivacyModel& model, Preferences& prefs, PendingConfirm& confirm, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_prefs(prefs)
    , m_confirm(confirm)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new IconBadge(QStringLiteral("wifi"), Theme::brandGradient(), 36, content));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new ThemedLabel(
        localized("已保存的 Wi-Fi 网络"), kit::systemFont(13, QFont::Medium), Theme::textPrimary(), content));
    m_subtitle = new ThemedLabel(QString(), kit::systemFont(10.5), Theme::textTertiary(), content);
    // A failed listing shows the tool's own words: plain text, on as many lines as they need.
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    m_refresh = new StyledButton(localized("刷新"), QString(), GhostButtonStyle { true }, content);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.loadWiFi(); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_list = new InsetPanel(10, content);
    auto* rows = new QVBoxLayout(m_list);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(1);
    column->addWidget(m_list);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    m_notice = new ThemedLabel(QString(), kit::systemFont(10.5), Theme::textSecondary(), content);
    m_notice->setWordWrap(true);
    // Room for two lines: a line spacing of 14 gives 14 * 2 + 2 = 30 pixels.
    m_notice->setMaximumHeight(QFontMetrics(m_notice->font()).lineSpacing() * 2 + 2);
    actions->addWidget(m_notice, 1);
    actions->addStretch(0);
    m_remove
        = new StyledButton(localized("移除所选网络"), QStringLiteral("wifi.slash"), GhostButtonStyle { true }, content);
    connect(m_remove, &QAbstractButton::clicked, this, &WiFiCard::requestRemoval);
    actions->addWidget(m_remove, 0, Qt::AlignRight);
    column->addLayout(actions);

    outer->addWidget(CardBackground::wrap(content, 14, 14, false, this));

    // Only a new list rebuilds the rows. A selection change, which a row's own click can cause,
    // just updates them, so the mark isn't deleted while it is still sending clicked.
    connect(&m_model, &PrivacyModel::wifiNetworksChanged, this, &WiFiCard::rebuildRows);
    connect(&m_model, &PrivacyModel::selectedWiFiChanged, this, &WiFiCard::updateState);
    connect(&m_model, &PrivacyModel::wifiLoadingChanged, this, &WiFiCard::updateState);
    connect(&m_model, &PrivacyModel::wifiBusyChanged, this, &WiFiCard::updateState);
    connect(&m_model, &PrivacyModel::wifiNoticeChanged, this, &WiFiCard::updateState);
    // The signals report later changes only, so the state the model already has is drawn here.
    rebuildRows();
}

void WiFiCard::rebuildRows()
{
    auto* rows = static_cast<QVBoxLayout*>(m_list->layout());
    // takeAt() hands over the layout item but leaves the widget alive, so both are deleted, the
    // widget first because it is reached through the item. Label and check mark go with their row.
    while (QLayoutItem* item = rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The marks were just deleted with their rows; updateState() walks this hash and must not meet
    // the old pointers.
    m_checks.clear();
    for (const QString& name : m_model.wifiNetworks()) {
        // m_checks holds one mark per name, so a repeated name gets no second row, whose mark
        // updateState() could not reach.
        if (m_checks.contains(name))
            continue;
        auto* row = new QWidget(m_list);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 5, 10, 5);
        line->setSpacing(9);
        auto* check = new CheckMarkButton(12.5, row);
        check->setCheckable(true);
        // The name is captured by value, since the loop's reference doesn't last until the click.
        connect(check, &QAbstractButton::clicked, this, [this, name] { m_model.toggleWiFi(name); });
        line->addWidget(check);
        // A network's name is the outside world's text: shown as plain text, never as markup.
        auto* label = new ThemedLabel(name, kit::systemFont(11.5, QFont::Medium), Theme::textPrimary(), row);
        label->setTextFormat(Qt::PlainText);
        line->addWidget(label, 1);
        rows->addWidget(row);
        m_checks.insert(name, check);
    }
    updateState();
}

void WiFiCard::updateState()
{
    const int count = int(m_model.wifiNetworks().size());
    // An error is held back while loading; afterwards it takes precedence over the count, even if
    // networks are listed.
    const bool failed = !m_model.wifiLoading() && m_model.wifiError();
    if (m_model.wifiLoading())
        m_subtitle->setText(localized("正在读取…"));
    else if (failed)
        m_subtitle->setText(*m_model.wifiError());
    else if (count > 0)
        m_subtitle->setText(fill(localized("共 {0} 个；移除后再次连接需要重新输入密码"), { QString::number(count) }));
    else
        m_subtitle->setText(localized("没有找到已保存的 Wi-Fi 网络"));
    m_refresh->setEnabled(!m_model.wifiLoading());
    m_list->setVisible(count > 0);
    for (auto it = m_checks.cbegin(); it != m_checks.cend(); ++it) {
        const bool on = m_model.selectedWiFi().contains(it.key());
        // setChecked() can emit toggled but not clicked, so this doesn't call toggleWiFi() again.
        // It also corrects a click's own flip where the model says otherwise.
        it.value()->setChecked(on);
        it.value()->setAccessibleName(fill(localized(on ? "取消选择 {0}" : "选择 {0}"), { it.key() }));
    }
    const auto& notice = m_model.wifiNotice();
    m_notice->setVisible(notice.has_value());
    m_notice->setText(notice.value_or(QString()));
    m_remove->setText(localized(m_model.wifiBusy() ? "正在移除…" : "移除所选网络"));
    m_remove->setEnabled(!m_model.selectedWiFi().isEmpty() && !m_model.wifiBusy());
}

void WiFiCard::requestRemoval()
{
    // The button is disabled in these cases, but the method is public and can be called without
    // it.
    if (m_model.selectedWiFi().isEmpty() || m_model.wifiBusy())
        return;
    // The question may be answered after the model is gone; the QPointer is null by then and the
    // lambda does nothing.
    QPointer<PrivacyModel> model(&m_model);
    const auto remove = [model] {
        if (model)
            model->removeSelectedWiFi();
    };
    if (!m_prefs.confirmBeforeClean()) {
        remove();
        return;
    }
    m_confirm.assign(CleanConfirmRequest(
        fill(localized("移除选中的 {0} 个 Wi-Fi 网络？"), { QString::number(m_model.selectedWiFi().size()) }),
        localized("这些网络会从系统已保存列表中移除，再次连接时需要重新输入密码。"), localized("移除"), remove));
}

} // namespace qv
