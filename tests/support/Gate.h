#pragma once

#include <QObject>

namespace qv::test {

// Holds a fake service's coroutine until the test opens it: the fake awaits opened(), the test calls open().
class Gate : public QObject {
    Q_OBJECT
public:
    void open() { emit opened(); }
signals:
    void opened();
};

} // namespace qv::test
