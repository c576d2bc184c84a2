/*
 * Drives ExtensionsModel without a screen or a real tool: Services hands the model two coroutines,
 * one that returns a scripted listing and one that returns a scripted switch result. A test fills
 * next and answer, runs load() or toggle() to its end with QCoro::waitFor, then reads back
 * records, counts, messages and busy ids. The coroutines reach Services through a captured
 * pointer, so every test declares it before the model and it outlives the model. For overlapping
 * calls the switcher can be made to wait on a gate.
 */
#include "extensions/ExtensionsModel.h"
#include "support/Gate.h"
#include "support/TestMain.h"

#include <QtTest>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

using namespace qv;
using Kind = HostExtension::Kind;

namespace {

// Holds a service call until the test opens it.
using qv::test::Gate;

// The id joins identifier and path: ext("a", ...) gets
// a@/Applications/a.app/Contents/PlugIns/X.appex. The same argument gives the same id again, so a
// later listing can name the same record.
HostExtension ext(const QString& id, Kind kind, bool enabled = true)
{
    HostExtension e;
    e.identifier = id;
    e.path = QStringLiteral("/Applications/%1.app/Contents/PlugIns/X.appex").arg(id);
    e.id = e.identifier + u'@' + e.path;
    e.kind = kind;
    e.enabled = enabled;
    return e;
}

struct Services {
    Gate gate;
    bool holdSwitch = false;
    ExtensionsModel::Listing next;
    ExtensionsModel::SwitchResult answer { true, QStringLiteral("已停用 X") };
    int switches = 0;

    ExtensionsModel::Lister lister()
    {
        return [this]() -> QCoro::Task<ExtensionsModel::Listing> {
            // Copied when the call runs, so a test may change next between two loads, and an
            // unchanged next is listed again.
            ExtensionsModel::Listing copy = next;
            co_return copy;
        };
    }
    ExtensionsModel::Switcher switcher()
    {
        return [this](HostExtension, bool) -> QCoro::Task<ExtensionsModel::SwitchResult> {
            // Counted before the wait, so a call still held at the gate is already visible to the
            // test.
            ++switches;
            if (holdSwitch)
                co_await qCoro(&gate, &Gate::opened);
            // Read after the gate, so a held call returns the answer that is set when it resumes.
            ExtensionsModel::SwitchResult copy = answer;
            co_return copy;
        };
    }
};

} // namespace

class TestExtensionsModel : public QObject {
    Q_OBJECT

private slots:
    void derivedValues()
    {
        Services s;
        ExtensionsModel model(s.lister(), s.switcher());
        // loading() is true from construction, before any load() call, while groups and counts are
        // still empty.
        QVERIFY(model.loading());
        QVERIFY(model.groups().isEmpty());
        QCOMPARE(model.count(std::nullopt), 0);
        QCOMPARE(model.enabledCount(), 0);

        s.next.items = { ext("a", Kind::finder), ext("b", Kind::quickLook, false), ext("c", Kind::quickLook),
            ext("d", Kind::other) };
        s.next.error = QStringLiteral("stale");
        QCoro::waitFor(model.load());
        QVERIFY(!model.loading());
        QCOMPARE(model.errorText(), QStringLiteral("stale"));
        // a, b and c, and d make three groups, with both quickLook records in the second. The
        // records are taken over although the same listing carries an error.
        QCOMPARE(model.groups().size(), 3);
        QVERIFY(model.groups()[1].kind == Kind::quickLook);
        QCOMPARE(model.groups()[1].items.size(), 2);

        model.setFilter(Kind::spotlight); // a family without records
        QVERIFY(model.visibleItems().isEmpty());
        QVERIFY(model.groups().isEmpty());
        QCOMPARE(model.count(std::nullopt), 4);
        QCOMPARE(model.count(Kind::quickLook), 2);
        // a, c and d are on, b is off. The filter narrows groups and visible items but leaves the
        // counts alone, so this stays 3 under both filters.
        QCOMPARE(model.enabledCount(), 3);
        model.setFilter(Kind::quickLook);
        QCOMPARE(model.groups().size(), 1);
        QCOMPARE(model.enabledCount(), 3);

        // A successful listing clears the error, keeps the notice and the filter.
        model.setNotice(QStringLiteral("kept"));
        s.next.error.reset();
        QCoro::waitFor(model.load());
        QCOMPARE(model.errorText(), std::nullopt);
        QCOMPARE(model.notice(), QStringLiteral("kept"));
        QVERIFY(model.filter() == Kind::quickLook);
    }

