/*
 * Paints the small shared pieces of the uninstaller screen and the two custom buttons of its list
 * column. Colours are resolved against the widget at each paint rather than stored. The sort chip
 * keeps its own chosen flag, while the orphan button reads scan and mode state from the model
 * whenever it paints. The model's signals therefore only request repaints and start or stop the
 * spinner's timer.
 */
#include "uninstaller/ui/UninstallerViewParts.h"

#include "core/Format.h"
#include "kit/AccessibleFacts.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/PaintedList.h"
#include "kit/ScreenHeader.h"
#include "kit/Symbol.h"
#include "kit/SymbolGlyph.h"
#include "kit/Theme.h"
#include "kit/ThemedLabel.h"
#include "uninstaller/ui/UninstallerView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace qv::uninstallerui {

Rule::Rule(Qt::Orientation o, QWidget* parent)
    : QWidget(parent)
{
    // Only the thickness is fixed; the length is left to the surrounding layout.
    if (o == Qt::Horizontal)
        setFixedHeight(1);
    else
        setFixedWidth(1);
}

void Rule::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::separator().resolve(this));
}

void TopRuled::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(QRect(0, 0, width(), 1), Theme::separator().resolve(this));
}

void SearchBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(kit::roundedRect(QRectF(rect()), 9), Theme::neutral(0.06).resolve(this));
}

Notice::Notice(const QString& text, bool outlined, QWidget* parent)
    : QWidget(parent)
    , m_outlined(outlined)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, outlined ? 9 : 8, 14, outlined ? 9 : 8);
    row->setSpacing(8);
    // An outlined notice pins the symbol to the top, so it stays beside the first line when the
    // text wraps; otherwise it is centred against the whole text.
    row->addWidget(new kit::SymbolGlyph(QStringLiteral("exclamationmark.triangle.fill"), 11, Theme::warning(), this), 0,
        outlined ? Qt::AlignTop : Qt::AlignVCenter);
    auto* label = kit::themedLabel(text, 11, Theme::textSecondary(), this);
    label->setWordWrap(true);
    row->addWidget(label, 1);
}

void Notice::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), 10);
    p.fillPath(shape, Theme::warning().opacity(0.1).resolve(this));
    if (m_outlined)
        kit::strokeInside(p, shape, 1, Theme::warning().opacity(0.25).resolve(this));
}

QWidget* padded(QWidget* inner, QMargins margins, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    // The inner widget becomes a child of the box and goes with it; with a null parent the caller
    // owns the box.
    inner->setParent(box);
    l->addWidget(inner);
    return box;
}

QString bytesText(qint64 bytes)
{
    // A total of -5 is shown as 0 bytes.
    return formatBytes(qMax<qint64>(0, bytes));
}

} // namespace qv::uninstallerui

namespace qv {

// ---- SortChip

SortChip::SortChip(const QString& text, QWidget* parent)
    : QAbstractButton(parent)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The button is never made checkable, so the chosen state has to be reported to accessibility
    // by hand, here and in setChosen.
    kit::setAccessibleRole(this, QAccessible::RadioButton);
    kit::setAccessibleChecked(this, false);
}

void SortChip::setChosen(bool on)
{
    // Choosing one chip does not clear the others; the caller must call this on each chip of the
    // row.
    if (on != m_chosen) {
        m_chosen = on;
        kit::setAccessibleChecked(this, on);
        update();
    }
}

QSize SortChip::sizeHint() const
{
    // Must use the same font as paintEvent, or the text no longer fits. The padding is 8 on each
    // side and 4 above and below; rounding up keeps a fractional width from being cut, so a text
    // 23.4 wide gives 40.
    const QFontMetricsF fm(kit::systemFont(10, QFont::Medium));
    return QSize(qCeil(fm.horizontalAdvance(text()) + 16), qCeil(fm.height() + 8));
}

void SortChip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    if (m_chosen)
        p.fillPath(kit::capsule(r), Theme::brandGradient().diagonal(r, Theme::appearanceOf(this)));
    else
        p.fillPath(kit::capsule(r), Theme::neutral(0.05).resolve(this));
    p.setFont(kit::systemFont(10, QFont::Medium));
    p.setPen(m_chosen ? QColor(Qt::white) : Theme::textSecondary().resolve(this));
    p.drawText(r, Qt::AlignCenter, text());
}

// ---- OrphanEntry

OrphanEntry::OrphanEntry(UninstallerModel* model, QWidget* parent)
    : QAbstractButton(parent)
    , m_model(model)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(localized("扫描已卸载残留")); // the painted title, for readers
    auto* spin = new QTimer(this);
    spin->setInterval(80);
    connect(spin, &QTimer::timeout, this, [this] {
        // 30 degrees every 80 ms makes a full turn in 12 steps, just under a second.
        m_angle = (m_angle + 30) % 360;
        update();
    });
    const auto follow = [this, spin] {
        if (m_model->orphanScanning())
            spin->start();
        else
            spin->stop();
        // Needed beside the timer: when the scan stops there are no more ticks, yet the subtitle
        // and the tail symbol must still change.
        update();
    };
    connect(model, &UninstallerModel::orphanScanningChanged, this, follow);
    connect(model, &UninstallerModel::orphanModeChanged, this, qOverload<>(&QWidget::update));
    // Covers a scan that was already running when the button was built, for which no change signal
    // would come.
    follow();
}

QString OrphanEntry::subtitle() const
{
    return localized(m_model->orphanScanning() ? "点击停止扫描" : "应用已删除但数据还在");
}

QSize OrphanEntry::sizeHint() const
{
    return QSize(300, 42);
}

void OrphanEntry::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    p.fillPath(kit::roundedRect(r, 8),
        (m_model->orphanMode() ? Theme::success().opacity(0.14) : Theme::neutral(0.04)).resolve(this));
    const QRectF badge(r.left() + 9, r.center().y() - 15, 30, 30);
    p.fillPath(kit::roundedRect(badge, 8), Theme::success().opacity(0.14).resolve(this));
    Symbol(QStringLiteral("sparkles")).paint(p, badge, Theme::success().resolve(this), 12);
    const qreal x = badge.right() + 9;
    const QFont title = kit::systemFont(12, QFont::Medium);
    const QFont sub = kit::systemFont(9.5);
    const qreal th = QFontMetricsF(title).height();
    const qreal sh = QFontMetricsF(sub).height();
    // Centres both lines and their gap of 1 as one block: with heights 15 and 12 in a row of 42,
    // the block is 28 high and starts at 7.
    const qreal top = r.center().y() - (th + 1 + sh) / 2;
    // The text ends 25 from the right edge and the tail begins 21 from it, which leaves a gap of
    // 4.
    const qreal right = r.right() - 9 - 16;
    kit::drawElidedText(
        p, QRectF(x, top, right - x, th), localized("扫描已卸载残留"), title, Theme::textPrimary().resolve(this));
    kit::drawElidedText(
        p, QRectF(x, top + th + 1, right - x, sh), subtitle(), sub, Theme::textTertiary().resolve(this));
    const QRectF tail(r.right() - 9 - 12, r.center().y() - 6, 12, 12);
    if (m_model->orphanScanning()) {
        p.setPen(QPen(Theme::textSecondary().resolve(this), 1.6, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, counterclockwise; the minus sign makes
        // the quarter arc turn clockwise as the angle grows.
        p.drawArc(tail, -m_angle * 16, 90 * 16);
    } else {
        Symbol(QStringLiteral("chevron.right")).paint(p, tail, Theme::textTertiary().resolve(this), 9);
    }
}

} // namespace qv
