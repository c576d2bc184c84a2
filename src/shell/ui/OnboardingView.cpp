/*
 * Builds and runs a fixed-size introduction of three pages: features, permissions and start
 * options. The constructor creates the pages and the footer once, and from then on setPage() keeps
 * the shown page, the indicator and the buttons in step. Showing the sheet probes disk access and
 * may reset the launch switch to the login item's real state. It ends through finish(), which
 * applies the launch switch, or through dismiss(), which leaves the login item alone; both record
 * the introduction as seen, emit finished() and then call the close callback or close the widget.
 */
#include "shell/ui/OnboardingView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/CardBackground.h"
#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/Theme.h"
#include "platform/Autostart.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace onboarding {

// The page header's tile: a rounded square of the brand gradient with the page's symbol in white (flatter
// than an IconBadge: no gloss, border or shadow).
class HeaderTile : public QWidget {
public:
    explicit HeaderTile(QString symbol, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        setFixedSize(54, 54);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(rect());
        p.fillPath(kit::roundedRect(r, 14), Theme::brandGradient().diagonal(r, Theme::appearanceOf(this)));
        Symbol(m_symbol).paint(p, r, Qt::white, 24);
    }

private:
    QString m_symbol;
};

// A small switch with a title and a detail line.
class Switch : public QAbstractButton {
public:
    Switch(const QString& title, const QString& detail, QWidget* parent = nullptr)
        : QAbstractButton(parent)
        , m_detail(detail)
    {
        setText(title);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        // Called by each switch because paintEvent() ends with the kit's focus ring.
        kit::trackKeyboardFocus();
    }
    QString detail() const { return m_detail; }
    QSize sizeHint() const override { return { 420, 36 }; }

protected:
    // Draws the track and knob at the left, the title in the upper half and the detail in the
    // lower. At a height of 36 the track starts at y 9, and the 14-wide knob sits at x 2 when off
    // and x 16 when on, 2 from either end. The text begins at x 44, with the title ending at y 18
    // and the detail starting at y 20.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto appearance = Theme::appearanceOf(this);
        const QRectF track(0, (height() - 18) / 2.0, 32, 18);
        QPainterPath trackPath;
        trackPath.addRoundedRect(track, 9, 9);
        p.fillPath(trackPath,
            isChecked() ? Theme::successDeep().resolve(appearance) : Theme::neutral(0.18).resolve(appearance));
        const qreal knobX = isChecked() ? track.right() - 16 : track.left() + 2;
        p.setBrush(Qt::white);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(knobX, track.top() + 2, 14, 14));
        const QRectF textRect(track.right() + 12, 0, width() - track.right() - 12, height());
        p.setPen(Theme::textPrimary().resolve(appearance));
        p.setFont(kit::systemFont(12.5, QFont::DemiBold));
        p.drawText(textRect.adjusted(0, 0, 0, -height() / 2.0), Qt::AlignLeft | Qt::AlignBottom, text());
        p.setPen(Theme::textTertiary().resolve(appearance));
        p.setFont(kit::systemFont(11));
        p.drawText(textRect.adjusted(0, height() / 2.0 + 2, 0, 0), Qt::AlignLeft | Qt::AlignTop, m_detail);
        kit::paintFocusRing(p, this, kit::roundedRect(QRectF(rect()).adjusted(-0.5, -0.5, 0.5, 0.5), 8));
    }

private:
    QString m_detail;
};

// The sheet's pages, measured by the shown one alone: the sheet has a fixed size, and the hidden pages' wrapped
// texts would otherwise be laid out at every layout pass, the first frame's included.
class ShownPageLayout : public QStackedLayout {
public:
    using QStackedLayout::QStackedLayout;

