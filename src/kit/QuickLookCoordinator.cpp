/*
 * Previews one file at a time in a reusable window, as an image, as text or as a page of facts.
 * The coordinator's preview creates the window on first use, and showFile picks the page from the
 * file's type. Text is read at once on the calling thread, while images are decoded on ioPool and
 * delivered through a future watcher. A generation counter discards decodes for files that have
 * since been replaced. Text that cannot be read and images that cannot be decoded end on the facts
 * page, and shown is emitted when a final page is up.
 */
#include "kit/QuickLookCoordinator.h"

#include "core/FileSystem.h"
#include "core/Format.h"
#include "core/TaskPool.h"
#include "kit/AppIcon.h"
#include "kit/ButtonStyles.h"
#include "kit/Fonts.h"
#include "kit/Theme.h"
#include "platform/ImageReader.h"
#include "platform/ReadOpen.h"
#include "platform/Reveal.h"

#include <QApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

QMimeType typeOf(const Path& file)
{
    static const QMimeDatabase db;
    // Only the name is matched and the content is not read, so a file with an unknown extension is
    // not recognised as text and shows facts.
    return db.mimeTypeForFile(displayPath(file), QMimeDatabase::MatchExtension);
}

// The icon of the previewed file, drawn through the kit's icon cache.
class FileIcon : public QWidget {
public:
    explicit FileIcon(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(72, 72);
    }
    void setFile(const Path& file)
    {
        m_file = file;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppIcon::paint(p, QRectF(rect()), m_file, this);
    }

private:
    Path m_file;
};

} // namespace

PreviewWindow::PreviewWindow(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    // Closing only hides the window, which lets the coordinator show the same one again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    resize(760, 560);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_loading = new QLabel(localized("正在载入预览…"), m_stack);
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setFont(kit::systemFont(12));
    m_stack->addWidget(m_loading);

    m_imageView = new QLabel(m_stack);
    m_imageView->setAlignment(Qt::AlignCenter);
    // Without this, a label asks for at least its pixmap's size, and the window could not be made
    // smaller than the image in it.
    m_imageView->setMinimumSize(1, 1);
    m_stack->addWidget(m_imageView);

    m_textView = new QPlainTextEdit(m_stack);
    m_textView->setReadOnly(true);
    m_textView->setFont(kit::systemFont(12, QFont::Normal, kit::FontDesign::monospaced));
    m_textView->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_textView);

    m_facts = new QWidget(m_stack);
    auto* col = new QVBoxLayout(m_facts);
    col->setContentsMargins(40, 40, 40, 40);
    col->setSpacing(12);
    col->addStretch(1);
    auto* icon = new FileIcon(m_facts);
    m_factsIcon = icon;
    col->addWidget(icon, 0, Qt::AlignHCenter);
    m_factsTitle = new QLabel(m_facts);
    m_factsTitle->setFont(kit::systemFont(16, QFont::DemiBold));
    m_factsTitle->setAlignment(Qt::AlignCenter);
    // File names are shown literally; with the label's automatic format, a name containing HTML
    // tags could be rendered as rich text.
    m_factsTitle->setTextFormat(Qt::PlainText);
    m_factsTitle->setWordWrap(true);
    col->addWidget(m_factsTitle);
    m_factsDetail = new QLabel(m_facts);
    m_factsDetail->setFont(kit::systemFont(12));
    m_factsDetail->setAlignment(Qt::AlignCenter);
    m_factsDetail->setTextFormat(Qt::PlainText);
    m_factsDetail->setWordWrap(true);
    col->addWidget(m_factsDetail);
    auto* open = new StyledButton(localized("用默认应用打开"), QStringLiteral("arrow.up.forward.square"),
        PrimaryButtonStyle { Theme::brandGradient(), true }, m_facts);
    m_open = open;
    // m_file is read at the click, so the button opens the file shown now and not the one present
    // when the window was built.
    connect(open, &QAbstractButton::clicked, this, [this] { platform::Reveal::openPath(m_file); });
    col->addWidget(open, 0, Qt::AlignHCenter);
    col->addStretch(1);
    m_stack->addWidget(m_facts);
}

