/*
 * Builds the login-items screen and turns its controls into calls on the model. Data flows one way
 * round: a control calls the model, the model signals a change, and sync() rewrites the header,
 * banners, chips, search field and count line from the model's state. Removals, backup deletions
 * and some restores first pass through one shared pending confirmation, whose action runs later
 * and so holds a guarded pointer to the view and its own copies of the data. Reading the items is
 * started by the first show or the reload button, one read at a time.
 */
#include "startup/ui/LoginItemsView.h"

#include "core/Format.h"
#include "core/Preferences.h"
#include "core/TaskPool.h"
#include "kit/BannerRow.h"
#include "kit/ButtonStyles.h"
#include "kit/ConfirmRequest.h"
#include "kit/CountChip.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/RowParts.h"
#include "kit/ScreenFrame.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"
#include "platform/Profile.h"
#include "startup/LoginBackups.h"

#include <QFileDialog>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace qv {

namespace {

// The search field's rounded ground with its magnifying glass; the field's colours follow the appearance.
class SearchBox : public QWidget {
public:
    using QWidget::QWidget;
    // Null until buildContent() creates the line edit; painting then stops after the ground and
    // the glass.
    QLineEdit* field = nullptr;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(kit::roundedRect(QRectF(rect()), 8), Theme::neutral(0.05).resolve(this));
        Symbol(QStringLiteral("magnifyingglass"))
            .paint(p, QRectF(8, (height() - 14) / 2.0, 14, 14), Theme::textTertiary().resolve(this), 10);
        if (!field)
            return;
        const QColor text = Theme::textPrimary().resolve(this);
        const QColor placeholder = Theme::textTertiary().resolve(this);
        QPalette pal = field->palette();
        // Setting a palette makes the field repaint, and this box may be painted again behind it.
        // Comparing first lets that settle after one round instead of repeating with each paint.
        if (pal.color(QPalette::Text) != text || pal.color(QPalette::PlaceholderText) != placeholder) {
            pal.setColor(QPalette::Text, text);
            pal.setColor(QPalette::PlaceholderText, placeholder);
            field->setPalette(pal);
        }
    }
};

} // namespace

// ---- Screen

std::optional<Path> LoginItemsView::chooseApplication(QWidget* parent)
{
    QFileDialog dialog(parent, localized("选择要开机启动的应用"),
        QString::fromStdString(
            platform::Profile::current().expand(platform::Profile::current().applicationChooserFolder).native()));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, localized("添加"));
    dialog.setNameFilter(localized("应用程序") + QStringLiteral(" (*.desktop *.AppImage *.appimage)"));
    // An accepted dialog without a selected file is treated like a cancelled one.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // encodeName() gives the name in the file system's own encoding, which is what a native path
    // holds.
    return Path(QFile::encodeName(dialog.selectedFiles().first()).toStdString());
}

// The title depends on the filter and the detail on the search, independently: the broken filter
// with a search typed gives the broken title and the detail that mentions the search.
std::pair<QString, QString> LoginItemsView::filteredEmptyTexts(const LoginItemsModel& model)
{
    const QString title = model.filter() == LoginItemsModel::Filter::broken ? localized("没有失效登录项")
                                                                            : localized("没有匹配的登录项");
    const QString detail = model.query().isEmpty() ? localized("可以切换筛选条件或清空搜索")
                                                   : localized("没有符合当前搜索与筛选条件的项目");
    return { title, detail };
}

