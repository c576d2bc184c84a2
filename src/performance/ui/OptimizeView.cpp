/*
 * Lists the maintenance tasks as cards and runs one on request. A card's click goes to requestRun,
 * which either runs the task at once or puts up a confirmation that leads to perform. perform
 * awaits the model's run and reports the result as a toast, while taskChanged signals keep the
 * cards current. Cards and tasks are matched by position for updates and by id everywhere else.
 */
#include "performance/ui/OptimizeView.h"

#include "core/Format.h"
#include "core/HistoryStore.h"
#include "core/Preferences.h"
#include "kit/ConfirmRequest.h"
#include "kit/Fonts.h"
#include "kit/ScreenHeader.h"
#include "kit/ScreenHost.h"
#include "kit/ThemedLabel.h"
#include "performance/ui/TaskCard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qv {

namespace {

// The hairline under the header.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::hairline().resolve(this)); }
};

} // namespace

OptimizeView::OptimizeView(ScreenHost& host, Preferences& prefs, QWidget* parent)
    : OptimizeView(host, prefs, new OptimizeModel, parent)
{ }

OptimizeView::OptimizeView(ScreenHost& host, Preferences& prefs, OptimizeModel* model, QWidget* parent)
    : QWidget(parent)
    , m_host(host)
    , m_prefs(prefs)
    , m_model(model)
{
    // The view takes ownership of the model it is given, so the caller must not delete it or share
    // it with a longer-lived user.
    m_model->setParent(this);
    m_pending = new PendingConfirm(this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    root->addWidget(buildHeader());
    root->addWidget(new Rule(this));
    root->addWidget(buildList(), 1);

    connect(m_model, &OptimizeModel::taskChanged, this, [this](int index) {
        // Cards are created in the order of the model's tasks and never reordered, so a task's
        // index is also its card's index.
        if (index >= 0 && index < m_cards.size())
            m_cards[index]->setTask(m_model->tasks().at(index));
    });
}

QWidget* OptimizeView::buildHeader()
{
    auto* header = new QWidget(this);
    kit::screenHeaderRow(header, localized("系统维护"), localized("系统维护脚本与数据库重建，全部操作可单独执行"));
    return header;
}

QWidget* OptimizeView::buildList()
{
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(10);
    for (const MaintenanceTask& task : m_model->tasks()) {
        const QString id = task.id;
        // The card's callback keeps the id instead of the task, and looks the task up at the
        // click. It thus runs the current entry, and does nothing if the model no longer has that
        // id.
        auto* card = new TaskCard(
            task,
            [this, id] {
                if (const MaintenanceTask* current = m_model->task(id))
                    requestRun(*current);
            },
            content);
        stack->addWidget(card);
        m_cards.append(card);
    }
    stack->addStretch(1);
    m_scroll->setWidget(content);
    return m_scroll;
}

TaskCard* OptimizeView::card(const QString& id) const
{
    for (TaskCard* c : m_cards) {
        if (c->task().id == id)
            return c;
    }
    return nullptr;
}

CleanConfirmRequest OptimizeView::confirmation(const MaintenanceTask& task, std::function<void()> action)
{
    const QString message = task.risk == Risk::caution
        ? localized("该操作会修改系统状态，建议先确认当前不需要进行中的系统维护。")
        : localized("该操作可能需要管理员授权。");
    // Each part is looked up by itself; the command is shown exactly as it runs.
    return CleanConfirmRequest(fill(localized("执行「{0}」？"), { task.name }),
        message + QStringLiteral("\n\n") + localized("将执行命令：") + QLatin1Char('\n') + task.command,
        localized("执行"), std::move(action));
}

// A task of caution risk asks every time; turning the preference off spares the question only for
// the others.
void OptimizeView::requestRun(const MaintenanceTask& task)
{
    if (task.risk != Risk::caution && !m_prefs.confirmBeforeClean()) {
        perform(task);
        return;
    }
    // The task is captured by value because the confirmation may be answered long after the
    // caller's reference has gone.
    m_pending->assign(confirmation(task, [this, task] { perform(task); }));
}

void OptimizeView::perform(const MaintenanceTask& task)
{
    // The host outlives every screen; the screen and its model may go while the command runs.
    [](QPointer<OptimizeView> view, QPointer<OptimizeModel> model, ScreenHost* host,
        MaintenanceTask task) -> QCoro::Task<void> {
        if (!model)
            co_return;
        QCoro::Task<QString> running = model->run(task);
        const QString notice = co_await std::move(running);
        // Either object may have been destroyed during the wait, so both guarded pointers are
        // tested again before use.
        if (!view || !model)
            co_return;
        // Looked up again because the copy taken at the start still holds the state from before
        // the run.
        const MaintenanceTask* now = model->task(task.id);
        if (now && now->state.kind == MaintenanceTask::State::Kind::done)
            host->showToast(HistoryStore::withNotice(
                fill(localized(now->state.warnings ? "「{0}」已完成，但有警告" : "「{0}」已完成"), { now->name }),
                notice));
        else if (!notice.isEmpty())
            host->showToast(notice);
        // Sent whenever the view is still there, whether or not the task ended as done.
        emit view->runFinished(task.id);
    }(this, m_model, &m_host, task);
}

void OptimizeView::paintEvent(QPaintEvent*)
{
    // Fills the background only as a top-level window; inside another widget that widget's
    // background shows through.
    if (isWindow())
        QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

} // namespace qv
