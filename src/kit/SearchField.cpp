/*
 * Draws a rounded box around a glyph and a line edit that has no frame or ground of its own. The
 * constructor fixes the layout and font from the style, while paintEvent resolves the colours,
 * because they depend on the current appearance. Typing and text signals stay with the line edit,
 * which callers reach through field().
 */
#include "kit/SearchField.h"

#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "kit/SymbolGlyph.h"
#include "kit/Theme.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>

namespace qv::kit {

SearchField::SearchField(const QString& placeholder, QWidget* parent)
    : SearchField(placeholder, Style {}, parent)
{ }

SearchField::SearchField(const QString& placeholder, Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
    , m_field(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(m_style.margins);
    row->setSpacing(m_style.spacing);
    row->addWidget(new SymbolGlyph(QStringLiteral("magnifyingglass"), m_style.glyphSize, Theme::textTertiary(), this));
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    m_field->setFrame(false);
    m_field->setFont(systemFont(m_style.fontSize));
    // Lets the rounded ground painted by the box show through the field.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    row->addWidget(m_field, 1);
}

void SearchField::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(roundedRect(QRectF(rect()), m_style.radius), Theme::neutral(m_style.fill).resolve(this));
    // The field is painted after its parent: setting its palette here colours this very frame.
    const QColor text = Theme::textPrimary().resolve(this);
    const QColor placeholder = Theme::textTertiary().resolve(this);
    QPalette pal = m_field->palette();
    // Setting a palette asks for another repaint, so it is done only when a colour differs;
    // otherwise painting could keep triggering itself.
    if (pal.color(QPalette::Text) != text || pal.color(QPalette::PlaceholderText) != placeholder) {
        pal.setColor(QPalette::Text, text);
        pal.setColor(QPalette::PlaceholderText, placeholder);
        m_field->setPalette(pal);
    }
}

} // namespace qv::kit
