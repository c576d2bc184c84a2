// Removals of the login-items screen through the real services and the real history file: record, a new store
// over the same file (a restart), put back. A user unit comes back with its enablement links, so enabled; an
// autostart entry comes back under its own place.
#include "StartupFixture.h"

#include "core/HistoryStore.h"
#include "startup/LoginActions.h"
#include "startup/LoginItemsModel.h"
#include "support/TestMain.h"

#include <QtTest>

#include <qcoro/qcorotask.h>

#include <filesystem>

using namespace qv;
using namespace qv::test;

namespace {

namespace fs = std::filesystem;

const QByteArray unitText = "[Service]\nExecStart=/bin/true\n[Install]\nWantedBy=default.target\n";
const QByteArray brokenUnitText = "[Service]\nExecStart=/nonexistent/qv-sync\n[Install]\nWantedBy=default.target\n";

QByteArray entryText(const char* name, const char* exec)
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + exec + "\n";
}

std::optional<LoginItem> itemWithId(const LoginItemsModel& model, const QString& id)
{
    for (const LoginItem& i : model.items())
        if (i.id == id)
            return i;
    return std::nullopt;
}

bool isLinkTo(const Path& link, const Path& target)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(link, ec)) && fs::read_symlink(link, ec) == target;
}

// Puts back every record of a store opened afresh over the file; the number put back.
int putBackAfterRestart(const Path& file)
{
    HistoryStore again(file);
    int restored = 0;
    const QList<ActivityRecord> records = again.records(); // a put-back saves, and a save may reload the list
    for (const ActivityRecord& r : records) {
        const HistoryStore::RestoreResult back = again.restore(r);
        for (const CleanFailure& f : back.failures)
            qWarning() << "not put back:" << QString::fromStdString(f.path.native()) << f.reason;
        restored += back.restored;
    }
    return restored;
}

} // namespace

class TestLoginItemHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<StartupFixture> m_fx;

    // A user unit enabled for the default target, with an alias beside it.
    struct EnabledUnit {
        Path file, wanted, alias;
    };
    EnabledUnit enabledUnit(const char* name, const QByteArray& text)
    {
        EnabledUnit u;
        u.file = m_fx->tree->file(m_fx->userUnits / name, text);
        u.wanted = m_fx->tree->symlink(StartupFixture::text(m_fx->userUnits / "default.target.wants" / name), u.file);
        u.alias = m_fx->tree->symlink(
            StartupFixture::text(m_fx->userUnits / (std::string("alias-") + name)), Path(name)); // relative
        return u;
    }