    QSize sizeHint() const override { return shown() ? shown()->sizeHint() : QSize(); }
    QSize minimumSize() const override { return shown() ? shown()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return shown() && shown()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return shown() ? shown()->heightForWidth(width) : -1; }

private:
    // Null while the layout has no pages, since the current index is then -1; the overrides above
    // check for that.
    QLayoutItem* shown() const { return itemAt(currentIndex()); }
};

// One capsule per page; the current one is wide and green.
class PageIndicator : public QWidget {
public:
    explicit PageIndicator(int count, QWidget* parent = nullptr)
        : QWidget(parent)
        , m_count(count)
    {
        // Room for one wide capsule of 18, the others at 6, and gaps of 6 between them: three
        // pages give 18 + 12 + 12 = 42. The sum also holds during the animation, because the
        // widths of two neighbours change by opposite amounts.
        setFixedSize(18 + (count - 1) * 6 + (count - 1) * 6, 6);
        m_animation.setDuration(200);
        m_animation.setEasingCurve(QEasingCurve::InOutQuad);
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_position = v.toDouble();
            update();
        });
    }
    // m_current changes at once, while m_position, which is what gets drawn, follows over 200 ms.
    // An animation under way is stopped first and the new one starts from the position reached, so
    // quick page changes do not jump. With reduced motion, or while hidden, the position is set
    // directly.
    void setCurrent(int page)
    {
        m_current = page;
        m_animation.stop();
        if (kit::reduceMotion() || !isVisible()) {
            m_position = page;
            update();
            return;
        }
        m_animation.setStartValue(m_position);
        m_animation.setEndValue(double(page));
        m_animation.start();
    }
    int current() const { return m_current; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto appearance = Theme::appearanceOf(this);
        const QColor on = Theme::success().resolve(appearance);
        const QColor off = Theme::neutral(0.14).resolve(appearance);
        qreal x = 0;
        for (int i = 0; i < m_count; ++i) {
            // 1 at the current position, falling to 0 one page away.
            const qreal weight = std::max<qreal>(0, 1 - std::abs(m_position - i));
            // At position 0.25 the first three capsules have weights 0.75, 0.25 and 0, hence
            // widths 15, 9 and 6.
            const qreal w = 6 + 12 * weight;
            QColor c;
            // Colour and alpha are mixed by the same weight, so a capsule turns green exactly as
            // far as it has widened.
            c.setRgbF(off.redF() + (on.redF() - off.redF()) * weight,
                off.greenF() + (on.greenF() - off.greenF()) * weight, off.blueF() + (on.blueF() - off.blueF()) * weight,
                off.alphaF() + (on.alphaF() - off.alphaF()) * weight);
            QPainterPath path;
            path.addRoundedRect(QRectF(x, 0, w, 6), 3, 3);
            p.fillPath(path, c);
            x += w + 6;
        }
    }

private:
    int m_count;
    int m_current = 0;
    qreal m_position = 0;
    QVariantAnimation m_animation;
};

} // namespace onboarding

using namespace onboarding;

namespace {

// The label has no parent yet, so the colour is resolved against `owner`, the view it will end up
// in. It is resolved once, here: a later change of appearance does not recolour the label.
QLabel* label(const QString& text, qreal size, QFont::Weight weight, const DynamicColor& color, QWidget* owner)
{
    auto* l = new QLabel(text);
    l->setFont(kit::systemFont(size, weight));
    Theme::setPaletteText(*l, color.resolve(owner));
    return l;
}

constexpr qreal kCardBadge = 32;

StyledButton* ghostButton(const QString& text)
{
    return new StyledButton(text, QString(), GhostButtonStyle { true });
}

// Encodes the name to the bytes the file system uses; the access button goes the other way with
// decodeName().
Path pathOf(const QString& text)
{
    return Path(QFile::encodeName(text).toStdString());
}

} // namespace

