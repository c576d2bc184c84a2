#include "kit/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>

#include <mutex>

namespace qv::kit {

namespace {

constexpr const char* kSymbolFontFile
    = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr const char* kUiFamily = "Noto Sans CJK SC";

// Read once; its family is taken from the file. Matching the family through the font database instead would pick
// whichever installed file fontconfig prefers (a compressed web font here, decompressed at every start).
const QRawFont& symbolBase()
{
    static const QRawFont base = [] {
        QRawFont font(QString::fromLatin1(kSymbolFontFile), 24, QFont::PreferNoHinting);
        return font.isValid() ? font : QRawFont();
    }();
    return base;
}

QString& symbolFamilyStore()
{
    static QString family;
    return family;
}

} // namespace

void installFonts()
{
    // A raw font needs the platform's font database, which a GUI application brings.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    static std::once_flag once;
    std::call_once(once, [] { symbolFamilyStore() = symbolBase().familyName(); });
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

QRawFont symbolRawFont(int pixelSize)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !symbolBase().isValid())
        return {};
    static std::mutex lock;
    static QHash<int, QRawFont> sizes;
    std::scoped_lock guard(lock);
    auto it = sizes.constFind(pixelSize);
    if (it == sizes.cend()) {
        QRawFont font = symbolBase();
        font.setPixelSize(pixelSize);
        it = sizes.insert(pixelSize, font);
    }
    return *it;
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
