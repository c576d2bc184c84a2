/*
 * Builds the widgets of the network section once in the constructor and afterwards only refills
 * them. The constructor lays out four blocks from top to bottom and ends with a call to setData,
 * so the first fill and later updates share one path. setData holds no state of its own: it
 * derives texts, visibility and the button's state from its arguments, and hides the parts whose
 * data is absent.
 */
#include "companion/panel/HelperNetworkDetail.h"

#include "companion/panel/HelperPillButton.h"
#include "companion/panel/HelperSparkline.h"
#include "companion/panel/HelperStatusBadge.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelSymbol.h"
#include "core/Format.h"
#include "kit/Spinner.h"

namespace qv {

namespace P = PanelParts;

namespace {

QWidget* rateColumn(const QString& symbol, const QString& caption, const QColor& tint, PanelLabel* value)
{
    auto* w = new QWidget;
    // Ignored makes the layout disregard the width of the caption and figure, so two columns with
    // stretch 1 split the row evenly. With a policy that used the size hint, a longer rate such as
    // the download's could push the other column aside.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    policy.setHorizontalStretch(1);
    w->setSizePolicy(policy);
    auto* column = P::column(2, w);
    auto* line = P::row(4);
    line->addWidget(new PanelSymbol(symbol, 8, tint));
    line->addWidget(P::label(caption, 9, QFont::Normal, HelperTheme::textTertiary(), PanelLabel::Mode::line));
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(value);
    return w;
}

} // namespace

HelperNetworkDetail::HelperNetworkDetail(HelperNetworkSnapshot network, bool speedTesting,
    std::optional<QString> speedTestError, std::function<void()> onSpeedTest, QWidget* parent)
    : QWidget(parent)
    , m_symbol(new PanelSymbol(QStringLiteral("wifi"), 11, HelperTheme::blue()))
    , m_name(P::label({}, 11, QFont::DemiBold, HelperTheme::textPrimary()))
    , m_badge(new HelperStatusBadge({}, HelperTheme::green()))
    , m_vpn(P::label({}, 9.5, QFont::Normal, HelperTheme::textSecondary()))
    , m_security(P::label({}, 9.5, QFont::Normal, HelperTheme::textTertiary()))
    , m_connected(P::label({}, 9.5, QFont::Normal, HelperTheme::textTertiary()))
    , m_down(P::label({}, 12, QFont::DemiBold, HelperTheme::textPrimary(), PanelLabel::Mode::elideRight, true))
    , m_up(P::label({}, 12, QFont::DemiBold, HelperTheme::textPrimary(), PanelLabel::Mode::elideRight, true))
    , m_sparkline(new HelperSparkline({}, HelperTheme::blue(), 30))
    , m_speedTest(new HelperPillButton(
          localized("开始测速"), QStringLiteral("speedometer"), HelperTheme::blue(), false, std::move(onSpeedTest)))
    , m_spinner(new kit::Spinner(kit::Spinner::Style { 12, 1.5, 1, 30, 80, 90, 0 }))
    , m_result(P::label({}, 9.5, QFont::Medium, HelperTheme::textSecondary(), PanelLabel::Mode::elideRight, true))
    , m_error(P::label({}, 9.5, QFont::Normal, HelperTheme::amber(), PanelLabel::Mode::wrap))
{
    // The child widgets were created without a parent; adding them to layouts that end up under
    // this column hands them to this widget, which then deletes them.
    auto* column = P::column(9, this);

    auto* connection = P::column(5);
    auto* headline = P::row(6);
    headline->addWidget(m_symbol);
    headline->addWidget(m_name, 1);
    headline->addSpacing(0);
    headline->addWidget(m_badge);
    headline->addWidget(m_vpn);
    connection->addLayout(headline);
    auto* second = P::row(10);
    second->addWidget(m_security);
    second->addWidget(m_connected);
    second->addStretch(1);
    connection->addLayout(second);
    column->addLayout(connection);

    auto* rates = P::row(12);
    rates->addWidget(rateColumn(QStringLiteral("arrow.down"), localized("下载"), HelperTheme::green(), m_down));
    rates->addWidget(rateColumn(QStringLiteral("arrow.up"), localized("上传"), HelperTheme::blue(), m_up));
    column->addLayout(rates);

    column->addWidget(m_sparkline);

    auto* test = P::row(8);
    test->addWidget(m_speedTest);
    test->addWidget(m_spinner);
    test->addWidget(m_result, 1);
    column->addLayout(test);
    column->addWidget(m_error);
    // No time is passed, so the connection time is measured against the current clock.
    setData(network, speedTesting, speedTestError);
}

void HelperNetworkDetail::setData(const HelperNetworkSnapshot& network, bool speedTesting,
    const std::optional<QString>& speedTestError, const QDateTime& now)
{
    m_symbol->setName(network.isWiFi ? QStringLiteral("wifi") : QStringLiteral("cable.connector"));
    m_name->setText(PanelRules::networkName(network));
    // A VPN takes the badge over: it reads VPN in green with the VPN's name beside it, and the
    // security strength is not asked for. Without one the badge shows the strength, or disappears
    // when that has an empty label.
    if (network.vpnName) {
        m_badge->set(QStringLiteral("VPN"), HelperTheme::green());
        m_badge->show();
        m_vpn->setText(*network.vpnName);
        m_vpn->show();
    } else {
        const auto strength = PanelRules::securityStrength(network);
        m_badge->set(strength.label, strength.tone);
        m_badge->setVisible(!strength.label.isEmpty());
        m_vpn->hide();
    }
    m_security->setText(fill(localized("安全协议：{0}"), { network.security }));
    m_security->setVisible(!network.security.isEmpty());
    if (network.connectedSince) {
        // An invalid time is the default argument, so callers that pass none get the current UTC
        // time; a fixed time makes the text reproducible.
        const QDateTime at = now.isValid() ? now : QDateTime::currentDateTimeUtc();
        m_connected->setText(
            fill(localized("已连接 {0}"), { PanelRules::connectedTimeText(*network.connectedSince, at) }));
    }
    m_connected->setVisible(network.connectedSince.has_value());
    m_down->setText(formatByteRate(network.download));
    m_up->setText(formatByteRate(network.upload));
    m_sparkline->setValues(network.history);
    // Title, disabled state and spinner follow the same flag, so they cannot contradict each
    // other. The previous result stays visible during a new test for as long as the snapshot
    // carries it.
    m_speedTest->setTitle(speedTesting ? localized("正在测速…") : localized("开始测速"));
    m_speedTest->setDisabled(speedTesting);
    m_spinner->setVisible(speedTesting);
    if (network.speedTest)
        m_result->setText(PanelRules::speedTestText(*network.speedTest));
    m_result->setVisible(network.speedTest.has_value());
    // Presence decides visibility, not content: an error holding an empty string still shows its
    // label. When there is none, the old text is cleared as well as hidden.
    m_error->setText(speedTestError.value_or(QString()));
    m_error->setVisible(speedTestError.has_value());
}

} // namespace qv