OnboardingView::OnboardingView(Preferences& prefs, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_onClose(std::move(onClose))
    , m_openUrl([](const QUrl& url) { QDesktopServices::openUrl(url); })
    , m_program(pathOf(QCoreApplication::applicationFilePath()))
{
    setObjectName(QStringLiteral("onboardingView"));
    // Must come before the pages are built, because label() resolves its colours against this
    // view's appearance.
    Theme::setAppearance(this, Appearance::dark);
    setFixedSize(700, 520);
    setFocusPolicy(Qt::StrongFocus);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    // This local name hides the page count `pages` for the rest of the constructor.
    auto* pages = new QWidget;
    m_pages = new onboarding::ShownPageLayout(pages);
    m_pages->setObjectName(QStringLiteral("onboardingPages"));
    // The order of these calls fixes the page numbers that setPage() uses: 0, 1 and 2.
    m_pages->addWidget(buildFunctionsPage());
    m_pages->addWidget(buildPermissionsPage());
    m_pages->addWidget(buildOptionsPage());
    root->addWidget(pages, 1);
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, Theme::separator().resolve(Appearance::dark));
    divider->setPalette(dp);
    root->addWidget(divider);
    root->addWidget(buildFooter());
    // Comes last because it touches the page layout, the indicator and both footer buttons. The
    // pageChanged() it emits is too early for outside listeners, which cannot be connected yet.
    setPage(0);
}

// Hands back two things: the new page through `page` and its column as the result, with the header
// already in place. The page has no parent until the constructor adds it to m_pages. The bottom
// margin is 0, and callers finish the column with a stretch that keeps the content at the top.
QVBoxLayout* OnboardingView::pageScaffold(QWidget** page, const char* symbol, const char* title, const char* subtitle)
{
    *page = new QWidget;
    auto* col = new QVBoxLayout(*page);
    col->setContentsMargins(34, 34, 34, 0);
    col->setSpacing(20);
    col->addWidget(pageHeader(symbol, title, subtitle));
    return col;
}

QWidget* OnboardingView::pageHeader(const char* symbol, const char* title, const char* subtitle)
{
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    // Symbol names are plain ASCII identifiers, so Latin-1 is enough; the visible texts go through
    // localized() instead.
    row->addWidget(new HeaderTile(QString::fromLatin1(symbol)), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(label(localized(title), 21, QFont::Bold, Theme::textPrimary(), this));
    QLabel* sub = label(localized(subtitle), 12, QFont::Normal, Theme::textSecondary(), this);
    sub->setWordWrap(true);
    texts->addWidget(sub);
    row->addLayout(texts, 1);
    return header;
}

QWidget* OnboardingView::buildFunctionsPage()
{
    QWidget* page = nullptr;
    QVBoxLayout* col = pageScaffold(&page, "wand.and.stars", "欢迎使用 Quillotaver",
        "一个本地处理、不上传文件、默认把文件放进废纸篓的 macOS 清理工具。");
    auto* cards = new QVBoxLayout;
    cards->setSpacing(10);
    // One row makes one card, in this order; a further feature needs only another row here.
    const struct {
        const char* symbol;
        const char* title;
        const char* detail;
    } features[] = {
        { "bubbles.and.sparkles", "清理垃圾与残留", "缓存、日志、废纸篓、开发缓存与旧安装包" },
        { "doc.on.doc", "整理大文件与重复内容", "按体积排序大文件，按内容哈希找出重复文件与相似照片" },
        { "trash.slash", "彻底卸载应用", "找出应用本体、偏好、缓存与后台服务，一次清干净" },
        { "waveform.path.ecg", "看清系统状态", "磁盘、内存、CPU、网络与电池，随时掌握" },
    };
    for (const auto& f : features) {
        auto* card = new CardBackground(14, 14, false);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(new IconBadge(QString::fromLatin1(f.symbol), Theme::brandGradient(), kCardBadge));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(localized(f.title), 13, QFont::DemiBold, Theme::textPrimary(), this));
        texts->addWidget(label(localized(f.detail), 11.5, QFont::Normal, Theme::textTertiary(), this));
        row->addLayout(texts, 1);
        cards->addWidget(card);
    }
    col->addLayout(cards);
    col->addStretch(1);
    return page;
}

