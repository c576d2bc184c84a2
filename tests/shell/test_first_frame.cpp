#include "core/Preferences.h"
#include "kit/Fonts.h"
#include "kit/Paint.h"
#include "platform/DefaultsStore.h"
#include "shell/AppState.h"
#include "shell/CleanScheduler.h"
#include "shell/MenuBarHelper.h"
#include "shell/ui/InteractiveApp.h"
#include "shell/ui/RootView.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QtTest>

using namespace qv;
using qv::test::TestTree;

namespace {

struct Frame {
    QImage picture;
    quint64 blursWhileBuilding = 0; // on the pool, before the window was shown
    quint64 blursInFrame = 0; // by the paint of the first frame
    qsizetype preparedTasks = 0;
    DiskInfo diskBuilt, diskShown; // the home volume's figures the window showed, as built and when grabbed
};

// The main window's content over the real screens in a fresh home, shown and grabbed at once, as its first frame
// paints. The layer cache starts empty, as in a new process.
Frame firstFrame(bool firstStart, bool prepareLayers)
{
    TestTree tree;
    platform::DefaultsStore store { QStringLiteral("com.quillotaver.app") };
    Preferences prefs { store };
    prefs.setOnboardingDone(!firstStart);
    AppState state;
    const DiskInfo diskBuilt = state.disk();
    CleanScheduler scheduler;
    MenuBarHelper helper;
    RootView::Services services;
    services.defaults = &store;
    services.probeAccess = [] { return FullDiskAccess::Status::granted; };
    services.probeFolder = [](const Path&) { return FullDiskAccess::Status::granted; };
    services.consumeSettingsRequest = [&helper](double age) { return helper.consumeOpenSettingsRequest(age); };
    services.revealApplication = [] {};
    services.prepareLayers = prepareLayers;

    kit::trimBlurredLayers(0);
    Frame frame;
    const quint64 start = kit::blurCount();
    RootView view(state, prefs, scheduler, services);
    view.resize(1200, 736);
    frame.preparedTasks = view.preparedLayers().size();
    // The pool's work (the prepared layers, and what widgets sized by the layout started) is waited for here so
    // that the frame certainly composes it.
    for (QFuture<void> task : view.preparedLayers())
        task.waitForFinished();
    QThreadPool::globalInstance()->waitForDone();
    const quint64 built = kit::blurCount();
    frame.blursWhileBuilding = built - start;
    view.show();
    frame.picture = view.grab().toImage();
    frame.blursInFrame = kit::blurCount() - built;
    frame.diskBuilt = diskBuilt;
    frame.diskShown = state.disk();
    return frame;
}

// The smallest rectangle holding every pixel in which two pictures of one size differ.
QRect differingArea(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    QRect area;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            if (p[col] != q[col])
                area |= QRect(col, row, 1, 1);
    }
    return area;
}

void keep(const QImage& picture, const QString& name)
{
    picture.save(qv::test::artifactsDir() + QStringLiteral("/first-frame-") + name + QStringLiteral(".png"));
}

} // namespace

class TestFirstFrame : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The frames show the home volume's free space: a memory-backed home holds it still while builds write.
        const QFileInfo shm(QStringLiteral("/dev/shm"));
        if (shm.isDir() && shm.isWritable()) {
            qputenv("QV_ARTIFACTS_DIR", qv::test::artifactsDir().toUtf8());
            qputenv("TMPDIR", "/dev/shm");
        }
        kit::installFonts();
        applyInteractiveAppearance(*qApp);
    }

    // Layers blurred on the pool while the window is built make the same first frame, pixel for pixel, and the
    // paint finds every one of them ready instead of blurring it again.
    void preparedLayersPaintTheSameFrame_data()
    {
        QTest::addColumn<bool>("firstStart");
        QTest::newRow("first start") << true;
        QTest::newRow("returning") << false;
    }

    void preparedLayersPaintTheSameFrame()
    {
        QFETCH(bool, firstStart);
        // The dashboard shows the free space of the volume: a pair is compared only when it saw the same figures.
        Frame serial, parallel;
        for (int attempt = 0; attempt < 5; ++attempt) {
            serial = firstFrame(firstStart, false);
            parallel = firstFrame(firstStart, true);
            if (serial.diskBuilt == parallel.diskBuilt && serial.diskShown == parallel.diskShown)
                break;
        }
        QVERIFY(serial.diskBuilt == parallel.diskBuilt && serial.diskShown == parallel.diskShown);
        const QString name = firstStart ? QStringLiteral("first-start") : QStringLiteral("returning");
        keep(serial.picture, name + QStringLiteral("-serial"));
        keep(parallel.picture, name + QStringLiteral("-parallel"));

        QCOMPARE(serial.preparedTasks, 0);
        QVERIFY(parallel.preparedTasks > 0);
        QVERIFY(parallel.blursWhileBuilding > serial.blursWhileBuilding);
        // Every layer the pool blurred ahead is one the serial paint blurs too, and the prepared paint blurs it no
        // more.
        QCOMPARE(parallel.blursWhileBuilding + parallel.blursInFrame, serial.blursWhileBuilding + serial.blursInFrame);
        QVERIFY(!serial.picture.isNull());
        QCOMPARE(parallel.picture.size(), serial.picture.size());
        const QRect differing = differingArea(parallel.picture, serial.picture);
        QVERIFY2(differing.isNull(),
            qPrintable(QStringLiteral("the prepared frame differs from the serial one in %1,%2 %3x%4")
                           .arg(differing.x())
                           .arg(differing.y())
                           .arg(differing.width())
                           .arg(differing.height())));
    }
};

QV_TEST_MAIN_WIDGETS(TestFirstFrame)
#include "test_first_frame.moc"
