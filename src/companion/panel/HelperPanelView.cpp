/*
 * Shows the monitor's state in a frameless window beside an icon and sends the user's actions to
 * the model or to the links. Each stateChanged signal leads to apply, which hands one snapshot to
 * the header, cards and sections; a changed content layout is then measured and passed to
 * setContentHeight, which sizes and places the window. Which parts are expanded is kept here, not
 * in the model. Showing the window starts the model and hiding it stops the model, and the battery
 * timer runs only while the window is visible with that section open.
 */
#include "companion/panel/HelperPanelView.h"

#include "companion/panel/HelperHealthCard.h"
#include "companion/panel/HelperPanelLinks.h"
#include "companion/panel/HelperRecommendationCard.h"
#include "companion/panel/HelperSectionList.h"
#include "companion/panel/HelperTheme.h"
#include "companion/panel/PanelActionRow.h"
#include "companion/panel/PanelParts.h"
#include "companion/panel/PanelPlacement.h"
#include "core/Format.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Spinner.h"
#include "kit/Symbol.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace P = PanelParts;

namespace {

constexpr int kPowerRefreshMs = 15000;
// Distance from the panel's lower edge to the toast's, at rest.
constexpr int kToastBottom = 104;

// The toast's capsule: black at 62 % with a hairline, the text in the middle.
class ToastBubble : public PanelLabel {
public:
    ToastBubble()
        : PanelLabel({}, P::font(10.5, QFont::Medium), HelperTheme::textPrimary(), Mode::line)
    { }
    QSize sizeHint() const override
    {
        const QSize text = PanelLabel::sizeHint();
        // The 24 is the 12 of padding on both sides that paintEvent leaves, so a text 100 by 14
        // gives a capsule of 124 by 28. Longer texts stop 24 short of the panel's width and are
        // elided when painted.
        return QSize(std::min(text.width() + 24, HelperPanelView::panelWidth - 24), text.height() + 14);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = kit::capsule(QRectF(rect()));
        p.fillPath(shape, QColor::fromRgbF(0, 0, 0, 0.62f));
        kit::strokeInside(p, shape, 1, HelperTheme::hairline());
        p.setFont(font());
        p.setPen(color());
        p.drawText(rect().adjusted(12, 0, -12, 0), Qt::AlignCenter,
            QFontMetrics(font()).elidedText(text(), Qt::ElideRight, width() - 24));
    }
};

// Tries the icon theme, then the application's window icon, then draws one. An icon can exist and
// still yield no pixmap, so the image is checked too before it is accepted.
QImage productImage()
{
    QIcon icon = QIcon::fromTheme(QStringLiteral("quillotaver"));
    if (icon.isNull())
        icon = QApplication::windowIcon();
    if (!icon.isNull()) {
        const QImage img = icon.pixmap(64, 64).toImage();
        if (!img.isNull() && img.width() > 0)
            return img;
    }
    // Drawn stand-in: the product's gradient tile with its mark.
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this the corners outside the tile would show
    // garbage.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, QColor::fromRgbF(0.95f, 0.36f, 1.0f));
    g.setColorAt(1, QColor::fromRgbF(0.36f, 0.29f, 0.91f));
    p.fillPath(kit::roundedRect(QRectF(2, 2, 60, 60), 14), g);
    Symbol(QStringLiteral("sparkles")).paint(p, QRectF(0, 0, 64, 64), Qt::white, 32);
    return img;
}

// The header: product icon with its glow, name and slogan, and the speed test's spinner at the right.
class PanelHeader : public QWidget {
public:
    explicit PanelHeader(QWidget* spinner)
        : m_image(productImage())
    {
        auto* row = P::row(10, this);
        row->setContentsMargins(14, 11, 14, 11);
        // The painted icon's room and the gap after it: a box layout puts no spacing beside a spacer.
        row->addSpacing(iconSide + 10);
        auto* texts = P::column(1);
        texts->addWidget(P::label(QStringLiteral("Quillotaver"), 13.5, QFont::Bold, HelperTheme::textPrimary()));
        texts->addWidget(
            P::label(localized("清理、守护与实时监测，一处掌握"), 9.5, QFont::Normal, HelperTheme::textTertiary()));
        row->addLayout(texts, 1);
        row->addWidget(spinner);
    }
    static constexpr int iconSide = 30;
    // The 14 equals the row's left margin and the width is the room reserved by the spacing, so
    // the painted icon and the texts cannot overlap unless one of them is changed alone. The icon
    // is centred vertically: at height 52 it starts at 11.
    QRectF iconRect() const { return QRectF(14, (height() - iconSide) / 2.0, iconSide, iconSide); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF icon = iconRect();
        kit::drawShadow(p, icon, 7, QColor::fromRgbF(0.76f, 0.23f, 1.0f, 0.45f), 8, QPointF(0, 2));
        p.drawImage(icon, m_image);
    }

private:
    QImage m_image;
};

// The scroll content reports every new layout so the panel can measure it.
class ScrollContent : public QWidget {
public:
    using QWidget::QWidget;
};

} // namespace