// Only the first card's badge, tag and button are kept in members, because applyProbe() changes
// them after each probe. The other two cards never change once built.
QWidget* OnboardingView::buildPermissionsPage()
{
    QWidget* page = nullptr;
    QVBoxLayout* col = pageScaffold(&page, "lock.shield", "按需授权，随时可撤销",
        "Quillotaver 只在需要时请求权限，不授权也能用，只是扫到的内容会少一些。");
    auto* cards = new QVBoxLayout;
    cards->setSpacing(12);

    // Puts a badge, a title with its tag, a wrapped detail text and an optional button into one
    // card. `button` may be null, and the card then ends with its text. The widgets passed in
    // become children of the card through its layouts.
    auto addCard = [&](IconBadge* badge, const char* title, Tag* tag, const char* detail, StyledButton* button) {
        auto* card = new CardBackground(15, 14, false);
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        row->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(7);
        titleRow->addWidget(label(localized(title), 13, QFont::DemiBold, Theme::textPrimary(), this));
        titleRow->addWidget(tag);
        titleRow->addStretch(1);
        texts->addLayout(titleRow);
        QLabel* d = label(localized(detail), 11.5, QFont::Normal, Theme::textTertiary(), this);
        d->setWordWrap(true);
        texts->addWidget(d);
        row->addLayout(texts, 1);
        if (button)
            row->addWidget(button, 0, Qt::AlignTop);
        cards->addWidget(card);
    };

    m_accessBadge = new IconBadge(QStringLiteral("externaldrive.badge.checkmark"), Theme::alertGradient(), kCardBadge);
    m_accessBadge->setObjectName(QStringLiteral("fullDiskAccessBadge"));
    m_accessTag = new Tag(localized("未授权"), Theme::warning());
    m_accessTag->setObjectName(QStringLiteral("fullDiskAccessTag"));
    m_accessButton = ghostButton(localized("去授权"));
    m_accessButton->setObjectName(QStringLiteral("fullDiskAccessButton"));
    // No settings pane grants this here: the button opens the folder the probe could not read.
    connect(m_accessButton, &QAbstractButton::clicked, this, [this] {
        // m_access is read at the click, not when the card is built, so the folder is the one
        // named by the latest probe. Without a folder or an opener the click does nothing.
        if (m_access.unreadableFolder && m_openUrl)
            m_openUrl(QUrl::fromLocalFile(QFile::decodeName(m_access.unreadableFolder->c_str())));
    });
    addCard(m_accessBadge, "完全磁盘访问", m_accessTag,
        "读取邮件附件、Safari 数据与其他用户目录时必需。未授权时这些目录会被跳过。", m_accessButton);

    addCard(new IconBadge(QStringLiteral("gearshape.badge.clock"), Theme::brandGradient(), kCardBadge),
        "管理员授权（按次弹出）", new Tag(localized("按需弹出"), Theme::success()),
        "清理 /Library 下的系统级缓存或残留时，会弹出一次系统密码框，只对当次生效。", nullptr);

    // The desktop has no automation permission to open, so this card has no button.
    addCard(new IconBadge(QStringLiteral("app.badge.checkmark"), Theme::brandGradient(), kCardBadge), "自动化（可选）",
        new Tag(localized("可选"), Theme::success()), "读取登录 App 的名称与路径时用到；读完即弃，不会常驻。", nullptr);

    col->addLayout(cards);
    col->addStretch(1);
    // No probe has run yet; this brings the card in line with the initial m_access until
    // showEvent() asks for real.
    applyProbe();
    return page;
}

