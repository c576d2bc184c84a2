#include "support/TestMain.h"

#include <QtTest>

class TestKeyboard : public QObject {
    Q_OBJECT
private slots:
    void placeholder() { }
};

QV_TEST_MAIN_WIDGETS(TestKeyboard)
#include "test_keyboard.moc"
