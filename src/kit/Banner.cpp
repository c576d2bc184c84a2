/*
 * Builds a notice from a glyph, wrapping labels and optional buttons, and paints the rounded
 * ground behind them. The constructor settles which parts exist. Clicks only run the stored
 * callbacks. The ground's colours are resolved at each paint, but the labels keep theirs in
 * palettes, so paintEvent compares the appearance with m_appearance and calls applyColors after a
 * switch.
 */
#include "kit/Banner.h"

#include "kit/FocusRing.h"

#include "core/Format.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr qreal kRadius = 14;

// The tone-coloured symbol at the leading edge, 1 below the top of the title.
class ToneGlyph : public QWidget {
public:
    ToneGlyph(QString symbol, const DynamicColor& color, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
        , m_color(color)
    {
        const int side = int(std::ceil(Symbol::boxSide(14)));
        // The extra pixel of height is the empty one that paintEvent leaves above the symbol.
        setFixedSize(side, side + 1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Symbol(m_symbol).paint(p, QRectF(0, 1, width(), height() - 1), m_color.resolve(this), 14);
    }

private:
    QString m_symbol;
    DynamicColor m_color;
};

// The plain close button: only the "xmark" symbol, no chrome.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent)
        : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedSize(18, 18);
        // Tab reaches the button, but a mouse click does not move the keyboard focus to it.
        setFocusPolicy(Qt::TabFocus);
        kit::trackKeyboardFocus();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = Theme::textTertiary().resolve(this);
        if (isDown())
            color.setAlphaF(color.alphaF() * 0.6);
        Symbol(QStringLiteral("xmark")).paint(p, QRectF(rect()), color, 10);
        kit::paintFocusRing(p, this, 9);
    }
};

} // namespace

QString Banner::toString(Tone tone)
{
    switch (tone) {
    case Tone::info:
        return QStringLiteral("info");
    case Tone::warning:
        return QStringLiteral("warning");
    case Tone::danger:
        return QStringLiteral("danger");
    }
    // Reached only by a value outside the enum, which gives a null string.
    return {};
}

std::optional<Banner::Tone> Banner::toneFromString(const QString& text)
{
    // Comparing with toString keeps both directions in agreement, but a new tone has to be added
    // to this list too. The match is exact: "Warning" with a capital gives nullopt.
    for (Tone t : { Tone::info, Tone::warning, Tone::danger })
        if (toString(t) == text)
            return t;
    return std::nullopt;
}

const DynamicColor& Banner::toneColor(Tone tone)
{
    switch (tone) {
    case Tone::warning:
        return Theme::warning();
    case Tone::danger:
        return Theme::danger();
    // Leaves the switch for the return below, so a value outside the enum gets the info colour as
    // well.
    case Tone::info:
        break;
    }
    return Theme::info();
}

Banner::Banner(QString symbol, QString title, std::optional<QString> detail, Tone tone,
    std::optional<QString> actionTitle, std::function<void()> action, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent)
    , m_symbol(std::move(symbol))
    , m_tone(tone)
    , m_onAction(std::move(action))
    , m_onDismiss(std::move(onDismiss))
{
    setObjectName(QStringLiteral("banner"));
    // Reads m_symbol because the parameter of nearly the same name has been moved from.
    m_glyph = new ToneGlyph(m_symbol, toneColor(m_tone), this);

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("title"));
    // Plain text keeps a title with angle brackets, such as a file name, from being read as
    // markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    m_title->setFont(kit::systemFont(12.5, QFont::DemiBold));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->addWidget(m_title);
    // Only nullopt leaves the label out; a detail that is present but empty still takes its place
    // in the layout.
    if (detail) {
        m_detail = new QLabel(*detail, this);
        m_detail->setObjectName(QStringLiteral("detail"));
        m_detail->setTextFormat(Qt::PlainText);
        m_detail->setWordWrap(true);
        m_detail->setFont(kit::systemFont(11.5));
        texts->addWidget(m_detail);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 11, 14, 11);
    row->setSpacing(11);
    row->addWidget(m_glyph, 0, Qt::AlignTop);
    // The stretch of 1 gives the texts the spare width, which the wrapping labels need, and pushes
    // the buttons to the trailing edge.
    row->addLayout(texts, 1);
    row->addSpacing(8); // the flexible gap's minimum; the texts take the rest

    if (actionTitle && m_onAction) {
        auto* button = new StyledButton(*actionTitle, QString(), GhostButtonStyle { true }, this);
        button->setObjectName(QStringLiteral("action"));
        m_action = button;
        // m_onAction is called without a test because the condition above has found it set and
        // nothing here replaces it later.
        connect(m_action, &QAbstractButton::clicked, this, [this] { m_onAction(); });
        row->addWidget(m_action, 0, Qt::AlignTop);
    }
    if (m_onDismiss) {
        m_close = new CloseButton(this);
        m_close->setObjectName(QStringLiteral("close"));
        m_close->setToolTip(localized("关闭提示"));
        m_close->setAccessibleName(localized("关闭提示"));
        connect(m_close, &QAbstractButton::clicked, this, [this] { m_onDismiss(); });
        row->addWidget(m_close, 0, Qt::AlignTop);
    }
    // Comes last because it colours the labels made above.
    applyColors();
}

void Banner::applyColors()
{
    // The null check is for m_detail, which is absent in a banner without a detail.
    auto setText = [](QLabel* label, const DynamicColor& color) {
        if (!label)
            return;
        Theme::setPaletteText(*label, color.resolve(label));
    };
    // Records the appearance these colours belong to, for the comparison in paintEvent.
    m_appearance = Theme::appearanceOf(this);
    setText(m_title, Theme::textPrimary());
    setText(m_detail, Theme::textSecondary());
}

void Banner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Appearance appearance = Theme::appearanceOf(this);
    // Palettes are touched only on a real switch, since changing them makes the labels repaint.
    if (appearance != m_appearance) {
        m_appearance = appearance; // the labels' colours follow an appearance switch
        applyColors();
    }
    const QColor tone = toneColor(m_tone).resolve(appearance);
    const QPainterPath shape = kit::roundedRect(QRectF(rect()), kRadius);

    // Farthest first: the tone's tint, the glass, then a faint surface standing in for the thin material.
    QColor tint = tone;
    // Scales the tone's own alpha rather than replacing it: an opaque tone gives 0.1, one at 0.5
    // gives 0.05.
    tint.setAlphaF(tone.alphaF() * 0.1);
    p.fillPath(shape, tint);
    p.fillPath(shape, Theme::glassFill(0.55).resolve(appearance));
    QColor material = Theme::surface().resolve(appearance);
    // Here the alpha is replaced, so the surface is laid on at 0.16 whatever its own opacity.
    material.setAlphaF(0.16);
    p.fillPath(shape, material);

    QColor border = tone;
    border.setAlphaF(tone.alphaF() * 0.3);
    // The border goes on after the three fills, which would otherwise tint it.
    kit::strokeInside(p, shape, 1, border);
}

} // namespace qv