// The switches work in two ways. Confirmation and notifications start from the preferences and are
// passed back to them at each toggle, so leaving with Escape does not take them back. The launch
// switch is connected to nothing: its state counts only when finish() reads it.
QWidget* OnboardingView::buildOptionsPage()
{
    QWidget* page = nullptr;
    QVBoxLayout* col = pageScaffold(&page, "checkmark.seal", "准备好了",
        "个人文件默认移入废纸篓，清理前会再次确认；需要管理员授权的系统级清理会明确提示。");
    auto* card = new CardBackground(18, 16, false);
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(14);

    m_launchSwitch = new Switch(
        localized("登录时自动启动 Quillotaver"), localized("开机登录后在状态栏自动运行，可随时在设置中关闭"));
    m_launchSwitch->setObjectName(QStringLiteral("launchAtLoginSwitch"));
    // The proposal for a first introduction; showEvent() replaces it when the introduction was
    // seen before or is being replayed.
    m_launchSwitch->setChecked(true);
    stack->addWidget(m_launchSwitch);

    auto* confirm = new Switch(localized("清理前再次确认"), localized("每次清理前显示将删除的条目数与体积"));
    confirm->setObjectName(QStringLiteral("confirmBeforeCleanSwitch"));
    // Set before the signal is connected, so showing the stored value does not write it back. The
    // notification switch below keeps the same order.
    confirm->setChecked(m_prefs.confirmBeforeClean());
    connect(confirm, &QAbstractButton::toggled, &m_prefs, &Preferences::setConfirmBeforeClean);
    stack->addWidget(confirm);

    auto* notify = new Switch(localized("清理完成后发送通知"), localized("包含释放空间与条目数，不包含文件路径"));
    notify->setObjectName(QStringLiteral("notificationsSwitch"));
    notify->setChecked(m_prefs.notificationsEnabled());
    connect(notify, &QAbstractButton::toggled, &m_prefs, &Preferences::setNotificationsEnabled);
    stack->addWidget(notify);

    QLabel* foot = label(localized("清理的记录会保存在「活动记录」，个人文件默认移入废纸篓并可放回原处；需要管理员授权"
                                   "的系统级清理为永久删除。"),
        11, QFont::Normal, Theme::textTertiary(), this);
    foot->setWordWrap(true);
    stack->addWidget(foot);
    col->addWidget(card);
    col->addStretch(1);
    return page;
}

