/*
 * Checks how the scanner names and measures what the clipboard holds, first through Qt's own
 * clipboard, then through a table of types that stands in for it. Both routes end in the same two
 * calls, which take a pasteboard or, without one, read the system's. The system clipboard is
 * shared state, so the first test is one ordered chain in which each step replaces what the step
 * before left.
 */
#include "core/Format.h"
#include "platform/Pasteboard.h"
#include "privacy/PrivacyScanner.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <QtTest>

using namespace qv;

namespace {

// A clipboard of given types, for the rules that the real one cannot show (TIFF only, a first type without data).
class TablePasteboard : public platform::Pasteboard {
public:
    QList<QPair<QString, std::optional<QByteArray>>> entries;

    // A type listed without data and a type not listed both give nullopt; types() alone tells them
    // apart.
    std::optional<QByteArray> data(const QString& type) const override
    {
        for (const auto& [t, d] : entries)
            if (t == type)
                return d;
        return std::nullopt;
    }
    // Keeps the order of `entries`, since the scanner's answer depends on which type comes first.
    QStringList types() const override
    {
        QStringList out;
        for (const auto& e : entries)
            out << e.first;
        return out;
    }
    void clearContents() override { entries.clear(); }
};

void put(QMimeData* mime)
{
    // The clipboard takes ownership of `mime`: allocate it with new, and neither delete nor reuse
    // it afterwards.
    QGuiApplication::clipboard()->setMimeData(mime);
}

} // namespace

class TestPrivacyClipboard : public QObject {
    Q_OBJECT

private slots:
    void summaryOfTheSystemClipboard()
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("hello world!"));
        QCOMPARE(PrivacyScanner::clipboardByteCount(), 12);
        QCOMPARE(PrivacyScanner::clipboardSummary(), QStringLiteral("剪贴板中有文本 · ") + formatBytes(12));

        auto* image = new QMimeData;
        QImage pixels(16, 16, QImage::Format_ARGB32);
        pixels.fill(Qt::red);
        image->setImageData(pixels);
        put(image);
        // The size depends on how the image is encoded, so no exact count is expected.
        QVERIFY(PrivacyScanner::clipboardByteCount() > 0);
        QVERIFY(PrivacyScanner::clipboardSummary().startsWith(QStringLiteral("剪贴板中有图片 · ")));

        auto* file = new QMimeData;
        file->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")) });
        put(file);
        QVERIFY(PrivacyScanner::clipboardSummary().startsWith(QStringLiteral("剪贴板中有文件 · ")));

        // The same file URL as before, now with text beside it: the text decides the kind.
        auto* both = new QMimeData;
        both->setUrls({ QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")) });
        both->setText(QStringLiteral("a.txt"));
        put(both);
        QVERIFY(PrivacyScanner::clipboardSummary().startsWith(QStringLiteral("剪贴板中有文本 · ")));

        QGuiApplication::clipboard()->setText(QString());
        QCOMPARE(PrivacyScanner::clipboardSummary(), QStringLiteral("剪贴板为空"));

        // Puts text back first, so that clearing has something to remove. The last check asks Qt
        // itself, which shows that the clear reached the real clipboard.
        QGuiApplication::clipboard()->setText(QStringLiteral("secret"));
        platform::Pasteboard::general().clearContents();
        QCOMPARE(PrivacyScanner::clipboardByteCount(), 0);
        QCOMPARE(PrivacyScanner::clipboardSummary(), QStringLiteral("剪贴板为空"));
        QVERIFY(QGuiApplication::clipboard()->text().isEmpty());
    }

    void kindsByTheFirstTestThatHolds()
    {
        TablePasteboard board;
        board.entries = { { platform::Pasteboard::tiff, QByteArray(3000, 'x') } };
        QCOMPARE(PrivacyScanner::clipboardSummary(board), QStringLiteral("剪贴板中有图片 · ") + formatBytes(3000));
        board.entries = { { QStringLiteral("application/x-custom"), QByteArray(5, 'x') } };
        QCOMPARE(PrivacyScanner::clipboardSummary(board), QStringLiteral("剪贴板中有其他内容 · ") + formatBytes(5));
        // The first type decides the count: without data it is empty however much else there is.
        board.entries = { { QStringLiteral("application/x-custom"), std::nullopt },
            { platform::Pasteboard::png, QByteArray(99, 'x') } };
        QCOMPARE(PrivacyScanner::clipboardByteCount(board), 0);
        QCOMPARE(PrivacyScanner::clipboardSummary(board), QStringLiteral("剪贴板为空"));
        board.entries.clear();
        QCOMPARE(PrivacyScanner::clipboardSummary(board), QStringLiteral("剪贴板为空"));
    }
};

QV_TEST_MAIN_WIDGETS(TestPrivacyClipboard)
#include "test_privacy_clipboard.moc"
