#pragma once

#include "startup/ui/LoginList.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>

// Where the login-items column's rows put their parts, and the fonts that size them: the delegate paints by
// these and the list measures and hit-tests by them, so a click always lands where the part was drawn.
namespace qv::loginrow {

using Row = LoginRows::Row;

constexpr qreal kGap = 14;
constexpr qreal kStack = 8;
constexpr qreal kCardPad = 4;
constexpr qreal kSmallRow = 40; // background and backup rows
constexpr qreal kButtonHeight = 24;
// As tall as the button some headers carry: a row clips what it paints, so a shorter line cut the button's edge.
constexpr qreal kHeaderLine = kButtonHeight;

qreal textWidth(const QFont& font, const QString& text);
qreal wrappedHeight(const QFont& font, const QString& text, qreal width);

QFont titleFont();
QFont subNameFont();
QFont buttonFont();
QFont footnoteFont();
QFont boxFont();

QString btmFootnote();
QString backupFootnote();

qreal buttonWidth(const QString& title);
// A login application's text where a job has its switch.
QString trailingText(const LoginItem& item);

// Where the parts of an item row lie; `line` is the row without the card's padding.
struct ItemGeometry {
    QRectF line;
    QRectF icon;
    QRectF trash;
    QRectF control; // the switch, or the login application's text
    QRectF spinner;
    qreal textLeft;
    qreal textWidth;
};
ItemGeometry itemGeometry(const QRectF& row, const Row& r, bool busy);

QList<QSizeF> titleSizes(const QList<LoginListDelegate::TitlePart>& parts, qreal width);
qreal titleHeight(const LoginItem& item, qreal width);

// The headers' trailing button: in the header line, at its right end.
QRectF headerButton(const QRectF& headerLine, const QString& title);
QRectF headerLine(const QRectF& row, const Row& r);
QRectF smallLine(const QRectF& row, const Row& r);
QRectF deleteButton(const QRectF& line);
QRectF restoreButton(const QRectF& line);

} // namespace qv::loginrow