QWidget* OnboardingView::buildFooter()
{
    auto* footer = new QWidget;
    footer->setObjectName(QStringLiteral("onboardingFooter"));
    footer->setAutoFillBackground(true);
    QPalette fp = footer->palette();
    // Partly transparent, so the window background filled in by paintEvent() shows through.
    fp.setColor(QPalette::Window, Theme::surface().opacity(0.6).resolve(Appearance::dark));
    footer->setPalette(fp);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(26, 16, 26, 16);
    row->setSpacing(12);
    m_indicator = new PageIndicator(pages);
    row->addWidget(m_indicator, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Return is left to the sheet, which advances, whichever of these has the focus; Space presses it.
    m_backButton = ghostButton(localized("上一步"));
    m_backButton->setObjectName(QStringLiteral("backButton"));
    connect(m_backButton, &QAbstractButton::clicked, this, &OnboardingView::back);
    row->addWidget(m_backButton);
    m_primaryButton
        = new StyledButton(localized("继续"), QString(), PrimaryButtonStyle { Theme::brandGradient(), true });
    m_primaryButton->setObjectName(QStringLiteral("primaryButton"));
    connect(m_primaryButton, &QAbstractButton::clicked, this, &OnboardingView::advance);
    row->addWidget(m_primaryButton);
    return footer;
}

// The one place where the page changes. The number is clamped, so with three pages setPage(7)
// shows page 2 and setPage(-1) shows page 0. The back button is hidden on the first page, and the
// main button changes its text on the last. pageChanged() is emitted even if the page stays the
// same.
void OnboardingView::setPage(int page)
{
    m_page = std::clamp(page, 0, pages - 1);
    m_pages->setCurrentIndex(m_page);
    m_indicator->setCurrent(m_page);
    m_backButton->setVisible(m_page >= 1);
    m_primaryButton->setText(m_page < pages - 1 ? localized("继续") : localized("开始使用"));
    // The footer is laid out now, so the first paint already fits the new label.
    m_primaryButton->parentWidget()->layout()->activate();
    emit pageChanged(m_page);
}

// Shared by the main button and the Return key; on the last page it ends the introduction instead
// of moving on.
void OnboardingView::advance()
{
    if (m_page < pages - 1)
        setPage(m_page + 1);
    else
        finish();
}

void OnboardingView::back()
{
    if (m_page >= 1)
        setPage(m_page - 1);
}

// The switch itself is the storage for this choice; no separate field has to be kept in step with
// it.
bool OnboardingView::launchAtLogin() const
{
    return m_launchSwitch->isChecked();
}

void OnboardingView::setLaunchAtLogin(bool on)
{
    m_launchSwitch->setChecked(on);
}

// Copies m_access to the permission card and probes nothing itself, so it must be called again
// whenever m_access changes. The button needs two things: access is missing, and the probe named a
// folder that can be opened.
void OnboardingView::applyProbe()
{
    const bool granted = m_access.granted;
    m_accessTag->setText(granted ? localized("已授权") : localized("未授权"));
    m_accessTag->setColor(granted ? Theme::success() : Theme::warning());
    m_accessBadge->setGradient(granted ? Theme::brandGradient() : Theme::alertGradient());
    m_accessButton->setVisible(!granted && m_access.unreadableFolder.has_value());
}

// Compares the launch switch with the login item as it stands and acts only on a difference: on
// but not registered writes it, off but registered removes it, and otherwise the item is left
// untouched.
void OnboardingView::finish()
{
    const bool enabled = platform::Autostart::isEnabled(loginItemId);
    // A failed registration is silent here; the settings window shows and changes the login item.
    if (launchAtLogin() && !enabled)
        platform::Autostart::write(loginItemId, QStringLiteral("Quillotaver"), m_program);
    else if (!launchAtLogin() && enabled)
        platform::Autostart::remove(loginItemId);
    // Stored before the signal and the callback, so whoever reacts to them already finds the
    // introduction marked as done.
    m_prefs.setOnboardingDone(true);
    emit finished();
    if (m_onClose)
        m_onClose();
    else
        close();
}

// The probe is repeated at each show, so access granted in the meantime appears the next time the
// sheet comes up. Without a probe function a default AccessProbe is used. In a replay, the launch
// switch also loses any choice that was not finished.
void OnboardingView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_access = m_probe ? m_probe() : AccessProbe {};
    applyProbe();
    // A replay shows the login item as it stands; only the very first introduction proposes "on".
    if (m_prefs.onboardingDone() || m_replay)
        setLaunchAtLogin(platform::Autostart::isEnabled(loginItemId));
    // With the focus on the sheet itself, Return and Escape work before any control has been
    // clicked.
    setFocus();
}

// Differs from finish() in that the launch switch is ignored, so the login item stays as it was
// even if the switch shows something else.
void OnboardingView::dismiss()
{
    // Leaving changes nothing but that the introduction was seen.
    m_prefs.setOnboardingDone(true);
    emit finished();
    if (m_onClose)
        m_onClose();
    else
        close();
}

// Also receives keys that a focused child control left unhandled. Key_Return is the main key and
// Key_Enter the one on the keypad. Both branches return without calling the base class, which
// would ignore the event and let it travel on to the parent.
void OnboardingView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        advance();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OnboardingView::focusNextPrevChild(bool next)
{
    // A sheet: Tab goes round its own controls only.
    return kit::focusWithin(this, next) || QWidget::focusNextPrevChild(next);
}

// Fills the whole sheet, since neither the pages nor the partly transparent footer supply an
// opaque background of their own.
void OnboardingView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
