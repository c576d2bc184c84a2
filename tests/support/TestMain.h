#pragma once

// QTEST_MAIN variants that make sure the offscreen platform is used when the test is started by hand, and
// that give the whole test process a home of its own: a test that builds no fixture home still never writes
// the real user's settings, history or caches.
#include <QTemporaryDir>
#include <QtTest>

namespace qv::test {

// HOME and the XDG base folders in a temporary folder for the life of the process (children inherit them).
class ScratchHome {
public:
    ScratchHome()
    {
        const QByteArray home = QFile::encodeName(m_dir.path()) + "/home";
        QDir().mkpath(QFile::decodeName(home));
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", home + "/.config");
        qputenv("XDG_DATA_HOME", home + "/.local/share");
        qputenv("XDG_CACHE_HOME", home + "/.cache");
        qputenv("XDG_STATE_HOME", home + "/.local/state");
    }

private:
    QTemporaryDir m_dir;
};

} // namespace qv::test

#define QV_TEST_MAIN_CORE(TestClass)                                                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        qv::test::ScratchHome scratchHome;                                                                             \
        QCoreApplication app(argc, argv);                                                                              \
        TestClass tc;                                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

#define QV_TEST_MAIN_WIDGETS(TestClass)                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                                   \
        qv::test::ScratchHome scratchHome;                                                                             \
        QApplication app(argc, argv);                                                                                  \
        TestClass tc;                                                                                                  \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }
