/*
 * Lays out an emblem, a title and a detail text as one centred column. The emblem is a private
 * widget that paints its own disc, ring, glow and symbol, resolving its colours at every paint,
 * while the two texts are themed labels that receive unresolved theme colours.
 */
#include "kit/EmptyHint.h"

#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/Symbol.h"
#include "kit/ThemedLabel.h"

#include <QPainter>
#include <QVBoxLayout>

namespace qv {

namespace {

class EmptyHintEmblem : public QWidget {
public:
    EmptyHintEmblem(QString symbol, QWidget* parent)
        : QWidget(parent)
        , m_symbol(std::move(symbol))
    {
        // The fixed size matches the 76 by 76 rectangle in paintEvent; change both together.
        setFixedSize(76, 76);
        // The symbol's glow reaches a little past the circle.
        setGraphicsEffect(new kit::OverflowEffect(QMarginsF(14, 14, 14, 14), {}, this));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r(0, 0, 76, 76);
        const QColor green = Theme::success().resolve(this);
        QPainterPath circle;
        circle.addEllipse(r);
        p.fillPath(circle, Theme::success().opacity(0.1).resolve(this));
        kit::strokeInside(p, circle, 1, Theme::success().opacity(0.22).resolve(this));
        const Symbol symbol(m_symbol);
        // The glow goes down first so that the sharp symbol lies on top of it. Its name joins the
        // symbol and the resolved colour, the two inputs that can differ between emblems; size,
        // blur and opacity are constants here.
        kit::drawBlurred(
            p, r, 8, 0.4, [&](QPainter& q) { symbol.paint(q, r, green, 30); },
            "hint:" + m_symbol.toUtf8() + ':' + QByteArray::number(green.rgba()));
        symbol.paint(p, r, green, 30);
    }

private:
    QString m_symbol;
};

} // namespace

EmptyHint::EmptyHint(const QString& symbol, const QString& title, const QString& detail, QWidget* parent)
    : QWidget(parent)
    , m_symbol(symbol)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 30, 30, 30);
    layout->setSpacing(14);
    // This stretch and the equal one at the end share the spare height, which keeps the group
    // vertically centred.
    layout->addStretch(1);
    layout->addWidget(new EmptyHintEmblem(symbol, this), 0, Qt::AlignHCenter);
    m_title = new ThemedLabel(title, kit::systemFont(16, QFont::DemiBold), Theme::textPrimary(), this);
    m_title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_title);
    m_detail = new ThemedLabel(detail, kit::systemFont(12.5), Theme::textTertiary(), this);
    m_detail->setAlignment(Qt::AlignHCenter);
    m_detail->setWordWrap(true);
    layout->addWidget(m_detail);
    layout->addStretch(1);
}

} // namespace qv
