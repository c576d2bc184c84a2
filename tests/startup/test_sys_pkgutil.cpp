#include "support/FakeTools.h"
#include "support/TestMain.h"

#include <QtTest>

#include <sys/stat.h>

namespace {

// A fake dpkg-query: records each call's arguments (separated by 0x1e, one call a line), prints <verb>.out
// (verb S or L) and exits with <verb>.status.
const QByteArray fakeDpkgQuery = R"sh(#!/bin/sh
d="$(dirname "$0")"
printf '%s\036' "$@" >> "$d/calls.log"; printf '\n' >> "$d/calls.log"
v="${1#-}"
[ -f "$d/$v.out" ] && cat "$d/$v.out"
[ -f "$d/$v.status" ] && exit "$(cat "$d/$v.status")"
exit 0
)sh";

using Run = qv::test::ToolRun;

// The shim's pkgutil over the fake dpkg-query.
class Shim : public qv::test::FakeTools {
public:
    Shim() { install("dpkg-query", fakeDpkgQuery); }
    Run run(const QStringList& arguments) const { return FakeTools::run(QStringList { "pkgutil" } + arguments); }
};

bool mergedUsr()
{
    struct stat st { };
    return ::lstat("/bin", &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace

class TestSysPkgutil : public QObject {
    Q_OBJECT

private slots:
    // One search for every path; diversion notes skipped, the first of several owners, the architecture kept
    // with the package, glob characters matched literally, a path with a line break never asked nor printed.
    void fileInfoAsksOnceAndReadsEveryLineForm()
    {
        Shim shim;
        shim.write("S.out",
            "diversion by dash from: /opt/sh\n"
            "diversion by dash to: /opt/sh.distrib\n"
            "dash: /opt/sh\n"
            "a, b: /etc/shared\n"
            "libc6:amd64: /opt/libc.so\n"
            "glob: /opt/odd[1]*?\\x\n");
        shim.write("S.status", "1"); // some path matched nothing: the database was still read
        const QStringList paths { "/opt/sh", "/etc/shared", "/opt/libc.so", "/opt/odd[1]*?\\x", "/opt/none",
            "/opt/two\nlines" };
        const Run r = shim.run(QStringList { "--file-info" } + paths);
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out,
            QStringLiteral("path: /opt/sh\npkgid: dash\n\npath: /etc/shared\npkgid: a\n\npath: /opt/libc.so\n"
                           "pkgid: libc6:amd64\n\npath: /opt/odd[1]*?\\x\npkgid: glob\n\npath: /opt/none\n\n"));
        const QList<QStringList> calls = shim.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0],
            (QStringList {
                "-S", "--", "/opt/sh", "/etc/shared", "/opt/libc.so", "/opt/odd\\[1]\\*\\?\\\\x", "/opt/none" }));
    }

    void fileInfoAsksBothSpellingsOfAMergedUsrPath()
    {
        if (!mergedUsr())
            QSKIP("the host keeps /bin apart from /usr/bin");
        Shim shim;
        shim.write("S.out", "coreutils: /bin/ls\nlibfoo: /usr/lib/foo.so\n");
        const Run r = shim.run({ "--file-info", "/usr/bin/ls", "/lib/foo.so" });
        QCOMPARE(r.status, 0);
        QCOMPARE(r.out, QStringLiteral("path: /usr/bin/ls\npkgid: coreutils\n\npath: /lib/foo.so\npkgid: libfoo\n\n"));
        QCOMPARE(shim.calls().value(0),
            (QStringList { "-S", "--", "/usr/bin/ls", "/bin/ls", "/lib/foo.so", "/usr/lib/foo.so" }));
    }

    void failuresAndUsage()
    {
        Shim shim;
        shim.write("S.status", "2");
        const Run broken = shim.run({ "--file-info", "/opt/a" });
        QVERIFY(broken.status != 0);
        QVERIFY(broken.out.isEmpty());
        QVERIFY(broken.err.contains(QStringLiteral("package database")));
        QCOMPARE(shim.run({ "--file-info" }).status, 64);
        QCOMPARE(shim.run({ "--files" }).status, 64);
        QCOMPARE(shim.run({ "--bogus", "x" }).status, 64);
        shim.write("L.status", "1");
        QCOMPARE(shim.run({ "--files", "gone" }).status, 1);
    }

    // The package's files relative to "/", without the root entry and the diversion notes.
    void filesAreRelativeToTheRoot()
    {
        Shim shim;
        shim.write("L.out",
            "/.\n/usr\n/usr/share/applications\n/usr/share/applications/tool.desktop\n"
            "package diverts others to: /usr/bin/x.real\n/usr/bin/x\ndiverted by other to: /usr/bin/y.orig\n");
        const Run r = shim.run({ "--files", "tool:amd64" });
        QCOMPARE(r.status, 0);
        QCOMPARE(
            r.out, QStringLiteral("usr\nusr/share/applications\nusr/share/applications/tool.desktop\nusr/bin/x\n"));
        QCOMPARE(shim.calls().value(0), (QStringList { "-L", "--", "tool:amd64" }));
    }
};

QV_TEST_MAIN_CORE(TestSysPkgutil)
#include "test_sys_pkgutil.moc"