// Links passed in keep their owner; only the default ones are created as children of the panel.
// The model is held as a plain pointer and used in the constructor, so it must exist already and
// outlive the panel's use of it.
HelperPanelView::HelperPanelView(PanelModelPort* model, HelperPanelLinks* links, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_model(model)
    , m_links(links ? links : new HelperPanelLinks(QDBusConnection::sessionBus(), this))
{
    setObjectName(QStringLiteral("HelperPanelView"));
    setWindowTitle(QStringLiteral("Quillotaver"));
    // Valid because paintEvent covers the whole rectangle; Qt then skips erasing the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(P::font(11));

    auto* root = P::column(0, this);
    buildHeader(root);
    root->addWidget(P::divider());

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's gradient shows through the scroll area and its content.
    m_scroll->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = new ScrollContent;
    m_content->setAutoFillBackground(false);
    auto* content = P::column(8, m_content);
    content->setContentsMargins(12, 10, 12, 10);
    m_health = new HelperHealthCard;
    connect(m_health, &HelperHealthCard::toggleRequested, this, &HelperPanelView::toggleHealth);
    content->addWidget(m_health);
    PanelDetailActions actions;
    actions.emptyTrash = [this] { m_model->confirmEmptyTrash(); };
    actions.openMain = [this] { openMainApp(); };
    actions.freeMemory = [this] { m_model->freeMemory(); };
    actions.speedTest = [this] { m_model->runSpeedTest(); };
    actions.quitApp = [this](const HelperAppUsage& usage) { quitApp(usage); };
    m_sections = new HelperSectionList(std::move(actions));
    connect(m_sections, &HelperSectionList::toggleRequested, this, &HelperPanelView::toggleSection);
    content->addWidget(m_sections);
    m_recommendation = new HelperRecommendationCard;
    connect(
        m_recommendation, &HelperRecommendationCard::actionRequested, this, &HelperPanelView::performRecommendation);
    connect(m_recommendation, &HelperRecommendationCard::dismissRequested, this,
        [this](const QString& id) { m_model->dismissRecommendation(id); });
    content->addWidget(m_recommendation);
    content->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_content);
    m_content->setAutoFillBackground(false); // setWidget turned it on
    // Layout requests on the content are the cue to measure it again, see eventFilter.
    m_content->installEventFilter(this);
    root->addWidget(m_scroll);

    root->addWidget(P::divider());
    buildFooter(root);

    // The toast stays outside the layouts and floats above them, so it is parented by hand and
    // placed by placeToast.
    m_toast = new ToastBubble;
    m_toast->setParent(this);
    m_toast->hide();
    // The effect belongs to the toast once set, and moveToast casts graphicsEffect() back to this
    // type; another effect here would break that cast.
    auto* fade = new QGraphicsOpacityEffect(m_toast);
    fade->setOpacity(0);
    m_toast->setGraphicsEffect(fade);
    m_toastMotion.setDuration(200);
    m_toastMotion.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_toastMotion, &QVariantAnimation::valueChanged, this, [this, fade](const QVariant& v) {
        m_toastPresence = v.toReal();
        fade->setOpacity(m_toastPresence);
        placeToast();
    });
    // The finished signal comes for both directions, so the presence tells whether the toast has
    // just left or arrived.
    connect(&m_toastMotion, &QVariantAnimation::finished, this, [this] {
        if (m_toastPresence <= 0)
            m_toast->hide();
    });

    m_powerTimer.setInterval(kPowerRefreshMs);
    connect(&m_powerTimer, &QTimer::timeout, this, [this] { m_model->refreshPowerIfNeeded(true); });
    connect(m_model, &PanelModelPort::stateChanged, this, &HelperPanelView::apply);

    setFixedWidth(panelWidth);
    // Filled before it is sized. The height 0 that follows gives the window a valid size until the
    // content is measured.
    apply();
    setContentHeight(0);
}

