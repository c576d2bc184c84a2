/*
 * Table-driven checks of three ways a path is turned into text. displayPath gives a one-way form
 * for reading, with undecodable and control bytes escaped; tildePath shortens a path inside the
 * home folder; pathToText and pathFromText form a pair that must give back the exact bytes. Qt
 * Test runs each slot once per row of the function with the same name plus "_data", and QFETCH
 * picks the columns by name.
 */
#include "platform/PathText.h"
#include "support/TestMain.h"

using namespace qv;

class TestPathText : public QObject {
    Q_OBJECT
private slots:
    // Shown names keep every decodable character and escape the bytes that are not UTF-8 and the control bytes.
    void displayEscapesInvalidBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        QTest::newRow("utf-8") << QByteArray("/下载/报告.pdf") << QStringLiteral("/下载/报告.pdf");
        QTest::newRow("gbk") << QByteArray("\xC4\xE3.png") << QStringLiteral("\\xC4\\xE3.png");
        QTest::newRow("mixed") << QByteArray("/照片/\xC4\xE3-1.jpg") << QStringLiteral("/照片/\\xC4\\xE3-1.jpg");
        // 0xE4 opens a three-byte sequence but only two bytes are there, so both are escaped one
        // by one while the "a" before them stays.
        QTest::newRow("cut sequence") << QByteArray("a\xE4\xB8") << QStringLiteral("a\\xE4\\xB8");
        // A lenient decoder would turn 0xC0 0xAF into 0x2F, a slash, and show a path separator the
        // name doesn't contain.
        QTest::newRow("overlong slash") << QByteArray("\xC0\xAFx") << QStringLiteral("\\xC0\\xAFx");
        QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << QStringLiteral("\\xED\\xA0\\x80");
        QTest::newRow("line feed, return, tab") << QByteArray("/a\nb\rc\td") << QStringLiteral("/a\\nb\\rc\\td");
        // Line feed keeps its short form even between invalid bytes; 0x01 and 0x7F have none and
        // become two upper-case hex digits.
        QTest::newRow("control among invalid bytes")
            << QByteArray("\xC4\n\x01\x7f") << QStringLiteral("\\xC4\\n\\x01\\x7F");
    }
    void displayEscapesInvalidBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        QCOMPARE(displayPath(Path(bytes.toStdString())), shown);
        QVERIFY(!displayPath(Path(bytes.toStdString())).contains(QChar::ReplacementCharacter));
    }

    void tilde_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("shown");
        QTest::newRow("inside") << "/home/al/Downloads/x"
                                << "/home/al"
                                << "~/Downloads/x";
        QTest::newRow("home itself") << "/home/al"
                                     << "/home/al"
                                     << "~";
        // "/home/al" is a plain string prefix of "/home/al2/x", so a match has to end at a path
        // component.
        QTest::newRow("sibling prefix") << "/home/al2/x"
                                        << "/home/al"
                                        << "/home/al2/x";
        QTest::newRow("home with slash") << "/home/al/x"
                                         << "/home/al/"
                                         << "~/x";
        QTest::newRow("elsewhere") << "/var/log/syslog"
                                   << "/home/al"
                                   << "/var/log/syslog";
        // Every absolute path lies below "/", yet with that as home nothing is shortened.
        QTest::newRow("root home") << "/etc"
                                   << "/"
                                   << "/etc";
    }
    void tilde()
    {
        QFETCH(QString, path);
        QFETCH(QString, home);
        QFETCH(QString, shown);
        QCOMPARE(tildePath(pathFromUtf8(path), pathFromUtf8(home)), shown);
    }

    void textRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("ascii") << QByteArray("/a/b c");
        QTest::newRow("chinese") << QByteArray("/下载/文件");
        QTest::newRow("gbk") << QByteArray("/x/\xd6\xd0\xce\xc4");
        // A path whose own bytes begin with the marker must not be mistaken for marked text when
        // read back.
        QTest::newRow("looks like marker") << QByteArray("%bytes:/x");
        QTest::newRow("percent") << QByteArray("/100%/a%20b");
    }
    void textRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        Path p(bytes.toStdString());
        QString text = pathToText(p);
        QCOMPARE(pathFromText(text).native(), p.native());
        // Only valid UTF-8 without the marker prefix must stay readable as it is. The "gbk" and
        // "looks like marker" rows are held to the round trip alone.
        if (isValidUtf8(bytes.toStdString()) && !bytes.startsWith("%bytes:"))
            QCOMPARE(text, QString::fromUtf8(bytes));
    }
};

QV_TEST_MAIN_CORE(TestPathText)
#include "test_path_text.moc"