    void switching()
    {
        Services s;
        s.next.items = { ext("a", Kind::finder), ext("b", Kind::finder) };
        ExtensionsModel model(s.lister(), s.switcher());
        QCoro::waitFor(model.load());
        // A copy taken before the switch moves, so it still says enabled while the model's record
        // changes.
        const HostExtension shown = model.items()[0];

        // Success: the notice replaces, an earlier error goes; the optimistic state stays.
        model.setErrorText(QStringLiteral("earlier"));
        model.setEnabledLocally(shown, false);
        QCoro::waitFor(model.toggle(shown, false));
        QCOMPARE(model.notice(), QStringLiteral("已停用 X"));
        QCOMPARE(model.errorText(), std::nullopt);
        QVERIFY(!model.items()[0].enabled);

        // Failure: the record goes back, the notice stays, the error shows.
        s.answer = { false, QStringLiteral("系统保护了这个扩展，需要在系统设置中调整") };
        // Taken after the first switch, so this copy says disabled, which is the state a refusal
        // has to bring back.
        const HostExtension off = model.items()[0];
        model.setEnabledLocally(off, true);
        QVERIFY(model.items()[0].enabled);
        QCoro::waitFor(model.toggle(off, true));
        QVERIFY(!model.items()[0].enabled);
        QCOMPARE(model.errorText(), QStringLiteral("系统保护了这个扩展，需要在系统设置中调整"));
        QCOMPARE(model.notice(), QStringLiteral("已停用 X"));
        QVERIFY(model.busy().isEmpty());
    }

    // A record the tool listed as fixed never reaches the tool: its reason shows and its switch stays put.
    void lockedRecord()
    {
        Services s;
        HostExtension fixed = ext("a", Kind::finder);
        fixed.lockCode = QStringLiteral("file-manager");
        s.next.items = { fixed };
        ExtensionsModel model(s.lister(), s.switcher());
        QCoro::waitFor(model.load());
        model.setNotice(QStringLiteral("kept"));
        model.setEnabledLocally(fixed, false);
        QCoro::waitFor(model.toggle(fixed, false));
        // The switcher was not called at all, so the message checked below comes from the record's
        // lockCode and not from a tool's answer.
        QCOMPARE(s.switches, 0);
        QVERIFY(model.items()[0].enabled);
        QCOMPARE(model.errorText(), HostExtension::lockReason(QStringLiteral("file-manager")));
        QCOMPARE(model.notice(), QStringLiteral("kept"));
        QVERIFY(model.busy().isEmpty());
    }

    void busyRefusalAndVanishedRecord()
    {
        Services s;
        s.next.items = { ext("a", Kind::finder), ext("b", Kind::finder) };
        ExtensionsModel model(s.lister(), s.switcher());
        QCoro::waitFor(model.load());
        const HostExtension a = model.items()[0];

        s.holdSwitch = true;
        s.answer = { false, QStringLiteral("refused") };
        model.setEnabledLocally(a, false);
        // A QCoro task starts running at the call and returns here once the switcher waits at the
        // gate, so the id is already busy on the next line. The task is kept to be awaited after
        // the gate opens.
        QCoro::Task<> first = model.toggle(a, false);
        QVERIFY(model.busy().contains(a.id));
        // A second switch of the same record while the first runs: no call, no message.
        QCoro::waitFor(model.toggle(a, false));
        QCOMPARE(s.switches, 1);
        QCOMPARE(model.errorText(), std::nullopt);

        // A listing that ends meanwhile drops the record; the failure then only sets the error.
        s.next.items = { ext("b", Kind::finder) };
        QCoro::waitFor(model.load());
        s.gate.open();
        // The refusal arrives when a is no longer listed: it must not put the record back, so one
        // item remains.
        QCoro::waitFor(first);
        QCOMPARE(model.errorText(), QStringLiteral("refused"));
        QCOMPARE(model.items().size(), 1);
        QVERIFY(model.items()[0].enabled);
        QVERIFY(model.busy().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestExtensionsModel)
#include "test_extensions_model.moc"