QString PreviewWindow::text() const
{
    // The text view keeps its old content when another page is shown, so the kind decides whether
    // that content counts.
    return m_kind == Kind::text ? m_textView->toPlainText() : QString();
}

PreviewWindow::Kind PreviewWindow::kindFor(const Path& file)
{
    const QMimeType type = typeOf(file);
    // Only what the image reader can decode (the installed plugins and HEIC/HEIF); other images show facts.
    static const QList<QByteArray> heif { "image/heic", "image/heif", "image/heic-sequence", "image/heif-sequence" };
    // Images are tested before text because a type can be both: SVG descends from plain text
    // through XML, yet is shown as a picture when its plugin is installed.
    if (type.name().startsWith(QLatin1String("image/"))
        && (QImageReader::supportedMimeTypes().contains(type.name().toLatin1())
            || heif.contains(type.name().toLatin1())))
        return Kind::image;
    // inherits also covers descendants of plain text, such as C++ source.
    if (type.inherits(QStringLiteral("text/plain")))
        return Kind::text;
    return Kind::facts;
}

QImage PreviewWindow::decodeImage(const Path& file, const QSize& bounds)
{
    return platform::ImageReader::scaledWithin(file, bounds);
}

std::optional<QString> PreviewWindow::readText(const Path& file, qint64 limit)
{
    std::unique_ptr<QFile> f = platform::openRegularForReading(file);
    if (!f)
        return std::nullopt;
    const QByteArray bytes = f->read(limit);
    // A null result alone does not prove a failure, so the error is checked too. An empty file
    // gives an empty string and an empty text page; nullopt sends showFile to the facts.
    if (bytes.isNull() && f->error() != QFileDevice::NoError)
        return std::nullopt;
    return QString::fromUtf8(bytes);
}

// Sets the kind and the visible page together, so that text() agrees with what is on screen. The
// none kind shares the loading page.
void PreviewWindow::setKind(Kind kind)
{
    m_kind = kind;
    switch (kind) {
    case Kind::none:
    case Kind::loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case Kind::image:
        m_stack->setCurrentWidget(m_imageView);
        break;
    case Kind::text:
        m_stack->setCurrentWidget(m_textView);
        break;
    case Kind::facts:
        m_stack->setCurrentWidget(m_facts);
        break;
    }
}

void PreviewWindow::showFacts()
{
    const ItemInfo info = itemInfo(m_file);
    struct stat st { };
    // lstat does not follow links, so a symbolic link whose target is missing still counts as
    // existing.
    const bool exists = ::lstat(m_file.c_str(), &st) == 0;
    // The cast relies on the constructor storing a FileIcon in m_factsIcon.
    static_cast<FileIcon*>(m_factsIcon)->setFile(m_file);
    m_factsTitle->setText(displayPath(m_file.filename()));
    QStringList lines;
    if (!exists) {
        lines << localized("文件已不存在");
    } else {
        const QMimeType type = typeOf(m_file);
        if (!type.comment().isEmpty())
            lines << type.comment();
        lines << formatBytes(info.size) + QStringLiteral(" · ") + formatDateTime(info.modified);
    }
    lines << tildePath(m_file.parent_path());
    m_factsDetail->setText(lines.join(QLatin1Char('\n')));
    m_open->setEnabled(exists);
    setKind(Kind::facts);
    emit shown();
}

