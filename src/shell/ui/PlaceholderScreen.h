#pragma once

#include "shell/Module.h"

#include <QWidget>

class QLabel;

namespace qv {

// The screen of a module whose own screen is not there yet: its symbol, its title and "即将推出".
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderScreen(Module module, QWidget* parent = nullptr);

    Module module() const { return m_module; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* noteLabel() const { return m_note; }

private:
    Module m_module;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
};

} // namespace qv
