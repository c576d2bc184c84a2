#include "core/Preferences.h"
#include "kit/ButtonStyles.h"
#include "kit/FinderFrame.h"
#include "kit/Fonts.h"
#include "kit/ScanButton.h"
#include "kit/SearchField.h"
#include "platform/DefaultsStore.h"
#include "support/FakeScreenHost.h"
#include "support/TestMain.h"

#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

using namespace qv;

namespace {

// A model that only counts: its scans finish at once, its selection is a number.
class CountingModel : public ScanModelBase {
    Q_OBJECT
public:
    int scans = 0;
    int selected = 0;
    int selectionCount() const override { return selected; }
    void scan()
    {
        ++scans;
        beginScan();
        finishScan();
    }
    void select(int n)
    {
        selected = n;
        emit selectionChanged();
    }
};

class Frame : public kit::FinderFrame {
    Q_OBJECT
public:
    Frame(ScreenHost& host, Preferences& prefs, CountingModel* model)
        : kit::FinderFrame(
            host, prefs, model, { QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("移除") }, nullptr)
        , m_model(model)
    {
        control = new StyledButton(QStringLiteral("控制"), QString(), GhostButtonStyle { true }, header());
        addHeaderControl(control);
        inList = new StyledButton(QStringLiteral("列表"), QString(), GhostButtonStyle { true }, resultsPage());
        setList(inList);
        finishFrame();
        updateFooter();
    }
    void rescan() override { m_model->scan(); }
    QString statusText() const override { return QString::number(m_model->selectionCount()); }

    StyledButton* control;
    StyledButton* inList;

private:
    CountingModel* m_model;
};

// The focusable widgets of the window after `from`, in tab order.
QList<QWidget*> tabOrder(QWidget* from)
{
    QList<QWidget*> out;
    for (QWidget* w = from->nextInFocusChain(); w != from; w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            out.append(w);
    return out;
}

} // namespace

class TestFinderFrame : public QObject {
    Q_OBJECT

    platform::DefaultsStore store { QStringLiteral("com.quillotaver.test") };
    Preferences prefs { store };
    test::FakeScreenHost host;

private slots:
    void initTestCase() { kit::installFonts(); }

    // The keyboard reads the frame as it is laid out: a header control before the scan button, though made after
    // it; the content before the footer; and the first appearance scans once.
    void readingOrderAndFirstScan()
    {
        auto* model = new CountingModel;
        Frame frame(host, prefs, model);
        const QList<QWidget*> order = tabOrder(&frame);
        const QList<QWidget*> expected { frame.control, frame.scanButton()->button(), frame.inList,
            frame.deselectButton(), frame.removeButton() };
        QCOMPARE(order, expected);

        frame.show();
        QCOMPARE(model->scans, 1);
        frame.hide();
        frame.show();
        QCOMPARE(model->scans, 1);
    }

    // The footer follows the selection: nothing selected, no deselect and no removal.
    void footerFollowsTheSelection()
    {
        auto* model = new CountingModel;
        Frame frame(host, prefs, model);
        frame.show();
        QVERIFY(!frame.removeButton()->isEnabled());
        QVERIFY(frame.deselectButton()->isHidden());
        model->select(2);
        QVERIFY(frame.removeButton()->isEnabled());
        QVERIFY(!frame.deselectButton()->isHidden());
        QCOMPARE(frame.status()->text(), QStringLiteral("2"));
        QCOMPARE(frame.statusColor(), Theme::textTertiary());
    }

    // The search field's text and placeholder take the colours of its look, and change with it.
    void searchFieldFollowsTheLook_data()
    {
        QTest::addColumn<Appearance>("look");
        QTest::newRow("light") << Appearance::light;
        QTest::newRow("dark") << Appearance::dark;
    }
    void searchFieldFollowsTheLook()
    {
        QFETCH(Appearance, look);
        QWidget window;
        auto* box = new kit::SearchField(QStringLiteral("搜索"), &window);
        window.resize(240, 40);
        box->resize(240, 30);
        const Appearance other = look == Appearance::dark ? Appearance::light : Appearance::dark;
        Theme::setAppearance(&window, other);
        window.grab();
        Theme::setAppearance(&window, look);
        window.grab();
        const QPalette pal = box->field()->palette();
        QCOMPARE(pal.color(QPalette::Text), Theme::textPrimary().resolve(look));
        QCOMPARE(pal.color(QPalette::PlaceholderText), Theme::textTertiary().resolve(look));
        QVERIFY(pal.color(QPalette::Text) != Theme::textPrimary().resolve(other));
    }
};

QV_TEST_MAIN_WIDGETS(TestFinderFrame)
#include "test_finder_frame.moc"
