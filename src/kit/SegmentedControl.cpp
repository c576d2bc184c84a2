/*
 * Lets the user choose one segment by mouse or keyboard. Both ways lead to setCurrentIndex, which
 * turns down unusable indexes, moves the checked state and emits the signal. The control itself
 * keeps the buttons exclusive, so m_current and the checked button must be changed together. The
 * control paints the track and focus ring; its child segments paint over them, the checked one
 * with a raised capsule.
 */
#include "kit/SegmentedControl.h"

#include "kit/FocusRing.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace qv::kit {

namespace {

constexpr qreal fontSize = 11.5;
constexpr int inset = 2; // of the segments inside the track

class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus); // the control takes the focus and the arrow keys
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Measured in the unchecked weight whatever the state, so the hint doesn't change as the
        // choice moves.
        const QFontMetricsF fm(systemFont(fontSize, QFont::Medium));
        return QSize(qCeil(fm.horizontalAdvance(text()) + 24), qCeil(fm.height() + 8));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        if (isChecked()) {
            const QPainterPath shape = capsule(r);
            p.fillPath(shape, Theme::surface().resolve(this));
            strokeInside(p, shape, 1, Theme::neutral(0.08).resolve(this));
        }
        QColor color = (isChecked() ? Theme::textPrimary() : Theme::textSecondary()).resolve(this);
        // Being disabled outranks being checked, so a disabled chosen segment is dimmed too.
        if (!isEnabled())
            color = Theme::textTertiary().resolve(this);
        p.setFont(systemFont(fontSize, isChecked() ? QFont::DemiBold : QFont::Medium));
        p.setPen(color);
        p.drawText(r, Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(const QStringList& segments, const QString& accessibleName, QWidget* parent)
    : QWidget(parent)
{
    trackKeyboardFocus();
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(0);
    for (const QString& text : segments) {
        auto* s = new Segment(text, this);
        // Taken before the append below, so it is the position this segment is about to get; the
        // lambda keeps its own copy.
        const int index = int(m_segments.size());
        // The button has already toggled itself when clicked arrives. For the chosen segment
        // setCurrentIndex returns early, so the check has to be put back here.
        connect(s, &QAbstractButton::clicked, this, [this, index] {
            setCurrentIndex(index);
            // A click on the chosen segment must not uncheck it.
            m_segments[m_current]->setChecked(true);
        });
        row->addWidget(s, 1);
        m_segments.append(s);
    }
    // Matches the initial m_current of 0. No signal is emitted for this first choice.
    if (!m_segments.isEmpty())
        m_segments.first()->setChecked(true);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // The range tests come first because the lookup after them needs a valid index.
    if (index < 0 || index >= count() || !m_segments[index]->isEnabled() || index == m_current)
        return;
    // Stored before the signal, so a slot that reads currentIndex() gets the new value. setChecked
    // doesn't emit clicked, so the loop can't re-enter through the click handler.
    m_current = index;
    for (int i = 0; i < count(); ++i)
        m_segments[i]->setChecked(i == index);
    update();
    emit currentIndexChanged(index);
}

// Disabling the chosen segment leaves it chosen and emits nothing.
void SegmentedControl::setSegmentEnabled(int index, bool enabled)
{
    if (index < 0 || index >= count())
        return;
    m_segments[index]->setEnabled(enabled);
    m_segments[index]->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

bool SegmentedControl::isSegmentEnabled(int index) const
{
    return index >= 0 && index < count() && m_segments[index]->isEnabled();
}

QSize SegmentedControl::sizeHint() const
{
    int width = 0;
    int height = 0;
    for (const QAbstractButton* s : m_segments) {
        // Widths add up and the tallest sets the height: segments of 60 x 22 and 80 x 22 give 144
        // x 26 with the inset.
        width += s->sizeHint().width();
        height = std::max(height, s->sizeHint().height());
    }
    return QSize(width + 2 * inset, height + 2 * inset);
}

int SegmentedControl::enabledFrom(int from, int step) const
{
    // The bounds are checked before the first look, so Left on segment 0 starts at -1 and finds
    // nothing. With segment 1 disabled, Left from 2 skips it and returns 0.
    for (int i = from; i >= 0 && i < count(); i += step)
        if (m_segments[i]->isEnabled())
            return i;
    return -1;
}

void SegmentedControl::keyPressEvent(QKeyEvent* event)
{
    int target = -1;
    switch (event->key()) {
    case Qt::Key_Left:
        target = enabledFrom(m_current - 1, -1);
        break;
    case Qt::Key_Right:
        target = enabledFrom(m_current + 1, 1);
        break;
    case Qt::Key_Home:
        target = enabledFrom(0, 1);
        break;
    case Qt::Key_End:
        target = enabledFrom(count() - 1, -1);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    if (target >= 0)
        setCurrentIndex(target);
    // Also reached when nothing moved, so an arrow press at either end doesn't travel on to a
    // parent widget.
    event->accept();
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath track = capsule(QRectF(rect()));
    p.fillPath(track, Theme::neutral(0.06).resolve(this));
    paintFocusRing(p, this, track);
}

void SegmentedControl::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void SegmentedControl::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

} // namespace qv::kit
