#include "kit/Fonts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QThread>

#include <fontconfig/fontconfig.h>

#include <mutex>
#include <thread>

namespace qv::kit {

namespace {

constexpr const char* kSymbolFontFile
    = "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr const char* kUiFamily = "Noto Sans CJK SC";

QByteArray readSymbolFile()
{
    QFile file(QString::fromLatin1(kSymbolFontFile));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What prepareFontsEarly() read; its thread is joined before anything else touches the font configuration.
struct EarlyFonts {
    std::thread thread;
    QByteArray symbolBytes;
    ~EarlyFonts()
    {
        if (thread.joinable())
            thread.join();
    }
};

EarlyFonts& earlyFonts()
{
    static EarlyFonts early;
    return early;
}

QByteArray takeEarlySymbolBytes()
{
    EarlyFonts& early = earlyFonts();
    if (early.thread.joinable())
        early.thread.join();
    return std::exchange(early.symbolBytes, {});
}

// Read once; its family is taken from the file. Matching the family through the font database instead would pick
// whichever installed file fontconfig prefers (a compressed web font here, decompressed at every start).
struct SymbolBase {
    QRawFont font;
    QThread* thread = nullptr; // the thread that read it: the engine is that thread's own to draw with
    QByteArray bytes; // the file, which other threads read their own faces from
};

const SymbolBase& symbolBaseRead()
{
    static const SymbolBase base = [] {
        QByteArray bytes = takeEarlySymbolBytes();
        if (bytes.isEmpty())
            bytes = readSymbolFile();
        const QRawFont font(bytes, 24, QFont::PreferNoHinting);
        return font.isValid() ? SymbolBase { font, QThread::currentThread(), bytes } : SymbolBase {};
    }();
    return base;
}

const QRawFont& symbolBase()
{
    return symbolBaseRead().font;
}

QString& symbolFamilyStore()
{
    static QString family;
    return family;
}

// The folder holding both subset files: beside the installed program first, then the build tree it was made in.
QString subsetFolder()
{
    const QString installed = QString::fromUtf8(QV_UI_FONT_INSTALL_DIR);
    const QStringList candidates {
        QDir::isAbsolutePath(installed) ? installed : QCoreApplication::applicationDirPath() + "/../" + installed,
        QString::fromUtf8(QV_UI_FONT_BUILD_DIR),
    };
    for (const QString& folder : candidates) {
        if (QFileInfo::exists(folder + "/QuillotaverUI-Regular.otf")
            && QFileInfo::exists(folder + "/QuillotaverUI-Bold.otf"))
            return QDir::cleanPath(folder);
    }
    return {};
}

// Registers the subset's two weights by path, so the files are mapped and only the pages drawn from count. Both or
// neither: a lone Regular would make every bold text a synthesised one. Returns the family, or "" when absent.
QString loadSubset()
{
    const QString folder = subsetFolder();
    if (folder.isEmpty())
        return {};
    const QString family = QString::fromUtf8(QV_UI_FONT_FAMILY);
    QList<int> ids;
    for (const char* name : { "/QuillotaverUI-Regular.otf", "/QuillotaverUI-Bold.otf" }) {
        const int id = QFontDatabase::addApplicationFont(folder + QLatin1String(name));
        if (id < 0 || !QFontDatabase::applicationFontFamilies(id).contains(family)) {
            if (id >= 0)
                QFontDatabase::removeApplicationFont(id);
            for (int loaded : ids)
                QFontDatabase::removeApplicationFont(loaded);
            return {};
        }
        ids.append(id);
    }
    return family;
}

QString& subsetFamilyStore()
{
    static QString family;
    return family;
}

} // namespace

void prepareFontsEarly()
{
    static std::once_flag once;
    std::call_once(once, [] {
        EarlyFonts& early = earlyFonts();
        early.thread = std::thread([&early] {
            FcInit(); // the configuration and the font list, which the first font lookup would otherwise load
            early.symbolBytes = readSymbolFile();
        });
    });
}

void installFonts()
{
    // A raw font needs the platform's font database, which a GUI application brings.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    static std::once_flag once;
    // Asked once: a later call would wait for the font database while a pool thread holds it.
    static bool hasUiFamily = false;
    std::call_once(once, [] {
        symbolFamilyStore() = symbolBase().familyName();
        subsetFamilyStore() = loadSubset();
        hasUiFamily = QFontDatabase::families().contains(QString::fromLatin1(kUiFamily));
    });
    QFont font = QGuiApplication::font();
    // The subset draws every character of the program's own texts; anything else (a file's name) falls through to
    // the full face, so both look exactly as with the full face alone.
    // Without the full face the subset is not used either: it was cut from that face, and alone it would draw the
    // program's texts in it while everything else came from the system's sans-serif.
    if (hasUiFamily) {
        QStringList families { QString::fromLatin1(kUiFamily) };
        if (!subsetFamilyStore().isEmpty())
            families.prepend(subsetFamilyStore());
        font.setFamilies(families);
    }
    font.setPixelSize(13);
    QGuiApplication::setFont(font);
}

const QString& ElidedText::of(const QString& text, const QFont& font, qreal width, Qt::TextElideMode mode)
{
    if (width != m_width || mode != m_mode || text != m_text || font != m_font) {
        m_text = text;
        m_font = font;
        m_width = width;
        m_mode = mode;
        m_elided = QFontMetricsF(font).elidedText(text, mode, width);
    }
    return m_elided;
}

QString symbolFontFamily()
{
    return symbolFamilyStore();
}

QRawFont symbolRawFont(int pixelSize)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !symbolBase().isValid())
        return {};
    // Each thread draws with engines of its own: a raw font's engine and its glyph cache are shared by every copy
    // and guarded by nothing, and the pool paints symbols too. Each thread reads one from the file's bytes and sizes
    // copies of it, so every thread draws a symbol alike; a face read anew per size asks fontconfig each time.
    const SymbolBase& base = symbolBaseRead();
    thread_local const QRawFont threadBase
        = QThread::currentThread() == base.thread ? base.font : QRawFont(base.bytes, 24, QFont::PreferNoHinting);
    thread_local QHash<int, QRawFont> sizes;
    auto it = sizes.constFind(pixelSize);
    if (it == sizes.cend()) {
        QRawFont sized = threadBase;
        sized.setPixelSize(pixelSize);
        it = sizes.insert(pixelSize, sized);
    }
    return *it;
}

QFont systemFont(qreal pixelSize, QFont::Weight weight, FontDesign design)
{
    QFont font = QGuiApplication::font();
    if (design == FontDesign::monospaced) {
        // Digits of equal width keep a counting figure from jittering. The interface's faces follow, so a Chinese
        // word in such a label is drawn in Chinese forms, not by whatever CJK face the system falls back to.
        font.setFamilies(QStringList { QStringLiteral("DejaVu Sans Mono"), QStringLiteral("monospace") }
            + QGuiApplication::font().families());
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
    if (!subsetFamilyStore().isEmpty()) {
        // The program's own texts come from the subset, which has a regular and a bold face: a weight between them
        // is drawn with the nearer one anyway, and asking for that one directly spares a second engine, with its
        // own font lookup and glyphs, for the same file.
        weight = weight >= (QFont::Medium + QFont::DemiBold) / 2 ? QFont::Bold : QFont::Normal;
    }
    font.setWeight(weight);
    return font;
}

} // namespace qv::kit