HelperPanelView::~HelperPanelView() = default;

void HelperPanelView::buildHeader(QVBoxLayout* root)
{
    m_spinner = new kit::Spinner(kit::Spinner::Style { 14, 1.8, 1, 30, 80, 90, 0 });
    m_spinner->hide();
    m_header = new PanelHeader(m_spinner);
    root->addWidget(m_header);
}

void HelperPanelView::buildFooter(QVBoxLayout* root)
{
    auto* footer = P::column(1);
    footer->setContentsMargins(0, 5, 0, 5);
    m_footer << new PanelActionRow(QStringLiteral("macwindow"), localized("打开主界面"), [this] { openMainApp(); });
    m_footer << new PanelActionRow(QStringLiteral("gearshape"), localized("设置…"), [this] { openSettings(); });
    m_footer << new PanelActionRow(QStringLiteral("power"), localized("退出 Quillotaver"), [this] { quitAll(); });
    for (PanelActionRow* row : m_footer)
        footer->addWidget(row);
    root->addLayout(footer);
}

void HelperPanelView::apply()
{
    const PanelState state = m_model->state();
    m_spinner->setVisible(state.speedTesting);
    m_health->setHealth(state.health, m_healthExpanded);
    m_sections->setState(state, m_expanded);
    // Only the first recommendation is shown; the next takes the card when the model's list changes.
    m_recommendation->setVisible(!state.recommendations.isEmpty());
    if (!state.recommendations.isEmpty())
        m_recommendation->setRecommendation(state.recommendations.front());
    if (state.toastMessage) {
        // A changed text keeps the capsule; only a new toast moves in.
        m_toast->setText(*state.toastMessage);
        moveToast(true);
    } else {
        moveToast(false);
    }
    updatePowerRefresh();
}

// Expansion is not part of the model's state, so no stateChanged arrives and apply is called
// directly.
void HelperPanelView::toggleHealth()
{
    m_healthExpanded = !m_healthExpanded;
    apply();
}

void HelperPanelView::toggleSection(HelperSection section, bool wasExpanded)
{
    // One optional holds the open section, so at most one is open: choosing another replaces it,
    // and choosing the open one clears it.
    m_expanded = wasExpanded ? std::nullopt : std::optional<HelperSection>(section);
    apply();
}

// Applies a content height to the scroll area and derives the window's height from it. Before the
// first showNear there is no anchor, so only the size is set; afterwards the window is also fitted
// to the screen and positioned.
void HelperPanelView::setContentHeight(double height)
{
    m_contentHeight = height;
    int scroll = int(std::ceil(PanelRules::scrollHeight(height)));
    m_scroll->setFixedHeight(scroll);
    // The size hint is read right after, so the layout has to take in the new scroll height now,
    // not at the next event.
    layout()->activate();
    int total = layout()->sizeHint().height();
    if (!m_anchor) {
        setFixedHeight(total);
        placeToast();
        return;
    }
    // Header and footer always fit; the scroll area gives up what the screen has not.
    const int limit = PanelPlacement::heightLimit(m_anchor->icon, m_anchor->screen, m_anchor->available);
    if (total > limit) {
        // With a total of 900, a limit of 800 and a scroll height of 600, the scroll area shrinks
        // to 500. It stops at 0 when the excess is larger than itself.
        scroll = std::max(0, scroll - (total - limit));
        m_scroll->setFixedHeight(scroll);
        layout()->activate();
        total = layout()->sizeHint().height();
    }
    const QRect frame
        = PanelPlacement::frame(m_anchor->icon, m_anchor->screen, m_anchor->available, QSize(panelWidth, total));
    // Moved and resized in one step, so a growing panel never hangs below the screen for a frame.
    setMinimumHeight(std::min(total, this->height()));
    setMaximumHeight(std::max(total, this->height()));
    // The last setFixedHeight pinned the old height and would clamp this move, so the limits were
    // widened to span both heights. Going from 400 to 520 they run from 400 to 520 until the next
    // line pins 520.
    setGeometry(QRect(frame.topLeft(), QSize(panelWidth, total)));
    setFixedHeight(total);
    placeToast();
}

