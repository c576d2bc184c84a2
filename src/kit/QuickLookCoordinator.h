#pragma once

#include "platform/PathText.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;
class QAbstractButton;

namespace qv {

// The preview window: one file at a time, as an image (decoded off the GUI thread, scaled to the window and
// turned upright), as plain text (its first 256 KiB), or as a card of its facts with a button that opens it
// with the default application. A file that is gone or cannot be decoded shows its facts card. Non-modal;
// Esc closes it.
class PreviewWindow : public QWidget {
    Q_OBJECT
public:
    enum class Kind { none, loading, image, text, facts };
    static constexpr qint64 textLimit = 256 * 1024;
    static constexpr int imageAllocationLimitMB = 256;

    explicit PreviewWindow(QWidget* parent = nullptr);

    void showFile(const Path& file);
    Kind kind() const { return m_kind; }
    const Path& file() const { return m_file; }
    const QImage& image() const { return m_image; }
    QString text() const;
    QLabel* factsTitle() const { return m_factsTitle; }
    QLabel* factsDetail() const { return m_factsDetail; }
    QAbstractButton* openButton() const { return m_open; }

    // What the preview of a file would be (image, text or facts), from its type and content; used off the
    // GUI thread.
    static Kind kindFor(const Path& file);
    // The upright image scaled to fit `bounds`; a null image when it cannot be decoded within the limit.
    static QImage decodeImage(const Path& file, const QSize& bounds);
    // The file's first bytes as text; none when it cannot be read.
    static std::optional<QString> readText(const Path& file, qint64 limit = textLimit);

signals:
    // The content of the current file is on screen (after the decode of an image).
    void shown();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showFacts();
    void setKind(Kind kind);

    Path m_file;
    quint64 m_generation = 0;
    Kind m_kind = Kind::none;
    QImage m_image;
    QStackedWidget* m_stack;
    QLabel* m_imageView;
    QPlainTextEdit* m_textView;
    QWidget* m_facts;
    QWidget* m_factsIcon;
    QLabel* m_factsTitle;
    QLabel* m_factsDetail;
    QAbstractButton* m_open;
    QLabel* m_loading;
};

// The application's one preview source: every file list that offers "快速查看" hands its file here. It keeps
// the last file and shows it in the one preview window, made on first use and reused (never one per call).
// GUI thread only.
class QuickLookCoordinator : public QObject {
    Q_OBJECT
public:
    static QuickLookCoordinator& shared();

    // Keeps the file and shows it in the preview window, raised and active, with the file's icon. A window
    // that was not on screen opens centred over the application's window (the active one, else the first
    // shown), kept inside that screen; one already open stays where the user put it.
    void preview(const Path& file);

    // Where a window of `size` goes: centred over `over`, moved inside `screen` (its top-left corner first
    // when it is larger).
    static QRect placement(const QSize& size, const QRect& over, const QRect& screen);
    // The icon of a file for a window: the desktop's, else the symbol of its kind; never blank.
    static QIcon fileIcon(const Path& file);

    const std::optional<Path>& fileURL() const { return m_fileURL; }
    // The window's data source: 1 item once a file was previewed, else 0; the item is the last file,
    // whatever the index.
    int numberOfPreviewItems() const { return m_fileURL ? 1 : 0; }
    std::optional<Path> previewItem(int index) const;

    // Null until the first preview.
    PreviewWindow* window() const { return m_window; }

private:
    std::optional<Path> m_fileURL;
    QPointer<PreviewWindow> m_window;
};

} // namespace qv
