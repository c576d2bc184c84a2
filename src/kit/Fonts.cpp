#include "kit/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>

#include <mutex>

namespace qv::kit {

namespace {

constexpr const char* kSymbolFontFile
    = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr const char* kUiFamily = "Noto Sans CJK SC";

QString& symbolFamilyStore()
{
    static QString family;
    return family;
}

} // namespace

void installFonts()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(kSymbolFontFile));
        if (id >= 0) {
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty())
                symbolFamilyStore() = families.front();
        }
    });
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QFont font = QGuiApplication::font();
    if (QFontDatabase::families().contains(QString::fromLatin1(kUiFamily)))
        font.setFamilies({ QString::fromLatin1(kUiFamily) });
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

QString symbolFontFamily()
{
    return symbolFamilyStore();
}

QFont systemFont(qreal pixelSize, QFont::Weight weight, FontDesign design)
{
    QFont font = QGuiApplication::font();
    if (design == FontDesign::monospaced) {
        // Digits of equal width keep a counting figure from jittering.
        font.setFamilies({ QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") });
        font.setStyleHint(QFont::Monospace);
    }
    if (qAbs(pixelSize - qRound(pixelSize)) > 0.01) {
        // Pixel sizes are whole numbers in QFont; a fractional one such as 12.5 goes through points.
        const QScreen* screen = QGuiApplication::primaryScreen();
        const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        font.setPointSizeF(pixelSize * 72.0 / dpi);
    } else {
        font.setPixelSize(qMax(1, qRound(pixelSize)));
    }
    font.setWeight(weight);
    return font;
}

} // namespace qv::kit