void PreviewWindow::showFile(const Path& file)
{
    m_file = file;
    // Numbers each request: if A starts decoding as 1 and B then raises the counter to 2, A's
    // handler compares 1 with 2 and leaves B's page alone. Text and facts requests raise it too,
    // so they also cancel a pending image.
    const quint64 generation = ++m_generation;
    setWindowTitle(displayPath(file.filename()));
    m_image = QImage();
    const Kind kind = kindFor(file);
    if (kind == Kind::text) {
        const std::optional<QString> content = readText(file);
        if (!content) {
            showFacts();
            return;
        }
        m_textView->setPlainText(*content);
        setKind(Kind::text);
        emit shown();
        return;
    }
    if (kind != Kind::image) {
        showFacts();
        return;
    }
    setKind(Kind::loading);
    // The bounds are in device pixels: a 760 by 560 window at ratio 2 asks for 1520 by 1120, the
    // same size used when the window has none.
    const QSize bounds = size().isValid() && !size().isEmpty() ? size() * devicePixelRatioF() : QSize(1520, 1120);
    auto* watcher = new QFutureWatcher<QImage>(this);
    QPointer<PreviewWindow> self(this);
    connect(watcher, &QFutureWatcher<QImage>::finished, this, [self, watcher, generation] {
        // Scheduled before the early returns so that a discarded decode frees its watcher as well.
        // Deletion waits for the event loop, so result() below can still be read.
        watcher->deleteLater();
        // A later file replaced this one while it was decoded.
        if (!self || generation != self->m_generation)
            return;
        const QImage image = watcher->result();
        if (image.isNull()) {
            self->showFacts();
            return;
        }
        self->m_image = image;
        QPixmap pixmap = QPixmap::fromImage(image);
        // Marks the pixels as device pixels, so at ratio 2 an image 1520 wide takes up 760 in the
        // layout instead of twice the window.
        pixmap.setDevicePixelRatio(self->devicePixelRatioF());
        self->m_imageView->setPixmap(pixmap);
        self->setKind(Kind::image);
        emit self->shown();
    });
    // The future is set after connecting, so a quick decode cannot finish unheard. The worker gets
    // copies of the path and bounds and does not touch the window.
    watcher->setFuture(QtConcurrent::run(ioPool(), [file, bounds] { return decodeImage(file, bounds); }));
}

void PreviewWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), Theme::windowBackground().resolve(this));
}

QuickLookCoordinator& QuickLookCoordinator::shared()
{
    static QuickLookCoordinator instance;
    return instance;
}

std::optional<Path> QuickLookCoordinator::previewItem(int) const
{
    return m_fileURL;
}

// Centres the window over a rectangle, then pushes it back inside the screen. An invalid screen
// skips the second step.
QRect QuickLookCoordinator::placement(const QSize& size, const QRect& over, const QRect& screen)
{
    QRect r(QPoint(0, 0), size);
    r.moveCenter(over.center());
    if (!screen.isValid())
        return r;
    // right() is the last pixel inside, hence the + 1: on a screen from 0 to 1439, a window 760
    // wide can start at 680 at most. The outer max wins when the window is larger than the screen,
    // keeping its left and top edges visible.
    r.moveLeft(std::max(screen.left(), std::min(r.left(), screen.right() + 1 - r.width())));
    r.moveTop(std::max(screen.top(), std::min(r.top(), screen.bottom() + 1 - r.height())));
    return r;
}

QIcon QuickLookCoordinator::fileIcon(const Path& file)
{
    QIcon icon;
    for (const int side : { 32, 64 }) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        AppIcon::paint(p, QRectF(0, 0, side, side), file, nullptr);
        // Painting must end before the pixmap is handed to the icon, as a pixmap should not be
        // copied while a painter is active on it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// The window the preview belongs over: the active one, else the first shown top-level window.
QWidget* applicationWindow(const QWidget* preview)
{
    if (QWidget* active = QApplication::activeWindow(); active && active != preview)
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != preview && w->isVisible() && w->isWindow() && !(w->windowFlags() & Qt::Popup)
            && w->windowType() != Qt::ToolTip)
            return w;
    return nullptr;
}

} // namespace

void QuickLookCoordinator::preview(const Path& file)
{
    m_fileURL = file;
    if (!m_window)
        m_window = new PreviewWindow(nullptr);
    // Read before show() below. A window that is already open keeps the place the user gave it;
    // only one being opened is positioned.
    const bool opening = !m_window->isVisible();
    m_window->showFile(file);
    m_window->setWindowIcon(fileIcon(file));
    if (opening) {
        const QWidget* over = applicationWindow(m_window);
        QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // With no window to sit over, the screen's free area serves as both target and limit,
        // which centres the preview there. Without a screen the rectangle is invalid and the move
        // is skipped.
        const QRect target = over ? over->frameGeometry() : area;
        if (target.isValid())
            m_window->move(placement(m_window->size(), target, area).topLeft());
    }
    m_window->show();
    // show() does nothing for a window that is already visible, so raising and activating bring it
    // forward when a second file is previewed.
    m_window->raise();
    m_window->activateWindow();
}

} // namespace qv
