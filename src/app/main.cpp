#include "core/Format.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillotaver"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quillotaver"));
    window.setCentralWidget(new QLabel(qv::localized("仪表盘")));
    window.resize(1020, 660);
    window.show();
    return app.exec();
}