LoginItemsView::LoginItemsView(ScreenHost& /*host*/, Preferences& prefs, LoginItemsModel* model, QWidget* parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_model(model ? model : new LoginItemsModel())
    , m_chooser(&LoginItemsView::chooseApplication)
    , m_confirm(new PendingConfirm(this))
{
    // Given or newly made, the model becomes this view's child and is deleted with it, so a caller
    // that passes one in must not delete it as well or let it live on the stack.
    m_model->setParent(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(new kit::Divider(this));
    column->addWidget(buildContent(), 1);

    // Runs when the confirmation closes, whether by accepting or cancelling, so the recorded
    // target does not outlive the question.
    connect(m_confirm, &PendingConfirm::changed, this, [this] {
        if (!m_confirm->pending())
            m_pendingRemoval.reset();
    });
    // One handler serves all these signals, because sync() works from the model's whole state and
    // does not need to know what changed.
    for (auto signal : { &LoginItemsModel::itemsChanged, &LoginItemsModel::filterChanged,
             &LoginItemsModel::queryChanged, &LoginItemsModel::loadingChanged, &LoginItemsModel::errorTextChanged,
             &LoginItemsModel::noticeChanged, &LoginItemsModel::backupsChanged })
        connect(m_model, signal, this, &LoginItemsView::sync);
    // The list exists only once buildContent() has run, so these connections must follow the
    // building of the column.
    connect(m_list, &LoginListView::toggleRequested, this, &LoginItemsView::switchChanged);
    connect(m_list, &LoginListView::removeRequested, this, &LoginItemsView::requestRemoval);
    connect(m_list, &LoginListView::readRequested, this, [this] { m_model->loadBackgroundTasks(); });
    connect(m_list, &LoginListView::restoreRequested, this, &LoginItemsView::requestRestore);
    connect(m_list, &LoginListView::deleteBackupRequested, this, &LoginItemsView::deleteBackup);
    // No signal has arrived yet, so the widgets get their first state here; a model passed in may
    // already hold items.
    sync();
}

QWidget* LoginItemsView::buildHeader()
{
    auto* header = new QWidget(this);
    QHBoxLayout* row = kit::screenHeaderRow(
        header, localized("登录项"), localized("管理开机自动启动的应用与后台服务，关闭不需要的项目可以加快登录"));
    m_headerLoading = headerReadingIndicator(header);
    row->addWidget(m_headerLoading);
    m_add = new StyledButton(localized("添加登录项"), QStringLiteral("plus"), GhostButtonStyle { true }, header);
    connect(m_add, &QAbstractButton::clicked, this, &LoginItemsView::add);
    row->addWidget(m_add);
    m_reload
        = new StyledButton(localized("重新读取"), QStringLiteral("arrow.clockwise"), GhostButtonStyle { true }, header);
    connect(m_reload, &QAbstractButton::clicked, this, &LoginItemsView::startRefresh);
    row->addWidget(m_reload);
    return header;
}

QWidget* LoginItemsView::buildContent()
{
    m_stack = new QStackedWidget(this);
    QWidget* loadingPage = readingPage(localized("正在读取登录项与后台服务…"), m_stack);
    // The reading page must be added first and the content page second: sync() and
    // showsLoadingState() address them as index 0 and 1.
    m_stack->addWidget(loadingPage);

    auto* page = new QWidget(m_stack);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    // No settings pane to send the user to here: the error banner closes like the notice.
    m_error = new BannerRow(
        Theme::orange(), std::nullopt, [this] { m_model->setErrorText(std::nullopt); }, page);
    m_notice = new BannerRow(
        Theme::green(), std::nullopt, [this] { m_model->setNotice(std::nullopt); }, page);
    // Has no close action: it stays for as long as the model counts broken items.
    m_broken = new BannerRow(Theme::orange(), std::nullopt, {}, page);
    m_onlyBroken
        = m_broken->addButton(localized("只查看失效"), [this] { m_model->setFilter(LoginItemsModel::Filter::broken); });
    m_removeAllBroken = m_broken->addButton(localized("移除全部失效项"), [this] { requestRemoveAllBroken(); });
    column->addWidget(m_error);
    column->addWidget(m_notice);
    column->addWidget(m_broken);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(8);
    // The chips are added in the order of allFilters(), and sync() pairs them with that list by
    // index.
    for (LoginItemsModel::Filter filter : LoginItemsModel::allFilters()) {
        auto* chip = new CountChip(LoginItemsModel::title(filter), page);
        connect(chip, &QAbstractButton::clicked, this, [this, filter] { m_model->setFilter(filter); });
        bar->addWidget(chip);
        m_chips.append(chip);
    }
    bar->addStretch(1);
    auto* searchBox = new SearchBox(page);
    searchBox->setFixedWidth(160);
    searchBox->setObjectName(QStringLiteral("loginSearch"));
    auto* search = new QHBoxLayout(searchBox);
    // The left margin clears the painted glass: 8 before it, 14 for its width and 6 after, so the
    // text begins at 28. It has to change together with the rectangle in SearchBox::paintEvent().
    search->setContentsMargins(8 + 14 + 6, 5, 8, 5);
    search->setSpacing(6);
    m_search = new QLineEdit(searchBox);
    searchBox->field = m_search;
    m_search->setPlaceholderText(localized("搜索登录项"));
    m_search->setAccessibleName(m_search->placeholderText());
    m_search->setFrame(false);
    m_search->setFont(kit::systemFont(11));
    m_search->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    // textEdited comes from the user's typing only, unlike textChanged, so the setText() in sync()
    // does not send the query back to the model.
    connect(m_search, &QLineEdit::textEdited, m_model, &LoginItemsModel::setQuery);
    search->addWidget(m_search, 1);
    bar->addWidget(searchBox);
    m_countLine = kit::themedLabel(QString(), 10, Theme::textTertiary(), page);
    bar->addWidget(m_countLine);
    column->addLayout(bar);

    m_list = new LoginListView(m_model, page);
    column->addWidget(m_list, 1);
    m_stack->addWidget(page);
    return m_stack;
}

bool LoginItemsView::showsLoadingState() const
{
    return m_stack->currentIndex() == 0;
}

// Safe to call at any time after construction has built both parts; it reads the model and changes
// only widgets, so it cannot set off another round of model signals.
void LoginItemsView::sync()
{
    const bool loading = m_model->loading();
    // The reading page stands in only while there is nothing to show. A reload with items present
    // keeps the rows on screen and is seen in the header indicator alone.
    m_stack->setCurrentIndex(loading && m_model->items().isEmpty() ? 0 : 1);
    m_headerLoading->setVisible(loading);
    m_reload->setEnabled(!loading);

    m_error->showMessage(m_model->errorText());
    m_notice->showMessage(m_model->notice());
    const int broken = m_model->brokenCount();
    m_broken->setVisible(broken > 0);
    m_broken->setMessage(
        fill(localized("发现 {0} 个失效登录项，指向的程序或关联应用已不存在"), { QString::number(broken) }));
    // Of no use once the broken filter is chosen, so it goes away while the banner and its other
    // button stay.
    m_onlyBroken->setVisible(m_model->filter() != LoginItemsModel::Filter::broken);
    m_removeAllBroken->setEnabled(m_model->isAvailable(LoginItemsModel::Operation::removeAllBroken));
    m_add->setEnabled(m_model->isAvailable(LoginItemsModel::Operation::addLoginApp));

    const QList<LoginItemsModel::Filter> filters = LoginItemsModel::allFilters();
    for (qsizetype i = 0; i < m_chips.size(); ++i) {
        m_chips[i]->setCount(m_model->count(filters[i]));
        m_chips[i]->setSelected(m_model->filter() == filters[i]);
    }
    // setText() moves the cursor to the end, so writing back an equal text would disturb someone
    // editing in the middle of a word.
    if (m_search->text() != m_model->query())
        m_search->setText(m_model->query());
    // Counts all items, not just those the filter and search let through.
    m_countLine->setText(fill(localized("已启用 {0} / {1} 项"),
        { QString::number(m_model->enabledCount()), QString::number(m_model->items().size()) }));
}

void LoginItemsView::startRefresh()
{
    // Both the button and showEvent() come here, and the flag is set before the read begins, so a
    // second request during a read does nothing.
    if (m_refreshRunning)
        return;
    m_refreshRunning = true;
    QPointer<LoginItemsView> self(this);
    // The pointer is passed as a parameter, not captured: the lambda object is gone after this
    // statement, while parameters are kept in the coroutine's frame. It is tested again after the
    // await because the view may have been deleted meanwhile.
    [](QPointer<LoginItemsView> self) -> QCoro::Task<> {
        QCoro::Task<> refresh = self->m_model->refresh();
        co_await refresh;
        if (self)
            self->m_refreshRunning = false;
    }(self);
}

void LoginItemsView::switchChanged(const LoginItem& shown, bool enable)
{
    // An item with an operation still running, or a model that cannot toggle now, leaves the
    // request without effect.
    if (m_model->busy().contains(shown.id) || !m_model->isAvailable(LoginItemsModel::Operation::toggle))
        return;
    // The new state is put into the model before the actual change starts, so the switch need not
    // wait for the outcome.
    m_model->setEnabledLocally(shown, enable);
    // Not kept: the model publishes the outcome and lives as long as this screen.
    m_model->toggle(shown, enable);
}

void LoginItemsView::requestRemoval(const LoginItem& item)
{
    if (!m_model->isAvailable(LoginItemsModel::Operation::remove))
        return;
    // With confirmation turned off in the preferences a single item goes at once. Removing all
    // broken items asks regardless of that preference.
    if (m_prefs.confirmBeforeClean())
        confirmRemoval({ item });
    else
        m_model->remove(item);
}

void LoginItemsView::requestRemoveAllBroken()
{
    confirmRemoval({ std::nullopt });
}

void LoginItemsView::confirmRemoval(RemovalTarget target)
{
    // A target without an item stands for all broken ones, and picks both the wording here and the
    // model call made on acceptance.
    QString title;
    QString message;
    if (target.item) {
        title = fill(localized("移除「{0}」？"), { target.item->name });
        message = target.item->kind == LoginItem::Kind::loginApp
            ? localized("只是从登录项中移除，不会删除应用本体。")
            : localized("会删除后台服务的配置文件并停止运行，需要时可由应用重新创建。");
    } else {
        title = localized("移除全部失效登录项？");
        message = removeAllBrokenMessage(m_model->removableBroken());
    }
    QPointer<LoginItemsView> self(this);
    // Copied before the target is moved into m_pendingRemoval at the end, since the action below
    // needs it later.
    const std::optional<LoginItem> item = target.item;
    // What the alert lists is what goes: an item that turns broken while it is open stays.
    QSet<QString> listed;
    for (const LoginItem& broken : m_model->removableBroken())
        listed.insert(broken.id);
    m_confirm->assign(CleanConfirmRequest(title, message, localized("移除"), [self, item, listed] {
        if (!self)
            return;
        if (item)
            self->m_model->remove(*item);
        else
            self->m_model->removeBroken(listed);
    }));
    // Recorded after the assignment, so that a change signal sent while the request is being
    // replaced cannot clear the new target.
    m_pendingRemoval = std::move(target);
}

QString LoginItemsView::removeAllBrokenMessage(const QList<LoginItem>& items)
{
    // Limits the length of the alert, not the removal: with 13 items, 10 are listed and the last
    // line speaks of 3 others, yet the total above says 13.
    constexpr qsizetype shown = 10;
    QStringList lines;
    lines << localized(
        "将移除所有指向的程序或宿主应用已不存在的登录项；用户级项目会移入废纸篓，系统级项目只需一次管理员授权，"
        "并在应用内保留备份。");
    lines << fill(localized("将移除以下 {0} 项："), { QString::number(items.size()) });
    for (qsizetype i = 0; i < items.size() && i < shown; ++i) {
        const LoginItem& item = items[i];
        // The entry file is preferred, then the job file, and the plain path only if neither
        // exists. An item with none of them is listed by name alone.
        const std::optional<Path> file = item.entryFile ? item.entryFile : item.plistURL;
        QString line = QStringLiteral("· ") + item.name;
        if (file)
            line += QStringLiteral("（") + tildePath(*file) + QStringLiteral("）");
        else if (item.path)
            line += QStringLiteral("（") + tildePath(pathFromUtf8(*item.path)) + QStringLiteral("）");
        lines << line;
    }
    if (items.size() > shown)
        lines << fill(localized("以及其他 {0} 项"), { QString::number(items.size() - shown) });
    return lines.join(u'\n');
}

void LoginItemsView::deleteBackup(const LoginItemBackup& backup)
{
    // The copy is the only one left of a file removed for good: asked first, as every removal is.
    if (!m_prefs.confirmBeforeClean()) {
        m_model->deleteBackup(backup);
        return;
    }
    QPointer<LoginItemsView> self(this);
    m_confirm->assign(
        CleanConfirmRequest(fill(localized("删除备份「{0}」？"), { LoginListDelegate::backupName(backup) }),
            localized("删除后将无法再恢复这个服务配置。"), localized("删除"), [self, backup] {
                if (self)
                    self->m_model->deleteBackup(backup);
            }));
}

QString LoginItemsView::restoreConfirmText(const LoginItemBackup& backup, const QByteArray& bytes)
{
    constexpr int shownLines = 40;
    QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    // Text ending in a line feed splits into a last empty piece, which is dropped so that it is
    // not counted as a line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    QString unit = lines.mid(0, shownLines).join(u'\n');
    // For 45 lines, 40 are shown and the note says 5 more are not; exactly 40 are shown without a
    // note.
    if (lines.size() > shownLines)
        unit += u'\n' + fill(localized("……（另有 {0} 行未显示）"), { QString::number(lines.size() - shownLines) });
    return LoginItemsModel::restorePrompt(backup).value_or(QString()) + QStringLiteral("\n\n")
        + fill(localized("将以管理员权限写入 {0}，内容如下："), { backup.originalPath }) + QStringLiteral("\n\n")
        + unit;
}

void LoginItemsView::requestRestore(const LoginItemBackup& backup)
{
    // A backup the model has no prompt for is restored without a question.
    if (!LoginItemsModel::restorePrompt(backup)) {
        m_model->restoreBackup(backup);
        return;
    }
    auto* reading = new QFutureWatcher<LoginItems::BackupContent>(this);
    // The connection is made before the future is set, so a read that finishes quickly is not
    // missed. The watcher and the connection belong to the view, so if it is deleted during the
    // read this handler does not run.
    connect(reading, &QFutureWatcher<LoginItems::BackupContent>::finished, this, [this, reading, backup] {
        // Deletion waits for the event loop, so the result can still be taken from the watcher on
        // the next line.
        reading->deleteLater();
        const LoginItems::BackupContent content = reading->result();
        if (!content.bytes) {
            m_model->restoreBackup(backup);
            return;
        }
        QPointer<LoginItemsView> self(this);
        m_confirm->assign(
            CleanConfirmRequest(fill(localized("恢复「{0}」？"), { LoginListDelegate::backupName(backup) }),
                restoreConfirmText(backup, *content.bytes), localized("恢复"), [self, backup] {
                    if (self)
                        self->m_model->restoreBackup(backup);
                }));
    });
    // The file is read on the I/O pool to keep the interface responsive; the job gets its own copy
    // of the backup and does not touch the view.
    reading->setFuture(QtConcurrent::run(ioPool(), [backup] { return LoginItems::readBackup(backup, true); }));
}

void LoginItemsView::add()
{
    // Tested before the chooser opens, so the user is not asked for a file that could not be
    // added.
    if (!m_model->isAvailable(LoginItemsModel::Operation::addLoginApp))
        return;
    const std::optional<Path> chosen = m_chooser(this);
    if (chosen && !chosen->empty())
        m_model->addLoginApp(*chosen);
}

void LoginItemsView::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A screen that already has items keeps them when shown again; one whose last read found
    // nothing reads anew at each show.
    if (m_model->items().isEmpty())
        startRefresh();
}

void LoginItemsView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The ground is painted only when the view is a window of its own; inside another widget, that
    // widget's background shows through.
    if (isWindow())
        p.fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
