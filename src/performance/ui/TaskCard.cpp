/*
 * Shows one maintenance task as a card that is built once and then switches between a run button
 * and a spinner. The card runs nothing itself: a click calls the function handed in, and the
 * outcome comes back through setTask. That keeps only the new state and calls refresh, which
 * derives the result's text and colour and the visibility of the changing parts from it. Name,
 * tags, badge, detail and hover text are read in the constructor alone.
 */
#include "performance/ui/TaskCard.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Gauges.h"
#include "kit/Motion.h"
#include "kit/Spinner.h"
#include "kit/ThemedLabel.h"
#include "performance/OptimizeModel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

ThemedLabel* label(const QString& text, const QFont& font, DynamicColor color, QWidget* parent)
{
    auto* l = new ThemedLabel(text, font, std::move(color), parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Word-wrapped, never taller than `lines` lines of its font; what is cut stays in the text.
void limitLines(QLabel* l, int lines)
{
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // With the width hint ignored and no minimum width, a long text wraps within the card instead
    // of widening it.
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    l->setMinimumWidth(0);
    // Measured from the font the label has now, so the font must be set before this call. Three
    // lines of 13.4 make 40.2, rounded up to 41, plus one spare pixel: 42.
    l->setMaximumHeight(int(std::ceil(QFontMetricsF(l->font()).lineSpacing() * lines)) + 1);
}

} // namespace

// ---- TaskCard

TaskCard::TaskCard(MaintenanceTask task, std::function<void()> onRun, QWidget* parent)
    : CardBackground(14, 14, false, parent)
    , m_task(std::move(task))
    , m_onRun(std::move(onRun))
{
    // The constructor's parameter has been moved from by now, so everything below reads m_task.
    setToolTip(m_task.command);
    // The card may not grow past its natural height, so spare room in the list is not spread over
    // the cards.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(13);
    column->addLayout(row);

    const bool caution = m_task.risk == Risk::caution;
    m_badge = new IconBadge(m_task.icon, caution ? Theme::warningGradient() : Theme::accentGradient(), 36, this);
    row->addWidget(m_badge, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* nameRow = new QHBoxLayout;
    nameRow->setSpacing(6);
    m_name = label(m_task.name, kit::systemFont(12.5, QFont::Medium), Theme::textPrimary(), this);
    nameRow->addWidget(m_name);
    // The two tags are independent: a task can carry both, either or neither. The caution tag goes
    // with the warning gradient on the badge.
    if (m_task.requiresAdmin)
        m_tags.append(new Tag(localized("需授权"), Theme::info(), this));
    if (caution)
        m_tags.append(new Tag(localized("注意"), Theme::warning(), this));
    for (Tag* t : m_tags)
        nameRow->addWidget(t, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    m_detail = label(m_task.detail, kit::systemFont(10.5), Theme::textTertiary(), this);
    limitLines(m_detail, 2);
    texts->addWidget(m_detail);
    m_result = new kit::StatusText(
        kit::systemFont(10, QFont::Normal, kit::FontDesign::monospaced), Theme::textTertiary(), this);
    // Lets the user copy a tool's message, by mouse or by keyboard.
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_result->setCursor(Qt::IBeamCursor);
    limitLines(m_result, 3);
    texts->addWidget(m_result);
    row->addLayout(texts, 1);
    row->addSpacing(8);

    // Shares its place in the row with the button below; refresh shows exactly one of the two.
    m_running = new QWidget(this);
    auto* spin = new QHBoxLayout(m_running);
    spin->setContentsMargins(0, 0, 0, 0);
    spin->setSpacing(7);
    spin->addWidget(new kit::Spinner({ .side = 16, .line = 2 }, m_running), 0, Qt::AlignVCenter);
    spin->addWidget(label(localized("执行中"), kit::systemFont(11), Theme::textSecondary(), m_running));
    row->addWidget(m_running, 0, Qt::AlignVCenter);
    m_button = new StyledButton(localized("执行"), QString(), GhostButtonStyle { true }, this);
    // Five cards show the same 「执行」: a reader hears which task each one runs.
    m_button->setAccessibleName(fill(localized("执行 {0}"), { m_task.name }));
    // Calling an empty std::function throws, so a card built without a callback ignores the click.
    connect(m_button, &QAbstractButton::clicked, this, [this] {
        if (m_onRun)
            m_onRun();
    });
    row->addWidget(m_button, 0, Qt::AlignVCenter);

    // The elevator shows only its own policy text, so the card says what the rights are for.
    m_prompt = label(OptimizeModel::adminPrompt(m_task), kit::systemFont(10.5), Theme::textSecondary(), this);
    m_prompt->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Built for every task, even one that needs no rights; refresh decides whether it is ever
    // seen.
    column->addWidget(m_prompt);

    // Sets the first visibility; without it the spinner, the prompt and the button would all
    // appear together.
    refresh();
}

void TaskCard::setTask(const MaintenanceTask& task)
{
    // Only the state is compared and copied. A task whose name or detail changed is not shown
    // anew, and an equal state costs no refresh.
    if (task.state == m_task.state)
        return;
    m_task.state = task.state;
    refresh();
}

std::optional<DynamicColor> TaskCard::resultColor(const MaintenanceTask::State& state)
{
    // Naming each kind instead of using a default lets the compiler warn when a new one is added
    // without a colour.
    switch (state.kind) {
    case MaintenanceTask::State::Kind::done:
        return state.warnings ? Theme::warning() : Theme::success().opacity(0.85);
    case MaintenanceTask::State::Kind::failed:
        return Theme::danger().opacity(0.9);
    case MaintenanceTask::State::Kind::idle:
    case MaintenanceTask::State::Kind::running:
        break;
    }
    return std::nullopt;
}

QString TaskCard::resultText(const MaintenanceTask::State& state)
{
    // The tool's own lines stay as it wrote them, under a line that says what they mean.
    if (state.kind == MaintenanceTask::State::Kind::done && state.warnings)
        return localized("已完成，但工具给出了以下警告：") + QLatin1Char('\n') + state.text;
    // Failures and plain successes come through unchanged. With warnings, the heading above takes
    // up at least one of the three lines the label has room for.
    return state.text;
}

void TaskCard::refresh()
{
    const bool running = m_task.state.kind == MaintenanceTask::State::Kind::running;
    const std::optional<DynamicColor> color = resultColor(m_task.state);
    // A colour also stands for having a result to show. Idle and running have none, so the text of
    // the previous run is cleared as soon as a new one starts.
    m_result->setText(color ? resultText(m_task.state) : QString());
    if (color)
        m_result->setColor(*color);
    m_result->setVisible(color.has_value());
    m_running->setVisible(running);
    m_button->setVisible(!running);
    m_prompt->setVisible(running && m_task.requiresAdmin);
}

} // namespace qv
