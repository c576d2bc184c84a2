#pragma once

#include <QColor>
#include <QWidget>

namespace qv {

// A small capsule tag: the title in the tone on the tone at 16 %.
class HelperStatusBadge : public QWidget {
    Q_OBJECT
public:
    HelperStatusBadge(QString title, QColor tone, QWidget* parent = nullptr);

    void set(const QString& title, const QColor& tone);
    const QString& title() const { return m_title; }
    const QColor& tone() const { return m_tone; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_title;
    QColor m_tone;
};

} // namespace qv