private slots:
    void init() { m_fx = std::make_unique<StartupFixture>(); }
    void cleanup() { m_fx.reset(); }

    void enablementLinksLeadToTheUnit()
    {
        const EnabledUnit u = enabledUnit("sync.service", unitText);
        const Path other = m_fx->tree->file(m_fx->userUnits / "other.service", unitText);
        m_fx->tree->symlink(StartupFixture::text(m_fx->userUnits / "timers.target.wants/other.service"), other);
        // A folder link is not entered, even when what it leads to holds a link to the unit.
        const Path elsewhere = m_fx->tree->folder("elsewhere");
        m_fx->tree->symlink("elsewhere/sync.service", u.file);
        m_fx->tree->symlink(StartupFixture::text(m_fx->userUnits / "x.target.wants"), elsewhere);
        QCOMPARE(LoginItems::enablementLinks(u.file), (QList<Path> { u.alias, u.wanted }));
        QVERIFY(LoginItems::enablementLinks(u.wanted).isEmpty()); // a link is no unit file
    }

    // One removal of each kind; after a restart both records put everything back, links included.
    void removedItemsComeBackFromTheHistoryFile()
    {
        const EnabledUnit u = enabledUnit("sync.service", unitText);
        const Path other = m_fx->tree->file(m_fx->userUnits / "other.service", unitText);
        const Path otherLink
            = m_fx->tree->symlink(StartupFixture::text(m_fx->userUnits / "default.target.wants/other.service"), other);
        const Path entry = m_fx->tree->file(m_fx->autostart / "tool.desktop", entryText("Tool", "/bin/true"));
        const Path historyFile = m_fx->tree->path("history.json");
        {
            HistoryStore history(historyFile);
            LoginItemsModel::Services services = LoginItemsModel::Services::system();
            services.history = &history;
            LoginItemsModel model(services);
            QCoro::waitFor(model.refresh());
            const auto unitItem = itemWithId(model, StartupFixture::text(u.file));
            const auto appItem = itemWithId(model, "app:" + StartupFixture::text(entry));
            QVERIFY(unitItem && appItem);
            m_fx->clearCalls();
            QCoro::waitFor(model.remove(*unitItem));
            QVERIFY(!model.errorText());
            // Stopped, never disabled: the links went to the Trash with the unit.
            const QStringList calls = m_fx->calls();
            QVERIFY(calls.contains("--user stop -- sync.service"));
            QVERIFY(calls.filter(QRegularExpression("\\bdisable\\b")).isEmpty());
            for (const Path& p : { u.file, u.wanted, u.alias })
                QVERIFY(!fs::exists(fs::symlink_status(p)));
            QVERIFY(isLinkTo(otherLink, other));
            QCoro::waitFor(model.remove(*appItem));
            QVERIFY(!fs::exists(entry));

            QCOMPARE(history.records().size(), 2);
            const ActivityRecord app = history.records()[0];
            QCOMPARE(app.restoreMap->keys(), QList<Path> { entry });
            const ActivityRecord unit = history.records()[1];
            QCOMPARE(unit.itemCount, 1);
            QCOMPARE(unit.restoreMap->keys(), (QList<Path> { u.alias, u.wanted, u.file }));
            QCOMPARE(unit.restoreIdentities->size(), 3);
        }
        QCOMPARE(putBackAfterRestart(historyFile), 4);
        QCOMPARE(readText(u.file).toUtf8(), unitText);
        QVERIFY(isLinkTo(u.wanted, u.file) && fs::exists(u.wanted)); // enabled again
        QVERIFY(isLinkTo(u.alias, Path("sync.service")) && fs::exists(u.alias));
        QCOMPARE(readText(entry).toUtf8(), entryText("Tool", "/bin/true"));
        QCOMPARE(HistoryStore(historyFile).records()[1].restoredCount, 3);
    }

    void removeAllBrokenRecordsEveryEntry()
    {
        const EnabledUnit u = enabledUnit("gone.service", brokenUnitText);
        const Path entry = m_fx->tree->file(m_fx->autostart / "old.desktop", entryText("Old", "/nonexistent/qv-old"));
        const Path historyFile = m_fx->tree->path("history.json");
        {
            HistoryStore history(historyFile);
            LoginItemsModel::Services services = LoginItemsModel::Services::system();
            services.history = &history;
            LoginItemsModel model(services);
            QCoro::waitFor(model.refresh());
            int broken = 0;
            for (const LoginItem& i : model.items())
                broken += i.brokenReason ? 1 : 0;
            QCOMPARE(broken, 2);
            QCoro::waitFor(model.removeAllBroken());
            QCOMPARE(model.notice(), std::optional(QStringLiteral("已移除 2 个失效登录项")));
            QVERIFY(m_fx->adminLines().isEmpty());
            QCOMPARE(history.records().size(), 1);
            const ActivityRecord r = history.records()[0];
            QCOMPARE(r.itemCount, 2);
            QCOMPARE(r.restoreMap->keys(), (QList<Path> { entry, u.alias, u.wanted, u.file }));
        }
        QCOMPARE(putBackAfterRestart(historyFile), 4);
        QVERIFY(fs::exists(entry) && fs::exists(u.file));
        QVERIFY(isLinkTo(u.wanted, u.file) && isLinkTo(u.alias, Path("gone.service")));
    }
};

QV_TEST_MAIN_CORE(TestLoginItemHistory)
#include "test_login_item_history.moc"
