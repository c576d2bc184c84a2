/*
 * Points a Linux profile at a rule table that does not exist and checks that the built-in rules
 * are empty, and stay empty once the file has appeared.
 */
#include "core/ScanModel.h"
#include "platform/Profile.h"
#include "support/TestMain.h"
#include "support/TestTree.h"

#include <QFile>

using namespace qv;

// Needs a process of its own: the empty answer lasts, so other tests run here would find no rules.
class TestRuleTableMissing : public QObject {
    Q_OBJECT
private slots:
    void missingResourceIsReadOnce()
    {
        test::TestTree tree;
        const QString where = QString::fromStdString(tree.path("Rules.json").native());
        platform::Profile p = platform::Profile::linux();
        p.ruleTableResource = where;
        platform::Profile::setCurrent(p);

        QVERIFY(ScanRule::builtInRules().isEmpty());
        // The table appears afterwards: the process keeps its first answer.
        tree.file(Path("Rules.json"), QByteArray(R"([{"id":"a","name":"n","paths":[]}])"));
        // Shows that the file is in place, so the empty list below comes from the kept answer.
        QVERIFY(QFile::exists(where));
        QVERIFY(ScanRule::builtInRules().isEmpty());
    }
};

QV_TEST_MAIN_CORE(TestRuleTableMissing)
#include "test_rule_table_missing.moc"
