/*
 * Pins the text forms of the login-item records: the titles of the kinds, the case names that are
 * turned into text and read back, and the identity of an app login item.
 */
#include "core/Format.h"
#include "startup/LoginItem.h"
#include "support/TestMain.h"

#include <QtTest>

using namespace qv;

class TestLoginItemRecords : public QObject {
    Q_OBJECT
private slots:
    void kindsHaveTitlesAndCaseNames()
    {
        QCOMPARE(LoginItem::allKinds().size(), 3);
        // the platform word table renames "App" on this system
        QCOMPARE(LoginItem::title(LoginItem::Kind::loginApp), localized("登录 App"));
        QCOMPARE(LoginItem::title(LoginItem::Kind::launchAgent), QStringLiteral("启动代理"));
        QCOMPARE(LoginItem::title(LoginItem::Kind::launchDaemon), QStringLiteral("守护进程"));
        QCOMPARE(toString(LoginItem::Kind::launchDaemon), QStringLiteral("launchDaemon"));
    }

    void brokenReasonsRoundTripByExactCaseName()
    {
        // Each reason must survive the trip to text and back.
        for (auto reason : { LoginItem::BrokenReason::missingProgram, LoginItem::BrokenReason::missingApp,
                 LoginItem::BrokenReason::missingAssociatedApp })
            QVERIFY(brokenReasonFromString(toString(reason)) == reason);
        // Matching is case-sensitive, and unknown or empty text gives no value rather than a
        // default reason.
        QVERIFY(!brokenReasonFromString("missingapp"));
        QVERIFY(!brokenReasonFromString(""));
    }

    void appLoginItemsAreIdentifiedByNameAndPath()
    {
        // The id joins name and path with a bar. The bar stays when there is no path, so "Tool|"
        // and "Tool|/opt/tool" remain two items, and equality tells them apart too.
        const AppLoginItem bare { "Tool", std::nullopt };
        QCOMPARE(bare.id(), QStringLiteral("Tool|"));
        QVERIFY(bare == (AppLoginItem { "Tool", std::nullopt }));
        QCOMPARE(AppLoginItem({ "Tool", QString("/opt/tool") }).id(), QStringLiteral("Tool|/opt/tool"));
        QVERIFY(!(bare == AppLoginItem { "Tool", QString("/opt/tool") }));
    }
};

QV_TEST_MAIN_CORE(TestLoginItemRecords)
#include "test_login_item_records.moc"
