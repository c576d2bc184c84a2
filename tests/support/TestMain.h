#pragma once

// QTEST_MAIN variants that make sure the offscreen platform is used when the test is started by hand, and
// that give the whole test process a home of its own: a test that builds no fixture home still never writes
// the real user's settings, history or caches.
#include <QTemporaryDir>
#include <QtTest>

namespace qv::test {

// How long a wait on a state may take before it counts as failed. A passing wait ends as soon as its state
// holds, so the limit costs nothing there; it is long because a machine under load is slow, not wrong. (A
// failing wait looks on for twice as long again, which must stay inside the runner's five minutes per test.)
inline constexpr int waitLimitMs = 20'000;

// HOME and the XDG base folders in a temporary folder for the life of the process (children inherit them).
class ScratchHome {
public:
    ScratchHome()
    {
        if (qEnvironmentVariableIsSet("QV_NO_SCRATCH_HOME"))
            return;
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

// Qt's own waits give up after 5 s, which a loaded machine's scan or child process can outlast.
#undef QTRY_VERIFY
#undef QTRY_VERIFY2
#undef QTRY_COMPARE
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, qv::test::waitLimitMs)
#define QTRY_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, qv::test::waitLimitMs)
#define QTRY_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, qv::test::waitLimitMs)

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