int HelperPanelView::measuredContentHeight() const
{
    QLayout* l = m_content->layout();
    l->activate();
    // Wrapping texts make the height depend on the width, so it is asked for at the panel's fixed
    // width; the plain hint serves only layouts without that dependence.
    return l->hasHeightForWidth() ? l->totalHeightForWidth(panelWidth) : l->totalSizeHint().height();
}

void HelperPanelView::measureContent()
{
    const int h = measuredContentHeight();
    // An unchanged height ends here, which stops the cycle in which resizing triggers another
    // layout request.
    if (double(h) != m_contentHeight)
        setContentHeight(h);
}

bool HelperPanelView::eventFilter(QObject* watched, QEvent* event)
{
    // Queued, so the measurement runs after this request has been handled and outside the layout's
    // own event. Several requests in a row may queue several calls; those that find the same
    // height do nothing.
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, &HelperPanelView::measureContent, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

// Brings the toast to present or absent. A motion already heading there is left to run, a toast
// already at rest there is only placed again for a changed text, and anything else starts a new
// motion.
void HelperPanelView::moveToast(bool present)
{
    const qreal target = present ? 1 : 0;
    // Tests the toast's own hidden flag, because isVisible would also be false whenever the panel
    // itself is hidden.
    if (present && m_toast->isHidden()) {
        m_toast->show();
        m_toast->raise();
    }
    if (m_toastMotion.state() == QAbstractAnimation::Running && m_toastMotion.endValue().toReal() == target)
        return;
    if (m_toastPresence == target && m_toastMotion.state() != QAbstractAnimation::Running) {
        placeToast();
        if (!present)
            m_toast->hide();
        return;
    }
    m_toastMotion.stop();
    // With nobody to see it, or with reduced motion, the end state is set at once: presence,
    // opacity, position and visibility together.
    if (!isVisible() || kit::reduceMotion()) {
        m_toastPresence = target;
        static_cast<QGraphicsOpacityEffect*>(m_toast->graphicsEffect())->setOpacity(target);
        placeToast();
        m_toast->setVisible(present);
        return;
    }
    // Starts from the current presence, so a toast recalled at 0.4 fades from 0.4 without a jump.
    m_toastMotion.setStartValue(m_toastPresence);
    m_toastMotion.setEndValue(target);
    m_toastMotion.start();
}

void HelperPanelView::placeToast()
{
    if (!m_toast || m_toast->isHidden())
        return;
    const QSize s = m_toast->sizeHint();
    // Rises 16 from below while it comes in, sinks the same while it leaves.
    const int lift = int(std::round(16 * (1 - m_toastPresence)));
    // In a panel 600 high, a toast 28 high rests at 468 and starts or ends at 484.
    m_toast->setGeometry((width() - s.width()) / 2, height() - kToastBottom - s.height() + lift, s.width(), s.height());
    m_toast->raise();
}

// Can be called at any time, since it acts only when the wanted and the actual timer state differ.
// Starting also asks for a refresh at once, so the section does not wait a full interval for its
// first one.
void HelperPanelView::updatePowerRefresh()
{
    const bool wanted = isVisible() && m_expanded == HelperSection::battery;
    if (wanted && !m_powerTimer.isActive()) {
        m_model->refreshPowerIfNeeded(false);
        m_powerTimer.start();
    } else if (!wanted && m_powerTimer.isActive()) {
        m_powerTimer.stop();
    }
}

void HelperPanelView::setPowerRefreshInterval(int ms)
{
    m_powerTimer.setInterval(ms);
}

void HelperPanelView::closePanelWindow()
{
    hide();
}

// The panel is hidden first, so it does not stay above the window that is about to appear.
void HelperPanelView::openMainApp()
{
    closePanelWindow();
    m_links->openMainApp();
}

void HelperPanelView::openSettings()
{
    closePanelWindow();
    m_links->openSettings();
}

void HelperPanelView::quitAll()
{
    m_links->quitAll();
}

void HelperPanelView::quitApp(const HelperAppUsage& usage)
{
    m_links->quitApp(usage, m_model);
}

// Leads to the same calls as the detail actions of the sections, so emptying the trash asks for
// confirmation here too.
void HelperPanelView::performRecommendation(HelperRecommendation::Action action)
{
    switch (action) {
    case HelperRecommendation::Action::emptyTrash:
        m_model->confirmEmptyTrash();
        break;
    case HelperRecommendation::Action::freeMemory:
        m_model->freeMemory();
        break;
    case HelperRecommendation::Action::openMain:
        openMainApp();
        break;
    }
}

void HelperPanelView::showNear(const QRect& icon)
{
    // An invalid icon rectangle, or one whose centre lies on no screen, falls back to the primary
    // screen.
    QScreen* screen = icon.isValid() ? QGuiApplication::screenAt(icon.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Connections change only with the screen; connecting on each show would pile up duplicates,
    // and followScreen would run several times per change.
    if (screen != m_screen) {
        if (m_screen)
            disconnect(m_screen, nullptr, this, nullptr);
        m_screen = screen;
        if (screen) {
            connect(screen, &QScreen::availableGeometryChanged, this, &HelperPanelView::followScreen);
            connect(screen, &QScreen::geometryChanged, this, &HelperPanelView::followScreen);
        }
    }
    const QRect whole = screen ? screen->geometry() : QRect(0, 0, 1280, 800);
    showNear(icon, whole, screen ? screen->availableGeometry() : whole);
}

void HelperPanelView::showNear(const QRect& icon, const QRect& screen, const QRect& available)
{
    // Set before the height, because setContentHeight positions the window only when there is an
    // anchor. Both come before show, so the panel appears in place.
    m_anchor = Anchor { icon, screen, available };
    // Placed at the height its content has now; a later measurement places it again.
    setContentHeight(measuredContentHeight());
    show();
    raise();
    activateWindow();
}

void HelperPanelView::followScreen()
{
    if (!m_anchor || !m_screen)
        return;
    m_anchor->screen = m_screen->geometry();
    m_anchor->available = m_screen->availableGeometry();
    // The content has not changed, but the same height is fitted again to the new limits. The
    // icon's rectangle stays as it was given.
    setContentHeight(m_contentHeight);
}

void HelperPanelView::toggleNear(const QRect& icon)
{
    if (isVisible())
        hide();
    else
        showNear(icon);
}

bool HelperPanelView::event(QEvent* e)
{
    // A deactivation counts only after the panel has been active once, so one that arrives while
    // it is still opening does not close it.
    if (e->type() == QEvent::WindowActivate)
        m_wasActive = true;
    if (e->type() == QEvent::WindowDeactivate && m_wasActive) {
        // Checked once the activation has settled: the panel's own alert keeps it open.
        QTimer::singleShot(0, this, [this] {
            if (isVisible() && !isActiveWindow() && !QApplication::activeModalWidget() && !QApplication::activeWindow())
                hide();
        });
    }
    return QWidget::event(e);
}

void HelperPanelView::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(e);
}

void HelperPanelView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), HelperTheme::backgroundGradient(QRectF(rect())));
}

void HelperPanelView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // The toast's position depends on the panel's size, and no layout moves it.
    placeToast();
}

void HelperPanelView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Paired with stop in hideEvent, so the model is told to run only for a panel on show.
    m_model->start();
    updatePowerRefresh();
}

void HelperPanelView::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // The next opening has to become active again before losing activation can close it.
    m_wasActive = false;
    m_model->stop();
    // After hide() the panel no longer counts as visible, so this stops the battery timer even
    // with that section still expanded; showing it again restarts the timer.
    updatePowerRefresh();
}

} // namespace qv
