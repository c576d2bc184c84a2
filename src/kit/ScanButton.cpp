#include "kit/ScanButton.h"

#include "core/Format.h"
#include "kit/Paint.h"

#include <QHBoxLayout>

namespace qv {

ScanButton::ScanButton(bool scanning, const QString& title, bool primary, std::function<void()> start,
    std::function<void()> stop, QWidget* parent)
    : QWidget(parent)
    , m_scanning(scanning)
    , m_title(title)
    , m_primary(primary)
    , m_start(std::move(start))
    , m_stop(std::move(stop))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // This widget is exactly as large as its button, so the button's shadow is painted from here.
    setGraphicsEffect(new kit::OverflowEffect(
        StyledButton::shadowMargins(),
        [this](QPainter& p, const QRectF& rect) {
            if (m_button)
                m_button->paintShadow(p, rect);
        },
        this));
    rebuild();
}

QKeySequence ScanButton::startShortcut()
{
    return QKeySequence(Qt::CTRL | Qt::Key_R);
}

QString ScanButton::startToolTip()
{
    return fill(localized("重新扫描（{0}）"), { startShortcut().toString(QKeySequence::NativeText) });
}

void ScanButton::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    rebuild();
}

void ScanButton::setTitle(const QString& title)
{
    m_title = title;
    if (!m_scanning && m_button)
        m_button->setText(title);
}

void ScanButton::rebuild()
{
    // A fresh button per state, so the stop button never inherits the start button's title or shortcut.
    // The old one may be the sender of the click that got us here: retire it, delete it later.
    if (m_button) {
        m_button->setShortcut(QKeySequence());
        m_button->hide();
        layout()->removeWidget(m_button);
        m_button->deleteLater();
    }
    StyledButton* b = nullptr;
    if (m_scanning) {
        b = new StyledButton(localized("停止"), QStringLiteral("stop.fill"), GhostButtonStyle { !m_primary }, this);
        b->setToolTip(localized("停止扫描，保留已经扫到的结果"));
        connect(b, &QAbstractButton::clicked, this, [this] {
            if (m_stop)
                m_stop();
        });
    } else {
        ButtonStyle style = m_primary ? ButtonStyle(PrimaryButtonStyle { Theme::brandGradient(), false })
                                      : ButtonStyle(GhostButtonStyle { true });
        b = new StyledButton(m_title, QStringLiteral("arrow.clockwise"), style, this);
        b->setShortcut(startShortcut());
        b->setToolTip(startToolTip());
        connect(b, &QAbstractButton::clicked, this, [this] {
            if (m_start)
                m_start();
        });
    }
    b->setGraphicsEffect(nullptr);
    m_button = b;
    layout()->addWidget(b);
    updateGeometry();
}

} // namespace qv
