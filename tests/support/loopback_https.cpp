// Serves a folder over HTTPS on 127.0.0.1 until stopped: prints the port and the authority's PEM file to trust.
#include "support/LoopbackHttps.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2 || !QFileInfo(args[1]).isDir()) {
        std::fprintf(stderr, "usage: loopback_https DIR\n");
        return 2;
    }
    qv::test::LoopbackHttps server;
    if (!server.isListening()) {
        std::fprintf(stderr, "loopback_https: cannot listen on 127.0.0.1\n");
        return 1;
    }
    server.serveFolder(qv::pathFromUtf8(QFileInfo(args[1]).absoluteFilePath()));
    std::printf("port %u\nca %s\nurl %s/\n", unsigned(server.ports().value(0)), qPrintable(server.caFile()),
        qPrintable(server.baseUrl()));
    std::fflush(stdout);
    return app.exec();
}
