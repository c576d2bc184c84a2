#include <QtTest>
class TestStatusView : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestStatusView)
#include "test_status_view.moc"
